#include "files/FileTextSearch.h"

#include "tools/ToolContractError.h"
#include "common/Cancellation.h"
#include "files/FileCallNormalizer.h"
#include "files/FileSystemItems.h"
#include "files/FileTools.h"
#include "files/PathResolver.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorvy::files {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPreviewCharacters = 300;

// ---------------------------------------------------------------- bytes

bool isAscii(std::string_view s) {
    const char* p = s.data();
    std::size_t n = s.size();
#if defined(__SSE2__)
    while (n >= 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)))) return false;
        p += 64;
        n -= 64;
    }
#endif
    std::uint64_t any = 0;
    while (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        any |= w;
        p += 8;
        n -= 8;
    }
    while (n--) any |= static_cast<unsigned char>(*p++);
    return (any & 0x8080808080808080ull) == 0;
}

// UTF-16 code units of well-formed UTF-8 bytes.
std::size_t utf16Units(std::string_view s) {
    std::size_t units = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80) ++units;
        if (c >= 0xF0) ++units;
    }
    return units;
}

inline char foldAscii(char c, bool fold) { return fold && c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equalAt(std::string_view hay, std::size_t at, std::string_view query, bool fold) {
    if (!fold) return std::memcmp(hay.data() + at, query.data(), query.size()) == 0;
    for (std::size_t k = 0; k < query.size(); ++k)
        if (foldAscii(hay[at + k], true) != query[k]) return false;
    return true;
}

// A rough rank of how common a byte is in prose and code (higher: more common), used to
// pick the two query bytes whose pair rarely occurs, so few positions need a full compare.
int byteRank(unsigned char c) {
    static const auto table = [] {
        std::array<int, 256> t{};
        t.fill(40);
        const char* letters = "etaoinshrdlcumwfgypbvkjxqz";  // most common first
        for (int i = 0; letters[i]; ++i) {
            t[static_cast<unsigned char>(letters[i])] = 100 - i * 3;
            t[static_cast<unsigned char>(letters[i] - 32)] = 100 - i * 3;
        }
        for (unsigned char d = '0'; d <= '9'; ++d) t[d] = 55;
        for (unsigned char p : std::string_view(" \n\t.,;:()_-=\"'/")) t[p] = 90;
        t[' '] = 120;
        return t;
    }();
    return table[c];
}

struct Probe {
    std::size_t first = 0, second = 0;  // offsets into the query
};

Probe rareProbe(std::string_view query) {
    Probe p;
    if (query.size() < 2) return p;
    std::size_t a = 0;
    for (std::size_t k = 1; k < query.size(); ++k)
        if (byteRank(static_cast<unsigned char>(query[k])) < byteRank(static_cast<unsigned char>(query[a]))) a = k;
    std::size_t b = a == 0 ? 1 : 0;
    for (std::size_t k = 0; k < query.size(); ++k)
        if (k != a && byteRank(static_cast<unsigned char>(query[k])) < byteRank(static_cast<unsigned char>(query[b])))
            b = k;
    p.first = std::min(a, b);
    p.second = std::max(a, b);
    return p;
}

#if defined(__x86_64__)
// 32 candidate positions at a time; only on processors with AVX2.
__attribute__((target("avx2"))) std::size_t findBytesAvx2(std::string_view hay, std::string_view query,
                                                          std::size_t& i, std::size_t lastStart, Probe probe,
                                                          bool fold) {
    const char orMask = fold ? 0x20 : 0x00;
    const __m256i mask = _mm256_set1_epi8(orMask);
    const __m256i c1 = _mm256_set1_epi8(static_cast<char>(query[probe.first] | orMask));
    const __m256i c2 = _mm256_set1_epi8(static_cast<char>(query[probe.second] | orMask));
    while (i + 32 <= lastStart + 1) {
        const __m256i a = _mm256_or_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay.data() + i + probe.first)), mask);
        const __m256i b = _mm256_or_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay.data() + i + probe.second)), mask);
        unsigned bits = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, c1), _mm256_cmpeq_epi8(b, c2))));
        while (bits) {
            const unsigned lane = static_cast<unsigned>(__builtin_ctz(bits));
            if (equalAt(hay, i + lane, query, fold)) return i + lane;
            bits &= bits - 1;
        }
        i += 32;
    }
    return std::string_view::npos;
}
#endif

