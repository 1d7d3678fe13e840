/*
 * Checks reading text out of PDFs and writing text into them. The reading tests use PDFs drawn by
 * the fixtures, so readText is tried on files that writeText did not make. The writing tests
 * reopen each result with Poppler to measure pages and words, then read it back through readText
 * to compare the content. Failure shows in two ways: readText throws a ToolContractError, while
 * writeText returns an empty optional.
 */
#include "documents/PdfDocuments.h"

#include "tools/ToolContractError.h"

#include "DocumentFixtures.h"

#include <poppler-document.h>
#include <poppler-page.h>

#include <gtest/gtest.h>

#include <memory>

namespace zorvy::documents {
namespace {

using namespace zorvy::documents::testing;

// The caller owns the document. Poppler returns null for a file it cannot load, so callers assert
// the pointer before using it.
std::unique_ptr<poppler::document> openPdf(const fs::path& file) {
    return std::unique_ptr<poppler::document>(poppler::document::load_from_file(file.string()));
}

class PdfDocumentsTest : public ::testing::Test {
protected:
    zorvy::testing::TempDir dir;
};

TEST_F(PdfDocumentsTest, ReadsPagesTrimmedAndJoinedKeepingEmptyPages) {
    writeTextPdf(dir / "three.pdf", {"Alpha one", "", "Gamma three"});
    // Pages are joined by a blank line, and the empty middle page keeps its place: two line feeds
    // before it and two after it make four.
    EXPECT_EQ(PdfDocuments::readText(dir / "three.pdf"), "Alpha one\n\n\n\nGamma three");
    writeScannedPdf(dir / "scanned.pdf", "INVOICE");
    // A page that is only a picture has no text to give. This reader does no recognition, and the
    // result is an empty string, not an error.
    EXPECT_EQ(PdfDocuments::readText(dir / "scanned.pdf"), "");
    writeZeroPagePdf(dir / "none.pdf");
    EXPECT_EQ(PdfDocuments::readText(dir / "none.pdf"), "");
}

// Two columns whose lines stand side by side: each column reads whole, left then right,
// rather than the two interleaved line by line.
TEST_F(PdfDocumentsTest, TwoColumnPagesReadInReadingOrder) {
    const std::vector<std::string> left = kLeftColumn;
    const std::vector<std::string> right = kRightColumn;
    writeTwoColumnPdf(dir / "columns.pdf", left, right);
    // A blank line parts the columns here, where text recognition of the same columns gives a
    // single line feed.
    EXPECT_EQ(PdfDocuments::readText(dir / "columns.pdf"), columnsInOrder("\n\n"));
}

TEST_F(PdfDocumentsTest, UnreadablePdfsAreRefused) {
    zorvy::testing::writeFile(dir / "broken.pdf", "%PDF-1.7\ngarbage");
    // A damaged file, a missing file and a directory all give the same message.
    for (const fs::path& file : {dir / "broken.pdf", dir / "missing.pdf", dir.path()}) {
        try {
            PdfDocuments::readText(file);
            ADD_FAILURE() << file;
        } catch (const ToolContractError& e) {
            EXPECT_EQ(e.message(), "That PDF could not be opened.");
        }
    }
}

TEST_F(PdfDocumentsTest, WrittenPdfHoldsRealTextOnLetterPagesInsideTheFrame) {
    std::string content;
    // Numbers from 1001 to 1150 have the same length, so the search for one line cannot match the
    // beginning of another.
    for (int i = 1; i <= 150; ++i) content += "Line " + std::to_string(1000 + i) + " of the report\n";
    const fs::path file = dir / "out" / "report.pdf";
    // The folder is made first, because writeText does not create missing parents. A folder of its
    // own also lets the next check count what was left in it.
    fs::create_directories(file.parent_path());
    EXPECT_EQ(PdfDocuments::writeText(file, content), "Created PDF `" + file.string() + "`.");
    // Only the PDF itself may remain, with no working file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

    auto document = openPdf(file);
    ASSERT_TRUE(document);
    // At about 15 pt a line, the 648 pt between the margins hold some 43 lines, so 150 lines need
    // more than two pages.
    ASSERT_GT(document->pages(), 2);
    for (int p = 0; p < document->pages(); ++p) {
        std::unique_ptr<poppler::page> page(document->create_page(p));
        const auto box = page->page_rect(poppler::media_box);
        EXPECT_DOUBLE_EQ(box.width(), 612);
        EXPECT_DOUBLE_EQ(box.height(), 792);
        for (const auto& word : page->text_list()) {
            const auto r = word.bbox();
            // The frame is a US Letter page less 72 pt on each side: 72 to 540 across and 72 to
            // 720 down. Half a point is allowed for rounding.
            EXPECT_GE(r.left(), 72 - 0.5);
            EXPECT_LE(r.right(), 612 - 72 + 0.5);
            EXPECT_GE(r.top(), 72 - 0.5);
            EXPECT_LE(r.bottom(), 792 - 72 + 0.5) << "page " << p + 1;
            EXPECT_LT(r.height(), 17) << "11 pt text (about 15 pt boxes), not 11 pt at 96 dpi (about 20)";
        }
    }
    // Every line comes back, in order, once.
    const std::string text = PdfDocuments::readText(file);
    // Each search starts after the previous match, so a line out of order is not found.
    std::size_t at = 0;
    for (int i = 1; i <= 150; ++i) {
        const std::string line = "Line " + std::to_string(1000 + i) + " of the report";
        const auto found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found + line.size();
    }
}

TEST_F(PdfDocumentsTest, ContentFormsAndPageCounts) {
    struct Case {
        Json content;
        // Zero means that the text must run over more than one page; the exact count and the text
        // are then not compared.
        int pages;
        std::string text;
    };
    // Empty and null content still make a PDF with one blank page. An object is written as its
    // compact JSON, and Cyrillic letters and the Uzbek ʻ must survive the round trip.
    const std::vector<Case> cases = {
        {"", 1, ""},
        {nullptr, 1, ""},
        {"Привет, dunyo! Oʻzbekiston", 1, "Привет, dunyo! Oʻzbekiston"},
        {Json{{"a", 1}}, 1, R"({"a":1})"},
        {std::string(6000, 'x'), 0, ""},  // one unbroken word wraps over several pages
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const fs::path file = dir / ("case" + std::to_string(i) + ".pdf");
        ASSERT_TRUE(PdfDocuments::writeText(file, cases[i].content)) << i;
        auto document = openPdf(file);
        ASSERT_TRUE(document) << i;
        if (cases[i].pages > 0) {
            EXPECT_EQ(document->pages(), cases[i].pages) << i;
            EXPECT_EQ(PdfDocuments::readText(file), cases[i].text) << i;
        } else {
            EXPECT_GT(document->pages(), 1) << i;
        }
    }
}

TEST_F(PdfDocumentsTest, NothingWhenTheTargetCannotBeWritten) {
    // A missing parent folder and a directory standing in the target's place both give an empty
    // result and no exception.
    EXPECT_EQ(PdfDocuments::writeText(dir / "no-such-folder" / "a.pdf", "text"), std::nullopt);
    fs::create_directories(dir / "folder.pdf");
    EXPECT_EQ(PdfDocuments::writeText(dir / "folder.pdf", "text"), std::nullopt);
}

}  // namespace
}  // namespace zorvy::documents
