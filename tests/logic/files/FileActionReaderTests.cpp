/*
 * Runs a file reader against real files in a temporary folder and checks the JSON it answers with.
 * Reads, listings and name searches all go through one reader, which hands over to another
 * operation when the path turns out to be a different kind of item: reading a folder lists it, and
 * listing or searching a file reads it. Successful answers sit under "followup", while a missing
 * path gives a plain "message" and content that cannot be read throws ToolContractError. The last
 * test covers the integer coercion behind the line window on its own.
 */
#include "tools/ToolContractError.h"
#include "files/FileActionReader.h"
#include "files/FileCallNormalizer.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

using namespace zorvy;
using namespace zorvy::files;
namespace fs = std::filesystem;
using zorvy::testing::writeFile;

namespace {

// Members initialise in declaration order: root is built from tmp.path(), so tmp has to stay
// declared above it. Each test gets its own fixture object and with it an empty root.
class Reader : public ::testing::Test {
protected:
    Reader() : root(tmp.path() / "root") { fs::create_directories(root); }

    Json read(const std::string& name, Json args = Json::object()) {
        // A text read answers {"followup": the text-read map}.
        Json r = reader.readOperation(root / name, root, args);
        // Only a followup with "content" is unwrapped. Messages, image reads and folder listings
        // come back whole, so tests of those index "followup" themselves.
        return r.contains("followup") && r["followup"].contains("content") ? r["followup"] : r;
    }

    zorvy::testing::TempDir tmp;
    fs::path root;
    // Fixed texts stand in for real document parsing. The first reader answers for paper.pdf and
    // the second for Deck.key, so the text returned also shows which one was chosen.
    FileActionReader reader{DocumentTextReaders{
        [](const fs::path&) { return std::string("page one\n\npage two\nlast"); },
        [](const fs::path&) { return std::string("cell A1\ncell B1"); },
    }};
};

}  // namespace

TEST_F(Reader, MissingItemsAnswerWithMessagesAndSuggestions) {
    writeFile(root / "report.txt", "x");
    writeFile(root / "reports.txt", "x");
    writeFile(root / "unrelated.bin", "x");
    // Both near names are offered and unrelated.bin is not; "zzz" resembles nothing here, so its
    // message ends without a question.
    EXPECT_EQ(read("reprt.txt")["message"],
              "There is no file at `" + (root / "reprt.txt").string() + "`. Did you mean: `report.txt`, `reports.txt`?");
    EXPECT_EQ(read("zzz")["message"], "There is no file at `" + (root / "zzz").string() + "`.");
    // The extra words go in before the full stop. The parent folder does not exist either, and
    // that must yield no suggestions rather than an error.
    EXPECT_EQ(FileActionReader::missingFileMessage(root / "nope" / "a", " in the folder"),
              "There is no file at `" + (root / "nope" / "a").string() + "` in the folder.");
    EXPECT_EQ(reader.listOperation(root / "gone", root)["message"],
              "There is no folder at `" + (root / "gone").string() + "`.");
    EXPECT_EQ(reader.findOperation(root / "gone", root, "x")["message"],
              "There is no folder at `" + (root / "gone").string() + "` to search in.");
}

