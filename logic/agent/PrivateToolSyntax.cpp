/*
 * Recognises private tool-call text by four patterns, each compiled on first use. Cheap character
 * searches come first, so ordinary prose seldom reaches a regular expression. The marker word also
 * has a plain byte scan for ASCII text, which must agree with its pattern.
 */
#include "agent/PrivateToolSyntax.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace zorvy::PrivateToolSyntax {

using text::Regex;

const Regex& markerWord() {
    static const Regex r(R"re(\breriz_ododi_tool\b)re", Regex::CaseInsensitive);
    return r;
}

const Regex& markerWordStart() {
    static const Regex r(R"re(\breriz_ododi_tool)re", Regex::CaseInsensitive);
    return r;
}

// The closing word boundary accepts tool_call, function-call and toolcall after the bracket but
// rejects tool_calls.
const Regex& toolCallTag() {
    static const Regex r(R"re(<\s*(?:tool|function)[_-]?call\b)re", Regex::CaseInsensitive);
    return r;
}

const Regex& familyFunctionName() {
    static const Regex r(
        R"re("name"\s*:\s*"(?:office|document|memory|workday|microsoft|telegram|file|terminal|instagram|gmail|google|calendar|reminder|goal|quest|connected_app)_[^"]+")re",
        Regex::CaseInsensitive);
    return r;
}

const Regex& capabilityArguments() {
    static const Regex r(R"re("(?:capability|operation)"\s*:\s*"[^"]+"\s*,\s*"arguments"\s*:)re",
                         Regex::CaseInsensitive);
    return r;
}

bool isAscii(std::string_view s) {
    // Read as unsigned, because a byte from 0x80 up would be negative in a signed char and pass
    // the test.
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

namespace {

// markerWord().search(text), read in place when the text is ASCII.
bool hasMarkerWord(std::string_view text) {
    if (text.find('_') == std::string_view::npos) return false;
    // Beyond ASCII, a neighbouring letter such as "é" also affects the word boundary, which the
    // byte scan cannot judge.
    if (!isAscii(text)) return markerWord().search(text);
    bool found = false;
    forEachAsciiMarkerWord(text, [&](std::size_t, std::size_t end) {
        // The scan checks only the left boundary, so the right one is tested here:
        // "reriz_ododi_tools" does not count.
        if (end == text.size() || !isAsciiWordCharacter(text[end])) found = true;
    });
    return found;
}

}  // namespace

bool contains(std::string_view text) {
    // Each pattern needs a character of its own; texts without it skip the pattern.
    const bool quote = text.find('"') != std::string_view::npos;
    return hasMarkerWord(text) ||
           (text.find('<') != std::string_view::npos && toolCallTag().search(text)) ||
           (quote && familyFunctionName().search(text)) ||
           (quote && text.find(':') != std::string_view::npos && capabilityArguments().search(text));
}

bool isPatternSpace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// Needs i below s.size(), since U8_NEXT reads a byte before any check. It sets c negative for
// ill-formed input; "é" at 0 gives U+00E9 and next 2.
char32_t decodeAt(std::string_view s, std::size_t i, std::size_t* next) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    auto n = static_cast<int32_t>(s.size());
    auto j = static_cast<int32_t>(i);
    UChar32 c;
    U8_NEXT(p, j, n, c);
    if (next) *next = static_cast<std::size_t>(j);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

}  // namespace zorvy::PrivateToolSyntax
