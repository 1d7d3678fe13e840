#include "interface/AppLanguage.h"

#include "common/PlatformWording.h"
#include "interface/TranslationTable.h"
#include "interface/UserDefaults.h"

#include <atomic>
#include <unordered_map>

namespace zorvy {
namespace {

// The built table: each English key (after platformWording) to its two texts.
struct BuiltTable {
    std::vector<TranslationRow> rows;
    std::unordered_map<std::string_view, const TranslationRow*> byEnglish;
};

std::atomic<bool> tableBuilt{false};

const BuiltTable& table() {
    static const BuiltTable built = [] {
        tableBuilt.store(true);
        BuiltTable t;
        const auto source = translationSource();
        t.rows.reserve(source.size());
        for (const auto& row : source) {
            t.rows.push_back({platformWording(row.english), platformWording(row.uz), platformWording(row.ru)});
        }
        t.byEnglish.reserve(t.rows.size());
        for (const auto& row : t.rows) t.byEnglish.emplace(row.english, &row);
        return t;
    }();
    return built;
}

}  // namespace

std::optional<AppLanguage> AppLanguage::fromRawValue(std::string_view raw) {
    if (raw == "en") return AppLanguage(english);
    if (raw == "uz") return AppLanguage(uzbek);
    if (raw == "ru") return AppLanguage(russian);
    return std::nullopt;
}

std::string_view AppLanguage::rawValue() const {
    switch (value_) {
        case uzbek: return "uz";
        case russian: return "ru";
        case english: break;
    }
    return "en";
}

std::string_view AppLanguage::displayName() const {
    switch (value_) {
        case uzbek: return "O\u2018zbekcha";
        case russian: return "Русский";
        case english: break;
    }
    return "English";
}

std::string_view AppLanguage::assistantInstruction() const {
    switch (value_) {
        case uzbek:
            return "Preferred app language: Uzbek (Latin script). Reply in Uzbek by default unless the user asks for "
                   "another language. Keep code, commands, file paths, and API names unchanged.";
        case russian:
            return "Preferred app language: Russian. Reply in Russian by default unless the user asks for another "
                   "language. Keep code, commands, file paths, and API names unchanged.";
        case english: break;
    }
    return "Preferred app language: English. Reply in English unless the user asks for another language.";
}

std::string AppLanguage::text(std::string_view englishText) const {
    if (value_ == english) return std::string(englishText);
    const auto& byEnglish = table().byEnglish;
    auto it = byEnglish.find(englishText);
    if (it == byEnglish.end()) return std::string(englishText);
    const std::string& translated = value_ == russian ? it->second->ru : it->second->uz;
    return translated.empty() ? std::string(englishText) : translated;
}

AppLanguage AppLanguage::current() { return current(UserDefaults::standard()); }

AppLanguage AppLanguage::current(const UserDefaults& defaults) {
    const auto stored = defaults.string(defaultsKey);
    return fromRawValue(stored.value_or(std::string())).value_or(AppLanguage(english));
}

void AppLanguage::setCurrent(AppLanguage language) { setCurrent(language, UserDefaults::standard()); }

void AppLanguage::setCurrent(AppLanguage language, UserDefaults& defaults) {
    defaults.set(defaultsKey, std::string(language.rawValue()));
}

const std::vector<TranslationRow>& translationRowsForTesting() { return table().rows; }
bool translationTableBuiltForTesting() { return tableBuilt.load(); }

std::string tr(std::string_view englishText) { return AppLanguage::current().text(englishText); }

std::string formatPlaceholders(std::string_view format, std::initializer_list<std::string_view> values) {
    return formatPlaceholders(format, std::span<const std::string_view>(values.begin(), values.size()));
}

std::string formatPlaceholders(std::string_view format, std::span<const std::string_view> values) {
    std::string out;
    out.reserve(format.size() + 32);
    auto next = values.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '%' && i + 1 < format.size()) {
            if (format[i + 1] == '@') {
                if (next != values.end()) out.append(*next++);
                ++i;
                continue;
            }
            if (format[i + 1] == '%') {
                out.push_back('%');
                ++i;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

std::string trf(std::string_view format, std::initializer_list<std::string_view> values) {
    return formatPlaceholders(tr(format), values);
}

}  // namespace zorvy
