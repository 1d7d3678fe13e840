/*
 * Turns one line of inline Markdown into a small set of HTML elements. The constructor pairs
 * brackets and parentheses for the whole line, then a recursive walk copies characters, escaping
 * them, and opens an element only once its closing delimiter is known. Link labels and emphasis
 * contents are walked as nested segments, while code contents are copied without further parsing.
 * Nesting beyond the limit sets a shared failure flag that stops all levels, and the caller then
 * drops the partial output and escapes the line as plain text.
 */
#include "common/MarkdownInline.h"

#include <array>
#include <cctype>
#include <cstddef>
#include <vector>

namespace zorvy::MarkdownInline {
namespace {

// Bounds the recursion, and with it the stack a deeply nested line can use.
constexpr int kMaxDepth = 24;
constexpr std::size_t kNone = std::string_view::npos;

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// The cast matters: isalnum is undefined for negative values, which bytes of multi-byte UTF-8
// characters can be where char is signed.
bool isAsciiAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool isAsciiPunct(char c) { return std::ispunct(static_cast<unsigned char>(c)) != 0; }

void appendEscaped(std::string& out, char c) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    // Needed because link addresses are written inside a double-quoted attribute.
    case '"': out += "&quot;"; break;
    default: out += c;
    }
}

// One line parsed by recursive descent over segments [begin, end). Brackets and
// parentheses are matched once for the whole line; a failed search for a closing delimiter
// is remembered per segment, so no segment is scanned twice for the same delimiter.
class InlineParser {
public:
    // Keeps only a view, so the line must outlive the parser. An instance serves one run, as
    // `failed_` is never reset.
    explicit InlineParser(std::string_view line) : s_(line), match_(line.size(), kNone) { matchBrackets(); }

    bool run(std::string& out) {
        segment(0, s_.size(), 0, false, out);
        return !failed_;
    }

private:
    // Where every "[" and "(" closes (kNone when it does not), escaped ones left out.
    void matchBrackets() {
        // Each kind has its own stack, and a closer pairs with the latest open one: "[a](b)" gives
        // match_[0] = 2 and match_[3] = 5. Closers without an opener are ignored.
        std::vector<std::size_t> squares, rounds;
        for (std::size_t i = 0; i < s_.size(); ++i) {
            const char c = s_[i];
            if (c == '\\' && i + 1 < s_.size() && isAsciiPunct(s_[i + 1])) {
                ++i;
            } else if (c == '[') {
                squares.push_back(i);
            } else if (c == ']' && !squares.empty()) {
                match_[squares.back()] = i;
                squares.pop_back();
            } else if (c == '(') {
                rounds.push_back(i);
            } else if (c == ')' && !rounds.empty()) {
                match_[rounds.back()] = i;
                rounds.pop_back();
            }
        }
    }

    std::size_t runLength(std::size_t at, std::size_t end) const {
        std::size_t n = 0;
        while (at + n < end && s_[at + n] == s_[at]) ++n;
        return n;
    }

    // Searches failed so far in one segment, per delimiter: searches from here on fail too.
    struct Failures {
        std::array<std::size_t, 3> emphasis1{kNone, kNone, kNone};  // '*', '_', '~' (one)
        std::array<std::size_t, 3> emphasis2{kNone, kNone, kNone};  // two of them
        std::vector<std::size_t> code;  // by backtick run length
    };

    static int slot(char c) { return c == '*' ? 0 : c == '_' ? 1 : 2; }

    // The start of the run of `len` backticks that closes a code span, searching from `from`.
    std::size_t findCodeClose(std::size_t from, std::size_t end, std::size_t len, Failures& failures) const {
        // The run length is the index, so the table grows to hold it.
        if (failures.code.size() <= len) failures.code.resize(len + 1, kNone);
        if (failures.code[len] != kNone && from >= failures.code[len]) return kNone;
        for (std::size_t j = from; j < end;) {
            if (s_[j] != '`') {
                ++j;
                continue;
            }
            const std::size_t n = runLength(j, end);
            // Only a run of exactly the same length closes: in "``a`b``" the single backtick is
            // skipped as a run of one and the code is "a`b".
            if (n == len) return j;
            j += n;
        }
        failures.code[len] = from;
        return kNone;
    }

    // The start of the delimiter that closes an opener of `len` characters `c` whose
    // content starts at `from`.
    std::size_t findEmphasisClose(char c, std::size_t len, std::size_t from, std::size_t end, Failures& failures) const {
        auto& failed = (len == 1 ? failures.emphasis1 : failures.emphasis2)[slot(c)];
        if (failed != kNone && from >= failed) return kNone;
        // Starting one past `from` keeps the content from being empty.
        for (std::size_t j = from + 1; j < end;) {
            if (s_[j] != c) {
                ++j;
                continue;
            }
            const std::size_t n = runLength(j, end);
            const char before = s_[j - 1];
            // A single marker passes over runs of two, which belong to strong text inside: in
            // "*a**b**c*" the opener at 0 closes at 8.
            const bool fits = len == 1 ? n != 2 : n >= 2;
            // An underscore followed by a letter or digit is inside a word and does not close:
            // "_a_b_" is emphasis around "a_b".
            const bool after = j + len < end && c == '_' && isAsciiAlnum(s_[j + len]);
            if (fits && !isAsciiSpace(before) && before != '\\' && !after) return j;
            j += n;
        }
        failed = from;
        return kNone;
    }

