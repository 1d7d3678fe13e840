/*
 * Holds the settings pages as one constant table and answers questions about a page by reading its
 * row. A page's enum value is its index into that table, so the enum, allCases and the rows must
 * keep the same order. The sidebar search builds on this: visiblePages walks allCases, keeps one
 * group, and compares the query with each title as shown in the given language. There is no
 * mutable state here.
 */
#include "interface/SettingsPages.h"

#include "common/CapitalizedWords.h"
#include "common/IcuText.h"
#include "common/PlatformWording.h"

#include <unicode/locid.h>

namespace zorvy {
namespace {

struct PageRow {
    std::string_view raw;
    std::string_view title;
    bool translated;
    std::string_view icon;
    SettingsGroup::Value group;
};

// In the order of SettingsPage::Value.
constexpr PageRow kPages[] = {
    {"general", "General", true, "gearshape", SettingsGroup::personal},
    {"profile", "Profile", true, "person.crop.circle", SettingsGroup::personal},
    {"memory", "Memory", true, "brain.head.profile", SettingsGroup::personal},
    {"appearance", "Appearance", true, "circle.lefthalf.filled", SettingsGroup::personal},
    {"models", "Models", true, "cpu", SettingsGroup::personal},
    {"folders", "Folders", true, "folder", SettingsGroup::workspace},
    {"documents", "Document history", true, "clock.arrow.circlepath", SettingsGroup::workspace},
    {"tasks", "Task approvals", true, "checklist", SettingsGroup::workspace},
    {"privacy", "Privacy", true, "lock.shield", SettingsGroup::workspace},
    {"health", "Integration health", true, "stethoscope", SettingsGroup::integrations},
    {"contacts", "Known contacts", true, "person.2", SettingsGroup::integrations},
    {"microsoft", "Microsoft 365", false, "square.grid.2x2", SettingsGroup::integrations},
    {"google", "Google", false, "envelope", SettingsGroup::integrations},
    {"connectedApps", "Slack \u00b7 Discord \u00b7 X", false, "bubble.left.and.bubble.right", SettingsGroup::integrations},
    {"instagram", "Instagram", false, "camera", SettingsGroup::integrations},
    {"macApps", "Mac apps", true, "macwindow", SettingsGroup::integrations},
    {"telegram", "Telegram", false, "paperplane", SettingsGroup::integrations},
};
// Catches a page added without a row, or the reverse, but not two rows swapped: order has to be
// kept by hand.
static_assert(std::size(kPages) == SettingsPage::allCases.size());

// Direct indexing with no search: connectedApps has value 13 and so reads the fourteenth row.
const PageRow& row(SettingsPage page) { return kPages[static_cast<int>(SettingsPage::Value(page))]; }

// Lowering by locale has to come before folding, which ignores the locale. Under Turkish rules "I"
// lowers to a dotless "ı"; folding first would already have turned it into "i".
icu::UnicodeString folded(std::string_view s, const icu::Locale& locale) {
    icu::UnicodeString u = text::toUnicode(s);
    u.toLower(locale);
    u.foldCase();
    return u;
}

}  // namespace

std::string_view SettingsGroup::rawValue() const {
    switch (value_) {
        case personal: return "personal";
        case workspace: return "workspace";
        case integrations: return "integrations";
    }
    // Reached only if value_ holds something outside the enumerators, as a cast could produce.
    return "personal";
}

std::string_view SettingsGroup::englishTitle() const {
    switch (value_) {
        case personal: return "Personal";
        case workspace: return "Workspace";
        case integrations: return "Integrations";
    }
    return "Personal";
}

std::string SettingsGroup::title(AppLanguage language) const { return language.text(englishTitle()); }

// The match is exact and case-sensitive, so "General" finds nothing; neither does empty text, as
// no row has an empty raw name.
std::optional<SettingsPage> SettingsPage::fromRawValue(std::string_view raw) {
    for (const Value page : allCases)
        if (row(page).raw == raw) return SettingsPage(page);
    return std::nullopt;
}

std::string_view SettingsPage::rawValue() const { return row(*this).raw; }
std::string_view SettingsPage::englishTitle() const { return row(*this).title; }
bool SettingsPage::titleTranslated() const { return row(*this).translated; }
std::string_view SettingsPage::icon() const { return row(*this).icon; }
SettingsGroup SettingsPage::group() const { return row(*this).group; }

std::string SettingsPage::title(AppLanguage language) const {
    // The table lookup receives the text after platformWording, so a translation must be keyed by
    // that wording and not by the literal in kPages. Untranslated names pass through
    // platformWording too.
    const std::string worded = platformWording(englishTitle());
    return titleTranslated() ? language.text(worded) : worded;
}

bool settingsTitleContains(std::string_view text, std::string_view query, AppLanguage language) {
    // Needed before the search, because ICU's indexOf reports no match for an empty search text.
    if (query.empty()) return true;
    const icu::Locale locale(std::string(language.localeIdentifier()).c_str());
    return folded(text, locale).indexOf(folded(query, locale)) >= 0;
}

std::vector<SettingsPage> visiblePages(SettingsGroup group, std::string_view query, AppLanguage language) {
    std::vector<SettingsPage> pages;
    for (const SettingsPage::Value value : SettingsPage::allCases) {
        const SettingsPage page(value);
        if (page.group() != group) continue;
        // The search sees the displayed title, so an English word finds a translated page only if
        // its shown title contains it.
        if (settingsTitleContains(page.title(language), query, language)) pages.push_back(page);
    }
    return pages;
}

std::string memoryDetailsLine(std::string_view category, long long importance) {
    std::string words(category);
    // Underscores go first so that capitalizedWords receives separate words: "a_b" reaches it as
    // "a b".
    for (char& c : words)
        if (c == '_') c = ' ';
    return capitalizedWords(words) + " \u00b7 importance " + std::to_string(importance);
}

}  // namespace zorvy
