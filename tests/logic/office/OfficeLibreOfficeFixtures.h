#pragma once
// Documents made at test time by the system's own engines, for the tests that run the real
// LibreOffice: a report, a budget workbook and a launch deck, with the texts they hold.
#include "office/OfficePresentationEngine.h"
#include "office/OfficeWordEngine.h"
#include "office/SpreadsheetEngine.h"

#include "TestSupport.h"
#include "common/JSONText.h"

#include <filesystem>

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

}  // namespace zorvy::office::libreofficetest
