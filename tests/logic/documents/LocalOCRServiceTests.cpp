/*
 * Runs real text recognition on documents drawn by the fixtures and compares the words, page
 * numbers and refusals that come back. Each test draws into its own temporary directory, calls
 * recognize with a file, language codes and a flag, and inspects one result per page. Most checks
 * look for words inside the text; the blank image and the two columns are compared exactly. One
 * test starts this same test program again as a child, because its question depends on the
 * environment at start-up. The last two tests cover the pure helpers that map language codes and
 * choose the size of a rendered page.
 */
#include "documents/LocalOCRService.h"

#include "tools/ToolContractError.h"

#include "DocumentFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zorvy::documents {
namespace {

using namespace zorvy::documents::testing;
namespace OCR = LocalOCRService;

// Gives the refusal as a string, or "(no error)" if the file was read, so that cases fit in a
// table. An exception of another type is not caught and fails the test.
std::string recognizeError(const fs::path& file, const std::vector<std::string>& languages = {}) {
    try {
        OCR::recognize(file, languages, true);
    } catch (const ToolContractError& e) {
        return e.message();
    }
    return "(no error)";
}

// What `argv` prints on standard output, run with exactly `environment`.
std::string runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard output becomes the write end of the pipe, and the read end, which it
    // does not need, is closed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args, env;
    // The arrays hold pointers into the caller's strings, which stay alive for the whole call.
    // Each array must end with a null pointer, as posix_spawn takes no lengths.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    env.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the first argument has to be a path to the program.
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    // The parent then closes its own write end before it reads. While that stayed open, read would
    // never report the end of the output and the loop below would hang.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string output;
    char buffer[4096];
    // The output is drained before the wait: a child that filled the pipe would block, and waiting
    // for it first would block both. If the spawn failed, the loop is skipped and the result is
    // empty.
    for (ssize_t n; spawned == 0 && (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
    ::close(fds[0]);
    int status = 0;
    // Waits only for a child that was started. With pid still 0, waitpid would wait for any child
    // of the process group.
    if (spawned == 0) ::waitpid(pid, &status, 0);
    return output;
}

class LocalOCRTest : public ::testing::Test {
protected:
    zorvy::testing::TempDir dir;
};

TEST_F(LocalOCRTest, ReadsTheWordsOfEveryImageFormat) {
    // "Scan.PNG" shows that the case of the extension does not matter.
    for (const char* name : {"scan.png", "Scan.PNG", "photo.jpg", "photo.jpeg", "page.tif", "page.tiff", "shot.bmp",
                             "anim.gif", "phone.heic"}) {
        const fs::path file = dir / name;
        writeWordsImage(file, "INVOICE 4721\nTOTAL PAID");
        const auto pages = OCR::recognize(file, {}, true);
        ASSERT_EQ(pages.size(), 1u) << name;
        EXPECT_EQ(pages[0].page, 1) << name;
        EXPECT_NE(pages[0].text.find("INVOICE 4721"), std::string::npos) << name << ": " << pages[0].text;
        // The leading line feed checks that the second drawn line starts a new line of text and is
        // not run on after the number.
        EXPECT_NE(pages[0].text.find("\nTOTAL PAID"), std::string::npos) << name << ": " << pages[0].text;
        EXPECT_GT(pages[0].confidence, 0.5) << name;
        EXPECT_LE(pages[0].confidence, 1.0) << name;
    }
}

TEST_F(LocalOCRTest, FastRecognitionAndLanguagesReadTheWordsToo) {
    const fs::path file = dir / "scan.png";
    writeWordsImage(file, "INVOICE 4721");
    // False asks for the fast recognition; the other calls here pass true.
    const auto fast = OCR::recognize(file, {"en-US", "ru-RU"}, false);
    ASSERT_EQ(fast.size(), 1u);
    EXPECT_NE(fast[0].text.find("INVOICE 4721"), std::string::npos) << fast[0].text;
}

TEST_F(LocalOCRTest, AnImageWithoutTextGivesOneEmptyPage) {
    const fs::path file = dir / "blank.png";
    writeWordsImage(file, "");
    // A blank picture is still a page: one result with number 1, no text and confidence 0. A PDF
    // without pages, tested below, gives no results at all.
    EXPECT_EQ(OCR::recognize(file, {}, true), (std::vector<OCRPageResult>{{1, "", 0}}));
}

TEST_F(LocalOCRTest, PdfPagesInOrderScannedAndEmpty) {
    const fs::path three = dir / "three.pdf";
    writeTextPdf(three, {"FIRST PAGE", "SECOND PAGE", "THIRD PAGE"});
    const auto pages = OCR::recognize(three, {}, true);
    ASSERT_EQ(pages.size(), 3u);
    const char* words[] = {"FIRST", "SECOND", "THIRD"};
    for (int i = 0; i < 3; ++i) {
        // Pages are numbered from 1, while the vector is indexed from 0.
        EXPECT_EQ(pages[i].page, i + 1);
        EXPECT_NE(pages[i].text.find(words[i]), std::string::npos) << pages[i].text;
    }

    const fs::path scanned = dir / "scanned.pdf";
    // This page has no text layer, so the words can only come from recognising the picture.
    writeScannedPdf(scanned, "INVOICE 4721");
    const auto scannedPages = OCR::recognize(scanned, {}, true);
    ASSERT_EQ(scannedPages.size(), 1u);
    EXPECT_NE(scannedPages[0].text.find("INVOICE 4721"), std::string::npos) << scannedPages[0].text;

    const fs::path empty = dir / "empty.pdf";
    writeZeroPagePdf(empty);
    // No pages is a valid, empty answer and not a refusal.
    EXPECT_TRUE(OCR::recognize(empty, {}, true).empty());
}

// A scan fed in sideways or upside down reads as the words on it; two newspaper columns
// whose lines stand side by side read one column after the other.
TEST_F(LocalOCRTest, FindsThePageLayoutItself) {
    // Covers 0, 90, 180 and 270 degrees. With one or three turns the 1000 × 360 picture becomes
    // 360 × 1000.
    for (int turns : {0, 1, 2, 3}) {
        const fs::path file = dir / ("turned-" + std::to_string(turns) + ".png");
        writeRotatedWordsImage(file,
                               "INVOICE 4721 FROM THE MILL\nTOTAL PAID 90 ON MONDAY\nDELIVERED TO THE NORTH GATE\n"
                               "SIGNED BY THE WAREHOUSE\nKEEP THIS COPY FOR TAXES",
                               turns);
        const auto pages = OCR::recognize(file, {}, true);
        ASSERT_EQ(pages.size(), 1u);
        // The first two lines must follow each other in order, so finding the single words is not
        // enough. The last line is sought separately to show that the far end of the page was read
        // too.
        EXPECT_NE(pages[0].text.find("INVOICE 4721 FROM THE MILL\nTOTAL PAID 90 ON MONDAY"), std::string::npos)
            << turns << " turns: " << pages[0].text;
        EXPECT_NE(pages[0].text.find("KEEP THIS COPY FOR TAXES"), std::string::npos) << turns << " turns: " << pages[0].text;
    }

    const std::vector<std::string> left = kLeftColumn;
    const std::vector<std::string> right = kRightColumn;
    const fs::path columns = dir / "columns.png";
    writeTwoColumnImage(columns, left, right);
    const auto pages = OCR::recognize(columns, {}, true);
    ASSERT_EQ(pages.size(), 1u);
    // The whole text is compared, so there is no room for interleaved lines or for a trailing line
    // feed. Here a single line feed parts the columns.
    EXPECT_EQ(pages[0].text, columnsInOrder("\n"));
}

// Run in a child process without OMP_THREAD_LIMIT (libgomp reads it only at start-up): a
// recognition leaves no threads behind in the process, so none spin beside it.
TEST_F(LocalOCRTest, RecognitionRunsOnTheCallersThreadWithoutAThreadLimit) {
    const fs::path file = dir / "scan.png";
    // Set only in the child, where it holds the path of the picture. The child's own `dir` is a
    // different, empty directory; the parent's picture still exists because the parent is waiting
    // for the output.
    if (const char* child = std::getenv("ZORVY_OCR_THREAD_CHILD")) {
        const auto threadCount = [] {
            // Linux keeps one entry in this directory for each thread of the process, so counting
            // entries counts threads.
            return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
        };
        const auto before = threadCount();
        const auto pages = OCR::recognize(child, {}, true);
        // The recognition has finished before the second count is taken. A good run prints a line
        // such as "threads 1 1 text INVOICE 4721".
        std::printf("threads %ld %ld text %s\n", static_cast<long>(before), static_cast<long>(threadCount()),
                    pages.empty() ? "" : pages[0].text.c_str());
        // Without this return the child would go on to start a child of its own.
        return;
    }
    writeWordsImage(file, "INVOICE 4721");
    std::vector<std::string> environment;
    // Drops each variable that starts with OMP_, not only the thread limit, so no OpenMP setting
    // of the parent reaches the child.
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "OMP_", 4) != 0) environment.emplace_back(*e);
    environment.push_back("ZORVY_OCR_THREAD_CHILD=" + file.string());
    const std::string filter = "--gtest_filter=LocalOCRTest.RecognitionRunsOnTheCallersThreadWithoutAThreadLimit";
    // The link resolves to the full path of the running test program, and the filter keeps the
    // child to this one test.
    const std::string output = runProgram(
        {fs::read_symlink("/proc/self/exe").string(), filter, "--gtest_brief=1"}, environment);
    // The test framework may print around the child's line, so the line is searched for and parsed
    // from where it starts.
    const auto at = output.find("threads ");
    ASSERT_NE(at, std::string::npos) << output;
    long before = 0, after = 0;
    ASSERT_EQ(std::sscanf(output.c_str() + at, "threads %ld %ld", &before, &after), 2) << output;
    // Compared with the count before and not with 1, so threads that were already running do not
    // matter.
    EXPECT_EQ(after, before) << output;
    // Proves that the child did recognise the picture; equal counts would mean nothing if no work
    // had been done.
    EXPECT_NE(output.find("INVOICE 4721", at), std::string::npos) << output;
}

