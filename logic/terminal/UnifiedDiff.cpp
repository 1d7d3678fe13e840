/*
 * Builds a line diff of two texts as one string. Both entry points run generate, which splits the
 * texts into lines, writes the header and the common leading lines, then asks anchorsOf for the
 * lines to keep and lets emitAround write everything around them into a Sink. The Sink's false
 * result travels back up to stop the work early, while generate's own false means only that the
 * line lists are equal. Lines are views into the input texts, so those must stay alive during the
 * call.
 */
#include "terminal/UnifiedDiff.h"

#include "common/Text.h"

#include <algorithm>
#include <cstdint>
#include <functional>

namespace zorvy::terminal::UnifiedDiff {

namespace {

using Lines = std::vector<std::string_view>;

// Lines of a window beyond the exact table: enough text for any preview, and a table of
// at most kExactTableCells cells.
constexpr std::size_t kWindowLines = 2048;
// Checked before a line is added, so the last line taken may carry a window past this size.
constexpr std::size_t kWindowBytes = 16384;

// An empty text has no lines, but a final line feed adds an empty last line: "a" gives one line,
// "a\n" gives "a" and "". The two therefore differ. A carriage return stays part of its line.
Lines splitLines(std::string_view s) {
    Lines out;
    if (s.empty()) return out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t nl = s.find('\n', start);
        if (nl == std::string_view::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, nl - start));
        start = nl + 1;
    }
}