TEST_F(Reader, TextReadsAndTheirWindows) {
    writeFile(root / "empty.txt", "");
    writeFile(root / "three.txt", "one\ntwo\nthree\n");
    Json r = read("empty.txt");
    // An empty file has zero lines, so the window is empty: the end, 0, lies one below the start,
    // 1.
    EXPECT_EQ(r["content"], "");
    EXPECT_EQ(r["start_line"], 1);
    EXPECT_EQ(r["end_line"], 0);
    EXPECT_EQ(r["total_lines"], 0);
    EXPECT_EQ(r["truncated"], false);
    EXPECT_FALSE(r.contains("next_start_line"));

    r = read("three.txt");
    EXPECT_EQ(r["_kind"], "file");
    EXPECT_EQ(r["operation"], "read");
    EXPECT_EQ(r["path"], "three.txt");
    EXPECT_EQ(r["content"], "one\ntwo\nthree\n");
    EXPECT_EQ(r["total_lines"], 4);  // the final line feed starts an empty line

    // The file counts as four lines: one, two, three and an empty one. Starting at 2 for one line
    // gives "two" without its line feed, and 3 as the next start. A start below 1 becomes 1, a
    // count of 0 becomes 1, digits in a string are accepted and "x" falls back to the default. A
    // start of 9 is past the end: the content is empty, the end stays 4 and nothing is truncated.
    struct Case {
        Json args;
        std::string content;
        int start, end;
        bool truncated;
        std::optional<int> next;
    } cases[] = {
        {{{"start_line", 2}, {"line_count", 1}}, "two", 2, 2, true, 3},
        {{{"start_line", 0}}, "one\ntwo\nthree\n", 1, 4, false, std::nullopt},
        {{{"start_line", -4}, {"line_count", "2"}}, "one\ntwo", 1, 2, true, 3},
        {{{"line_count", 0}}, "one", 1, 1, true, 2},
        {{{"start_line", "x"}, {"line_count", 5000}}, "one\ntwo\nthree\n", 1, 4, false, std::nullopt},
        {{{"start_line", 9}}, "", 9, 4, false, std::nullopt},
        {{{"start_line", 3.0}}, "three\n", 3, 4, false, std::nullopt},
    };
    for (const auto& c : cases) {
        r = read("three.txt", c.args);
        EXPECT_EQ(r["content"], c.content) << c.args.dump();
        EXPECT_EQ(r["start_line"], c.start) << c.args.dump();
        EXPECT_EQ(r["end_line"], c.end) << c.args.dump();
        EXPECT_EQ(r["truncated"], c.truncated) << c.args.dump();
        // A missing key is compared as nullopt, so a case without a next line also fails if the
        // key appears.
        EXPECT_EQ(r.contains("next_start_line") ? std::optional<int>(r["next_start_line"].get<int>()) : std::nullopt,
                  c.next)
            << c.args.dump();
    }
}

TEST_F(Reader, LongLinesAreClippedToTheCharacterLimit) {
    const std::string longLine(60000, 'x');
    writeFile(root / "long.txt", longLine);
    writeFile(root / "short-then-long.txt", "short\n" + longLine);
    Json r = read("long.txt");
    // The first line alone exceeds the limit, so it is cut at 50000 of its 60000 characters and
    // the note explains why.
    EXPECT_EQ(r["content"].get<std::string>().size(), 50000u);
    EXPECT_EQ(r["truncated"], true);
    EXPECT_EQ(r["note"],
              "A single line exceeded the read limit and was clipped. Use search_text to locate content within it.");
    r = read("short-then-long.txt");
    EXPECT_EQ(r["content"], "short");
    EXPECT_EQ(r["next_start_line"], 2);
    EXPECT_FALSE(r.contains("note"));
    // The limit counts user-perceived characters, not bytes.
    std::string accents;
    // This makes 90000 bytes and 60000 code points but only 30000 characters, so counting either
    // of the first two would truncate it.
    for (int i = 0; i < 30000; ++i) accents += "e\xCC\x81";  // e + combining acute: one character
    writeFile(root / "accents.txt", accents);
    EXPECT_EQ(read("accents.txt")["truncated"], false);
    EXPECT_EQ(read("accents.txt", {{"start_line", 1}})["truncated"], false);
}

