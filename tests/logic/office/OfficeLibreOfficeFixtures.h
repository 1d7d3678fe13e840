#pragma once
// Documents made at test time by the system's own engines, for the tests that run the real
// LibreOffice: a report, a budget workbook and a launch deck, with the texts they hold.
#include "office/OfficePresentationEngine.h"
#include "office/OfficeWordEngine.h"
#include "office/SpreadsheetEngine.h"

#include "logic/office/OfficeConversionTestSupport.h"
#include "logic/office/OfficeLibreOfficeSupport.h"
#include "office/OfficeTools.h"

#include "TestSupport.h"
#include "common/Environment.h"
#include "common/JSONText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zorvy::office::libreofficetest {

inline void writeOwnPackages(const std::filesystem::path& folder) {
    const Json report = Json{
        {"title", "Quarterly report"},
        {"sections",
         Json::array({Json{{"heading", "Revenue"}, {"paragraphs", Json::array({"Revenue grew by 12 percent"})}}})}};
    testing::writeFile(folder / "report.docx", OfficeWordEngine::create(&report, "report", "Zorvy AI"));
    const Json budget =
        Json{{"sheets",
              Json::array({Json{{"name", "Budget"},
                                {"headers", Json::array({"Item", "Cost"})},
                                {"rows", Json::array({Json::array({"Rent", 1200}), Json::array({"Food", 300})})}}})}};
    testing::writeFile(folder / "budget.xlsx", OfficeSpreadsheetEngine::create(&budget, "budget", "Zorvy AI", false));
    const Json deck =
        Json{{"slides", Json::array({Json{{"title", "Launch plan"}, {"bullets", Json::array({"Beta in May"})}}})}};
    testing::writeFile(folder / "deck.pptx", OfficePresentationEngine::create(&deck, "deck", "Zorvy AI"));
}

// Converts each (extension, file in `base`) job with the real soffice into `base`/made, all
// at once, each with a profile of its own. A failed job leaves its file missing.
inline void convertWithSoffice(const std::filesystem::path& base,
                               const std::vector<std::pair<std::string, std::string>>& jobs) {
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < jobs.size(); ++i)
        threads.emplace_back([&base, &jobs, i] {
            FakeEnvironment env;
            LibreOfficeBridge::Settings settings;
            settings.environment = &env;
            try {
                LibreOfficeBridge::run(
                    "/usr/bin/soffice",
                    {"-env:UserInstallation=" + LibreOfficeBridge::fileURL(base / ("profile" + std::to_string(i))),
                     "--headless", "--convert-to", jobs[i].first, "--outdir", (base / "made").string(),
                     (base / jobs[i].second).string()},
                    "LibreOffice", settings);
            } catch (const std::exception&) {
                // The test of that file reports it missing.
            }
        });
    for (auto& t : threads) t.join();
}

// A reading test over files soffice made once for the suite (see convertWithSoffice); each
// read runs soffice once more to convert the file back.
class LibreOfficeReadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::haveSoffice()) GTEST_SKIP() << "LibreOffice is not installed";
        std::filesystem::create_directories(temp / "tmp");
        env.set("TMPDIR", (temp / "tmp").string());
        settings.environment = &env;
    }

    void expectText(const std::filesystem::path& file, const std::vector<std::string>& texts) {
        ASSERT_TRUE(std::filesystem::exists(file)) << file << " was not made";
        const std::string text = OfficeTools::readText(file, settings);
        for (const auto& t : texts) EXPECT_NE(text.find(t), std::string::npos) << file << ": " << text;
        EXPECT_TRUE(conversiontest::namesStartingWith(temp / "tmp", "Zorvy-Office-").empty());
    }

    testing::TempDir temp;
    FakeEnvironment env;
    LibreOfficeBridge::Settings settings;
};

}  // namespace zorvy::office::libreofficetest
