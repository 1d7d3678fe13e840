// The settings window's pages: raw values, groups, titles in each language and the
// sidebar's search; the details line of a saved memory.
#include "interface/SettingsPages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvy {
namespace {

std::vector<std::string> titles(SettingsGroup group, std::string_view query, AppLanguage language) {
    std::vector<std::string> out;
    for (const SettingsPage page : visiblePages(group, query, language)) out.push_back(page.title(language));
    return out;
}

std::vector<std::string> allTitles(std::string_view query, AppLanguage language) {
    std::vector<std::string> out;
    for (const auto group : SettingsGroup::allCases)
        for (auto& title : titles(group, query, language)) out.push_back(title);
    return out;
}

using Titles = std::vector<std::string>;

TEST(SettingsPages, ListsEveryPageInItsGroupInSidebarOrder) {
    const AppLanguage en = AppLanguage::english;
    EXPECT_EQ(titles(SettingsGroup::personal, "", en), (Titles{"General", "Profile", "Memory", "Appearance", "Models"}));
    EXPECT_EQ(titles(SettingsGroup::workspace, "", en),
              (Titles{"Folders", "Document history", "Task approvals", "Privacy"}));
    EXPECT_EQ(titles(SettingsGroup::integrations, "", en),
              (Titles{"Integration health", "Known contacts", "Microsoft 365", "Google", "Slack \u00b7 Discord \u00b7 X",
                      "Instagram", "Local apps", "Telegram"}));
    EXPECT_EQ(SettingsGroup(SettingsGroup::integrations).title(en), "Integrations");
    EXPECT_EQ(SettingsGroup(SettingsGroup::personal).title(AppLanguage::russian), "Личное");
}

TEST(SettingsPages, ParsesOnlyExactRawValues) {
    for (const auto value : SettingsPage::allCases) {
        const SettingsPage page(value);
        EXPECT_EQ(SettingsPage::fromRawValue(page.rawValue()), page);
    }
    for (const char* raw : {"General", "connectedapps", "macapps", " general", "", "settings"})
        EXPECT_FALSE(SettingsPage::fromRawValue(raw)) << raw;
    EXPECT_EQ(SettingsPage(SettingsPage::connectedApps).rawValue(), "connectedApps");
    EXPECT_EQ(SettingsPage(SettingsPage::macApps).icon(), "macwindow");
}

TEST(SettingsPages, SearchesShownTitlesCaseInsensitively) {
    struct Case {
        const char* query;
        AppLanguage::Value language;
        Titles expected;
    };
    const Case cases[] = {
        {"google", AppLanguage::english, {"Google"}},
        {"GOOGLE", AppLanguage::english, {"Google"}},
        {"oog", AppLanguage::english, {"Google"}},
        // One space is not an empty query: the titles holding a space.
        {" ", AppLanguage::english,
         {"Document history", "Task approvals", "Integration health", "Known contacts", "Microsoft 365",
          "Slack \u00b7 Discord \u00b7 X", "Local apps"}},
        {"zzz", AppLanguage::english, {}},
        // Only titles are searched, not raw values or group names.
        {"connectedApps", AppLanguage::english, {}},
        {"Personal", AppLanguage::english, {}},
        // The platform's own wording is what is shown and searched.
        {"Mac", AppLanguage::english, {}},
        {"local", AppLanguage::english, {"Local apps"}},
        // Russian titles in Russian, whatever the letter case; the five service names as written.
        {"ПАМЯТЬ", AppLanguage::russian, {"Память"}},
        {"модел", AppLanguage::russian, {"Модели"}},
        {"Memory", AppLanguage::russian, {}},
        {"TELEGRAM", AppLanguage::russian, {"Telegram"}},
        {"365", AppLanguage::russian, {"Microsoft 365"}},
        {"discord", AppLanguage::uzbek, {"Slack \u00b7 Discord \u00b7 X"}},
        {"XOTIRA", AppLanguage::uzbek, {"Xotira"}},
    };
    for (const auto& c : cases) EXPECT_EQ(allTitles(c.query, c.language), c.expected) << c.query;
}

TEST(SettingsPages, ShowsTheFiveServiceNamesAsWrittenInEveryLanguage) {
    for (const auto language : AppLanguage::allCases) {
        EXPECT_EQ(SettingsPage(SettingsPage::google).title(language), "Google");
        EXPECT_EQ(SettingsPage(SettingsPage::connectedApps).title(language), "Slack \u00b7 Discord \u00b7 X");
    }
    EXPECT_EQ(SettingsPage(SettingsPage::general).title(AppLanguage::russian), "Общие");
    EXPECT_EQ(SettingsPage(SettingsPage::macApps).title(AppLanguage::russian), "Локальные приложения");
}

TEST(SettingsPages, WritesMemoryDetailsFromCategoryAndImportance) {
    struct Case {
        const char* category;
        long long importance;
        const char* expected;
    };
    const Case cases[] = {
        {"other", 3, "Other \u00b7 importance 3"},
        {"work_context", 5, "Work Context \u00b7 importance 5"},
        {"PREFERENCE", 0, "Preference \u00b7 importance 0"},
        {"", 2, " \u00b7 importance 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(memoryDetailsLine(c.category, c.importance), c.expected) << c.category;
}

}  // namespace
}  // namespace zorvy