TEST_F(Reader, BinaryInvalidUtf8AndHugeFiles) {
    // The explicit length keeps the zero byte; built from the literal alone, the string would end
    // at "ab".
    writeFile(root / "blob.dat", std::string("ab\0cd", 5));
    EXPECT_THROW(read("blob.dat"), ToolContractError);
    try {
        FileActionReader::readText(root / "blob.dat");
    } catch (const ToolContractError& e) {
        EXPECT_EQ(e.message(), "That file looks binary, so its contents cannot be read as text.");
    }
    // Opening a pipe for reading normally blocks until a writer appears, so the kind of file has
    // to be settled before any such open, or this test would hang.
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    try {
        read("pipe");
        FAIL();
    } catch (const ToolContractError& e) {
        EXPECT_EQ(e.message(), "That path is not a regular file, so its contents cannot be read as text.");
    }
    // A lone E9 byte is not valid UTF-8. It is replaced by U+FFFD, the bytes EF BF BD, and the
    // rest of the text is still returned.
    writeFile(root / "latin1.txt", "caf\xE9\n");
    EXPECT_EQ(read("latin1.txt")["content"], "caf\xEF\xBF\xBD\n");
    // A file far larger than the limit streams: only the window is kept.
    {
        // The enclosing block closes the stream, so all the bytes are written out before the reads
        // below.
        std::ofstream out(root / "big.txt", std::ios::binary);
        std::string line(999, 'y');
        line += '\n';
        for (int i = 0; i < 20000; ++i) out << line;  // about 20 MB
    }
    Json r = read("big.txt", {{"start_line", 10}, {"line_count", 3}});
    EXPECT_EQ(r["total_lines"], 20001);
    EXPECT_EQ(r["end_line"], 12);
    r = read("big.txt");
    EXPECT_EQ(r["end_line"], 50);  // 50 lines of 999 characters plus line feeds fit in 50000
    EXPECT_EQ(r["next_start_line"], 51);
}

TEST_F(Reader, ImagesDocumentsAndFoldersAsDocuments) {
    // The contents are no image, so the name's ending decides, whatever its case.
    writeFile(root / "img" / "photo.PNG", "not really a png");
    Json r = read("img/photo.PNG");
    EXPECT_EQ(r["followup"]["path"], "img/photo.PNG");
    EXPECT_EQ(r["followup"]["note"],
              "The image `img/photo.PNG` is attached to this turn and shown to you directly. Describe or use what you "
              "see; do not ask to re-open it.");
    EXPECT_EQ(r["image_paths"], Json::array({(root / "img" / "photo.PNG").string()}));

    writeFile(root / "paper.pdf", "%PDF");
    r = read("paper.pdf", {{"start_line", 99}});
    EXPECT_EQ(r["content"], "");
    EXPECT_EQ(r["end_line"], r["total_lines"]);
    EXPECT_EQ(r["truncated"], false);
    EXPECT_EQ(read("paper.pdf")["content"], "page one\n\npage two\nlast");

    // Although it is a folder on disk, it is read as a document and not listed.
    fs::create_directories(root / "Deck.key");  // a document package
    EXPECT_EQ(read("Deck.key")["content"], "cell A1\ncell B1");

    // Without document readers a PDF is refused rather than read as plain text.
    FileActionReader bare;
    EXPECT_THROW(bare.readOperation(root / "paper.pdf", root, Json::object()), ToolContractError);
}

TEST_F(Reader, ListingSortsFoldersFirstAndCapsEntries) {
    // The numbers run from 1000 to 1239, all four digits wide, so name order equals number order.
    // With the ten folders that makes 250 entries, of which 200 are returned; the folders fill
    // indexes 0 to 9 and f1000.txt is at 10.
    for (int i = 0; i < 240; ++i) writeFile(root / "big" / ("f" + std::to_string(1000 + i) + ".txt"), "abc");
    for (int i = 0; i < 10; ++i) fs::create_directories(root / "big" / ("Z-dir" + std::to_string(i)));
    Json r = reader.listOperation(root / "big", root)["followup"];
    EXPECT_EQ(r["operation"], "list");
    EXPECT_EQ(r["path"], "big");
    EXPECT_EQ(r["total_entries"], 250);
    EXPECT_EQ(r["truncated"], true);
    ASSERT_EQ(r["entries"].size(), 200u);
    EXPECT_EQ(r["entries"][0]["name"], "Z-dir0");
    EXPECT_EQ(r["entries"][0]["type"], "dir");
    EXPECT_TRUE(r["entries"][0]["size"].is_null());
    EXPECT_EQ(r["entries"][10]["name"], "f1000.txt");
    EXPECT_EQ(r["entries"][10]["path"], "big/f1000.txt");
    EXPECT_EQ(r["entries"][10]["size"], 3);
    EXPECT_TRUE(r["entries"][10]["modified_at"].is_string());

    // Hidden files do appear in a listing, unlike the contents of hidden folders in a name search.
    writeFile(root / "small" / "b.txt", "");
    writeFile(root / "small" / "A.txt", "");
    writeFile(root / "small" / ".hidden", "");
    r = reader.listOperation(root / "small", root)["followup"];
    EXPECT_EQ(r["entries"][0]["name"], ".hidden");
    EXPECT_EQ(r["entries"][1]["name"], "A.txt");
    EXPECT_EQ(r["truncated"], false);
    // Reading a folder lists it; listing a file reads it.
    EXPECT_EQ(read("small")["followup"]["operation"], "list");
    EXPECT_EQ(reader.listOperation(root / "small" / "b.txt", root)["followup"]["operation"], "read");
}

