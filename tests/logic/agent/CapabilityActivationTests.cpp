#include "agent/CapabilityActivation.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

using S = ToolSelection;
using CapabilityActivation::autoCapabilityActivation;

TEST(CapabilityActivation, MicrosoftNeedsPersonalWordsInDefinitionQuestions) {
    const std::pair<const char*, bool> rows[] = {
        {"what is onedrive", false},
        {"explain what is in my onedrive", true},
        {"list my sharepoint files", true},
        {"what is microsoft 365? show unread", true},
        {"hello there, how are you", false},
        {"define outlook", false},
    };
    for (const auto& [request, expected] : rows) EXPECT_EQ(autoCapabilityActivation(request).microsoft, expected) << request;
}

TEST(CapabilityActivation, MemoryFlag) {
    const std::pair<const char*, bool> rows[] = {
        {"don't let me forget to call mom", false},
        {"do not let me forget my remember-that note", false},
        {"what do you remember about me", true},
        {"show my saved memories", true},
        {"delete the memory about tea", true},
        {"eslab qol: men choyni yaxshi ko'raman", true},
        {"Запомни, что я люблю чай", true},
        {"забудь мой адрес", true},
        {"nudge me tomorrow, remember", false},
        {"book a flight", false},
    };
    for (const auto& [request, expected] : rows) EXPECT_EQ(autoCapabilityActivation(request).memory, expected) << request;
}

TEST(CapabilityActivation, WorkdayAndOcrFlags) {
    EXPECT_TRUE(autoCapabilityActivation("give me my morning briefing").workday);
    EXPECT_TRUE(autoCapabilityActivation("an overview of my inbox and tasks").workday);
    EXPECT_FALSE(autoCapabilityActivation("an overview of the project").workday);
    EXPECT_TRUE(autoCapabilityActivation("what needs attention today").workday);

    EXPECT_TRUE(autoCapabilityActivation("extract the total from this receipt").ocr);
    EXPECT_TRUE(autoCapabilityActivation("run ocr on page two").ocr);
    EXPECT_FALSE(autoCapabilityActivation("take a screenshot").ocr);
}

TEST(CapabilityActivation, OfficeAndFileSystemPaths) {
    const auto workbook = autoCapabilityActivation("create an excel workbook for the budget");
    EXPECT_TRUE(workbook.selections.count(S::files));
    EXPECT_TRUE(workbook.office);
    EXPECT_FALSE(workbook.fileSystem);  // the "files" manifest is not matched

    const auto undo = autoCapabilityActivation("undo the last change to the report");
    EXPECT_FALSE(undo.office);
    EXPECT_TRUE(undo.fileSystem);

    const auto move = autoCapabilityActivation("move the word document into the backup folder");
    EXPECT_FALSE(move.office);  // file management
    EXPECT_TRUE(move.fileSystem);

    const auto find = autoCapabilityActivation("find the spreadsheet with the budget");
    EXPECT_FALSE(find.office);  // office nouns without a verb while finding files

    const auto files = autoCapabilityActivation("list my files in the project folder");
    EXPECT_TRUE(files.fileSystem);
    EXPECT_FALSE(files.office);

    const auto scan = autoCapabilityActivation("read the scanned document report.pdf");
    EXPECT_TRUE(scan.ocr);
    EXPECT_TRUE(scan.office);  // the office manifest's phrase "document"
    EXPECT_FALSE(scan.fileSystem);  // files inferred (.pdf), but text recognition is on
}

TEST(CapabilityActivation, MessagingFlagsAndSelections) {
    const auto telegram = autoCapabilityActivation("send it to Anna");
    EXPECT_EQ(telegram.selections, (std::set<ToolSelection>{S::telegram}));
    EXPECT_TRUE(telegram.telegram);
    EXPECT_FALSE(telegram.instagram);

    const auto insta = autoCapabilityActivation("reply to my insta messages");
    EXPECT_TRUE(insta.instagram);
    EXPECT_FALSE(insta.telegram);

    const auto nothing = autoCapabilityActivation("");
    EXPECT_EQ(nothing, AutoCapabilityActivation{});

    const auto mixed = autoCapabilityActivation("remind me at 9 and add a goal milestone to my calendar");
    EXPECT_TRUE(mixed.selections.count(S::reminders));
    EXPECT_TRUE(mixed.selections.count(S::quests));
    EXPECT_TRUE(mixed.selections.count(S::calendar));
}

}  // namespace
}  // namespace zorvy
