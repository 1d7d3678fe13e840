#include "agent/ToolParsing.h"

#include "agent/PrivateToolSyntax.h"
#include "tools/ToolContractError.h"
#include "common/Text.h"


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

// Parses `s`, whose deepest bracket nesting outside strings is `deepest`, as a JSON object
// or array, or nothing. Too deep nesting counts as invalid.
std::optional<Json> parseJSONOfDepth(std::string_view s, std::size_t deepest) {
    if (deepest > maxJSONNesting) return std::nullopt;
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
// Commas dropped outside strings keep the nesting, so `deepest` holds for both texts.
std::optional<Json> parseWithCommaRepair(std::string_view s, std::size_t deepest) {
    if (!hasTrailingComma(s)) return parseJSONOfDepth(s, deepest);
    return parseJSONOfDepth(stripTrailingCommas(s), deepest);
}

}  // namespace

// ---- Marker canonicalisation --------------------------------------------------------------

namespace {

constexpr std::string_view kCanonicalMarker = "RERIZ_ODODI_TOOL: ";

// The canonical form of `input`: `input` itself when it is valid UTF-8 and no marker needs
// rewriting (a long reply is then never copied), else the rewritten text, kept in `storage`.
std::string_view canonicalView(std::string_view input, std::string& storage) {
    // ASCII text is read in place and its markers found byte by byte; any other text is
    // made valid UTF-8 and searched with the Unicode pattern.
    const bool ascii = PrivateToolSyntax::isAscii(input);
    std::string sanitized;
    if (!ascii && !text::isValidUtf8(input)) sanitized = text::sanitizeUtf8(input);
    const std::string_view text = ascii || sanitized.empty() ? input : std::string_view(sanitized);
    std::string out;
    bool rewritten = false;
    std::size_t copied = 0;
    auto marker = [&](std::size_t begin, std::size_t end) {
        if (begin < copied) return;
        std::size_t p = skipPatternSpace(text, end);
        if (p < text.size() && text[p] == ':') p = skipPatternSpace(text, p + 1);
        if (p >= text.size() || text[p] != '{') return;
        // Already canonical: rewriting it would copy the same bytes.
        if (text.substr(begin, p - begin) == kCanonicalMarker) return;
        if (!rewritten) out.reserve(text.size() + 64);
        rewritten = true;
        out.append(text, copied, begin - copied);
        out += kCanonicalMarker;
        copied = p;
    };
    if (ascii) {
        PrivateToolSyntax::forEachAsciiMarkerWord(text, marker);
    } else {
        PrivateToolSyntax::markerWordStart().forEachMatch(text, [&](const text::RegexMatch& m) {
            marker(m.begin, m.end);
            return true;
        });
    }
    if (!rewritten) {
        if (sanitized.empty()) return input;
        storage = std::move(sanitized);
        return storage;
    }
    out.append(text, copied, std::string::npos);
    storage = std::move(out);
    return storage;
}

}  // namespace

std::string canonicalizedToolPrefixes(std::string_view input) {
    std::string storage;
    const std::string_view canonical = canonicalView(input, storage);
    if (canonical.data() == storage.data() && canonical.size() == storage.size()) return storage;
    return std::string(canonical);
}

std::optional<std::size_t> find(std::string_view marker, std::string_view text, std::size_t from) {
    if (marker.empty() || from > text.size() || marker.size() > text.size() - from) return std::nullopt;
    auto p = text.find(marker, from);
    if (p == std::string_view::npos) return std::nullopt;
    return p;
}

// ---- JSON spans and repairs ----------------------------------------------------------------

namespace {

// jsonSpanEnd, also giving the span's deepest nesting.
std::optional<std::size_t> spanEnd(std::string_view s, std::size_t start, std::size_t& deepest) {
    if (start >= s.size() || (s[start] != '{' && s[start] != '[')) return std::nullopt;
    std::size_t depth = 0;
    deepest = 0;
    JSONStringState state;
    for (std::size_t i = start; i < s.size(); ++i) {
        const char c = s[i];
        if (!state.structural(c)) continue;
        if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if (c == '}' || c == ']') {
            if (depth == 1) return i + 1;
            --depth;
        }
    }
    return std::nullopt;
}

// The last code point of `s` from `start` on that is not whitespace, or 0. Read from the end:
// an ASCII byte is always a code point of its own, so only non-ASCII whitespace at the end
// needs the text decoded from `start`.
char32_t lastNonWhitespace(std::string_view s, std::size_t start) {
    for (std::size_t i = s.size(); i > start; --i) {
        const auto byte = static_cast<unsigned char>(s[i - 1]);
        if (byte >= 0x80) {
            char32_t last = 0;
            for (std::size_t k = start; k < s.size();) {
                std::size_t next = k;
                char32_t c = PrivateToolSyntax::decodeAt(s, k, &next);
                if (!text::isWhitespaceOrNewline(c)) last = c;
                k = next;
            }
            return last;
        }
        if (!text::isWhitespaceOrNewline(byte)) return byte;
    }
    return 0;
}

}  // namespace