TEST_F(LocalOCRTest, Refusals) {
    // These files have a supported extension but contents that do not match it, so they get past
    // the check of the extension and fail on opening.
    zorvy::testing::writeFile(dir / "broken.pdf", "%PDF-1.4 not really");
    zorvy::testing::writeFile(dir / "broken.png", "not a picture");
    zorvy::testing::writeFile(dir / "broken.heic", std::string(64, '\x01'));
    zorvy::testing::writeFile(dir / "huge.png", hugePngHeader());
    zorvy::testing::writeFile(dir / "png-named.gif", "GIF89a");
    const fs::path good = dir / "good.png";
    writeWordsImage(good, "WORDS");
    struct Case {
        fs::path file;
        std::vector<std::string> languages;
        std::string message;
    };
    // README has no extension, so the empty extension between two full stops gives "..".
    // picture.webp, README and notes.txt are never created, which shows that the extension is
    // judged before the file is looked for. The language cases use a good picture, so that only
    // the language can be the reason.
    const std::vector<Case> cases = {
        {dir / "picture.webp", {}, "Local OCR does not support .webp."},
        {dir / "README", {}, "Local OCR does not support .."},
        {dir / "notes.txt", {}, "Local OCR does not support .txt."},
        {dir / "broken.pdf", {}, "The PDF could not be opened."},
        {dir / "missing.pdf", {}, "The PDF could not be opened."},
        {dir / "broken.png", {}, "The image could not be opened."},
        {dir / "broken.heic", {}, "The image could not be opened."},
        {dir / "huge.png", {}, "The image could not be opened."},
        {dir / "png-named.gif", {}, "The image could not be opened."},
        {dir / "missing.png", {}, "The image could not be opened."},
        {dir.path(), {}, "Local OCR does not support .."},
        {good, {"../../tmp/eng"}, "Local OCR does not support the language `../../tmp/eng`."},
        {good, {"eng"}, "Local OCR does not support the language `eng`."},
    };
    for (const auto& c : cases) EXPECT_EQ(recognizeError(c.file, c.languages), c.message) << c.file;
}

