#include "interface/RuntimeTexts.h"

#include "interface/AppLanguage.h"

#include <vector>

namespace zorvy {

namespace {

constexpr unsigned firstValue = 1u;

// The forms whose values are words of the table themselves (an operation's name). Every
// other form with "%@" is a row of the table, which the lookup fills with its values kept.
constexpr RuntimeTextForm kForms[] = {
    {"Files: %@", firstValue},
    {"Undid %@ and restored %@.", firstValue},
    {"Undid %@ and removed %@.", firstValue},
};

// The sentences of `text`: each ends after ".", "!" or "?" followed by a space, outside
// `quoted` parts; the spaces between them are dropped.
std::vector<std::string_view> sentences(std::string_view text) {
    std::vector<std::string_view> out;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '`') quoted = !quoted;
        if (quoted || (c != '.' && c != '!' && c != '?') || i + 1 >= text.size() || text[i + 1] != ' ') continue;
        out.push_back(text.substr(start, i + 1 - start));
        start = i + 1;
        while (start < text.size() && text[start] == ' ') ++start;
        i = start - 1;
    }
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

std::string shownSentence(std::string_view english) {
    for (const RuntimeTextForm& form : kForms) {
        const auto values = placeholderValues(form.format, english);
        if (!values) continue;
        std::vector<std::string> shown(values->begin(), values->end());
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (form.translatedValues & (1u << i)) shown[i] = tr(shown[i]);
        const std::vector<std::string_view> views(shown.begin(), shown.end());
        return formatPlaceholders(tr(form.format), views);
    }
    return tr(english);
}

}  // namespace

std::span<const RuntimeTextForm> runtimeTextForms() { return kForms; }

std::string shownRuntimeText(std::string_view english) {
    if (english.empty() || AppLanguage::current() == AppLanguage::english) return std::string(english);
    const std::string whole = shownSentence(english);
    if (whole != english) return whole;
    // The model service's statuses end in three dots, which the table writes as one "…".
    if (english.ends_with("...")) {
        const std::string withEllipsis = std::string(english.substr(0, english.size() - 3)) + "\u2026";
        if (std::string shown = shownSentence(withEllipsis); shown != withEllipsis) return shown;
    }
    const std::vector<std::string_view> parts = sentences(english);
    if (parts.size() < 2) return whole;
    std::string out;
    for (const std::string_view part : parts) {
        if (!out.empty()) out += ' ';
        out += shownSentence(part);
    }
    return out;
}

std::string shownActionTitle(std::string_view english) {
    if (AppLanguage::current() == AppLanguage::english) return std::string(english);
    const std::string whole = shownSentence(english);
    if (whole != english) return whole;
    const auto colon = english.find(": ");
    if (colon == std::string_view::npos) return whole;
    return tr(english.substr(0, colon)) + ": " + tr(english.substr(colon + 2));
}

}  // namespace zorvy
