// Exports through the real soffice, one run per test, checked by independent readers: PDF
// text through pdftotext, CSV as text. (Exports to .docx and .xlsx run in the reading tests,
// which convert .odt and .ods back through the same export.)
#include "office/OfficeTools.h"

#include "logic/office/OfficeConversionTestSupport.h"
#include "logic/office/OfficeLibreOfficeFixtures.h"
#include "logic/office/OfficeLibreOfficeSupport.h"

#include "TestSupport.h"
#include "common/Environment.h"

#include <gtest/gtest.h>

namespace zorvy::office {
namespace {

namespace fs = std::filesystem;

class LibreOfficeExport : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::haveSoffice()) GTEST_SKIP() << "LibreOffice is not installed";
        libreofficetest::writeOwnPackages(temp.path());
        settings.environment = &env;
    }
    testing::TempDir temp;
    FakeEnvironment env;
    LibreOfficeBridge::Settings settings;
};

TEST_F(LibreOfficeExport, WordDocumentToPdf) {
    if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
    const fs::path pdf = temp / "out" / "report.pdf";
    EXPECT_EQ(OfficeTools::exportFile(temp / "report.docx", pdf, settings),
              "Exported `" + (temp / "report.docx").string() + "` to `" + pdf.string() + "`.");
    const testing::PythonRun text = testing::runPython(
        "import subprocess, sys\nprint(subprocess.run(['/usr/bin/pdftotext', sys.argv[1], '-'], capture_output=True, "
        "text=True).stdout)",
        {pdf.string()});
    EXPECT_NE(text.output.find("Revenue grew by 12 percent"), std::string::npos) << text.output;
    EXPECT_TRUE(conversiontest::namesStartingWith(temp / "out", ".zorvy-office-export-").empty());
}

TEST_F(LibreOfficeExport, WorkbookToCsv) {
    const fs::path csv = temp / "budget.csv";
    OfficeTools::exportFile(temp / "budget.xlsx", csv, settings);
    EXPECT_EQ(testing::readFile(csv), "Item,Cost\nRent,1200\nFood,300\n");
}

}  // namespace
}  // namespace zorvy::office
