/*
 * Measures, converts, splits and searches UTF-8 text, with ICU doing the Unicode work on UTF-16
 * copies. Counting characters and testing for NFC first try short cuts on the bytes, and go to
 * ICU's break iterator or normalizer only when a code point calls for it. The regular expression
 * types share one compiled pattern and run matchers over UTF-16 text that must outlive them. Regex
 * reports matches as UTF-8 byte offsets, while its Scanner and LineFinder report UTF-16 indexes.
 */
#include "common/Text.h"

#include "common/IcuText.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace zorvy::text {

namespace {

// Maps UTF-16 indexes of `u` to byte offsets in its UTF-8 rendering, walking forward from
// the last index asked for, so the indexes of all matches of one scan cost one pass over
// the text. An index before the last one restarts the walk from the beginning. Unpaired
// surrogates count as U+FFFD (3 bytes), as the UTF-8 conversion writes them.
class Utf8OffsetMap {
public:
    // Only a reference is kept, so the string must outlive the map and stay unchanged while it is
    // used.
    explicit Utf8OffsetMap(const icu::UnicodeString& u) : u_(u) {}

    std::size_t operator()(int32_t index) {
        if (index < index_) {
            index_ = 0;
            byte_ = 0;
        }
        const int32_t length = u_.length();
        if (index > length) index = length;
        const char16_t* units = u_.getBuffer();
        while (index_ < index) {
            UChar32 c;
            // A surrogate pair advances index_ by two and adds 4 bytes. For "é😀x", index 3 (the x)
            // maps to 2 + 4 = 6.
            U16_NEXT(units, index_, length, c);
            byte_ += U_IS_SURROGATE(c) ? 3 : static_cast<std::size_t>(U8_LENGTH(c));
        }
        return byte_;
    }

private:
    const icu::UnicodeString& u_;
    int32_t index_ = 0;
    std::size_t byte_ = 0;
};

}  // namespace

// The well-formed sequences of the Unicode standard (table 3-7): no overlong forms, no
// surrogates, nothing above U+10FFFF; runs of ASCII are passed eight bytes at a time.
bool isValidUtf8(std::string_view s) {
    // Unsigned bytes are needed here: with a signed char, bytes from 0x80 up would compare as
    // negative.
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* const end = p + s.size();
    const auto continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    while (p < end) {
        if (*p < 0x80) {
            for (std::uint64_t word; end - p >= 8; p += 8) {
                std::memcpy(&word, p, sizeof word);
                // A set high bit means that a non-ASCII byte is among these eight; the loop below
                // then steps over the ASCII bytes before it.
                if (word & 0x8080808080808080ull) break;
            }
            while (p < end && *p < 0x80) ++p;
            continue;
        }
        const unsigned char lead = *p;
        const std::ptrdiff_t left = end - p;
        // 0x80–0xBF can only continue a sequence, and 0xC0 and 0xC1 could only start overlong
        // forms, so both ranges fall through to the final rejection.
        if (lead >= 0xC2 && lead <= 0xDF) {
            if (left < 2 || !continuation(p[1])) return false;
            p += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            if (left < 3 || !continuation(p[1]) || !continuation(p[2])) return false;
            // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one above
            // 0x9F would encode a surrogate.
            if ((lead == 0xE0 && p[1] < 0xA0) || (lead == 0xED && p[1] > 0x9F)) return false;
            p += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            if (left < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3])) return false;
            // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F
            // would pass U+10FFFF.
            if ((lead == 0xF0 && p[1] < 0x90) || (lead == 0xF4 && p[1] > 0x8F)) return false;
            p += 4;
        } else {
            return false;
        }
    }
    return true;
}

std::string sanitizeUtf8(std::string_view s) {
    // Well-formed text is copied as it is; only damaged text pays for the decoding loop.
    if (isValidUtf8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size());
    int32_t i = 0;
    const auto n = static_cast<int32_t>(s.size());
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    while (i < n) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(p, i, n, c);
        // U8_NEXT gives a negative value for an ill-formed sequence and moves i past it, so each
        // such sequence becomes one U+FFFD and the loop still advances.
        if (c < 0) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(s.data() + start, static_cast<std::size_t>(i - start));
        }
    }
    return out;
}

