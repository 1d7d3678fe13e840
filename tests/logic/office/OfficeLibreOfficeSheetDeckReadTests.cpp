// Reading the OpenDocument spreadsheet and presentation formats: .ods and .odp files that
// the real soffice made, once for the suite, from the engines' own packages.
#include "logic/office/OfficeLibreOfficeFixtures.h"

#include <gtest/gtest.h>

namespace zorvy::office {
namespace {

class LibreOfficeSheetDeckReading : public libreofficetest::LibreOfficeReadingTest {
protected:
    static void SetUpTestSuite() {
        if (!testing::haveSoffice()) return;
        folder = std::make_unique<testing::TempDir>();
        libreofficetest::writeOwnPackages(folder->path());
        libreofficetest::convertWithSoffice(folder->path(), {{"ods", "budget.xlsx"}, {"odp", "deck.pptx"}});
    }
    static void TearDownTestSuite() { folder.reset(); }
    static inline std::unique_ptr<testing::TempDir> folder;
};

TEST_F(LibreOfficeSheetDeckReading, OpenDocumentSpreadsheet) {
    expectText(folder->path() / "made" / "budget.ods", {"Item\tCost", "Rent\t1200", "Food\t300"});
}

TEST_F(LibreOfficeSheetDeckReading, OpenDocumentPresentation) {
    expectText(folder->path() / "made" / "deck.odp", {"Launch plan", "Beta in May"});
}

}  // namespace
}  // namespace zorvy::office
