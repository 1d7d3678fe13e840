// The conversion bridge over fake soffice programs: refusals before anything runs, the
// command line, the checks of the converter's output, the time limit and the output cap.
#include "office/LibreOfficeBridge.h"

#include "logic/office/OfficeConversionTestSupport.h"
#include "office/OfficeWordEngine.h"

#include "TestSupport.h"
#include "common/Environment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace zorvy::office {
namespace {

namespace fs = std::filesystem;
using conversiontest::kPresentationDestinations;
using conversiontest::kSpreadsheetDestinations;
using conversiontest::kWordDestinations;
namespace B = LibreOfficeBridge;
using conversiontest::namesStartingWith;
using conversiontest::writeConverter;

class ConversionBridgeTest : public ::testing::Test {
protected:
    // TMPDIR points inside the test's own folder, so a later search for leftover Zorvy-Office-
    // folders sees only what this test made. The output folder exists from the start, which lets a
    // test tell it apart from subfolders the bridge might create.
    ConversionBridgeTest() {
        fs::create_directories(temp / "tmp");
        env.set("TMPDIR", (temp / "tmp").string());
        source = temp / "src" / "Report.docx";
        testing::writeFile(source, OfficeWordEngine::create(nullptr, "Report", "Zorvy AI"));
        outFolder = temp / "out";
        fs::create_directories(outFolder);
    }

    // The script lands in the bin folder, which the bodies reach as $here; they also use $src,
    // $out and $stem for the source, the output folder and the source's name without extension. A
    // second call replaces the converter for the exports that follow.
    void useConverter(const std::string& body) {
        env.set("ZORVY_SOFFICE", writeConverter(temp / "bin", body).string());
    }

    // The bridge's error for the export, or "" when it succeeds.
    std::string exportError(const fs::path& from, const fs::path& to) {
        // Only BridgeError becomes text. Another exception type escapes and fails the test, so an
        // unexpected error cannot pass for a refusal.
        try {
            B::exportFile(from, to, conversiontest::fakeSettings(env));
        } catch (const B::BridgeError& error) {
            return error.what();
        }
        return "";
    }

