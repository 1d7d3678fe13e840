#include "agent/ToolCapabilityCatalog.h"

#include <gtest/gtest.h>

#include <set>

namespace zorvy {
namespace {

std::vector<std::string> ids(const std::vector<ToolCapabilityMatch>& matches) {
    std::vector<std::string> out;
    for (const auto& m : matches) out.push_back(m.manifest.id);
    return out;
}

const ToolCapabilityMatch* find(const std::vector<ToolCapabilityMatch>& matches, const std::string& id) {
    for (const auto& m : matches)
        if (m.manifest.id == id) return &m;
    return nullptr;
}

TEST(ToolCapabilityCatalog, TableShape) {
    const auto& table = ToolCapabilityCatalog::manifests();
    ASSERT_EQ(table.size(), 17u);
    std::set<std::string> unique;
    for (const auto& m : table) unique.insert(m.id);
    EXPECT_EQ(unique.size(), 17u);
    EXPECT_EQ(table.front().id, "office");
    EXPECT_EQ(table.front().phrases.size(), 19u);
    EXPECT_EQ(table[7].id, "reminders");
    EXPECT_EQ(table[7].priority, 9);
    EXPECT_EQ(table[8].selection, ToolSelection::quests);
    EXPECT_EQ(table.back().id, "ocr");
    for (std::size_t i = 13; i < 17; ++i) EXPECT_FALSE(table[i].selection.has_value()) << table[i].id;
    EXPECT_EQ(table[15].priority, 10);
}

TEST(ToolCapabilityCatalog, ScoresOfExplicitRequests) {
    struct Row {
        const char* request;
        std::vector<std::pair<std::string, int>> expected;  // exact result, best first
    } rows[] = {
        // 7 + 34 (phrase "telegram") + 2 × {send, telegram, message, to}.
        {"Send a telegram message to Anna", {{"telegram", 49}}},
        // 5 + 34 (phrase "calendar") + 2 × {calendar}; "my" is intent, so the question counts.
        {"what is on my calendar", {{"calendar", 41}}},
        {"what is a spreadsheet", {}},
        {"", {}},
        {"?!... ---", {}},
    };
    for (const auto& row : rows) {
        const auto matches = ToolCapabilityCatalog::retrieve(row.request, 12);
        std::vector<std::pair<std::string, int>> got;
        for (const auto& m : matches) got.emplace_back(m.manifest.id, m.score);
        EXPECT_EQ(got, row.expected) << row.request;
    }
}

TEST(ToolCapabilityCatalog, SingleServiceAndCrossServiceRemovals) {
    // Gmail and Slack both named: both stay, the other single services go.
    const auto both = ids(ToolCapabilityCatalog::retrieve("search gmail and slack for the telegram invoice", 12));
    const std::set<std::string> bothSet(both.begin(), both.end());
    EXPECT_TRUE(bothSet.count("gmail"));
    EXPECT_TRUE(bothSet.count("slack"));
    EXPECT_TRUE(bothSet.count("telegram"));  // named too
    EXPECT_FALSE(bothSet.count("instagram"));

    const auto microsoft = ids(ToolCapabilityCatalog::retrieve("read my gmail and outlook calendar in google drive", 12));
    const std::set<std::string> ms(microsoft.begin(), microsoft.end());
    EXPECT_TRUE(ms.count("microsoft"));
    for (const char* gone : {"gmail", "google_workspace", "calendar"}) EXPECT_FALSE(ms.count(gone)) << gone;

    const auto insta = ids(ToolCapabilityCatalog::retrieve("send my instagram message", 12));
    EXPECT_EQ(std::count(insta.begin(), insta.end(), "telegram"), 0);
    EXPECT_EQ(std::count(insta.begin(), insta.end(), "instagram"), 1);
    // Both messaging services named: each removes the other.
    const auto neither = ids(ToolCapabilityCatalog::retrieve("send it on telegram and instagram", 12));
    EXPECT_EQ(std::count(neither.begin(), neither.end(), "telegram"), 0);
    EXPECT_EQ(std::count(neither.begin(), neither.end(), "instagram"), 0);
}

TEST(ToolCapabilityCatalog, RemindersSuppressMemory) {
    const auto matches = ToolCapabilityCatalog::retrieve("remind me to remember my dentist appointment", 12);
    EXPECT_NE(find(matches, "reminders"), nullptr);
    EXPECT_EQ(find(matches, "memory"), nullptr);
    const auto memory = ToolCapabilityCatalog::retrieve("remember that I prefer tea", 12);
    ASSERT_NE(find(memory, "memory"), nullptr);
    // 9 + 38 ("remember that") + 2 × {remember, that}.
    EXPECT_EQ(find(memory, "memory")->score, 51);
}

TEST(ToolCapabilityCatalog, ThresholdWithoutPhrase) {
    // "files": 5 + 2 × {file, search, read, create, edit, delete} shared words... stays below 20
    // for a request sharing few words and naming no phrase.
    const auto few = ToolCapabilityCatalog::retrieve("rename backup", 12);
    // 5 + 2 × {rename, backup} = 9: no phrase, no match.
    EXPECT_EQ(find(few, "files"), nullptr);
    // "rename file" (3×2+20 = 26) lifts files over 20 without a phrase.
    const auto capability = ToolCapabilityCatalog::retrieve("rename file", 12);
    ASSERT_NE(find(capability, "files"), nullptr);
    EXPECT_EQ(find(capability, "files")->score, 5 + 26 + 2 * 2);
}

TEST(ToolCapabilityCatalog, TwentyIsTheThresholdWithoutAPhrase) {
    // terminal: priority 4 + 2 × 8 shared words, no phrase or capability = 20: a match.
    const auto twenty = ToolCapabilityCatalog::retrieve("coding local shell line script project server software", 12);
    ASSERT_NE(find(twenty, "terminal"), nullptr);
    EXPECT_EQ(find(twenty, "terminal")->score, 20);
    EXPECT_EQ(find(ToolCapabilityCatalog::retrieve("coding local shell line script project server", 12), "terminal"),
              nullptr);  // 18
    // files: priority 5 + 2 × 7 shared words = 19: no match.
    EXPECT_EQ(find(ToolCapabilityCatalog::retrieve("filesystem selected desktop zip history undo copy", 12), "files"),
              nullptr);
}

TEST(ToolCapabilityCatalog, TiesByIdAndLimit) {
    // calendar (5), files (5) and goals (5) each gain one phrase (+34) and the same shared
    // words, so their scores tie and the ids decide.
    const auto matches = ToolCapabilityCatalog::retrieve("goal directory agenda", 12);
    ASSERT_EQ(ids(matches), (std::vector<std::string>{"calendar", "files", "goals"}));
    EXPECT_EQ(matches[0].score, matches[1].score);
    EXPECT_EQ(matches[1].score, matches[2].score);
    EXPECT_EQ(ToolCapabilityCatalog::retrieve("goal directory agenda", 0).size(), 1u);
    EXPECT_EQ(ids(ToolCapabilityCatalog::retrieve("goal directory agenda", 1)), (std::vector<std::string>{"calendar"}));
}

}  // namespace
}  // namespace zorvy