// The first position at or after `from` where `query` occurs in `hay`, with ASCII letters
// compared without case when `fold` (then `query` is already lower-cased); npos when none.
// Candidates are found many bytes at a time by two of the query's rarer bytes.
std::size_t findBytes(std::string_view hay, std::string_view query, std::size_t from, bool fold) {
    const std::size_t m = query.size();
    if (m == 0 || hay.size() < m) return std::string_view::npos;
    const std::size_t lastStart = hay.size() - m;
    const Probe probe = rareProbe(query);
    std::size_t i = from;
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        const std::size_t at = findBytesAvx2(hay, query, i, lastStart, probe, fold);
        if (at != std::string_view::npos) return at;
    }
#endif
#if defined(__SSE2__)
    const char orMask = fold ? 0x20 : 0x00;
    const __m128i mask = _mm_set1_epi8(orMask);
    const __m128i c1 = _mm_set1_epi8(static_cast<char>(query[probe.first] | orMask));
    const __m128i c2 = _mm_set1_epi8(static_cast<char>(query[probe.second] | orMask));
    while (i + 16 <= lastStart + 1) {
        const __m128i a =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hay.data() + i + probe.first)), mask);
        const __m128i b =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hay.data() + i + probe.second)), mask);
        unsigned bits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, c1), _mm_cmpeq_epi8(b, c2))));
        while (bits) {
            const unsigned lane = static_cast<unsigned>(__builtin_ctz(bits));
            if (equalAt(hay, i + lane, query, fold)) return i + lane;
            bits &= bits - 1;
        }
        i += 16;
    }
#endif
    for (; i <= lastStart; ++i)
        if (foldAscii(hay[i], fold) == query.front() && equalAt(hay, i, query, fold)) return i;
    return std::string_view::npos;
}

// ---------------------------------------------------------------- required literals

// Texts of which every match of an expression holds at least one, read from the expression
// itself; nothing when that can't be told. Understands only what it is sure of and gives up
// on the rest (inline options, comments, unusual escapes), so a line without any of the
// texts can't match. Without case, only ASCII characters count as literal (they then match
// only their ASCII case partners in ASCII text); each text is then lower-cased.
class RequiredLiterals {
public:
    static std::optional<std::vector<std::string>> of(std::string_view pattern, bool foldCase) {
        RequiredLiterals parser(pattern, foldCase);
        try {
            auto found = parser.alternation();
            if (parser.at_ != pattern.size()) return std::nullopt;
            return found;
        } catch (const Unsure&) {
            return std::nullopt;
        }
    }

private:
    struct Unsure {};
    using Set = std::optional<std::vector<std::string>>;  // nothing: no text is required
    static constexpr std::size_t kMostTexts = 16;

    RequiredLiterals(std::string_view p, bool fold) : p_(p), fold_(fold) {}

    std::string_view p_;
    bool fold_;
    std::size_t at_ = 0;

    bool more() const { return at_ < p_.size(); }
    char peek() const { return p_[at_]; }

    // The stronger of two requirements: the one whose shortest text is longer, then the
    // one with fewer texts.
    static Set stronger(Set a, Set b) {
        if (!a) return b;
        if (!b) return a;
        auto shortest = [](const std::vector<std::string>& v) {
            std::size_t n = SIZE_MAX;
            for (const auto& t : v) n = std::min(n, t.size());
            return n;
        };
        if (shortest(*a) != shortest(*b)) return shortest(*a) > shortest(*b) ? a : b;
        return a->size() <= b->size() ? a : b;
    }

    Set alternation() {
        Set all = concatenation();
        bool any = false;
        while (more() && peek() == '|') {
            ++at_;
            Set next = concatenation();
            if (!all || !next) {
                all.reset();
                any = true;
                continue;
            }
            if (!any) all->insert(all->end(), next->begin(), next->end());
        }
        if (any || (all && all->size() > kMostTexts)) return std::nullopt;
        return all;
    }

    // The least count the quantifier that follows allows (1 when there is none, then
    // `present` is false); the quantifier is consumed.
    std::size_t quantifierMinimum(bool* present = nullptr) {
        if (present) *present = false;
        if (!more()) return 1;
        if (present) *present = std::string_view("*?+{").find(peek()) != std::string_view::npos;
        std::size_t min = 1;
        const char c = peek();
        if (c == '*' || c == '?') {
            min = 0;
            ++at_;
        } else if (c == '+') {
            ++at_;
        } else if (c == '{') {
            ++at_;
            std::size_t digits = 0;
            min = 0;
            while (more() && peek() >= '0' && peek() <= '9') {
                min = std::min<std::size_t>(min * 10 + static_cast<std::size_t>(peek() - '0'), 1000000);
                ++at_;
                ++digits;
            }
            if (digits == 0) throw Unsure{};
            if (more() && peek() == ',') {
                ++at_;
                while (more() && peek() >= '0' && peek() <= '9') ++at_;
            }
            if (!more() || peek() != '}') throw Unsure{};
            ++at_;
        } else {
            return 1;
        }
        if (more() && (peek() == '?' || peek() == '+')) ++at_;  // lazy or possessive
        if (more() && (peek() == '*' || peek() == '+' || peek() == '?' || peek() == '{')) throw Unsure{};
        return min;
    }

