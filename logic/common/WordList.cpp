#include "common/WordList.h"

#include "common/Text.h"
#include "common/UzbekApostrophes.h"

namespace zorvy {

namespace {

// The apostrophes Uzbek is typed with besides "'": U+2018, U+2019, U+02BB, U+02BC and "`".
constexpr std::string_view kApostrophes[] = {"\u2018", "\u2019", "\u02BB", "\u02BC", "`"};

// The letters, marks, digits and apostrophes that may continue a stem's word.
constexpr const char* kWordRest = "[\\p{L}\\p{M}\\p{N}']*";

}  // namespace

struct WordList::Impl {
    std::unique_ptr<text::Regex> pattern;  // absent for an empty list
};

std::string WordList::withPlainApostrophes(std::string_view text) {
    std::string out(text);
    for (const std::string_view apostrophe : kApostrophes) out = text::replaceAll(out, apostrophe, "'");
    return out;
}

std::string uzbekApostropheClass() {
    std::string out = "['";
    for (const std::string_view apostrophe : kApostrophes) out += apostrophe;
    return out + "]";
}

WordList::WordList(const std::vector<std::string>& words) : impl_(std::make_unique<Impl>()) {
    if (words.empty()) return;
    std::string pattern = "\\b(?:";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) pattern += "|";
        // Each word of the entry, a stem where it ends in "*", the words one space apart.
        const std::vector<std::string> parts = text::split(withPlainApostrophes(words[i]), " ");
        bool first = true;
        for (std::string part : parts) {
            if (part.empty()) continue;
            if (!first) pattern += " ";
            first = false;
            const bool stem = part.size() > 1 && part.back() == '*';
            if (stem) part.pop_back();
            pattern += text::regexEscape(part);
            if (stem) pattern += kWordRest;
        }
    }
    pattern += ")\\b";
    impl_->pattern = std::make_unique<text::Regex>(pattern, text::Regex::CaseInsensitive);
}
WordList::WordList(WordList&&) noexcept = default;
WordList& WordList::operator=(WordList&&) noexcept = default;
WordList::~WordList() = default;

bool WordList::foundIn(std::string_view text) const {
    if (!impl_->pattern) return false;
    for (const std::string_view apostrophe : kApostrophes)
        if (text.find(apostrophe) != std::string_view::npos) return impl_->pattern->search(withPlainApostrophes(text));
    return impl_->pattern->search(text);
}

}  // namespace zorvy