    void segment(std::size_t begin, std::size_t end, int depth, bool inLink, std::string& out) {
        if (depth > kMaxDepth) {
            failed_ = true;
            return;
        }
        Failures failures;
        std::size_t i = begin;
        while (i < end && !failed_) {
            const char c = s_[i];
            // Comes first so that an escaped delimiter never reaches the branches below. A
            // backslash at the segment's end stays literal.
            if (c == '\\' && i + 1 < end && isAsciiPunct(s_[i + 1])) {
                appendEscaped(out, s_[i + 1]);
                i += 2;
                continue;
            }
            if (c == '`') {
                const std::size_t len = runLength(i, end);
                const std::size_t close = findCodeClose(i + len, end, len, failures);
                if (close == kNone) {
                    // The whole run is written at once; stepping by one would retry its tail as a
                    // shorter opener.
                    out.append(len, '`');
                    i += len;
                    continue;
                }
                std::string_view code = s_.substr(i + len, close - i - len);
                // One space on each side is dropped so that code can begin or end with a backtick:
                // "`` `a` ``" shows "`a`". Code made of spaces alone is kept.
                if (code.size() >= 2 && code.front() == ' ' && code.back() == ' ' &&
                    code.find_first_not_of(' ') != kNone) {
                    code = code.substr(1, code.size() - 2);
                }
                out += "<code>";
                for (char k : code) appendEscaped(out, k);
                out += "</code>";
                i = close + len;
                continue;
            }
            if (c == '[') {
                const std::size_t close = match_[i];
                // Pairs were found for the whole line, so both closers must also lie inside this
                // segment; otherwise a link could run past the emphasis or label that contains it.
                if (close != kNone && close + 1 < end && s_[close + 1] == '(' && match_[close + 1] != kNone &&
                    match_[close + 1] < end) {
                    const std::size_t paren = match_[close + 1];
                    std::string_view address = s_.substr(close + 2, paren - close - 2);
                    while (!address.empty() && isAsciiSpace(address.front())) address.remove_prefix(1);
                    // The address ends at the first white space, so a title after it is dropped.
                    std::size_t stop = 0;
                    while (stop < address.size() && !isAsciiSpace(address[stop])) ++stop;
                    address = address.substr(0, stop);
                    // Inside a link's label no second link is opened, as HTML does not allow
                    // nested anchors. A refused address is left out, while its label is still
                    // formatted.
                    const bool link = !inLink && isOpenableLink(address);
                    if (link) out += "<a href=\"" + escapeHTML(address) + "\">";
                    segment(i + 1, close, depth + 1, inLink || link, out);
                    if (link) out += "</a>";
                    i = paren + 1;
                    continue;
                }
                out += '[';
                ++i;
                continue;
            }
            if (c == '*' || c == '_' || c == '~') {
                const std::size_t run = runLength(i, end);
                // An underscore after a letter or digit does not open, so "snake_case_name" stays
                // as written.
                const bool leftOk = c != '_' || i == 0 || !isAsciiAlnum(s_[i - 1]);
                const bool rightOk = i + run < end && !isAsciiSpace(s_[i + run]);
                bool done = false;
                if (leftOk && rightOk) {
                    // Two characters are tried first, then one: "**a*" has no double closer, so it
                    // becomes a literal "*" and an emphasised "a". A single "~" never opens.
                    for (std::size_t len : {std::size_t{2}, std::size_t{1}}) {
                        if (len > run || (c == '~' && len != 2)) continue;
                        const std::size_t open = i + run - len;  // extra characters stay literal
                        const std::size_t close = findEmphasisClose(c, len, open + len, end, failures);
                        if (close == kNone) continue;
                        const char* tag = c == '~' ? "s" : len == 2 ? "b" : "i";
                        out.append(run - len, c);
                        out += std::string("<") + tag + ">";
                        // The content ends before the closer, so the nested walk cannot consume
                        // it.
                        segment(open + len, close, depth + 1, inLink, out);
                        out += std::string("</") + tag + ">";
                        i = close + len;
                        done = true;
                        break;
                    }
                }
                if (!done) {
                    out.append(run, c);
                    i += run;
                }
                continue;
            }
            appendEscaped(out, c);
            ++i;
        }
    }

    std::string_view s_;
    std::vector<std::size_t> match_;
    bool failed_ = false;
};

}  // namespace

std::string escapeHTML(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) appendEscaped(out, c);
    return out;
}

bool isOpenableLink(std::string_view address) {
    std::string lower;
    for (char c : address.substr(0, 8)) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool scheme = lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 || lower.rfind("mailto:", 0) == 0;
    if (!scheme) return false;
    for (char c : address) {
        const auto u = static_cast<unsigned char>(c);
        // The link branch cuts the address at white space only, so other control characters can
        // still arrive here.
        if (u <= 0x20 || u == 0x7f) return false;
    }
    return true;
}

std::string richText(std::string_view line) {
    std::string out;
    out.reserve(line.size() + 16);
    InlineParser parser(line);
    // After a failure `out` holds half-built markup with elements possibly unbalanced, so it is
    // discarded.
    if (!parser.run(out)) return escapeHTML(line);
    return out;
}

}  // namespace zorvy::MarkdownInline