bool isAscii(std::string_view s) {
    // The cast matters where char is signed: a byte of 0x80 or more would be negative there and
    // pass as ASCII.
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// In ASCII text the only grapheme of more than one byte is CR LF, so "a\r\nb" has 4 bytes and 3
// graphemes. Other text takes the full segmentation.
std::size_t graphemesOf(std::string_view piece) {
    if (!isAscii(piece)) return text::graphemeCount(piece);
    std::size_t crlf = 0;
    for (std::size_t i = 0; i + 1 < piece.size(); ++i)
        if (piece[i] == '\r' && piece[i + 1] == '\n') ++crlf;
    return piece.size() - crlf;
}

bool isBlankGrapheme(std::string_view g) {
    for (char32_t c : text::toUtf32(g))
        if (!text::isWhitespaceOrNewline(c)) return false;
    return true;
}

// Collects the diff text. With a cap it reports "enough" once a character that is not
// white space lies at position `cap` or later: the capped text is then known.
class Sink {
public:
    explicit Sink(std::optional<std::size_t> cap) : cap_(cap) {}

    // Counts may be summed piece by piece because each piece passed in ends with a line feed, and
    // a grapheme always ends there. Blanks past the cap do not count as enough, since the final
    // trim may still remove them.
    bool raw(std::string_view piece) {
        text_.append(piece);
        if (!cap_) return true;
        const std::size_t before = graphemes_;
        graphemes_ += graphemesOf(piece);
        if (graphemes_ > *cap_) {
            const auto parts = text::graphemes(piece);
            // Index in this piece of the first grapheme at or past the cap: with cap 10 and 8
            // counted before, the check starts at index 2.
            const std::size_t from = *cap_ > before ? *cap_ - before : 0;
            for (std::size_t k = from; k < parts.size(); ++k)
                if (!isBlankGrapheme(parts[k])) {
                    enough_ = true;
                    break;
                }
        }
        return !enough_;
    }

    bool line(char prefix, std::string_view content) {
        scratch_.clear();
        scratch_ += prefix;
        scratch_.append(content);
        scratch_ += '\n';
        return raw(scratch_);
    }

    bool enough() const { return enough_; }
    std::string& text() { return text_; }

private:
    std::optional<std::size_t> cap_;
    std::string text_;
    std::string scratch_;
    std::size_t graphemes_ = 0;
    bool enough_ = false;
};

// Indices into `a` of the longest common subsequence of a[0..n) and b[0..m), by the table
// walk: equal lines are taken at once; otherwise the old line is skipped when that keeps
// at least as long a subsequence.
template <typename Cell, typename Line>
std::vector<std::size_t> lcsIndices(const Line* a, std::size_t n, const Line* b, std::size_t m) {
    std::vector<std::size_t> out;
    if (n == 0 || m == 0) return out;
    std::vector<std::size_t> ha(n), hb(m);
    std::hash<std::string_view> hash;
    for (std::size_t i = 0; i < n; ++i) ha[i] = hash(std::string_view(a[i]));
    for (std::size_t j = 0; j < m; ++j) hb[j] = hash(std::string_view(b[j]));
    // Comparing hashes first spares most text comparisons; the text still decides, as different
    // lines can share a hash.
    auto equal = [&](std::size_t i, std::size_t j) { return ha[i] == hb[j] && a[i] == b[j]; };
    const std::size_t width = m + 1;
    // table[i][j] is the longest length for a[i..] and b[j..]. The extra last row and column stay
    // 0 for an exhausted side, which is why filling runs backwards and the walk can run forwards.
    std::vector<Cell> table((n + 1) * width, 0);
    for (std::size_t i = n; i-- > 0;) {
        Cell* row = &table[i * width];
        const Cell* below = &table[(i + 1) * width];
        for (std::size_t j = m; j-- > 0;)
            row[j] = equal(i, j) ? Cell(below[j + 1] + 1) : std::max(below[j], row[j + 1]);
    }
    std::size_t i = 0, j = 0;
    while (i < n && j < m) {
        if (equal(i, j)) {
            out.push_back(i);
            ++i;
            ++j;
        } else if (table[(i + 1) * width + j] >= table[i * width + j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    return out;
}

// Writes the lines of a[i..ae) and b[j..be) around `anchors`: old lines up to the next
// old line equal to the anchor, new lines likewise, then the anchor; the rest at the end.
bool emitAround(const Lines& a, std::size_t& i, std::size_t ae, const Lines& b, std::size_t& j, std::size_t be,
                const std::vector<std::string_view>& anchors, Sink& sink) {
    // The anchors must be a common subsequence of both ranges. Taking the first equal line on each
    // side still leaves room for all later anchors. When the result is true, i and j have reached
    // ae and be, which the window loop relies on.
    for (const auto& anchor : anchors) {
        while (i < ae && a[i] != anchor)
            if (!sink.line('-', a[i++])) return false;
        while (j < be && b[j] != anchor)
            if (!sink.line('+', b[j++])) return false;
        if (i < ae) ++i;
        if (j < be) ++j;
        if (!sink.line(' ', anchor)) return false;
    }
    while (i < ae)
        if (!sink.line('-', a[i++])) return false;
    while (j < be)
        if (!sink.line('+', b[j++])) return false;
    return true;
}

std::vector<std::string_view> anchorsOf(const Lines& a, std::size_t ab, std::size_t ae, const Lines& b, std::size_t bb,
                                        std::size_t be) {
    auto indices = lcsIndices<std::uint16_t>(a.data() + ab, ae - ab, b.data() + bb, be - bb);
    std::vector<std::string_view> out;
    out.reserve(indices.size());
    // The indices count from the start of the range, hence the added ab.
    for (auto k : indices) out.push_back(a[ab + k]);
    return out;
}

bool fitsTable(std::size_t n, std::size_t m) {
    if (n == 0 || m == 0) return true;
    // Dividing avoids an overflowing product, and the zero test above keeps m from being a zero
    // divisor. With m = 2048, n may be up to 2048, so two full windows just fit.
    return n <= kExactTableCells / m && std::min(n, m) < 65535;
}

// Each line counts two bytes more, the prefix and line feed that Sink::line adds. At least one
// line is taken when any is left, so each round of the window loop advances.
std::size_t windowEnd(const Lines& lines, std::size_t from, std::size_t end) {
    std::size_t bytes = 0, k = from;
    while (k < end && k - from < kWindowLines && (k == from || bytes < kWindowBytes)) bytes += lines[k++].size() + 2;
    return k;
}

// Writes the whole diff into `sink`; false when the line lists are equal.
bool generate(std::string_view before, std::string_view after, const std::string& label, Sink& sink) {
    const Lines a = splitLines(before), b = splitLines(after);
    if (a == b) return false;
    // A stopped sink still returns true here: the texts differ and the sink holds enough text.
    if (!sink.raw("--- a/" + label + "\n") || !sink.raw("+++ b/" + label + "\n")) return true;
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size() && a[i] == b[j]) {
        if (!sink.line(' ', a[i])) return true;
        ++i;
        ++j;
    }
    if (fitsTable(a.size() - i, b.size() - j)) {
        emitAround(a, i, a.size(), b, j, b.size(), anchorsOf(a, i, a.size(), b, j, b.size()), sink);
        return true;
    }
    std::size_t suffix = 0;
    // Both bounds count from i and j, so the suffix cannot overlap the common leading lines
    // already written.
    while (suffix < a.size() - i && suffix < b.size() - j && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
    const std::size_t aEnd = a.size() - suffix, bEnd = b.size() - suffix;
    while (i < aEnd || j < bEnd) {
        std::size_t wa = windowEnd(a, i, aEnd), wb = windowEnd(b, j, bEnd);
        // Once the rest fits one table it is finished in a single exact step; this includes the
        // case where one side has run out.
        if (fitsTable(aEnd - i, bEnd - j)) wa = aEnd, wb = bEnd;
        if (!emitAround(a, i, wa, b, j, wb, anchorsOf(a, i, wa, b, j, wb), sink)) return true;
    }
    for (std::size_t k = aEnd; k < a.size(); ++k)
        if (!sink.line(' ', a[k])) return true;
    return true;
}

}  // namespace

std::vector<std::string> lcs(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::string> out;
    for (auto k : lcsIndices<std::uint32_t>(a.data(), a.size(), b.data(), b.size())) out.push_back(a[k]);
    return out;
}

std::string make(std::string_view before, std::string_view after, const std::string& label) {
    Sink sink(std::nullopt);
    if (!generate(before, after, label, sink)) return "";
    return text::trimWhitespaceAndNewlines(sink.text());
}

std::string bounded(std::string_view before, std::string_view after, const std::string& label, std::size_t cap,
                    std::string_view marker) {
    Sink sink(cap);
    if (!generate(before, after, label, sink)) return "";
    // Here any text past the cap is blank, so trimming brings the diff within the cap.
    if (!sink.enough()) return text::trimWhitespaceAndNewlines(sink.text());
    // The marker comes on top of the cap. Only spaces and tabs are dropped from the cut, so a line
    // feed at its end stays.
    std::string cut = text::prefixGraphemes(sink.text(), cap);
    while (!cut.empty() && (cut.back() == ' ' || cut.back() == '\t')) cut.pop_back();
    return cut + std::string(marker);
}

}  // namespace zorvy::terminal::UnifiedDiff
