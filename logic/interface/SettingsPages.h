#pragma once
// The settings window's pages, their groups and the sidebar's search. Pure; any thread.
// Titles are shown in the interface language: the translated ones through the translation
// table (after `platformWording`), the five service names exactly as written.
#include "interface/AppLanguage.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy {

class SettingsGroup {
public:
    enum Value { personal, workspace, integrations };

    constexpr SettingsGroup(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // Every group, in sidebar order.
    static constexpr std::array<Value, 3> allCases{personal, workspace, integrations};

    // "personal", "workspace", "integrations".
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    // The header's English text ("Personal", "Workspace", "Integrations").
    std::string_view englishTitle() const;
    // The header as shown in `language`.
    std::string title(AppLanguage language) const;
    // The header in the current interface language.
    std::string title() const { return title(AppLanguage::current()); }

private:
    Value value_;
};

class SettingsPage {
public:
    enum Value {
        general, profile, memory, appearance, models,
        folders, documents, tasks, privacy,
        health, contacts, microsoft, google, connectedApps, instagram, macApps, telegram,
    };

    constexpr SettingsPage(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // Every page, in sidebar order.
    static constexpr std::array<Value, 17> allCases{general, profile, memory, appearance, models,
                                                    folders, documents, tasks, privacy,
                                                    health, contacts, microsoft, google, connectedApps,
                                                    instagram, macApps, telegram};

    // The page whose raw value (its case name) is exactly `raw`; nothing for any other text.
    static std::optional<SettingsPage> fromRawValue(std::string_view raw);
    // The case name: "general", "connectedApps", …
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    // The English title before `platformWording` ("Mac apps", "Slack · Discord · X").
    std::string_view englishTitle() const;
    // Whether the title goes through the translation table (false for the five service names).
    bool titleTranslated() const;
    // The title as shown in `language`.
    std::string title(AppLanguage language) const;
    std::string title() const { return title(AppLanguage::current()); }
    // The system symbol of the sidebar row ("gearshape", …).
    std::string_view icon() const;
    SettingsGroup group() const;

private:
    Value value_;
};

// Whether `text` contains `query` after case folding in the locale of `language` (a full,
// locale-aware case-insensitive containment; diacritics still count). An empty query is
// contained in every text; the query is not trimmed.
bool settingsTitleContains(std::string_view text, std::string_view query, AppLanguage language);

// The pages of `group` in sidebar order whose shown title (in `language`) contains `query`;
// every page of the group for an empty query.
std::vector<SettingsPage> visiblePages(SettingsGroup group, std::string_view query, AppLanguage language);

// The details line under a saved memory: `category` with "_" as spaces, each word
// capitalised, then " · importance " and `importance` ("Other · importance 3").
std::string memoryDetailsLine(std::string_view category, long long importance);

}  // namespace zorvy