// Splits at the character boundaries of ICU's root locale, so the result does not depend on the
// user's language. A base letter with its combining marks is one entry, and so is CR LF.
std::vector<std::string> graphemes(std::string_view s) {
    std::vector<std::string> out;
    if (s.empty()) return out;
    icu::UnicodeString u = toUnicode(s);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        // Without a break iterator each code point becomes an entry of its own, so no text is
        // lost, though combined characters come apart.
        for (char32_t c : toUtf32(s)) out.push_back(fromUtf32(std::u32string(1, c)));
        return out;
    }
    it->setText(u);
    int32_t start = it->first();
    // Each boundary ends one character and starts the next, so the pairs cover the whole text
    // without gaps.
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        out.push_back(toUtf8(u.tempSubStringBetween(start, end)));
    }
    return out;
}

namespace {

// Eight bytes at a time: a byte of 0x80 or above sets a high bit somewhere in the word.
bool isAscii(std::string_view s) {
    const char* p = s.data();
    std::size_t n = s.size();
    std::uint64_t high = 0;
    for (; n >= 32; p += 32, n -= 32) {
        std::uint64_t w[4];
        std::memcpy(w, p, sizeof w);
        high |= w[0] | w[1] | w[2] | w[3];
        // Testing once per 32 bytes lets a long non-ASCII text leave early without a branch for
        // every word.
        if (high & 0x8080808080808080ull) return false;
    }
    // The last bytes land in the lowest byte of the word, whose 0x80 bit is part of the mask too.
    for (; n > 0; ++p, --n) high |= static_cast<unsigned char>(*p);
    return (high & 0x8080808080808080ull) == 0;
}

// How many CR LF pairs `s` holds.
std::size_t crlfCount(std::string_view s) {
    std::size_t count = 0;
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        const void* cr = std::memchr(p, '\r', static_cast<std::size_t>(end - p));
        if (!cr) break;
        // The search resumes right after the CR, so "\r\r\n" counts one pair: the first CR is
        // followed by another CR, not by LF.
        p = static_cast<const char*>(cr) + 1;
        if (p < end && *p == '\n') ++count;
    }
    return count;
}

// Code points that are known to form a character on their own (grapheme cluster break
// Other, Control, CR or LF) without asking ICU: everything below the combining diacritical
// marks (U+0300), and Greek, Coptic, Cyrillic and Armenian letters up to the first Cyrillic
// combining mark (U+0483) and after the last (U+0489) up to Hebrew's marks (U+0591).
bool standsAloneWithoutLookUp(UChar32 c) { return c < 0x300 || (c >= 0x400 && c < 0x483) || (c > 0x489 && c < 0x591); }

}  // namespace

// Gives the number of entries that graphemes would return, without building them. It tries three
// ways from cheap to costly: bytes for ASCII, code points for text without combining parts, and
// the break iterator for the rest.
std::size_t graphemeCount(std::string_view s) {
    if (s.empty()) return 0;
    // ASCII: one character per byte, except CR LF, which is one.
    if (isAscii(s)) return s.size() - crlfCount(s);
    // Text whose every character stands alone (no marks, joiners, regional indicators or
    // Hangul parts: most text of most languages) has one character per code point, again
    // except CR LF; only other text needs the break iterator.
    if (s.size() <= static_cast<std::size_t>(INT32_MAX)) {
        std::size_t count = 0;
        bool standsAlone = true;
        const auto* p = reinterpret_cast<const uint8_t*>(s.data());
        for (int32_t i = 0, n = static_cast<int32_t>(s.size()); i < n && standsAlone;) {
            if (p[i] < 0x80) {  // ASCII runs need no decoding
                ++count;
                ++i;
                continue;
            }
            UChar32 c;
            U8_NEXT(p, i, n, c);
            if (c < 0) {
                standsAlone = false;  // not UTF-8: counted below as the conversion reads it
                break;
            }
            if (standsAloneWithoutLookUp(c)) {
                ++count;
                continue;
            }
            const auto kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
            // Any other kind may join a neighbour, so the count so far is dropped and the break
            // iterator starts again from the beginning.
            standsAlone = kind == U_GCB_OTHER || kind == U_GCB_CONTROL || kind == U_GCB_CR || kind == U_GCB_LF;
            ++count;
        }
        // CR and LF were counted as two code points, so each pair takes one off: "é\r\n" counts 3
        // − 1 = 2.
        if (standsAlone) return count - crlfCount(s);
    }
    icu::UnicodeString u = toUnicode(s);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // The same fallback as in graphemes, code points for characters, keeps the two functions in
    // agreement.
    if (U_FAILURE(status) || !it) return toUtf32(s).size();
    it->setText(u);
    std::size_t count = 0;
    it->first();
    while (it->next() != icu::BreakIterator::DONE) ++count;
    return count;
}

