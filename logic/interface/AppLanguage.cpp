#include "interface/AppLanguage.h"

#include "common/PlatformWording.h"
#include "interface/TranslationTable.h"
#include "interface/UserDefaults.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>

namespace zorvy {
namespace {

// A key with "%@" placeholders split into its literal parts ("%%" read as "%"): one more
// part than placeholders.
struct FormatKey {
    std::vector<std::string> parts;
    std::size_t literalSize = 0;
    const TranslationRow* row = nullptr;
};

// The built table: each English key (after platformWording) to its two texts, and the keys
// with placeholders, most literal text first, for texts made from them.
struct BuiltTable {
    std::vector<TranslationRow> rows;
    std::unordered_map<std::string_view, const TranslationRow*> byEnglish;
    std::vector<FormatKey> formats;
};

FormatKey formatKey(std::string_view english) {
    FormatKey key;
    key.parts.emplace_back();
    for (std::size_t i = 0; i < english.size(); ++i) {
        if (english[i] == '%' && i + 1 < english.size() && english[i + 1] == '@') {
            key.parts.emplace_back();
            ++i;
            continue;
        }
        if (english[i] == '%' && i + 1 < english.size() && english[i + 1] == '%') ++i;
        key.parts.back().push_back(english[i]);
        ++key.literalSize;
    }
    return key;
}

FormatKey formatKey(const TranslationRow& row) {
    FormatKey key = formatKey(row.english);
    key.row = &row;
    return key;
}

// True when an odd number of backticks comes before `position`: it lies inside a `quoted` name.
bool insideQuotes(std::string_view text, std::size_t position) {
    return std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(position), '`') % 2 == 1;
}

// A value of a placeholder never holds the end of a sentence outside a quoted name: such a
// text is several sentences, each read on its own.
bool oneSentence(std::string_view value) {
    for (std::size_t i = 0; i + 1 < value.size(); ++i)
        if ((value[i] == '.' || value[i] == '!' || value[i] == '?') && value[i + 1] == ' ' && !insideQuotes(value, i))
            return false;
    return true;
}

// True when `text` is `key` with a non-empty value in place of each placeholder from `part`
// on; the literal parts are found outside quoted names. The values are appended to `values`
// (left unchanged on false).
bool matchesFrom(const FormatKey& key, std::size_t part, std::string_view text, std::vector<std::string_view>& values) {
    const std::string& literal = key.parts[part];
    if (part + 1 == key.parts.size()) {
        // The last placeholder's value runs to where the last literal part ends the text.
        if (text.size() <= literal.size() || text.substr(text.size() - literal.size()) != literal) return false;
        const std::string_view value = text.substr(0, text.size() - literal.size());
        if (!oneSentence(value)) return false;
        values.push_back(value);
        return true;
    }
    for (std::size_t at = text.find(literal, 1); at != std::string_view::npos; at = text.find(literal, at + 1)) {
        if (insideQuotes(text, at) || !oneSentence(text.substr(0, at))) continue;
        values.push_back(text.substr(0, at));
        if (matchesFrom(key, part + 1, text.substr(at + literal.size()), values)) return true;
        values.pop_back();
    }
    return false;
}

std::optional<std::vector<std::string_view>> formatValues(const FormatKey& key, std::string_view text) {
    const std::string& first = key.parts.front();
    if (text.substr(0, first.size()) != first) return std::nullopt;
    std::vector<std::string_view> values;
    if (key.parts.size() == 1) return text.size() == first.size() ? std::optional(values) : std::nullopt;
    if (!matchesFrom(key, 1, text.substr(first.size()), values)) return std::nullopt;
    return values;
}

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
        for (const auto& row : t.rows) {
            t.byEnglish.emplace(row.english, &row);
            // A key of placeholders and a word or two (a "%@ (%@)") would match most texts.
            if (row.english.find("%@") == std::string::npos) continue;
            FormatKey key = formatKey(row);
            if (key.literalSize >= 4) t.formats.push_back(std::move(key));
        }
        std::stable_sort(t.formats.begin(), t.formats.end(),
                         [](const FormatKey& a, const FormatKey& b) { return a.literalSize > b.literalSize; });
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
    const BuiltTable& built = table();
    const auto translation = [this](const TranslationRow& row) -> const std::string& {
        return value_ == russian ? row.ru : row.uz;
    };
    if (auto it = built.byEnglish.find(englishText); it != built.byEnglish.end()) {
        const std::string& translated = translation(*it->second);
        return translated.empty() ? std::string(englishText) : translated;
    }
    // A text made from a key with placeholders (a runtime error naming a folder or a count):
    // the key's translation with the same values, which stay as they are.
    for (const FormatKey& key : built.formats) {
        const std::string& translated = translation(*key.row);
        if (translated.empty()) continue;
        if (const auto values = formatValues(key, englishText))
            return formatPlaceholders(translated, std::span<const std::string_view>(values->data(), values->size()));
    }
    return std::string(englishText);
}

std::optional<std::vector<std::string_view>> placeholderValues(std::string_view format, std::string_view text) {
    return formatValues(formatKey(format), text);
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