TEST(LocalOCRLanguages, FixedTableOfCodes) {
    struct Case {
        std::vector<std::string> codes;
        std::string names;
    };
    // No codes at all means English. Codes match in any case, several codes for one language give
    // its name once, and the names keep the order of the request: ru-RU, en-US, uz-Cyrl becomes
    // "rus+eng+uzb_cyrl".
    const std::vector<Case> cases = {
        {{}, "eng"},
        {{"en"}, "eng"},
        {{"en-US", "en-GB", "EN"}, "eng"},
        {{"ru", "ru-RU"}, "rus"},
        {{"uz-Latn", "uz"}, "uzb"},
        {{"uz-Cyrl"}, "uzb_cyrl"},
        {{"ru-RU", "en-US", "uz-Cyrl"}, "rus+eng+uzb_cyrl"},
    };
    for (const auto& c : cases) EXPECT_EQ(OCR::tesseractLanguages(c.codes), c.names);
    // Near misses that must not reach Tesseract as they are: a path, its orientation data "osd", a
    // language outside the table, an underscore for the hyphen, two names already joined, and the
    // empty string.
    for (const char* code : {"/usr/share/tesseract-ocr/5/tessdata/eng", "osd", "de-DE", "uz_Cyrl", "en+rus", ""}) {
        try {
            OCR::tesseractLanguages({code});
            ADD_FAILURE() << code;
        } catch (const ToolContractError& e) {
            EXPECT_EQ(e.message(), std::string("Local OCR does not support the language `") + code + "`.");
        }
    }
}

