#include "agent/ToolSafeStreamGate.h"

#include "agent/PrivateToolSyntax.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace zorvy {

namespace {

constexpr std::string_view kMarkerWord = "RERIZ_ODODI_TOOL";
constexpr std::size_t kMaxPartialMarker = 15;
// Longest run of non-space characters between "<" and the end of a tool-call tag
// ("function_call" has 13); past it the "<" can no longer open one.
constexpr std::size_t kTagLetters = 16;

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Bytes at the end of `s` that start a UTF-8 sequence not yet complete.
std::size_t incompleteTail(std::string_view s) {
    std::size_t n = s.size(), back = 0;
    while (back < 3 && back < n && isContinuationByte(s[n - 1 - back])) ++back;
    if (back == n) return 0;
    auto lead = static_cast<unsigned char>(s[n - 1 - back]);
    std::size_t need = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
    if (lead < 0xC2 || lead > 0xF4) return 0;
    return back + 1 < need ? back + 1 : 0;
}

// A superset of the characters the patterns' \s matches.
bool isAnySpace(char32_t c) {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85 || PrivateToolSyntax::isPatternSpace(c)) return true;
    auto t = u_charType(static_cast<UChar32>(c));
    return t == U_SPACE_SEPARATOR || t == U_LINE_SEPARATOR || t == U_PARAGRAPH_SEPARATOR;
}

// Start of the code point before byte `i`.
std::size_t previousCodePoint(std::string_view s, std::size_t i) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    auto j = static_cast<int32_t>(i);
    U8_BACK_1(p, 0, j);
    return static_cast<std::size_t>(j);
}

bool searchFrom(const text::Regex& r, std::string_view s, std::size_t from) {
    return r.firstMatch(s.substr(from)).has_value();
}

std::optional<std::size_t> firstMatchStart(const text::Regex& r, std::string_view s) {
    auto m = r.firstMatch(s);
    if (!m) return std::nullopt;
    return m->begin;
}

std::optional<std::size_t> earliest(std::optional<std::size_t> a, std::optional<std::size_t> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

std::optional<std::size_t> position(std::string_view s, std::string_view needle, std::size_t from = 0) {
    auto p = s.find(needle, from);
    if (p == std::string_view::npos) return std::nullopt;
    return p;
}

}  // namespace

std::optional<std::size_t> ToolSafeStreamGate::privatePayloadStart(std::string_view t) {
    auto s = earliest(firstMatchStart(PrivateToolSyntax::markerWord(), t),
                      firstMatchStart(PrivateToolSyntax::toolCallTag(), t));
    return earliest(s, earliest(position(t, "{"), position(t, "```")));
}

std::optional<std::size_t> ToolSafeStreamGate::structuralCandidateStart(std::string_view t) {
    return earliest(earliest(position(t, "{"), position(t, "```")),
                    firstMatchStart(PrivateToolSyntax::toolCallTag(), t));
}

bool ToolSafeStreamGate::heldHasNewPrivateSyntax(std::size_t completeEnd) {
    const std::size_t from = scanned_;
    if (completeEnd <= from) return false;
    const std::string_view all(held_.data(), completeEnd);
    if (from == 0) return PrivateToolSyntax::contains(all);

    const std::string_view fresh = all.substr(from);
    bool found = false;
    // The marker word and the tag both end with "l" followed by a word boundary, so a new
    // match of either ends inside the fresh text.
    if (fresh.find_first_of("lL") != std::string_view::npos) {
        std::size_t start = from >= kMarkerWord.size() ? from - kMarkerWord.size() : 0;
        while (start > 0 && isContinuationByte(all[start])) --start;
        // Context for the leading word boundary, which looks past combining marks.
        std::size_t context = start;
        while (context > 0) {
            std::size_t prev = previousCodePoint(all, context);
            context = prev;
            char32_t c = PrivateToolSyntax::decodeAt(all, prev, nullptr);
            if (!u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND)) break;
        }
        if (context > 0) context = previousCodePoint(all, context);
        if (all.find('_', start) != std::string_view::npos)
            found = PrivateToolSyntax::markerWord().firstMatch(all.substr(context), start - context).has_value();
        std::size_t tagStart = openAngle_ ? *openAngle_ : from;
        if (!found && all.find('<', tagStart) != std::string_view::npos)
            found = searchFrom(PrivateToolSyntax::toolCallTag(), all, tagStart);
    }
    // A family function name holds four double quotes and ends with one; a new match
    // starts at one of the last three quotes before the fresh text or inside it.
    if (!found && fresh.find('"') != std::string_view::npos) {
        std::size_t start = quotes_.empty() ? from : quotes_.size() >= 3 ? quotes_[quotes_.size() - 3] : quotes_.front();
        found = searchFrom(PrivateToolSyntax::familyFunctionName(), all, start);
    }
    // A capability with arguments holds six quotes and ends with `"arguments"` and a
    // colon; only a colon after a quote can complete one.
    if (!found) {
        bool colonAfterQuote = false;
        for (std::size_t i = fresh.find(':'); !colonAfterQuote && i != std::string_view::npos;
             i = fresh.find(':', i + 1)) {
            std::size_t j = from + i;
            while (j > 0) {
                std::size_t prev = previousCodePoint(all, j);
                char32_t c = PrivateToolSyntax::decodeAt(all, prev, nullptr);
                if (!isAnySpace(c)) {
                    colonAfterQuote = c == U'"';
                    break;
                }
                j = prev;
            }
        }
        if (colonAfterQuote) {
            std::size_t start = quotes_.empty() ? from : quotes_.size() >= 6 ? quotes_[quotes_.size() - 6] : quotes_.front();
            found = searchFrom(PrivateToolSyntax::capabilityArguments(), all, start);
        }
    }
    return found;
}