std::string prefixGraphemes(std::string_view s, std::size_t n) {
    auto g = graphemes(s);
    // A text of at most n characters is returned whole, which also keeps the loop below within the
    // list.
    if (g.size() <= n) return sanitizeUtf8(s);
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += g[i];
    return out;
}

std::string suffixGraphemes(std::string_view s, std::size_t n) {
    auto g = graphemes(s);
    if (g.size() <= n) return sanitizeUtf8(s);
    std::string out;
    // The list is longer than n here, so the unsigned subtraction cannot wrap. Of 5 characters
    // with n = 2, entries 3 and 4 are kept.
    for (std::size_t i = g.size() - n; i < g.size(); ++i) out += g[i];
    return out;
}

std::string lowercased(std::string_view s) {
    icu::UnicodeString u = toUnicode(s);
    // The root locale keeps language rules out: "I" becomes "i" even on a Turkish system, where
    // the language's own rule gives a dotless letter.
    u.toLower(icu::Locale::getRoot());
    return toUtf8(u);
}

std::string uppercased(std::string_view s) {
    icu::UnicodeString u = toUnicode(s);
    // Full case mapping can lengthen the text: "ß" becomes "SS".
    u.toUpper(icu::Locale::getRoot());
    return toUtf8(u);
}

std::string caseFolded(std::string_view s) {
    icu::UnicodeString u = toUnicode(s);
    // Folding is meant for comparing, not for showing: "ß" and "SS" both fold to "ss", which
    // lower-casing alone would leave different.
    u.foldCase();
    return toUtf8(u);
}

std::string nfc(std::string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    // When ICU cannot supply or apply its normalizer, the text comes back unnormalised but still
    // as well-formed UTF-8.
    if (U_FAILURE(status)) return sanitizeUtf8(s);
    icu::UnicodeString out = n->normalize(toUnicode(s), status);
    if (U_FAILURE(status)) return sanitizeUtf8(s);
    return toUtf8(out);
}

// Identical bytes need no normalisation, so the common case costs one comparison.
bool canonicallyEqual(std::string_view a, std::string_view b) { return a == b || nfc(a) == nfc(b); }

namespace {

// Code points that the composed form leaves as they are wherever they stand (their quick
// check is Yes and their combining class 0): everything below the combining diacritical
// marks (U+0300), and the Cyrillic letters and signs of U+0400–U+052F but for its combining
// marks (U+0483–U+0489). Greek is not among them: a few of its signs are replaced.
bool composedWithoutLookUp(UChar32 c) { return c < 0x300 || (c >= 0x400 && c < 0x483) || (c > 0x489 && c < 0x530); }

}  // namespace

// True only for well-formed UTF-8 already in composed form; a failure inside ICU also gives false.
bool isNFC(std::string_view s) {
    if (isAscii(s)) return true;
    // Text made only of such code points is composed; its UTF-8 is checked as it is read.
    if (s.size() <= static_cast<std::size_t>(INT32_MAX)) {
        const auto* p = reinterpret_cast<const uint8_t*>(s.data());
        bool composed = true;
        for (int32_t i = 0, n = static_cast<int32_t>(s.size()); i < n;) {
            if (p[i] < 0x80) {
                ++i;
                continue;
            }
            UChar32 c;
            U8_NEXT(p, i, n, c);
            if (c < 0) return false;  // not UTF-8
            // One code point outside the known ranges ends the short cut without deciding
            // anything: the normalizer then judges the whole text.
            if (!composedWithoutLookUp(c)) {
                composed = false;
                break;
            }
        }
        if (composed) return true;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return false;
    // The loop above may have stopped early, so the bytes after that point have not been checked
    // yet.
    if (!isValidUtf8(s)) return false;
    // The UTF-8 check takes its length as a 32-bit number, hence the other route for longer texts.
    const bool normalized = s.size() > static_cast<std::size_t>(INT32_MAX)
                                ? n->isNormalized(toUnicode(s), status)
                                : n->isNormalizedUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), status);
    return U_SUCCESS(status) && normalized;
}

