#pragma once
// The patterns that mark private tool-call syntax in model text, shared by the tool-call
// parser and the stream gate. Built once, read-only, any thread.
#include "common/Text.h"

#include <cstddef>
#include <cstring>
#include <string_view>

namespace zorvy::PrivateToolSyntax {

// \breriz_ododi_tool\b, case-insensitive.
const text::Regex& markerWord();
// \breriz_ododi_tool, case-insensitive: where a marker variant may begin.
const text::Regex& markerWordStart();
// <\s*(?:tool|function)[_-]?call\b, case-insensitive.
const text::Regex& toolCallTag();
// "name"\s*:\s*"<family>_[^"]+", case-insensitive.
const text::Regex& familyFunctionName();
// "(?:capability|operation)"\s*:\s*"[^"]+"\s*,\s*"arguments"\s*:, case-insensitive.
const text::Regex& capabilityArguments();

// True when any of the four patterns matches `text`.
bool contains(std::string_view text);

// True when every byte of `s` is ASCII.
bool isAscii(std::string_view s);

// True for the ASCII characters the patterns' \w and \b count as word characters.
inline bool isAsciiWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Calls `visit(begin, end)` with each case-insensitive occurrence of the marker word in ASCII
// `text` that follows a non-word character or the start, in order: exactly where
// markerWordStart() matches in such a text. No two occurrences overlap.
template <typename Visit>
void forEachAsciiMarkerWord(std::string_view text, Visit visit) {
    static constexpr std::string_view word = "reriz_ododi_tool";
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (std::size_t at = 0; at < text.size();) {
        const char* hit = static_cast<const char*>(std::memchr(text.data() + at, '_', text.size() - at));
        if (!hit) return;
        // The underscore is the word's sixth character.
        const std::size_t underscore = static_cast<std::size_t>(hit - text.data());
        if (underscore < 5) {
            at = underscore + 1;
            continue;
        }
        const std::size_t begin = underscore - 5;
        if (begin + word.size() > text.size()) return;
        bool same = true;
        for (std::size_t k = 0; same && k < word.size(); ++k) same = lower(text[begin + k]) == word[k];
        if (same && (begin == 0 || !isAsciiWordCharacter(text[begin - 1]))) {
            visit(begin, begin + word.size());
            at = begin + word.size();
        } else {
            at = underscore + 1;
        }
    }
}

// True for exactly the characters the patterns' \s matches.
bool isPatternSpace(char32_t c);

// The code point starting at byte `i` of `s` and the byte just after it; an ill-formed
// sequence reads as U+FFFD of one byte.
char32_t decodeAt(std::string_view s, std::size_t i, std::size_t* next);

}  // namespace zorvy::PrivateToolSyntax
