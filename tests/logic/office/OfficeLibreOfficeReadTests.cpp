// Reading the formats only LibreOffice opens: .doc, .odt, .ods and .odp files that the real
// soffice made, once for the whole suite, from the engines' own packages. Each test runs
// soffice once more, to convert its file back for reading.
#include "office/OfficeTools.h"

#include "logic/office/OfficeConversionTestSupport.h"
#include "logic/office/OfficeLibreOfficeFixtures.h"
#include "logic/office/OfficeLibreOfficeSupport.h"

#include "TestSupport.h"
#include "common/Environment.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace zorvy::office {
namespace {

namespace fs = std::filesystem;

class LibreOfficeReading : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!testing::haveSoffice()) return;
        folder = std::make_unique<testing::TempDir>();
        libreofficetest::writeOwnPackages(folder->path());
        // The four conversions at once, each with a profile of its own.
        const std::vector<std::pair<std::string, std::string>> jobs = {
            {"doc", "report.docx"}, {"odt", "report.docx"}, {"ods", "budget.xlsx"}, {"odp", "deck.pptx"}};
        std::vector<std::thread> threads;
        FakeEnvironment env;
        for (std::size_t i = 0; i < jobs.size(); ++i)
            threads.emplace_back([&env, &jobs, i] {
                const fs::path base = folder->path();
                MacOfficeBridge::Settings settings;
                settings.environment = &env;
                try {
                    MacOfficeBridge::run(
                        "/usr/bin/soffice",
                        {"-env:UserInstallation=" + MacOfficeBridge::fileURL(base / ("profile" + std::to_string(i))),
                         "--headless", "--convert-to", jobs[i].first, "--outdir", (base / "made").string(),
                         (base / jobs[i].second).string()},
                        "LibreOffice", settings);
                } catch (const std::exception&) {
                    // The test of that file reports the missing file.
                }
            });
        for (auto& t : threads) t.join();
    }
    static void TearDownTestSuite() { folder.reset(); }

    void SetUp() override {
        if (!testing::haveSoffice()) GTEST_SKIP() << "LibreOffice is not installed";
        fs::create_directories(temp / "tmp");
        env.set("TMPDIR", (temp / "tmp").string());
        settings.environment = &env;
    }

    void expectText(const std::string& name, const std::vector<std::string>& texts) {
        const fs::path file = folder->path() / "made" / name;
        ASSERT_TRUE(fs::exists(file)) << name << " was not made";
        const std::string text = OfficeTools::readText(file, settings);
        for (const auto& t : texts) EXPECT_NE(text.find(t), std::string::npos) << name << ": " << text;
        EXPECT_TRUE(conversiontest::namesStartingWith(temp / "tmp", "Zorvy-Office-").empty());
    }

    static inline std::unique_ptr<testing::TempDir> folder;
    testing::TempDir temp;
    FakeEnvironment env;
    MacOfficeBridge::Settings settings;
};

TEST_F(LibreOfficeReading, WordDocument) { expectText("report.doc", {"Revenue", "Revenue grew by 12 percent"}); }

TEST_F(LibreOfficeReading, OpenDocumentText) { expectText("report.odt", {"Revenue", "Revenue grew by 12 percent"}); }

TEST_F(LibreOfficeReading, OpenDocumentSpreadsheet) {
    expectText("budget.ods", {"Item\tCost", "Rent\t1200", "Food\t300"});
}

TEST_F(LibreOfficeReading, OpenDocumentPresentation) { expectText("deck.odp", {"Launch plan", "Beta in May"}); }

}  // namespace
}  // namespace zorvy::office
