#pragma once
// The patterns that mark private tool-call syntax in model text, shared by the tool-call
// parser and the stream gate. Built once, read-only, any thread.
#include "common/Text.h"

#include <cstddef>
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

// True for exactly the characters the patterns' \s matches.
bool isPatternSpace(char32_t c);

// The code point starting at byte `i` of `s` and the byte just after it; an ill-formed
// sequence reads as U+FFFD of one byte.
char32_t decodeAt(std::string_view s, std::size_t i, std::size_t* next);

}  // namespace zorvy::PrivateToolSyntax