std::optional<std::size_t> jsonSpanEnd(std::string_view s, std::size_t start) {
    std::size_t deepest = 0;
    return spanEnd(s, start, deepest);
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
    std::size_t deepest = 0;
    JSONStringState state;
    for (std::size_t i = start; i < s.size(); ++i) {
        const char c = s[i];
        if (!state.structural(c)) continue;
        if (c == '{') {
            closers += '}';
            deepest = std::max(deepest, closers.size());
        } else if (c == '[') {
            closers += ']';
            deepest = std::max(deepest, closers.size());
        } else if (c == '}' || c == ']') {
            if (closers.empty() || closers.back() != c) return std::nullopt;
            closers.pop_back();
            if (closers.empty()) return std::nullopt;
        }
    }
    if (state.inString || state.escaped || closers.empty() || closers.size() > 8) return std::nullopt;
    const char32_t last = lastNonWhitespace(s, start);
    if (last != U'}' && last != U']') return std::nullopt;
    std::string t;
    t.reserve(s.size() - start + closers.size());
    t.append(s.substr(start));
    t.append(closers.rbegin(), closers.rend());
    // Text with a comma before a closer is never valid JSON, so it is repaired at once; the
    // pass changes nothing in text without one.
    stripTrailingCommasInPlace(t);
    auto v = parseJSONOfDepth(t, deepest);
    if (!v) return std::nullopt;
    return DecodedJSON{std::move(*v), s.size()};
}

DecodedJSON decodeToolJSON(std::string_view s, std::size_t start) {
    std::size_t deepest = 0;
    if (auto end = spanEnd(s, start, deepest)) {
        if (auto v = parseWithCommaRepair(s.substr(start, *end - start), deepest)) return DecodedJSON{std::move(*v), *end};
        throw ToolContractError(kInvalidJSON);
    }
    if (auto repaired = decodeTrailingDelimiterTruncation(s, start)) return std::move(*repaired);
    throw ToolContractError(kInvalidJSON);
}

// ---- Calls ------------------------------------------------------------------------------

ParsedToolCalls parseToolCallBatch(std::string_view reply, const ToolRouter& router) {
    std::string storage;
    const std::string_view c = canonicalView(reply, storage);
    ParsedToolCalls out;
    // Room for a call at every marker, so a reply of many calls never moves the list.
    std::size_t markers = 0;
    for (auto m = ToolParsing::find(toolPrefix, c, 0); m; m = ToolParsing::find(toolPrefix, c, *m + toolPrefix.size()))
        ++markers;
    if (markers > maxToolCallsPerReply) out.notRun.reserve(markers - maxToolCallsPerReply);
    auto p = ToolParsing::find(toolPrefix, c, 0);
    while (p) {
        std::size_t i = *p + toolPrefix.size();
        while (i < c.size() && isBlank(c[i])) ++i;
        DecodedJSON decoded = decodeToolJSON(c, i);
        (out.calls.size() < maxToolCallsPerReply ? out.calls : out.notRun)
            .push_back(router.validatedToolCall(decoded.value));
        p = ToolParsing::find(toolPrefix, c, decoded.end);
    }
    return out;
}

std::vector<ToolCall> parseToolCalls(std::string_view reply, const ToolRouter& router) {
    return parseToolCallBatch(reply, router).calls;
}

std::optional<ToolCall> parseToolCall(std::string_view textIn, const ToolRouter& router) {
    std::string storage;
    const std::string_view canonical = canonicalView(textIn, storage);
    // The marker ends in a colon, so trimming the end never changes whether it comes first.
    std::size_t first = 0;
    while (first < canonical.size()) {
        std::size_t next = first;
        if (!text::isWhitespaceOrNewline(PrivateToolSyntax::decodeAt(canonical, first, &next))) break;
        first = next;
    }
    if (!text::startsWith(canonical.substr(first), toolPrefix)) return std::nullopt;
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