bool isWhitespace(char32_t c) {
    // The tab is a control character by category, so it needs its own test. The space separators
    // include the no-break space U+00A0.
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isWhitespaceOrNewline(char32_t c) {
    // These are control characters by category: line feed, vertical tab, form feed and carriage
    // return (0x0A–0x0D), next line (0x85) and the tab.
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == U'\t') return true;
    auto t = u_charType(static_cast<UChar32>(c));
    return t == U_SPACE_SEPARATOR || t == U_LINE_SEPARATOR || t == U_PARAGRAPH_SEPARATOR;
}

namespace {
template <typename Pred>
std::string trimWith(std::string_view s, Pred pred) {
    // The predicates judge whole code points, so the text is decoded first. If all of it matches,
    // b reaches e and the result is empty.
    std::u32string u = toUtf32(s);
    std::size_t b = 0, e = u.size();
    while (b < e && pred(u[b])) ++b;
    while (e > b && pred(u[e - 1])) --e;
    return fromUtf32(std::u32string_view(u).substr(b, e - b));
}
}  // namespace

std::string trimWhitespace(std::string_view s) { return trimWith(s, isWhitespace); }
std::string trimWhitespaceAndNewlines(std::string_view s) { return trimWith(s, isWhitespaceOrNewline); }

// Works on bytes without decoding: space and tab never occur inside a multi-byte UTF-8 sequence,
// and the bytes between the trimmed ends stay exactly as they were.
std::string trimSpacesAndTabs(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

std::u32string toUtf32(std::string_view s) {
    std::u32string out;
    // Each code point takes at least one byte, so this is enough room for any input.
    out.reserve(s.size());
    int32_t i = 0;
    const auto n = static_cast<int32_t>(s.size());
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    while (i < n) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::string fromUtf32(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) {
        // Surrogates and values above U+10FFFF have no UTF-8 form; replacing them first means the
        // append below cannot fail.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        uint8_t buf[4];
        int32_t len = 0;
        [[maybe_unused]] UBool err = false;
        U8_APPEND(buf, len, 4, static_cast<UChar32>(c), err);
        out.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(len));
    }
    return out;
}

// Keeps empty parts, so n separators give n + 1 parts: "a,,b" gives "a", "" and "b", and an empty
// text gives one empty part.
std::vector<std::string> split(std::string_view s, std::string_view sep) {
    std::vector<std::string> out;
    // An empty separator would be found at every position without moving start, so the text is
    // returned as a single part.
    if (sep.empty()) {
        out.emplace_back(s);
        return out;
    }
    std::size_t start = 0;
    while (true) {
        auto pos = s.find(sep, start);
        if (pos == std::string_view::npos) {
            out.emplace_back(s.substr(start));
            return out;
        }
        out.emplace_back(s.substr(start, pos - start));
        start = pos + sep.size();
    }
}

// Undoes split when given the same separator; an empty list gives an empty text.
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

// substr stops at the end of s, so a prefix longer than s simply compares unequal.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view x) {
    // The size test comes first because the unsigned subtraction would wrap for a longer suffix.
    return s.size() >= x.size() && s.substr(s.size() - x.size()) == x;
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
    // An empty search text would match everywhere and never move the scan forward.
    if (from.empty()) return std::string(s);
    std::string out;
    std::size_t start = 0;
    while (true) {
        auto pos = s.find(from, start);
        if (pos == std::string_view::npos) break;
        out.append(s.substr(start, pos - start));
        out.append(to);
        // The scan goes on behind the match in the original text, so inserted text is never
        // searched: "aaa" with "aa" replaced by "b" gives "ba".
        start = pos + from.size();
    }
    out.append(s.substr(start));
    return out;
}