    // The UTF-8 bytes of the code point at `at` of `s`, `at` moved past them.
    static std::string codePointAt(std::string_view s, std::size_t& at) {
        const unsigned char lead = static_cast<unsigned char>(s[at]);
        const std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (at + n > s.size()) throw Unsure{};
        std::string out(s.substr(at, n));
        at += n;
        return out;
    }
    std::string codePoint() { return codePointAt(p_, at_); }

    // The literal character a code point stands for in this mode, or nothing when it may
    // match other text (a non-ASCII character without case).
    std::optional<std::string> literal(std::string cp) const {
        if (!fold_) return cp;
        if (cp.size() != 1) return std::nullopt;
        char c = cp[0];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return std::string(1, c);
    }

    void skipClass() {
        ++at_;  // '['
        if (more() && peek() == '^') ++at_;
        if (more() && peek() == ']') throw Unsure{};
        std::size_t depth = 1;
        while (more() && depth > 0) {
            const char c = peek();
            if (c == '\\') {
                at_ += 2;
                continue;
            }
            if (c == '[') ++depth;
            if (c == ']') --depth;
            ++at_;
        }
        if (depth != 0) throw Unsure{};
    }

    // An escape that is not a literal: consumed with its arguments.
    void skipEscapeArguments(char e) {
        auto braces = [&] {
            if (!more() || peek() != '{') throw Unsure{};
            const std::size_t close = p_.find('}', at_);
            if (close == std::string_view::npos) throw Unsure{};
            at_ = close + 1;
        };
        auto hex = [&](std::size_t n) {
            for (std::size_t k = 0; k < n; ++k) {
                if (!more() || !std::isxdigit(static_cast<unsigned char>(peek()))) throw Unsure{};
                ++at_;
            }
        };
        switch (e) {
        case 'p': case 'P': case 'N': braces(); return;
        case 'x':
            if (more() && peek() == '{') braces();
            else hex(2);
            return;
        case 'u': hex(4); return;
        case 'U': hex(8); return;
        case 'k':
            if (!more() || peek() != '<') throw Unsure{};
            if (const std::size_t close = p_.find('>', at_); close != std::string_view::npos) at_ = close + 1;
            else throw Unsure{};
            return;
        case 'c':
            if (!more()) throw Unsure{};
            ++at_;
            return;
        case '0':
            for (int k = 0; k < 3 && more() && peek() >= '0' && peek() <= '7'; ++k) ++at_;
            return;
        default:
            if (e >= '1' && e <= '9') {
                while (more() && peek() >= '0' && peek() <= '9') ++at_;
                return;
            }
            if (std::string_view("dDwWsSbBAzZGhHvVRXntrfea").find(e) != std::string_view::npos) return;
            throw Unsure{};
        }
    }

