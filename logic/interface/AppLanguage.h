#pragma once
// The interface languages and the translation of interface texts. Every interface text is
// written as its English literal (passed through `platformWording` where it is defined) and
// translated by `tr` / `trf` when it is shown. Any thread: the table is built once, on the
// first Uzbek or Russian lookup, and read without locks afterwards.
#include <array>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy {

class UserDefaults;

class AppLanguage {
public:
    enum Value { english, uzbek, russian };

    constexpr AppLanguage(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // Every language, in the order of every language list.
    static constexpr std::array<Value, 3> allCases{english, uzbek, russian};

    // Exact, case-sensitive match of "en", "uz", "ru".
    static std::optional<AppLanguage> fromRawValue(std::string_view raw);
    // "en", "uz", "ru"; also the identifier and the locale identifier.
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    std::string_view localeIdentifier() const { return rawValue(); }
    // The language's own name, never translated: "English", "O‘zbekcha", "Русский".
    std::string_view displayName() const;
    // The sentence that tells the model which language to answer in (English wording).
    std::string_view assistantInstruction() const;

    // `englishText` in this language: the table's text for it, or `englishText` itself when
    // the table has none. English never reads (or builds) the table.
    std::string text(std::string_view englishText) const;

    // The language stored under "appLanguage" in `defaults` (the standard defaults when
    // none is given); english when missing or unrecognised.
    static AppLanguage current();
    static AppLanguage current(const UserDefaults& defaults);
    // Stores the raw value under "appLanguage".
    static void setCurrent(AppLanguage language);
    static void setCurrent(AppLanguage language, UserDefaults& defaults);

    static constexpr std::string_view defaultsKey = "appLanguage";

private:
    Value value_;
};

// One row of the translation table as the program holds it: the English key (after
// `platformWording`) and its Uzbek and Russian texts.
struct TranslationRow {
    std::string english;
    std::string uz;
    std::string ru;
};
// Every row of the table, built on first use; for tests of the table's own rules.
const std::vector<TranslationRow>& translationRowsForTesting();
// Whether this process has built the table yet.
bool translationTableBuiltForTesting();

// `AppLanguage::current().text(englishText)`.
std::string tr(std::string_view englishText);
// Translates `format` with `tr`, then puts `values` (never translated) in place of its
// "%@" placeholders in order; "%%" gives "%". A missing value gives the empty text.
std::string trf(std::string_view format, std::initializer_list<std::string_view> values);
// The values of `text` read against `format`: each "%@" stands for a non-empty value that
// holds no sentence end, and the literal parts must match exactly, outside `quoted` names.
// Nothing when `text` does not fit. The lookup of texts made from keys reads them this way.
std::optional<std::vector<std::string_view>> placeholderValues(std::string_view format, std::string_view text);
// The same substitution on a format that is already translated.
std::string formatPlaceholders(std::string_view format, std::span<const std::string_view> values);
std::string formatPlaceholders(std::string_view format, std::initializer_list<std::string_view> values);

}  // namespace zorvy