std::vector<std::string> words(std::string_view s, bool digitsSeparate) {
    std::vector<std::string> out;
    std::u32string current;
    // Marks belong to words so that a letter with a separate accent is not cut in two. With
    // digitsSeparate, "ab12cd" gives "ab" and "cd"; without it, the whole is one word.
    const auto wordMask = U_GC_L_MASK | U_GC_M_MASK | (digitsSeparate ? 0 : U_GC_N_MASK);
    for (char32_t c : toUtf32(s)) {
        const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
        if ((mask & wordMask) != 0) {
            current.push_back(c);
        } else if (!current.empty()) {
            out.push_back(fromUtf32(current));
            current.clear();
        }
    }
    // A word that runs to the end of the text has no separator after it to store it.
    if (!current.empty()) out.push_back(fromUtf32(current));
    return out;
}

// ---- Regex ------------------------------------------------------------------------------

struct Regex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;

    // Compiles `text` with `flags` into `pattern`; false, with `status` and `parseError`
    // telling why, when it does not compile.
    bool compile(std::string_view text, std::uint32_t flags, UErrorCode& status, UParseError& parseError) {
        uint32_t icuFlags = 0;
        if (flags & CaseInsensitive) icuFlags |= UREGEX_CASE_INSENSITIVE;
        if (flags & Multiline) icuFlags |= UREGEX_MULTILINE;
        if (flags & DotAll) icuFlags |= UREGEX_DOTALL;
        if (flags & Comments) icuFlags |= UREGEX_COMMENTS;
        if (flags & UnicodeWordBoundaries) icuFlags |= UREGEX_UWORD;
        pattern.reset(icu::RegexPattern::compile(toUnicode(text), icuFlags, parseError, status));
        return U_SUCCESS(status) && pattern;
    }

    // The matcher refers to both `input` and the pattern without copying them, so both must
    // outlive it. The result is null when ICU cannot make one, and callers test for that.
    std::unique_ptr<icu::RegexMatcher> matcher(const icu::UnicodeString& input) const {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(input, status));
        if (U_FAILURE(status)) return nullptr;
        // The limit applies to each match operation and counts ICU's matching steps, not clock
        // time. A pattern that backtracks too long then fails with U_REGEX_TIME_OUT instead of
        // holding its caller.
        m->setTimeLimit(kTimeLimit, status);
        return m;
    }
};

// For patterns expected to be right: a bad one throws. The static compile reports the error as
// text instead.
Regex::Regex(std::string_view pattern, std::uint32_t flags) : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    if (!impl_->compile(pattern, flags, status, parseError))
        throw std::invalid_argument("invalid regular expression: " + std::string(pattern));
}

// Leaves the pattern null. compile fills it before handing the object out, because matching
// dereferences it without a test.
Regex::Regex() : impl_(std::make_unique<Impl>()) {}

std::optional<Regex> Regex::compile(std::string_view pattern, std::uint32_t flags, std::string& error) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    Regex regex;
    if (!regex.impl_->compile(pattern, flags, status, parseError)) {
        // The message is ICU's name for the error, followed by the offset in the pattern when that
        // is not negative.
        error = std::string(u_errorName(status));
        if (parseError.offset >= 0) error += " at offset " + std::to_string(parseError.offset);
        return std::nullopt;
    }
    return regex;
}

// Members are destroyed in reverse order, so the matcher goes before the text it refers to; keep
// this order.
struct Regex::Scanner::State {
    icu::UnicodeString text;
    std::unique_ptr<icu::RegexMatcher> matcher;
};

Regex::Scanner::Scanner(const Regex& regex, std::string_view text) : state_(std::make_unique<State>()) {
    // The text must be in its final place before the matcher is made, since the matcher keeps
    // referring to this object.
    state_->text = toUnicode(text);
    state_->matcher = regex.impl_->matcher(state_->text);
}

Regex::Scanner::~Scanner() = default;

// Counted in UTF-16 units, like the other positions of the scanner, not in bytes or characters.
std::size_t Regex::Scanner::length() const { return static_cast<std::size_t>(state_->text.length()); }