    Set concatenation() {
        Set best;
        std::string run;  // literal characters in a row
        auto endRun = [&] {
            if (!run.empty()) best = stronger(best, std::vector<std::string>{run});
            run.clear();
        };
        // A literal character (nothing: any other single item) and the quantifier after it.
        auto character = [&](std::optional<std::string> c) {
            bool quantified = false;
            const std::size_t min = quantifierMinimum(&quantified);
            if (!c || min == 0) {
                endRun();
            } else if (!quantified) {
                run += *c;
            } else {
                // Repeated at least once: the text before ends with it, the text after
                // starts with it.
                run += *c;
                endRun();
                run = *c;
            }
        };
        while (more() && peek() != '|' && peek() != ')') {
            const char c = peek();
            if (c == '(') {
                ++at_;
                bool counts = true;
                if (more() && peek() == '?') {
                    ++at_;
                    if (!more()) throw Unsure{};
                    const char kind = peek();
                    if (kind == ':' || kind == '>') {
                        ++at_;
                    } else if (kind == '=' || kind == '!') {
                        ++at_;
                        counts = false;
                    } else if (kind == '<' && at_ + 1 < p_.size() && (p_[at_ + 1] == '=' || p_[at_ + 1] == '!')) {
                        at_ += 2;
                        counts = false;
                    } else if (kind == '<') {
                        const std::size_t close = p_.find('>', at_);
                        if (close == std::string_view::npos) throw Unsure{};
                        at_ = close + 1;
                    } else {
                        throw Unsure{};  // options, comments
                    }
                }
                Set inner = alternation();
                if (!more() || peek() != ')') throw Unsure{};
                ++at_;
                endRun();
                const std::size_t min = quantifierMinimum();
                if (counts && min >= 1) best = stronger(best, inner);
            } else if (c == '[') {
                skipClass();
                character(std::nullopt);
            } else if (c == '\\') {
                ++at_;
                if (!more()) throw Unsure{};
                const char e = peek();
                if (e == 'Q') {
                    ++at_;
                    const std::size_t end = p_.find("\\E", at_);
                    const std::string_view quoted = p_.substr(at_, end == std::string_view::npos ? p_.size() - at_ : end - at_);
                    at_ = end == std::string_view::npos ? p_.size() : end + 2;
                    // Each quoted character is a literal; a quantifier after \E applies to the last.
                    std::size_t k = 0;
                    while (k < quoted.size()) {
                        std::string cp = codePointAt(quoted, k);
                        if (k < quoted.size()) {
                            auto l = literal(cp);
                            if (l) run += *l;
                            else endRun();
                        } else {
                            character(literal(cp));
                        }
                    }
                } else if (std::isalnum(static_cast<unsigned char>(e))) {
                    ++at_;
                    skipEscapeArguments(e);
                    character(std::nullopt);
                } else if (static_cast<unsigned char>(e) < 0x80) {
                    ++at_;
                    character(literal(std::string(1, e)));
                } else {
                    character(literal(codePoint()));
                }
            } else if (c == '*' || c == '+' || c == '?' || c == '{' || c == ']' || c == '}') {
                throw Unsure{};
            } else if (c == '.' || c == '^' || c == '$') {
                ++at_;
                character(std::nullopt);
            } else {
                character(literal(codePoint()));
            }
        }
        endRun();
        return best;
    }
};

// ---------------------------------------------------------------- matching

struct Matcher {
    std::string query;        // trimmed
    std::string foldedQuery;  // lower-cased ASCII query, for the byte search without case
    bool regex = false;
    bool caseSensitive = false;
    bool asciiQuery = false;
    std::optional<text::Regex> pattern;  // the expression, or the escaped literal
    // For an expression: texts one of which every matching line holds (lower-cased
    // without case), when they can be told.
    std::optional<std::vector<std::string>> required;
};

struct Sink {
    Json& matches;
    std::size_t limit;
    bool full() const { return matches.size() >= limit; }
};

std::string preview(std::string_view line) {
    return text::prefixGraphemes(text::trimWhitespaceAndNewlines(line), kPreviewCharacters);
}

void record(Sink& sink, const std::string& path, const std::string& relative, std::size_t line, std::size_t column,
            std::string_view lineText) {
    sink.matches.push_back({{"path", path},
                            {"relative_path", relative},
                            {"line", line},
                            {"column", column},
                            {"preview", preview(lineText)}});
}

// Moves `lineStart` and `line` forward to the line holding byte `at` (counting the line
// feeds passed) and returns that line's end: its line feed, or the end of the text.
std::size_t advanceToLineOf(std::string_view text, std::size_t at, std::size_t& lineStart, std::size_t& line) {
    for (const char* nl; (nl = static_cast<const char*>(std::memchr(text.data() + lineStart, '\n', at - lineStart)));) {
        lineStart = static_cast<std::size_t>(nl - text.data()) + 1;
        ++line;
    }
    const char* end = static_cast<const char*>(std::memchr(text.data() + at, '\n', text.size() - at));
    return end ? static_cast<std::size_t>(end - text.data()) : text.size();
}

// Literal search over bytes: exact, or without case for ASCII text and query.
void searchLiteralBytes(std::string_view text, bool ascii, const Matcher& m, bool fold, Sink& sink,
                        const std::string& path, const std::string& relative) {
    const std::string_view query = fold ? m.foldedQuery : m.query;
    std::size_t j = 0;
    std::size_t line = 1;
    while (j < text.size() && !sink.full()) {
        const std::size_t at = findBytes(text, query, j, fold);
        if (at == std::string_view::npos) return;
        const std::size_t lineEnd = advanceToLineOf(text, at, j, line);
        const std::string_view prefix = text.substr(j, at - j);
        record(sink, path, relative, line, (ascii ? prefix.size() : utf16Units(prefix)) + 1,
               text.substr(j, lineEnd - j));
        if (lineEnd == text.size()) return;
        j = lineEnd + 1;
        ++line;
    }
}

