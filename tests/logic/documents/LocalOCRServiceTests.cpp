#include "documents/LocalOCRService.h"

#include "tools/ToolContractError.h"

#include "DocumentFixtures.h"

#include <gtest/gtest.h>

namespace zorvy::documents {
namespace {

using namespace zorvy::documents::testing;
namespace OCR = LocalOCRService;

std::string recognizeError(const fs::path& file, const std::vector<std::string>& languages = {}) {
    try {
        OCR::recognize(file, languages, true);
    } catch (const ToolContractError& e) {
        return e.message();
    }
    return "(no error)";
}

class LocalOCRTest : public ::testing::Test {
protected:
    zorvy::testing::TempDir dir;
};

TEST_F(LocalOCRTest, ReadsTheWordsOfEveryImageFormat) {
    for (const char* name : {"scan.png", "Scan.PNG", "photo.jpg", "photo.jpeg", "page.tif", "page.tiff", "shot.bmp",
                             "anim.gif", "phone.heic"}) {
        const fs::path file = dir / name;
        writeWordsImage(file, "INVOICE 4721\nTOTAL PAID");
        const auto pages = OCR::recognize(file, {}, true);
        ASSERT_EQ(pages.size(), 1u) << name;
        EXPECT_EQ(pages[0].page, 1) << name;
        EXPECT_NE(pages[0].text.find("INVOICE 4721"), std::string::npos) << name << ": " << pages[0].text;
        EXPECT_NE(pages[0].text.find("\nTOTAL PAID"), std::string::npos) << name << ": " << pages[0].text;
        EXPECT_GT(pages[0].confidence, 0.5) << name;
        EXPECT_LE(pages[0].confidence, 1.0) << name;
    }
}

TEST_F(LocalOCRTest, FastRecognitionAndLanguagesReadTheWordsToo) {
    const fs::path file = dir / "scan.png";
    writeWordsImage(file, "INVOICE 4721");
    const auto fast = OCR::recognize(file, {"en-US", "ru-RU"}, false);
    ASSERT_EQ(fast.size(), 1u);
    EXPECT_NE(fast[0].text.find("INVOICE 4721"), std::string::npos) << fast[0].text;
}

TEST_F(LocalOCRTest, AnImageWithoutTextGivesOneEmptyPage) {
    const fs::path file = dir / "blank.png";
    writeWordsImage(file, "");
    EXPECT_EQ(OCR::recognize(file, {}, true), (std::vector<OCRPageResult>{{1, "", 0}}));
}

TEST_F(LocalOCRTest, PdfPagesInOrderScannedAndEmpty) {
    const fs::path three = dir / "three.pdf";
    writeTextPdf(three, {"FIRST PAGE", "SECOND PAGE", "THIRD PAGE"});
    const auto pages = OCR::recognize(three, {}, true);
    ASSERT_EQ(pages.size(), 3u);
    const char* words[] = {"FIRST", "SECOND", "THIRD"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pages[i].page, i + 1);
        EXPECT_NE(pages[i].text.find(words[i]), std::string::npos) << pages[i].text;
    }

    const fs::path scanned = dir / "scanned.pdf";
    writeScannedPdf(scanned, "INVOICE 4721");
    const auto scannedPages = OCR::recognize(scanned, {}, true);
    ASSERT_EQ(scannedPages.size(), 1u);
    EXPECT_NE(scannedPages[0].text.find("INVOICE 4721"), std::string::npos) << scannedPages[0].text;

    const fs::path empty = dir / "empty.pdf";
    writeZeroPagePdf(empty);
    EXPECT_TRUE(OCR::recognize(empty, {}, true).empty());
}

TEST_F(LocalOCRTest, Refusals) {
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