// The index of the next line feed at or after `from`, or the text's length when there is none. In
// "ab\ncd", 0 gives 2 and 3 gives 5.
std::size_t Regex::Scanner::lineEnd(std::size_t from) const {
    const int32_t at = state_->text.indexOf(static_cast<char16_t>(u'\n'), static_cast<int32_t>(from));
    return at < 0 ? length() : static_cast<std::size_t>(at);
}

Regex::Outcome Regex::Scanner::find(std::size_t begin, std::size_t end, std::size_t& matchBegin) {
    auto& m = state_->matcher;
    if (!m) return Outcome::notFound;
    UErrorCode status = U_ZERO_ERROR;
    // Setting the region also resets the matcher, so calls do not depend on each other. By ICU's
    // defaults "^" and "$" match at the region's edges and look-around does not see past them.
    m->region(static_cast<int64_t>(begin), static_cast<int64_t>(end), status);
    if (U_FAILURE(status)) return Outcome::notFound;
    const bool found = m->find(status);
    // Tested before the general failure check, because a time-out is a failure code too and would
    // otherwise be reported as notFound.
    if (status == U_REGEX_TIME_OUT) return Outcome::timedOut;
    if (U_FAILURE(status) || !found) return Outcome::notFound;
    // The index counts from the start of the whole text, not of the region.
    matchBegin = static_cast<std::size_t>(m->start(status));
    return Outcome::found;
}

struct Regex::LineFinder::State {
    icu::UnicodeString line;
    std::unique_ptr<icu::RegexMatcher> matcher;
};

Regex::LineFinder::LineFinder(const Regex& regex) : state_(std::make_unique<State>()) {
    // The matcher starts on the empty line and is reused for each later one, which saves making a
    // new matcher per line.
    state_->matcher = regex.impl_->matcher(state_->line);
}

Regex::LineFinder::~LineFinder() = default;

Regex::Outcome Regex::LineFinder::find(std::string_view line, std::size_t& matchBegin) {
    auto& m = state_->matcher;
    if (!m) return Outcome::notFound;
    state_->line = toUnicode(line);
    // Needed after every change of the line: it points the matcher at the new content and clears
    // the state of the previous search.
    m->reset(state_->line);
    UErrorCode status = U_ZERO_ERROR;
    const bool found = m->find(status);
    if (status == U_REGEX_TIME_OUT) return Outcome::timedOut;
    if (U_FAILURE(status) || !found) return Outcome::notFound;
    matchBegin = static_cast<std::size_t>(m->start(status));
    return Outcome::found;
}

// Takes UTF-16 indexes, such as those from find and lineEnd, and gives UTF-8.
std::string Regex::Scanner::slice(std::size_t begin, std::size_t end) const {
    return toUtf8(state_->text.tempSubStringBetween(static_cast<int32_t>(begin), static_cast<int32_t>(end)));
}

// Defined here, where Impl is a complete type, as destroying it through its pointer requires.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

// False means no match, but also a matcher that could not be made or a search that ran into the
// time limit.
bool Regex::search(std::string_view s) const {
    icu::UnicodeString u = toUnicode(s);
    auto m = impl_->matcher(u);
    if (!m) return false;
    UErrorCode status = U_ZERO_ERROR;
    bool found = m->find(0, status);
    return U_SUCCESS(status) && found;
}

bool Regex::fullMatch(std::string_view s) const {
    icu::UnicodeString u = toUnicode(s);
    auto m = impl_->matcher(u);
    if (!m) return false;
    UErrorCode status = U_ZERO_ERROR;
    // matches succeeds only when the pattern covers the entire input, unlike find, which accepts a
    // match anywhere.
    bool found = m->matches(status);
    return U_SUCCESS(status) && found;
}

