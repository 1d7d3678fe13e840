#pragma once
// Unicode text helpers over ICU. All texts are UTF-8 std::strings; invalid UTF-8 input is
// read with U+FFFD in place of each bad sequence, never thrown on.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy::text {

// True when `s` is well-formed UTF-8.
bool isValidUtf8(std::string_view s);
// `s` with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string sanitizeUtf8(std::string_view s);

// User-perceived characters (extended grapheme clusters).
std::vector<std::string> graphemes(std::string_view s);
std::size_t graphemeCount(std::string_view s);
// The first `n` user-perceived characters of `s` (all of it when shorter).
std::string prefixGraphemes(std::string_view s, std::size_t n);
// The last `n` user-perceived characters of `s`.
std::string suffixGraphemes(std::string_view s, std::size_t n);

// Locale-independent full case mappings.
std::string lowercased(std::string_view s);
std::string uppercased(std::string_view s);
std::string caseFolded(std::string_view s);
// Unicode canonical composition (NFC) and canonical equivalence.
std::string nfc(std::string_view s);
bool canonicallyEqual(std::string_view a, std::string_view b);
// True when `s` is valid UTF-8 already in NFC (ASCII always is), found without composing it.
bool isNFC(std::string_view s);

// Space characters: general category Zs and the tab.
bool isWhitespace(char32_t c);
// Space characters plus line breaks: category Z*, U+000A–U+000D and U+0085.
bool isWhitespaceOrNewline(char32_t c);
// Trim from both ends.
std::string trimWhitespace(std::string_view s);             // spaces and tabs only (not line breaks)
std::string trimWhitespaceAndNewlines(std::string_view s);  // spaces, tabs and line breaks
// Trim only ASCII spaces and tabs.
std::string trimSpacesAndTabs(std::string_view s);

// Code points of `s` and back.
std::u32string toUtf32(std::string_view s);
std::string fromUtf32(std::u32string_view s);

// Split on a literal separator (empty pieces kept).
std::vector<std::string> split(std::string_view s, std::string_view separator);
std::string join(const std::vector<std::string>& parts, std::string_view separator);
bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);
// The words of `s`: its maximal runs of letters, marks and digits (general categories L, M
// and N), in order; every other character separates. With `digitsSeparate`, digits
// separate too (runs of letters and marks only).
std::vector<std::string> words(std::string_view s, bool digitsSeparate = false);

// One match of a Regex: byte offsets into the searched UTF-8 text.
struct RegexMatch {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string text;
    // Capture groups 1..n; nothing for a group that did not take part.
    std::vector<std::optional<std::string>> groups;
    const std::optional<std::string>& group(std::size_t i) const { return groups.at(i - 1); }
};

// An ICU regular expression, compiled once and shared read-only between threads.
// Every match runs under a time limit, so a pathological pattern or input ends as
// "no match" instead of hanging. A pattern that does not compile throws
// std::invalid_argument at construction (patterns are the program's own).
class Regex {
public:
    enum Flag : std::uint32_t {
        None = 0,
        CaseInsensitive = 1u << 0,
        Multiline = 1u << 1,       // ^ and $ at line boundaries
        DotAll = 1u << 2,          // . matches line breaks
        Comments = 1u << 3,
        UnicodeWordBoundaries = 1u << 4,
    };
    explicit Regex(std::string_view pattern, std::uint32_t flags = None);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    // True when the pattern matches somewhere in `s`.
    bool search(std::string_view s) const;
    // True when the pattern matches the whole of `s`.
    bool fullMatch(std::string_view s) const;
    std::optional<RegexMatch> firstMatch(std::string_view s, std::size_t fromByte = 0) const;
    std::vector<RegexMatch> allMatches(std::string_view s) const;
    // Calls `visit` with each non-overlapping match in order, until it returns false; holds
    // one match at a time, so a text full of matches needs no list of them.
    void forEachMatch(std::string_view s, const std::function<bool(const RegexMatch&)>& visit) const;
    // ICU replacement syntax ($1 for groups, \$ for a dollar sign).
    std::string replaceAll(std::string_view s, std::string_view replacement) const;
    // Count of non-overlapping matches.
    std::size_t count(std::string_view s) const;

    // The time limit for one match, in ICU's steps (roughly milliseconds).
    static constexpr std::int32_t kTimeLimit = 200;

    // Compiles a pattern that comes from outside the program (the user or the model):
    // nothing when it does not compile, with ICU's description of the fault in `error`.
    static std::optional<Regex> compile(std::string_view pattern, std::uint32_t flags, std::string& error);

    // What one timed search found.
    enum class Outcome { found, notFound, timedOut };

    // One text converted to UTF-16 once and searched region by region, every search under
    // the time limit. Positions are UTF-16 code units. Inside a region "^" and "$" match at
    // its bounds and nothing outside it is seen. The regex must outlive the scanner; a
    // scanner is used by one thread at a time.
    class Scanner {
    public:
        Scanner(const Regex& regex, std::string_view text);
        ~Scanner();
        Scanner(const Scanner&) = delete;
        Scanner& operator=(const Scanner&) = delete;

        std::size_t length() const;
        // The index of the first line feed at or after `from`, or length() when none.
        std::size_t lineEnd(std::size_t from) const;
        // The first match inside [begin, end); its start goes to `matchBegin`.
        Outcome find(std::size_t begin, std::size_t end, std::size_t& matchBegin);
        // The UTF-8 text of the units [begin, end).
        std::string slice(std::size_t begin, std::size_t end) const;

    private:
        struct State;
        std::unique_ptr<State> state_;
    };

    // The first match inside one line at a time, each line searched as a whole text of its
    // own (so "^" and "$" match at its bounds and nothing outside it is seen), under the
    // time limit. Positions are UTF-16 code units from the line's start. The regex must
    // outlive the finder; a finder is used by one thread at a time.
    class LineFinder {
    public:
        explicit LineFinder(const Regex& regex);
        ~LineFinder();
        LineFinder(const LineFinder&) = delete;
        LineFinder& operator=(const LineFinder&) = delete;

        Outcome find(std::string_view line, std::size_t& matchBegin);

    private:
        struct State;
        std::unique_ptr<State> state_;
    };

private:
    Regex();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Escapes `s` so it matches literally inside a pattern.
std::string regexEscape(std::string_view s);

}  // namespace zorvy::text