// Literal search without case over any text, through ICU's case-insensitive matching.
bool searchLiteralUnicode(std::string_view text, const Matcher& m, Sink& sink, const std::string& path,
                          const std::string& relative) {
    text::Regex::Scanner scanner(*m.pattern, text);
    const std::size_t length = scanner.length();
    std::size_t j = 0;
    std::size_t line = 1;
    while (j < length && !sink.full()) {
        std::size_t at = 0;
        const auto outcome = scanner.find(j, length, at);
        if (outcome == text::Regex::Outcome::timedOut) return false;
        if (outcome == text::Regex::Outcome::notFound) return true;
        for (std::size_t nl; (nl = scanner.lineEnd(j)) < at;) {
            j = nl + 1;
            ++line;
        }
        const std::size_t lineEnd = scanner.lineEnd(at);
        record(sink, path, relative, line, at - j + 1, scanner.slice(j, lineEnd));
        if (lineEnd >= length) return true;
        j = lineEnd + 1;
        ++line;
    }
    return true;
}

// Regular-expression search, one line at a time so "^" and "$" refer to the line.
bool searchRegex(std::string_view text, const Matcher& m, Sink& sink, const std::string& path,
                 const std::string& relative) {
    text::Regex::Scanner scanner(*m.pattern, text);
    const std::size_t length = scanner.length();
    std::size_t start = 0;
    for (std::size_t line = 1; !sink.full(); ++line) {
        const std::size_t end = scanner.lineEnd(start);
        std::size_t at = 0;
        const auto outcome = scanner.find(start, end, at);
        if (outcome == text::Regex::Outcome::timedOut) return false;
        if (outcome == text::Regex::Outcome::found) record(sink, path, relative, line, at - start + 1, scanner.slice(start, end));
        if (end >= length) break;
        start = end + 1;
    }
    return true;
}

// Regular-expression search of only the lines holding one of the required texts (found by
// the byte search, without case for ASCII text when the expression ignores case), each such
// line matched on its own exactly as the line-by-line search matches it.
bool searchRegexPrefiltered(std::string_view text, const Matcher& m, const std::vector<std::string>& required,
                            bool fold, Sink& sink, const std::string& path, const std::string& relative) {
    text::Regex::LineFinder finder(*m.pattern);
    std::vector<std::size_t> next;  // each text's next position, or npos
    for (const auto& r : required) next.push_back(findBytes(text, r, 0, fold));
    std::size_t lineStart = 0;
    std::size_t line = 1;
    while (lineStart < text.size() && !sink.full()) {
        std::size_t hit = std::string_view::npos;
        for (std::size_t k = 0; k < required.size(); ++k) {
            if (next[k] != std::string_view::npos && next[k] < lineStart)
                next[k] = findBytes(text, required[k], lineStart, fold);
            hit = std::min(hit, next[k]);
        }
        if (hit == std::string_view::npos) return true;
        const std::size_t lineEnd = advanceToLineOf(text, hit, lineStart, line);
        const std::string_view lineText = text.substr(lineStart, lineEnd - lineStart);
        std::size_t at = 0;
        const auto outcome = finder.find(lineText, at);
        if (outcome == text::Regex::Outcome::timedOut) return false;
        if (outcome == text::Regex::Outcome::found) record(sink, path, relative, line, at + 1, lineText);
        if (lineEnd == text.size()) return true;
        lineStart = lineEnd + 1;
        ++line;
    }
    return true;
}

// Searches one file's text; false when a match ran out of time (the caller then counts the
// file as skipped and drops its matches).
bool searchOne(std::string_view text, bool ascii, const Matcher& m, Sink& sink, const std::string& path,
               const std::string& relative) {
    if (text.empty()) return true;
    // Without case a required text is looked for by ASCII folding, which is exact only
    // when the text itself is ASCII.
    if (m.regex && m.required && (m.caseSensitive || ascii))
        return searchRegexPrefiltered(text, m, *m.required, !m.caseSensitive, sink, path, relative);
    if (m.regex) return searchRegex(text, m, sink, path, relative);
    if (m.query.find('\n') != std::string::npos) return true;
    if (m.caseSensitive) {
        searchLiteralBytes(text, ascii, m, false, sink, path, relative);
        return true;
    }
    if (m.asciiQuery && ascii) {
        searchLiteralBytes(text, true, m, true, sink, path, relative);
        return true;
    }
    return searchLiteralUnicode(text, m, sink, path, relative);
}

// ---------------------------------------------------------------- reading

