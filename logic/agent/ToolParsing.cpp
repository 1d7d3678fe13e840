#include "agent/ToolParsing.h"

#include "agent/PrivateToolSyntax.h"
#include "tools/ToolContractError.h"
#include "common/Text.h"

#include <cstring>

namespace zorvy::ToolParsing {

namespace {

const char* const kInvalidJSON = "The model produced invalid tool action JSON";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Byte position after the run of pattern-whitespace starting at `i`.
std::size_t skipPatternSpace(std::string_view s, std::size_t i) {
    while (i < s.size()) {
        std::size_t next = i;
        char32_t c = PrivateToolSyntax::decodeAt(s, i, &next);
        if (!PrivateToolSyntax::isPatternSpace(c)) break;
        i = next;
    }
    return i;
}

// Whether a left-to-right scan of JSON text is inside a string literal.
struct JSONStringState {
    bool inString = false;
    bool escaped = false;
    // Feeds the next byte; true when it is structural (outside every string literal and not
    // the quote that opens one).
    bool structural(char c) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            return false;
        }
        if (c == '"') {
            inString = true;
            return false;
        }
        return true;
    }
};

// Deepest bracket nesting of `s` outside strings.
std::size_t nestingDepth(std::string_view s) {
    std::size_t depth = 0, deepest = 0;
    JSONStringState state;
    for (char c : s) {
        if (!state.structural(c)) continue;
        if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// Parses `s` as a JSON object or array, or nothing. Too deep nesting counts as invalid.
std::optional<Json> parseJSON(std::string_view s) {
    if (nestingDepth(s) > maxJSONNesting) return std::nullopt;
    Json j = Json::parse(s.begin(), s.end(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded() || !(j.is_object() || j.is_array())) return std::nullopt;
    return j;
}

// Whether `s` has a comma outside strings whose next non-blank character is "}" or "]":
// exactly when stripTrailingCommas would change it.
bool hasTrailingComma(std::string_view s) {
    JSONStringState state;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!state.structural(s[i]) || s[i] != ',') continue;
        std::size_t j = i + 1;
        while (j < s.size() && isBlank(s[j])) ++j;
        if (j < s.size() && (s[j] == '}' || s[j] == ']')) return true;
    }
    return false;
}

// JSON text with such a comma is never valid, so it is parsed once: as it is, or repaired.
std::optional<Json> parseWithCommaRepair(std::string_view s) {
    if (!hasTrailingComma(s)) return parseJSON(s);
    return parseJSON(stripTrailingCommas(s));
}

// The case-insensitive ASCII occurrences of the marker word in ASCII `text` that follow a
// non-word character or the start, as the pattern \breriz_ododi_tool finds them there.
template <typename Visit>
void forEachAsciiMarkerWord(std::string_view text, Visit visit) {
    static constexpr std::string_view word = "reriz_ododi_tool";
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    auto isWord = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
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
        if (same && (begin == 0 || !isWord(text[begin - 1]))) {
            visit(begin, begin + word.size());
            at = begin + word.size();
        } else {
            at = underscore + 1;
        }
    }
}

bool isAsciiText(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

// ---- Marker canonicalisation --------------------------------------------------------------

std::string canonicalizedToolPrefixes(std::string_view input) {
    // ASCII text is read in place and its markers found byte by byte; any other text is
    // made valid UTF-8 and searched with the Unicode pattern.
    const bool ascii = isAsciiText(input);
    std::string sanitized;
    if (!ascii) sanitized = text::sanitizeUtf8(input);
    const std::string_view text = ascii ? input : std::string_view(sanitized);
    std::string out;
    out.reserve(text.size() + 64);
    std::size_t copied = 0;
    auto marker = [&](std::size_t begin, std::size_t end) {
        if (begin < copied) return;
        std::size_t p = skipPatternSpace(text, end);
        if (p < text.size() && text[p] == ':') p = skipPatternSpace(text, p + 1);
        if (p >= text.size() || text[p] != '{') return;
        out.append(text, copied, begin - copied);
        out += "RERIZ_ODODI_TOOL: ";
        copied = p;
    };
    if (ascii) {
        forEachAsciiMarkerWord(text, marker);
    } else {
        PrivateToolSyntax::markerWordStart().forEachMatch(text, [&](const text::RegexMatch& m) {
            marker(m.begin, m.end);
            return true;
        });
    }
    out.append(text, copied, std::string::npos);
    return out;
}

std::optional<std::size_t> find(std::string_view marker, std::string_view text, std::size_t from) {
    if (marker.empty() || from > text.size() || marker.size() > text.size() - from) return std::nullopt;
    auto p = text.find(marker, from);
    if (p == std::string_view::npos) return std::nullopt;
    return p;
}

// ---- JSON spans and repairs ----------------------------------------------------------------

std::optional<std::size_t> jsonSpanEnd(std::string_view s, std::size_t start) {
    if (start >= s.size() || (s[start] != '{' && s[start] != '[')) return std::nullopt;
    std::size_t depth = 0;
    JSONStringState state;
    for (std::size_t i = start; i < s.size(); ++i) {
        const char c = s[i];
        if (!state.structural(c)) continue;
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 1) return i + 1;
            --depth;
        }
    }
    return std::nullopt;
}

namespace {

// The bytes kept are written over `s` from its start; the reading position never falls behind.
void stripTrailingCommasInPlace(std::string& s) {
    JSONStringState state;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (state.structural(c) && c == ',') {
            std::size_t j = i + 1;
            while (j < s.size() && isBlank(s[j])) ++j;
            if (j < s.size() && (s[j] == '}' || s[j] == ']')) continue;
        }
        s[kept++] = c;
    }
    s.resize(kept);
}

}  // namespace