namespace {
// Turns the matcher's current match into byte offsets and UTF-8 texts. It is to be called only
// after a successful find, and groups[0] holds the first capture group, not the whole match.
RegexMatch makeMatch(const icu::UnicodeString& u, icu::RegexMatcher& m, Utf8OffsetMap& offsets) {
    UErrorCode status = U_ZERO_ERROR;
    RegexMatch out;
    int32_t b = m.start(status);
    int32_t e = m.end(status);
    out.begin = offsets(b);
    out.end = offsets(e);
    out.text = toUtf8(u.tempSubStringBetween(b, e));
    for (int32_t g = 1; g <= m.groupCount(); ++g) {
        status = U_ZERO_ERROR;
        int32_t gs = m.start(g, status);
        // A group that took no part in the match starts at −1 and is stored as nullopt, which
        // keeps it apart from a group that matched the empty text.
        if (U_FAILURE(status) || gs < 0) {
            out.groups.emplace_back(std::nullopt);
            continue;
        }
        int32_t ge = m.end(g, status);
        out.groups.emplace_back(toUtf8(u.tempSubStringBetween(gs, ge)));
    }
    return out;
}

// UTF-16 index of UTF-8 byte offset `byte` in `s`.
int32_t utf16Index(std::string_view s, std::size_t byte) {
    if (byte >= s.size()) return toUnicode(s).length();
    // The prefix is converted and measured: in "éa", byte offset 2 gives UTF-16 index 1.
    return toUnicode(s.substr(0, byte)).length();
}
}  // namespace

std::optional<RegexMatch> Regex::firstMatch(std::string_view s, std::size_t fromByte) const {
    icu::UnicodeString u = toUnicode(s);
    auto m = impl_->matcher(u);
    if (!m) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    int32_t from = fromByte == 0 ? 0 : utf16Index(s, fromByte);
    if (from > u.length()) return std::nullopt;
    // Searching from an index resets the matcher but keeps the whole text as input, so look-behind
    // can see what precedes it and "^" does not match there merely because the search starts
    // there.
    if (!m->find(from, status) || U_FAILURE(status)) return std::nullopt;
    Utf8OffsetMap offsets(u);
    return makeMatch(u, *m, offsets);
}

std::vector<RegexMatch> Regex::allMatches(std::string_view s) const {
    std::vector<RegexMatch> out;
    forEachMatch(s, [&](const RegexMatch& match) {
        out.push_back(match);
        // Returning true asks for the next match, so the scan runs to its end.
        return true;
    });
    return out;
}

void Regex::forEachMatch(std::string_view s, const std::function<bool(const RegexMatch&)>& visit) const {
    icu::UnicodeString u = toUnicode(s);
    auto m = impl_->matcher(u);
    if (!m) return;
    UErrorCode status = U_ZERO_ERROR;
    // One map serves the whole scan: matches arrive in ascending order, so it only walks forward.
    Utf8OffsetMap offsets(u);
    // Each find continues behind the previous match, and ICU moves on after an empty one, so the
    // loop ends. A failure such as a time-out ends it too, after the matches already visited.
    while (m->find(status) && U_SUCCESS(status))
        if (!visit(makeMatch(u, *m, offsets))) return;
}

std::string Regex::replaceAll(std::string_view s, std::string_view replacement) const {
    icu::UnicodeString u = toUnicode(s);
    auto m = impl_->matcher(u);
    if (!m) return std::string(s);
    UErrorCode status = U_ZERO_ERROR;
    // The replacement follows ICU's syntax: "$1" inserts the first group, and a literal "$" or
    // backslash needs a backslash before it.
    icu::UnicodeString out = m->replaceAll(toUnicode(replacement), status);
    if (U_FAILURE(status)) return sanitizeUtf8(s);
    return toUtf8(out);
}

// Counts matches that do not overlap, so "aa" occurs twice in "aaaa". No match objects are built,
// which makes it cheaper than allMatches.
std::size_t Regex::count(std::string_view s) const {
    icu::UnicodeString u = toUnicode(s);
    auto m = impl_->matcher(u);
    if (!m) return 0;
    UErrorCode status = U_ZERO_ERROR;
    std::size_t n = 0;
    while (m->find(status) && U_SUCCESS(status)) ++n;
    return n;
}

std::string regexEscape(std::string_view s) {
    // Besides the usual operators, the list holds characters with a meaning only inside sets ("-",
    // "&") or in comments mode ("#"). All are ASCII, so working byte by byte never splits a
    // multi-byte character: "a.b" becomes "a\.b".
    static const std::string_view special = "\\^$.|?*+()[]{}-/#&~";
    std::string out;
    for (char c : s) {
        if (special.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace zorvy::text