TEST_F(Reader, FindingByNameScoresAndSkips) {
    writeFile(root / "report.pdf", "");
    writeFile(root / "old" / "report.pdf", "");
    writeFile(root / "invoice-final.txt", "");
    writeFile(root / "node_modules" / "report.pdf", "");
    writeFile(root / ".git" / "report.pdf", "");
    writeFile(root / ".hidden" / "report.pdf", "");
    // The skipped name is matched with its case: Library is passed over, while library below is
    // searched.
    writeFile(root / "Library" / "report.pdf", "");
    writeFile(root / "library" / "unique-name.md", "");

    Json r = reader.findOperation(root, root, "  report.pdf ")["followup"];
    EXPECT_EQ(r["query"], "report.pdf");
    EXPECT_EQ(r["searched"], root.string());
    // Of six files with this name, the four in skipped folders are left out. The copy directly in
    // root comes first, and two files of the same name leave the result not confident.
    ASSERT_EQ(r["matches"].size(), 2u);
    EXPECT_EQ(r["matches"][0]["path"], (root / "report.pdf").string());
    EXPECT_EQ(r["matches"][1]["path"], (root / "old" / "report.pdf").string());
    EXPECT_EQ(r["matches"][0]["score"], 1.0);
    EXPECT_EQ(r["confident"], false);

    r = reader.findOperation(root, root, "invoice")["followup"];
    ASSERT_GE(r["matches"].size(), 1u);
    EXPECT_EQ(r["matches"][0]["name"], "invoice-final.txt");
    EXPECT_GE(r["matches"][0]["score"].get<double>(), 0.9);
    // Matching only the start of a name scores high but is not enough to be confident.
    EXPECT_EQ(r["confident"], false);

    // Case is ignored, so this is a full match, and being the only one it is confident.
    r = reader.findOperation(root, root, "Unique-Name.md")["followup"];
    ASSERT_EQ(r["matches"].size(), 1u);
    EXPECT_EQ(r["matches"][0]["type"], "file");
    EXPECT_EQ(r["confident"], true);

    try {
        reader.findOperation(root, root, Json(7));
        FAIL();
    } catch (const ToolContractError& e) {
        EXPECT_EQ(e.message(), "Provide a 'name' to search for.");
    }
    EXPECT_EQ(reader.findOperation(root / "report.pdf", root, "x")["followup"]["operation"], "read");
    EXPECT_DOUBLE_EQ(FileActionReader::nameMatchScore("Invoice-Final.txt", "invoice"), 0.9);
}

TEST(ReaderValues, IntegerValues) {
    // The read's line numbers go through the file tool's one integer coercion: other numbers
    // are truncated toward zero and a boolean counts as 1 or 0.
    auto integer = [](const Json& v) { return FileTools::integerValue(&v); };
    EXPECT_EQ(integer(Json(5)), 5);
    EXPECT_EQ(integer(Json(-3)), -3);
    EXPECT_EQ(integer(Json(4.0)), 4);
    EXPECT_EQ(integer(Json("+12")), 12);
    EXPECT_EQ(integer(Json("-7")), -7);
    // A string must be a whole number with at most a sign: "1.5" and a leading space are refused,
    // though the number 2.5 is cut to 2.
    EXPECT_FALSE(integer(Json("1.5")));
    EXPECT_FALSE(integer(Json(" 3")));
    EXPECT_EQ(integer(Json(2.5)), 2);
    EXPECT_EQ(integer(Json(true)), 1);
    EXPECT_FALSE(integer(Json(nullptr)));
}