TEST(LocalOCRRenderSize, PagesBecomeAtMost2400PixelsAndScaleAtMost2Point5) {
    struct Case {
        double width, height;
        int pixelsWide, pixelsHigh;
        double scale;
    };
    // The scale is 2400 divided by the longer side, at most 2.5. For 2000 × 1000 it is 1.2, giving
    // 2400 × 1200; for 14400 × 200 it is 1/6, and 200 / 6 = 33.3 becomes 33. At 0.1 pt the cap
    // gives 0.25 of a pixel, which is raised to 1. An empty box has no side to divide by and gets
    // scale 2.
    const std::vector<Case> cases = {
        {612, 792, 1530, 1980, 2.5},      // US Letter: 2400 / 792 is capped
        {2000, 1000, 2400, 1200, 1.2},    // longer side 2000 pt
        {14400, 200, 2400, 33, 1.0 / 6},  // a very wide page keeps its shorter side above 1
        {0, 0, 1, 1, 2},                  // an empty media box
        {0.1, 0.1, 1, 1, 2.5},
    };
    for (const auto& c : cases) {
        const auto size = OCR::pageRenderSize(c.width, c.height);
        EXPECT_EQ(size.width, c.pixelsWide) << c.width << "x" << c.height;
        EXPECT_EQ(size.height, c.pixelsHigh) << c.width << "x" << c.height;
        EXPECT_DOUBLE_EQ(size.scale, c.scale) << c.width << "x" << c.height;
    }
}

}  // namespace
}  // namespace zorvy::documents

// The HEVC encoder behind the HEIC fixture keeps one block for the process that it never
// frees; that is libx265's, not this program's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