std::string stripTrailingCommas(std::string_view s) {
    std::string out(s);
    stripTrailingCommasInPlace(out);
    return out;
}

std::optional<DecodedJSON> decodeTrailingDelimiterTruncation(std::string_view s, std::size_t start) {
    if (start >= s.size() || (s[start] != '{' && s[start] != '[')) return std::nullopt;
    std::string closers;  // expected closers, innermost last
    JSONStringState state;
    for (std::size_t i = start; i < s.size(); ++i) {
        const char c = s[i];
        if (!state.structural(c)) continue;
        if (c == '{') {
            closers += '}';
        } else if (c == '[') {
            closers += ']';
        } else if (c == '}' || c == ']') {
            if (closers.empty() || closers.back() != c) return std::nullopt;
            closers.pop_back();
            if (closers.empty()) return std::nullopt;
        }
    }
    if (state.inString || state.escaped || closers.empty() || closers.size() > 8) return std::nullopt;
    char32_t last = 0;
    for (std::size_t i = start; i < s.size();) {
        std::size_t next = i;
        char32_t c = PrivateToolSyntax::decodeAt(s, i, &next);
        if (!text::isWhitespaceOrNewline(c)) last = c;
        i = next;
    }
    if (last != U'}' && last != U']') return std::nullopt;
    std::string t;
    t.reserve(s.size() - start + closers.size());
    t.append(s.substr(start));
    t.append(closers.rbegin(), closers.rend());
    if (hasTrailingComma(t)) stripTrailingCommasInPlace(t);
    auto v = parseJSON(t);
    if (!v) return std::nullopt;
    return DecodedJSON{std::move(*v), s.size()};
}

DecodedJSON decodeToolJSON(std::string_view s, std::size_t start) {
    if (auto end = jsonSpanEnd(s, start)) {
        if (auto v = parseWithCommaRepair(s.substr(start, *end - start))) return DecodedJSON{std::move(*v), *end};
        throw ToolContractError(kInvalidJSON);
    }
    if (auto repaired = decodeTrailingDelimiterTruncation(s, start)) return std::move(*repaired);
    throw ToolContractError(kInvalidJSON);
}

// ---- Calls ------------------------------------------------------------------------------

ParsedToolCalls parseToolCallBatch(std::string_view reply, const ToolRouter& router) {
    const std::string c = canonicalizedToolPrefixes(reply);
    ParsedToolCalls out;
    // Room for a call at every marker, so a reply of many calls never moves the list.
    std::size_t markers = 0;
    for (auto m = find(toolPrefix, c, 0); m; m = find(toolPrefix, c, *m + toolPrefix.size())) ++markers;
    if (markers > maxToolCallsPerReply) out.notRun.reserve(markers - maxToolCallsPerReply);
    auto p = find(toolPrefix, c, 0);
    while (p) {
        std::size_t i = *p + toolPrefix.size();
        while (i < c.size() && isBlank(c[i])) ++i;
        DecodedJSON decoded = decodeToolJSON(c, i);
        (out.calls.size() < maxToolCallsPerReply ? out.calls : out.notRun)
            .push_back(router.validatedToolCall(decoded.value));
        p = find(toolPrefix, c, decoded.end);
    }
    return out;
}

std::vector<ToolCall> parseToolCalls(std::string_view reply, const ToolRouter& router) {
    return parseToolCallBatch(reply, router).calls;
}

std::optional<ToolCall> parseToolCall(std::string_view textIn, const ToolRouter& router) {
    const std::string canonical = canonicalizedToolPrefixes(textIn);
    if (!text::startsWith(text::trimWhitespaceAndNewlines(canonical), toolPrefix)) return std::nullopt;
    auto calls = parseToolCalls(canonical, router);
    if (calls.empty()) return std::nullopt;
    return calls.front();
}

std::string callsNotRunNotice(const std::vector<ToolCall>& notRun) {
    if (notRun.empty()) return {};
    std::string out = "Only the first " + std::to_string(maxToolCallsPerReply) +
                      " tool calls of your reply were run. " +
                      (notRun.size() == 1 ? std::string("This call was")
                                          : "These " + std::to_string(notRun.size()) + " calls were") +
                      " not run:";
    for (std::size_t i = 0; i < notRun.size(); ++i)
        out += "\n- call " + std::to_string(maxToolCallsPerReply + i + 1) + ": `" + notRun[i].name + "` " +
               notRun[i].argumentsJSON;
    out += "\nRequest them again after reviewing these results if they are still needed.";
    return out;
}

// ---- Private syntax -------------------------------------------------------------------------

bool containsPrivateToolSyntax(std::string_view text) { return PrivateToolSyntax::contains(text); }

bool mightBeToolCall(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size() && isBlank(s[b])) ++b;
    std::string_view t = s.substr(b);
    // Upper-casing only ever lengthens text, so 32 code points decide both prefix tests.
    std::size_t cut = 0;
    for (int n = 0; n < 32 && cut < t.size(); ++n) PrivateToolSyntax::decodeAt(t, cut, &cut);
    const std::string u = text::uppercased(t.substr(0, cut));
    if (text::startsWith(u, toolPrefix)) return true;
    if (text::startsWith(toolPrefix, u)) return true;
    return containsPrivateToolSyntax(t);
}

}  // namespace zorvy::ToolParsing