bool skippedBySuffix(const std::string& ext) {
    return FileTools::rasterImageSuffixes().count(ext) || FileTools::mediaSuffixes().count(ext) ||
           FileTools::archiveSuffixes().count(ext);
}

bool tooLarge(std::int64_t size) { return size > static_cast<std::int64_t>(FileTools::maxTextSearchFileBytes); }

// A growable byte buffer that is never zero-filled, reused from file to file.
struct FileBuffer {
    std::unique_ptr<char[]> data;
    std::size_t capacity = 0;
    std::size_t size = 0;
    void reserve(std::size_t n) {
        if (n <= capacity) return;
        std::unique_ptr<char[]> grown(new char[n]);
        if (size) std::memcpy(grown.get(), data.get(), size);
        data = std::move(grown);
        capacity = n;
    }
    std::string_view view() const { return {data.get(), size}; }
};

// The bytes of the regular file `name` in `dirfd` into `buffer`; false when it is not a
// regular file, is over the size limit or can't be read. Opening never blocks and never
// follows a final link.
bool readRegularFile(int dirfd, const char* name, FileBuffer& buffer) {
    const int fd = ::openat(dirfd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !tooLarge(st.st_size);
    buffer.size = 0;
    if (ok) {
        const std::size_t cap = FileTools::maxTextSearchFileBytes + 1;
        buffer.reserve(std::min<std::size_t>(static_cast<std::size_t>(st.st_size) + 1, cap));
        for (;;) {
            if (buffer.size == buffer.capacity) {
                if (buffer.capacity >= cap) break;
                buffer.reserve(std::min(cap, buffer.capacity * 2));
            }
            const ssize_t n = ::read(fd, buffer.data.get() + buffer.size, buffer.capacity - buffer.size);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0) break;
            buffer.size += static_cast<std::size_t>(n);
        }
        // A file that grew past the limit while it was read is skipped like a large one.
        if (tooLarge(static_cast<std::int64_t>(buffer.size))) ok = false;
    }
    ::close(fd);
    return ok;
}

enum class Encoding { unreadable, ascii, utf8 };

// Whether the bytes are text search_text reads: not binary, well-formed UTF-8.
Encoding searchableEncoding(std::string_view bytes) {
    if (std::memchr(bytes.data(), 0, std::min<std::size_t>(bytes.size(), 4096))) return Encoding::unreadable;
    if (isAscii(bytes)) return Encoding::ascii;
    return text::isValidUtf8(bytes) ? Encoding::utf8 : Encoding::unreadable;
}

