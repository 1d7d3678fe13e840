#pragma once
// Marks a text the user is shown that travels through a variable first (an error's message,
// a status chosen in one place and shown in another): `uiKey` hands it on unchanged, the
// interface translates it where it is shown (through the translation table, in the
// language of that moment), and the check of the interface texts finds it by this mark.
#include <initializer_list>
#include <string>
#include <string_view>

namespace zorvy {

constexpr const char* uiKey(const char* english) { return english; }

// A shown text made from a marked key with "%@" placeholders: `values` in their places, in
// order (a missing value leaves the empty text). The interface finds the key's row for the
// whole text and puts the same values into its translation.
inline std::string uiKeyFormat(const char* format, std::initializer_list<std::string_view> values) {
    std::string out;
    const std::string_view text(format);
    auto next = values.begin();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '@') {
            if (next != values.end()) out.append(*next++);
            ++i;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace zorvy
