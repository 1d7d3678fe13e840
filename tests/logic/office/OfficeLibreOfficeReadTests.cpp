// Reading the word-processing formats only LibreOffice opens: .doc and .odt files that the
// real soffice made, once for the suite, from the Word engine's own package.
#include "logic/office/OfficeLibreOfficeFixtures.h"

#include <gtest/gtest.h>

namespace zorvy::office {
namespace {

class LibreOfficeReading : public libreofficetest::LibreOfficeReadingTest {
protected:
    static void SetUpTestSuite() {
        if (!testing::haveSoffice()) return;
        folder = std::make_unique<testing::TempDir>();
        libreofficetest::writeOwnPackages(folder->path());
        libreofficetest::convertWithSoffice(folder->path(), {{"doc", "report.docx"}, {"odt", "report.docx"}});
    }
    static void TearDownTestSuite() { folder.reset(); }
    static inline std::unique_ptr<testing::TempDir> folder;
};

TEST_F(LibreOfficeReading, WordDocument) {
    expectText(folder->path() / "made" / "report.doc", {"Revenue", "Revenue grew by 12 percent"});
}

TEST_F(LibreOfficeReading, OpenDocumentText) {
    expectText(folder->path() / "made" / "report.odt", {"Revenue", "Revenue grew by 12 percent"});
}

}  // namespace
}  // namespace zorvy::office