    // Declared first because the constructor body builds the other paths from it, and members are
    // destroyed in reverse order, so it outlives them.
    testing::TempDir temp;
    FakeEnvironment env;
    fs::path source;
    fs::path outFolder;
};

// No converter is set here, so a row that passed the format checks would end in the "not
// installed" message, as the last row does on purpose. The small stub files show that the family
// in the message comes from the source's extension, not its content.
TEST_F(ConversionBridgeTest, RefusalsComeBeforeAnyFolderOrProgram) {
    testing::writeFile(temp / "src" / "a.zip", "PK");
    testing::writeFile(temp / "src" / "b.xlsx", "x");
    testing::writeFile(temp / "src" / "c.pptx", "x");
    struct Case {
        fs::path from;
        std::string to;
        std::string message;
    };
    // The destinations lie under a folder that does not exist, which makes an early
    // create_directories visible afterwards. The final extension decides, so x.xlsx.pages is
    // judged as .pages, and the message repeats the extension as written, as with .DOC.
    const std::vector<Case> cases = {
        {temp / "src" / "missing.docx", "new/x.doc",
         "There is no Office file at `" + (temp / "src" / "missing.docx").string() + "`."},
        {temp / "src" / "a.zip", "new/x.doc", "Unsupported Office source format: .zip"},
        {source, "new/x", "The Office export destination needs a file extension."},
        {source, "new/x.DOC", std::string("Cannot export a word file to .DOC on Linux. ") + kWordDestinations},
        {source, "new/x.xlsx.pages", std::string("Cannot export a word file to .pages on Linux. ") + kWordDestinations},
        // A destination of another family is refused before the converter runs.
        {source, "new/x.xlsx", std::string("Cannot export a word file to .xlsx on Linux. ") + kWordDestinations},
        {temp / "src" / "b.xlsx", "new/x.xlsm",
         std::string("Cannot export a spreadsheet file to .xlsm on Linux. ") + kSpreadsheetDestinations},
        {temp / "src" / "b.xlsx", "new/x.docx",
         std::string("Cannot export a spreadsheet file to .docx on Linux. ") + kSpreadsheetDestinations},
        {temp / "src" / "c.pptx", "new/x.key",
         std::string("Cannot export a presentation file to .key on Linux. ") + kPresentationDestinations},
        {temp / "src" / "c.pptx", "new/x.txt",
         std::string("Cannot export a presentation file to .txt on Linux. ") + kPresentationDestinations},
        {source, "new/x.pdf", "LibreOffice is not installed. Install LibreOffice to convert Office files."},
    };
    for (const auto& c : cases) EXPECT_EQ(exportError(c.from, outFolder / c.to), c.message) << c.to;
    EXPECT_FALSE(fs::exists(outFolder / "new"));

    // A setting that is not an executable file is passed over.
    testing::writeFile(temp / "plain", "");
    env.set("ZORVY_SOFFICE", (temp / "plain").string());
    try {
        // Called directly rather than through exportError(), which would drop the kind and payload
        // checked below.
        B::exportFile(source, outFolder / "x.pdf", conversiontest::fakeSettings(env));
        ADD_FAILURE() << "no error";
    } catch (const B::BridgeError& error) {
        EXPECT_EQ(error.kind(), B::BridgeError::Kind::appMissing);
        EXPECT_EQ(error.payload(), "LibreOffice");
    }
}

TEST_F(ConversionBridgeTest, RunsSofficeWithAPrivateProfileAndReplacesTheDestination) {
    // The script records the mode of the output folder's parent, the staging folder, while it
    // still exists. The note goes to the bin folder because staging is gone once the export
    // returns. In printf a doubled percent sign writes one.
    useConverter(
        "stat -c %a \"$(dirname \"$out\")\" > \"$here/mode.txt\"\n"
        "printf '%%PDF-1.7 converted' > \"$out/$stem.pdf\"");
    const fs::path destination = outFolder / "Report.pdf";
    testing::writeFile(destination, "old bytes");
    EXPECT_EQ(exportError(source, destination), "");
    EXPECT_EQ(testing::readFile(destination), "%PDF-1.7 converted");
    EXPECT_EQ(testing::readFile(temp / "bin" / "mode.txt"), "700\n");
    EXPECT_TRUE(namesStartingWith(outFolder, ".zorvy-office-export-").empty());

    std::vector<std::string> arguments;
    std::ifstream in(temp / "bin" / "arguments.txt");
    for (std::string line; std::getline(in, line);) arguments.push_back(line);
    // An assertion, since the lines below index up to 10. The count is one profile setting, seven
    // fixed arguments, --outdir with its folder, and the source.
    ASSERT_EQ(arguments.size(), 11u);
    // The staging folder sits beside the destination and its name ends in a part the test cannot
    // predict, so only the beginning and end of these paths are compared. rfind with position 0
    // matches only at the start.
    const std::string staging = "file://" + outFolder.string() + "/.zorvy-office-export-";
    EXPECT_EQ(arguments[0].rfind("-env:UserInstallation=" + staging, 0), 0u) << arguments[0];
    EXPECT_TRUE(arguments[0].ends_with("/libreoffice-profile")) << arguments[0];
    EXPECT_EQ(std::vector<std::string>(arguments.begin() + 1, arguments.begin() + 8),
              (std::vector<std::string>{"--headless", "--nologo", "--nodefault", "--nolockcheck",
                                        "--nofirststartwizard", "--convert-to", "pdf"}));
    EXPECT_EQ(arguments[8], "--outdir");
    EXPECT_EQ(arguments[9].rfind((outFolder / ".zorvy-office-export-").string(), 0), 0u);
    EXPECT_TRUE(arguments[9].ends_with("/libreoffice-output"));
    EXPECT_EQ(arguments[10], source.string());
}

TEST_F(ConversionBridgeTest, TakesTheOnlyCandidateUnderAnotherName) {
    // The expected name would be Report.pdf. Other.PDF is still accepted because the extension is
    // compared without regard to case and the hidden file does not count; counting it would make
    // two candidates, which is a failure.
    useConverter("printf '%%PDF-1.4' > \"$out/Other.PDF\"; printf x > \"$out/.hidden.pdf\"");
    EXPECT_EQ(exportError(source, outFolder / "Final.pdf"), "");
    EXPECT_EQ(testing::readFile(outFolder / "Final.pdf"), "%PDF-1.4");
}

TEST_F(ConversionBridgeTest, BadOutputFailsAndLeavesTheDestinationAsItWas) {
    struct Case {
        std::string body;
        std::string destination;
        std::string message;
        fs::path from = {};  // the word-processing source when empty
    };
    const fs::path workbook = temp / "src" / "book.xlsx";
    testing::writeFile(workbook, "not a package");
    // Two candidates are refused when neither carries the source's name. A directory is accepted
    // as a candidate but fails when empty. For a failing exit, error output is trimmed, so "  boom
    // " becomes "boom"; without error output, standard output is used with its newline kept, and a
    // killed converter that printed nothing leaves the message empty after the colon.
    const std::vector<Case> cases = {
        {"exit 0", "r.pdf", "LibreOffice did not create a .pdf output file."},
        {"printf '%%PDF-1' > \"$out/a.pdf\"; printf '%%PDF-1' > \"$out/b.pdf\"", "r.pdf",
         "LibreOffice did not create a .pdf output file."},
        {"printf 'not a pdf' > \"$out/$stem.pdf\"", "r.pdf", "The converter output is not a valid PDF file."},
        {": > \"$out/$stem.pdf\"", "r.pdf", "The Office converter created an empty .pdf file."},
        {"printf 'PK garbage' > \"$out/$stem.docx\"", "r.docx",
         "The converter produced an invalid .docx Office package."},
        {"cp \"$src\" \"$out/$stem.xlsx\"", "r.xlsx", "The converter produced an invalid .xlsx Office package.",
         workbook},
        {"printf 'PK' > \"$out/$stem.odt\"", "r.odt", "The converter produced an invalid .odt archive."},
        {"mkdir \"$out/$stem.html\"", "r.html", "The Office converter created an empty document package."},
        {"echo '  boom  ' >&2; exit 1", "r.pdf", "LibreOffice export failed: boom"},
        {"echo partial; exit 2", "r.pdf", "LibreOffice export failed: partial\n"},
        {"kill -9 $$", "r.pdf", "LibreOffice export failed: "},
    };
    // Both the script and the old destination are written anew for each row, so a row that wrongly
    // replaced the file cannot affect the next one.
    for (const auto& c : cases) {
        useConverter(c.body);
        const fs::path destination = outFolder / c.destination;
        testing::writeFile(destination, "old bytes");
        EXPECT_EQ(exportError(c.from.empty() ? source : c.from, destination), c.message) << c.body;
        EXPECT_EQ(testing::readFile(destination), "old bytes") << c.body;
        EXPECT_TRUE(namesStartingWith(outFolder, ".zorvy-office-export-").empty()) << c.body;
    }
}

TEST_F(ConversionBridgeTest, TimeoutKillsTheWholeProcessGroup) {
    // Both the script and its child ignore SIGTERM, so only SIGKILL to the group ends them.
    // Their sleep outlasts the hang guard, so a call that waited for them cannot meet its
    // bound. A machine too busy to start the script within the time limit gets it again
    // with twice the limit.
    useConverter(
        "echo $$ > \"$here/leader.pid\"\n"
        "trap '' TERM\n"
        "sleep 300 &\n"
        "echo $! > \"$here/child.pid\"\n"
        "wait");
    const fs::path destination = outFolder / "r.pdf";
    testing::writeFile(destination, "old bytes");
    std::chrono::milliseconds limit{1500};
    // The limit runs 1500, 3000, 6000 ms and so on until the script has recorded its child. Each
    // round expects a timeout, whether or not the script got that far.
    for (;; limit *= 2) {
        // A pid left from an earlier round would end the loop too soon and make the checks below
        // look at the wrong process.
        fs::remove(temp / "bin" / "leader.pid");
        fs::remove(temp / "bin" / "child.pid");
        const auto started = std::chrono::steady_clock::now();
        try {
            B::exportFile(source, destination, conversiontest::fakeSettings(env, limit));
            ADD_FAILURE() << "no error";
        } catch (const B::BridgeError& error) {
            EXPECT_EQ(error.kind(), B::BridgeError::Kind::timedOut);
            // Only the first limit has a fraction: 1500 leaves 500 and reads "1.5", while 3000
            // leaves nothing and reads "3".
            const std::string seconds = limit.count() % 1000 ? "1.5" : std::to_string(limit.count() / 1000);
            EXPECT_EQ(std::string(error.what()),
                      "LibreOffice did not finish the Office conversion within " + seconds + " seconds.");
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, limit + testing::kHangGuard);
        if (!testing::readFile(temp / "bin" / "child.pid").empty()) break;
        // Ends the doubling once the limit reaches the hang guard.
        ASSERT_LT(limit, testing::kHangGuard) << "the script never got to its child within the time limit";
    }
    for (const char* file : {"leader.pid", "child.pid"}) {
        const std::string written = testing::readFile(temp / "bin" / file);
        // Stops here because std::stol throws on an empty string.
        ASSERT_FALSE(written.empty()) << file << " was not written before the time limit";
        const long pid = std::stol(written);
        // A killed process can take a moment to disappear, so the check polls every 20 ms up to a
        // deadline instead of looking once.
        const auto deadline = std::chrono::steady_clock::now() + testing::kHangGuard;
        while (conversiontest::processIsRunning(pid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(conversiontest::processIsRunning(pid)) << file;
    }
    EXPECT_EQ(testing::readFile(destination), "old bytes");
    EXPECT_TRUE(namesStartingWith(outFolder, ".zorvy-office-export-").empty());
}

TEST_F(ConversionBridgeTest, ReadingCopyLivesInAPrivateTemporaryFolder) {
    testing::writeFile(temp / "src" / "Notes.odt", "odt bytes");
    // The source holds no real odt data; the script supplies a valid .docx under the expected
    // name, Notes.docx, so the copy passes the output checks.
    useConverter("cp \"$here/../src/Report.docx\" \"$out/$stem.docx\"");
    const auto [copy, folder] =
        B::convertedCopyForReading(temp / "src" / "Notes.odt", conversiontest::fakeSettings(env));
    EXPECT_EQ(folder.parent_path(), temp / "tmp");
    EXPECT_EQ(folder.filename().string().rfind("Zorvy-Office-", 0), 0u);
    EXPECT_EQ(copy, folder / "Notes.docx");
    EXPECT_EQ(testing::readFile(copy), testing::readFile(source));
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // On success the folder is left to the caller. Removing it here also matters for the search
    // below, which must find only what the failing conversion left behind.
    fs::remove_all(folder);

    useConverter("exit 0");
    EXPECT_THROW(B::convertedCopyForReading(temp / "src" / "Notes.odt", conversiontest::fakeSettings(env)),
                 B::BridgeError);
    EXPECT_TRUE(namesStartingWith(temp / "tmp", "Zorvy-Office-").empty());
    try {
        // This test never creates a.zip, so the answer shows that the extension is refused before
        // the file is looked for.
        B::convertedCopyForReading(temp / "src" / "a.zip", conversiontest::fakeSettings(env));
        ADD_FAILURE() << "no error";
    } catch (const B::BridgeError& error) {
        EXPECT_STREQ(error.what(), "Unsupported Office file: .zip");
    }
}

TEST(ConversionRun, OutputIsCappedAtOneMillionBytes) {
    FakeEnvironment env;
    const B::Settings settings = conversiontest::fakeSettings(env);
    // The program writes 1,500,000 bytes and then "tail". The first 1,000,000 are returned and the
    // rest is dropped, without the excess turning a successful exit into an error.
    const std::string out =
        B::run("/bin/sh", {"-c", "head -c 1500000 /dev/zero | tr '\\000' a; printf 'tail'"}, "Chatty", settings);
    EXPECT_EQ(out, std::string(1000000, 'a'));
    try {
        // The cap holds for error output as well: of 1,200,000 bytes, 1,000,000 reach the message.
        B::run("/bin/sh", {"-c", "head -c 1200000 /dev/zero | tr '\\000' b >&2; exit 4"}, "Chatty", settings);
        ADD_FAILURE() << "no error";
    } catch (const B::BridgeError& error) {
        EXPECT_EQ(std::string(error.what()), "Chatty export failed: " + std::string(1000000, 'b'));
    }

    B::ProcessOutputCapture capture;
    // One byte of room is left, so "yz" is cut to "y" and "more" adds nothing.
    capture.append(std::string(999999, 'x'));
    capture.append("yz");
    capture.append("more");
    EXPECT_EQ(capture.bytes(), std::string(999999, 'x') + "y");
    // Only the first call returns true, which lets a caller tell whether it was the one that
    // finished the capture.
    EXPECT_TRUE(capture.markFinished());
    EXPECT_FALSE(capture.markFinished());
}

TEST(ConversionRun, ProgramThatCannotStart) {
    FakeEnvironment env;
    try {
        // The message names the program by the label passed in, not by its path, and ends with the
        // system's text for a missing file.
        B::run("/nonexistent/soffice", {}, "LibreOffice", conversiontest::fakeSettings(env));
        ADD_FAILURE() << "no error";
    } catch (const B::BridgeError& error) {
        EXPECT_STREQ(error.what(), "Could not start LibreOffice: No such file or directory");
    }
}

}  // namespace
}  // namespace zorvy::office