// The text of a PDF or Office document through this build's readers; nothing when the
// document can't be read or no reader is built in.
std::optional<std::string> documentText(const fs::path& file, const std::string& ext,
                                        const DocumentTextReaders& readers) {
    const auto& reader = FileTools::pdfSuffixes().count(ext) ? readers.readPDF : readers.readOffice;
    if (!reader) return std::nullopt;
    try {
        return reader(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The same for the regular file `name` of the open folder `dirfd`, the reader given a
// private copy read through that folder (`shown` is its path).
std::optional<std::string> documentTextAt(int dirfd, const char* name, const fs::path& shown, const std::string& ext,
                                          const DocumentTextReaders& readers) {
    const auto& reader = FileTools::pdfSuffixes().count(ext) ? readers.readPDF : readers.readOffice;
    if (!reader) return std::nullopt;
    try {
        const int fd = ::dup(dirfd);
        if (fd < 0) return std::nullopt;
        return readThroughCopy(ItemBeneath{FolderHandle(fd, shown.parent_path()), name, shown}, reader);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool isDocument(const std::string& ext) {
    return FileTools::pdfSuffixes().count(ext) || FileTools::officeReadableSuffixes().count(ext);
}

// ---------------------------------------------------------------- the walk

struct Filters {
    std::vector<text::Regex> globs;
    bool passes(std::string_view name, const std::string& relative) const {
        if (globs.empty()) return true;
        for (const auto& g : globs)
            if (g.search(name) || g.search(relative)) return true;
        return false;
    }
};

struct Search {
    Search(const Matcher& m, const Filters& f, const DocumentTextReaders& r, const CancellationFlag* c, Sink s)
        : matcher(m), filters(f), readers(r), cancel(c), sink(s) {}

    const Matcher& matcher;
    const Filters& filters;
    const DocumentTextReaders& readers;
    const CancellationFlag* cancel;
    Sink sink;
    std::string targetPath;    // absolute path of the searched folder or file
    std::string relativeBase;  // its path relative to the root ("." for the root)
    std::int64_t scanned = 0;
    std::int64_t visited = 0;
    std::int64_t skipped = 0;
    bool stopped = false;
    FileBuffer buffer;

    std::string relativeOf(const std::string& sub) const {
        return relativeBase == "." ? sub : relativeBase + "/" + sub;
    }

    // One text found in a file: searched, counted scanned, or skipped after a time-out.
    void searchText(std::string_view text, bool ascii, const std::string& path, const std::string& relative) {
        const std::size_t before = sink.matches.size();
        if (searchOne(text, ascii, matcher, sink, path, relative)) {
            ++scanned;
            return;
        }
        sink.matches.erase(sink.matches.begin() + static_cast<std::ptrdiff_t>(before), sink.matches.end());
        ++skipped;
    }

    // A regular file met by the walk, `sub` its path below the target.
    void file(int dirfd, const char* name, const std::string& sub) {
        ++visited;
        const std::string relative = relativeOf(sub);
        if (filters.passes(name, relative)) {
            const std::string path = targetPath + "/" + sub;
            const std::string ext = FileTools::lowercasedExtension(name);
            if (skippedBySuffix(ext)) {
                ++skipped;
            } else if (isDocument(ext)) {
                struct stat st {};
                std::optional<std::string> text;
                if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
                    !tooLarge(st.st_size))
                    text = documentTextAt(dirfd, name, path, ext, readers);
                if (text && text::isValidUtf8(*text))
                    searchText(*text, isAscii(*text), path, relative);
                else
                    ++skipped;
            } else if (Encoding e; readRegularFile(dirfd, name, buffer) &&
                                   (e = searchableEncoding(buffer.view())) != Encoding::unreadable) {
                searchText(buffer.view(), e == Encoding::ascii, path, relative);
            } else {
                ++skipped;
            }
        }
        if (visited >= static_cast<std::int64_t>(FileTools::findMaxVisits) || sink.full()) stopped = true;
        if (cancel && cancel->isCancelled()) stopped = true;
    }

    // The entries of the folder open as `fd` (taken over), depth first in the order the file
    // system gives them.
    void folder(int fd, const std::string& sub) {
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        while (!stopped) {
            errno = 0;
            struct dirent* entry = ::readdir(dir);
            if (!entry) break;
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
            }
            if (type == DT_DIR) {
                if (name[0] == '.' || FileTools::findSkipDirs().count(name)) continue;
                const int child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child >= 0) folder(child, sub + name + "/");
                continue;
            }
            // Links are never followed and never read; pipes, sockets and devices are passed over.
            if (type != DT_REG) continue;
            file(::dirfd(dir), name, sub + name);
        }
        ::closedir(dir);
    }
};

std::vector<std::string> patternPieces(const Json* value) {
    std::vector<std::string> out;
    if (!value || !value->is_string()) return out;
    std::string piece;
    auto flush = [&] {
        std::string trimmed = text::trimWhitespaceAndNewlines(piece);
        if (!trimmed.empty()) out.push_back(std::move(trimmed));
        piece.clear();
    };
    for (char c : value->get<std::string>()) {
        if (c == ',' || c == ';')
            flush();
        else
            piece += c;
    }
    flush();
    return out;
}

const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::vector<std::string>> FileTextSearch::requiredLiterals(std::string_view pattern, bool foldCase) {
    return RequiredLiterals::of(pattern, foldCase);
}

text::Regex FileTextSearch::globExpression(std::string_view glob) {
    std::string pattern = "^";
    for (const std::string& ch : text::graphemes(glob)) {
        if (ch == "*")
            pattern += ".*";
        else if (ch == "?")
            pattern += ".";
        else
            pattern += "\\Q" + text::replaceAll(ch, "\\E", "\\E\\\\E\\Q") + "\\E";
    }
    pattern += "$";
    return text::Regex(pattern, text::Regex::CaseInsensitive);
}

std::optional<std::string> FileTextSearch::searchableText(const fs::path& file, std::optional<std::int64_t> knownSize,
                                                          const DocumentTextReaders& readers) {
    const std::string ext = FileTools::lowercasedExtension(file.string());
    if (skippedBySuffix(ext)) return std::nullopt;
    if (knownSize && tooLarge(*knownSize)) return std::nullopt;
    if (isDocument(ext)) {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
        if (!knownSize && tooLarge(st.st_size)) return std::nullopt;
        auto text = documentText(file, ext, readers);
        if (text && !text::isValidUtf8(*text)) return std::nullopt;
        return text;
    }
    FileBuffer bytes;
    if (!readRegularFile(AT_FDCWD, file.c_str(), bytes) || searchableEncoding(bytes.view()) == Encoding::unreadable)
        return std::nullopt;
    return std::string(bytes.view());
}

Json FileTextSearch::searchTextOperation(const fs::path& target, const fs::path& root, const Json& arguments,
                                         const DocumentTextReaders& readers, const CancellationFlag* cancel) {
    const Json* rawQuery = member(arguments, "query");
    const std::string query =
        text::trimWhitespaceAndNewlines(rawQuery && rawQuery->is_string() ? rawQuery->get<std::string>() : "");
    if (query.empty()) throw ToolContractError("Provide a 'query' to search for in file contents.");

    Matcher matcher;
    matcher.query = query;
    matcher.caseSensitive = FileTools::booleanValue(member(arguments, "case_sensitive"), false);
    matcher.regex = FileTools::booleanValue(member(arguments, "regex"), false);
    matcher.asciiQuery = isAscii(query);
    if (matcher.asciiQuery) {
        matcher.foldedQuery = query;
        for (char& c : matcher.foldedQuery) c = foldAscii(c, true);
    }
    const std::uint32_t flags = matcher.caseSensitive ? text::Regex::None : text::Regex::CaseInsensitive;
    std::string error;
    matcher.pattern = text::Regex::compile(matcher.regex ? query : "\\Q" + text::replaceAll(query, "\\E", "\\E\\\\E\\Q") + "\\E",
                                           flags, error);
    if (!matcher.pattern) throw ToolContractError("The search regular expression is invalid: " + error);
    if (matcher.regex) matcher.required = RequiredLiterals::of(query, !matcher.caseSensitive);

    Filters filters;
    const std::vector<std::string> pieces = patternPieces(member(arguments, "file_pattern"));
    for (const auto& piece : pieces) filters.globs.push_back(globExpression(piece));

    Json matches = Json::array();
    Search search{matcher, filters, readers, cancel, Sink{matches, FileTools::maxTextSearchResults}};
    search.targetPath = target.string();
    search.relativeBase = PathResolver::relative(target, root);

    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0)
        return Json{{"message", "There is no file or folder at `" + target.string() + "` to search in."}};
    // The target is reached again from the root's descriptor, so a folder swapped for a link
    // after the check can't lead the search out of the root.
    if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        int fd = -1;
        try {
            FolderHandle folder = openFolderBeneath(root, target, false);
            fd = ::dup(folder.fd());
        } catch (const std::exception&) {
            // No longer a folder inside the root: nothing is searched.
        }
        if (fd >= 0) search.folder(fd, "");
    } else {
        search.visited = 1;
        const std::string name = target.filename().string();
        std::optional<ItemBeneath> item;
        try {
            item.emplace(openItemBeneath(root, target, false));
        } catch (const std::exception&) {
        }
        if (filters.passes(name, search.relativeBase)) {
            const std::string ext = FileTools::lowercasedExtension(name);
            Encoding e = Encoding::unreadable;
            if (skippedBySuffix(ext) || !item) {
                ++search.skipped;
            } else if (isDocument(ext)) {
                struct stat file {};
                std::optional<std::string> text;
                if (::fstatat(item->parent.fd(), item->name.c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISREG(file.st_mode) && !tooLarge(file.st_size))
                    text = documentTextAt(item->parent.fd(), item->name.c_str(), target, ext, readers);
                if (text && text::isValidUtf8(*text))
                    search.searchText(*text, isAscii(*text), target.string(), search.relativeBase);
                else
                    ++search.skipped;
            } else if (readRegularFile(item->parent.fd(), item->name.c_str(), search.buffer) &&
                       (e = searchableEncoding(search.buffer.view())) != Encoding::unreadable) {
                search.searchText(search.buffer.view(), e == Encoding::ascii, target.string(), search.relativeBase);
            } else {
                ++search.skipped;
            }
        }
    }
    const bool truncated = matches.size() >= FileTools::maxTextSearchResults ||
                           search.visited >= static_cast<std::int64_t>(FileTools::findMaxVisits) ||
                           (cancel && cancel->isCancelled());
    Json followup = {{"_kind", "file"},
                     {"operation", "search_text"},
                     {"query", query},
                     {"searched", target.string()},
                     {"file_pattern", text::join(pieces, ",")},
                     {"matches", std::move(matches)},
                     {"files_scanned", search.scanned},
                     {"files_visited", search.visited},
                     {"skipped_unreadable_or_large", search.skipped},
                     {"truncated", truncated}};
    return Json{{"followup", std::move(followup)}};
}

}  // namespace zorvy::files
