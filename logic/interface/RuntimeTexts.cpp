#include "interface/RuntimeTexts.h"

#include "interface/AppLanguage.h"

#include <algorithm>
#include <array>

namespace zorvy {

namespace {

constexpr unsigned firstValue = 1u;

constexpr RuntimeTextForm kForms[] = {
    // Work-log steps and their details.
    {"Reading %@"},
    {"Inspecting %@"},
    {"Searching inside %@"},
    {"Writing %@"},
    {"Editing %@"},
    {"Deleting %@"},
    {"Moving %@"},
    {"Copying %@"},
    {"Exporting %@"},
    {"Creating %@"},
    {"Working with %@"},
    {"Using %@"},
    {"Exit code %@"},
    {"Running as process %@"},
    {"Files: %@", firstValue},
    // The refusal of a folder that may not be granted.
    {"%@ can't be a work folder. Choose a folder inside your home folder that holds no system or app data."},
    // File sizes of the file cards.
    {"%@ bytes"},
    {"%@ byte"},
    // The answers of file changes, sentence by sentence.
    {"Created %@ (%@ characters)."},
    {"Overwrote %@ (%@ characters)."},
    {"%@ already existed, so I preserved it and used %@ instead."},
    {"Appended %@ characters to %@."},
    {"Edited %@."},
    {"Deleted %@."},
    {"Copied %@ to %@."},
    {"Moved %@ to %@."},
    {"Created folder %@."},
    {"%@ already exists."},
    {"Undid %@ and restored %@.", firstValue},
    {"Undid %@ and removed %@.", firstValue},
    {"Removed %@."},
    {"Redid the change and restored %@."},
    {"Redid the change and removed %@."},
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

// True when an odd number of backticks comes before `position`.
bool insideQuotes(std::string_view text, std::size_t position) {
    std::size_t marks = 0;
    for (std::size_t i = 0; i < position; ++i) marks += text[i] == '`';
    return marks % 2 == 1;
}

std::string shownSentence(std::string_view english) {
    std::string translated = tr(english);
    if (translated != english) return translated;
    std::vector<std::string> values;
    for (const RuntimeTextForm& form : kForms) {
        if (!matchRuntimeTextForm(form.format, english, values)) continue;
        // A value never spans sentences: the text is then several sentences of their own.
        if (std::any_of(values.begin(), values.end(), [](const std::string& v) { return sentences(v).size() > 1; }))
            continue;
        for (std::size_t i = 0; i < values.size(); ++i)
            if (form.translatedValues & (1u << i)) values[i] = tr(values[i]);
        const std::vector<std::string_view> views(values.begin(), values.end());
        return formatPlaceholders(tr(form.format), views);
    }
    return std::string(english);
}

}  // namespace

std::span<const RuntimeTextForm> runtimeTextForms() { return kForms; }

bool matchRuntimeTextForm(std::string_view format, std::string_view english, std::vector<std::string>& values) {
    values.clear();
    std::vector<std::string_view> literals;
    for (std::size_t start = 0;;) {
        const std::size_t mark = format.find("%@", start);
        literals.push_back(format.substr(start, mark == std::string_view::npos ? std::string_view::npos : mark - start));
        if (mark == std::string_view::npos) break;
        start = mark + 2;
    }
    if (literals.size() == 1) return english == format;
    if (english.substr(0, literals.front().size()) != literals.front()) return false;
    std::size_t at = literals.front().size();
    for (std::size_t i = 1; i < literals.size(); ++i) {
        const std::string_view literal = literals[i];
        std::size_t found;
        if (i + 1 == literals.size()) {
            // The last literal ends the text.
            if (english.size() < at + 1 + literal.size()) return false;
            found = english.size() - literal.size();
            if (english.substr(found) != literal) return false;
        } else {
            // The next place of the literal outside a `quoted` name.
            found = english.find(literal, at + 1);
            while (found != std::string_view::npos && insideQuotes(english, found))
                found = english.find(literal, found + 1);
            if (found == std::string_view::npos) return false;
        }
        if (found <= at) return false;
        values.emplace_back(english.substr(at, found - at));
        at = found + literal.size();
    }
    return true;
}

std::string shownRuntimeText(std::string_view english) {
    if (english.empty() || AppLanguage::current() == AppLanguage::english) return std::string(english);
    const std::string whole = shownSentence(english);
    if (whole != english) return whole;
    const std::vector<std::string_view> parts = sentences(english);
    if (parts.size() < 2) return whole;
    std::string out;
    for (const std::string_view part : parts) {
        if (!out.empty()) out += ' ';
        out += shownSentence(part);
    }
    return out;
}

}  // namespace zorvy