void ToolSafeStreamGate::rememberScanned(std::size_t from, std::size_t completeEnd) {
    const std::string_view all(held_.data(), completeEnd);
    std::size_t searchStart = from >= 2 ? from - 2 : 0;
    if (!firstBrace_) firstBrace_ = position(all, "{", from);
    if (!firstFence_) firstFence_ = position(all, "```", searchStart);
    for (std::size_t i = from; i < completeEnd;) {
        std::size_t next = i;
        char32_t c = PrivateToolSyntax::decodeAt(all, i, &next);
        if (c == U'"') {
            quotes_.push_back(i);
            if (quotes_.size() > 6) quotes_.pop_front();
        } else if (c == U'<') {
            openAngle_ = i;
            openAngleLetters_ = 0;
        } else if (openAngle_ && !isAnySpace(c) && ++openAngleLetters_ > kTagLetters) {
            openAngle_.reset();
        }
        i = next;
    }
    scanned_ = completeEnd;
}

void ToolSafeStreamGate::dropHeldPrefix(std::size_t n) {
    held_.erase(0, n);
    scanned_ = 0;
    firstBrace_.reset();
    firstFence_.reset();
    quotes_.clear();
    openAngle_.reset();
    openAngleLetters_ = 0;
}

std::string ToolSafeStreamGate::receive(std::string_view chunk) {
    if (foundToolMarker_) return {};
    held_.append(chunk);
    const std::size_t completeEnd = held_.size() - incompleteTail(held_);

    if (heldHasNewPrivateSyntax(completeEnd)) {
        auto s = privatePayloadStart(std::string_view(held_.data(), completeEnd)).value_or(0);
        std::string released = held_.substr(0, s);
        held_.clear();
        dropHeldPrefix(0);
        foundToolMarker_ = true;
        return released;
    }
    const std::size_t from = scanned_;
    rememberScanned(from, completeEnd);

    // A tool-call tag would already have counted as private syntax above.
    if (auto c = earliest(firstBrace_, firstFence_)) {
        if (*c == 0) return {};
        std::string released = held_.substr(0, *c);
        dropHeldPrefix(*c);
        return released;
    }

    // Hold a possible partial marker word, a backtick tail and an incomplete sequence.
    std::size_t hold = held_.size() - completeEnd;
    if (hold == 0) {
        std::size_t starts[kMaxPartialMarker + 1];
        std::size_t count = 0;
        for (std::size_t i = completeEnd; i > 0 && count < kMaxPartialMarker;) {
            i = previousCodePoint(held_, i);
            starts[++count] = i;
        }
        std::size_t marker = 0;
        for (std::size_t n = count; n >= 1 && marker == 0; --n) {
            bool same = true;
            std::size_t i = starts[n];
            for (std::size_t k = 0; k < n && same; ++k) {
                std::size_t next = i;
                char32_t c = PrivateToolSyntax::decodeAt(held_, i, &next);
                same = static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))) ==
                       static_cast<char32_t>(kMarkerWord[k]);
                i = next;
            }
            if (same) marker = n;
        }
        std::size_t markerBytes = marker ? completeEnd - starts[marker] : 0;
        std::size_t backticks = held_.ends_with("``") ? 2 : held_.ends_with("`") ? 1 : 0;
        hold = std::max(markerBytes, backticks);
    }
    if (hold >= held_.size()) return {};
    std::string released = held_.substr(0, held_.size() - hold);
    dropHeldPrefix(held_.size() - hold);
    return released;
}

std::string ToolSafeStreamGate::finish(bool /*showRemainder*/) {
    std::string rest;
    if (!foundToolMarker_ && !PrivateToolSyntax::contains(held_)) rest = std::move(held_);
    held_.clear();
    dropHeldPrefix(0);
    return rest;
}

}  // namespace zorvy
