/*
 * Splits version texts at their dots and orders them piece by piece from the left, the first
 * difference deciding. isNewer runs this comparison on the versions and, only on a tie, on the
 * builds. The comparison accepts any text and does not check the format; isNumericDotted is a
 * separate test for callers that need one.
 */
#include "update_support/UpdateVersion.h"

#include <vector>

namespace zorvy::update {

namespace {

// Gives at least one piece and keeps empty ones: "" yields one empty piece and "1..2" yields "1",
// "" and "2", which is how isNumericDotted notices a doubled or trailing dot. The pieces are views
// into the text, so they must not outlive it.
std::vector<std::string_view> splitDots(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

ComparisonResult fromInt(int v) {
    return v < 0 ? ComparisonResult::ascending : (v > 0 ? ComparisonResult::descending : ComparisonResult::same);
}

// Numeric, case-insensitive comparison of two texts.
ComparisonResult comparePiece(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Zeros are skipped and the remaining runs compared by length, then digit by digit, so
            // no number is built that could overflow. "010" against "9" leaves "10" and "9": two
            // digits beat one. "0" and "00" both leave nothing and tie.
            std::size_t ai = i, bj = j;
            while (ai < a.size() && a[ai] == '0') ++ai;
            while (bj < b.size() && b[bj] == '0') ++bj;
            std::size_t ae = ai, be = bj;
            while (ae < a.size() && isDigit(a[ae])) ++ae;
            while (be < b.size() && isDigit(b[be])) ++be;
            // Without leading zeros, a longer digit run is the larger number.
            if (ae - ai != be - bj) return fromInt(ae - ai < be - bj ? -1 : 1);
            for (std::size_t k = 0; k < ae - ai; ++k)
                if (a[ai + k] != b[bj + k]) return fromInt(a[ai + k] < b[bj + k] ? -1 : 1);
            // Skip any digits after the zero run as well (ae/be already past the run).
            i = ae;
            j = be;
            continue;
        }
        char ca = foldAscii(a[i]), cb = foldAscii(b[j]);
        if (ca != cb) return fromInt(static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1);
        ++i;
        ++j;
    }
    // The texts agree up to the end of one of them, so the one with characters left ranks higher:
    // "1b" is above "1".
    if (i < a.size()) return ComparisonResult::descending;
    if (j < b.size()) return ComparisonResult::ascending;
    return ComparisonResult::same;
}

}  // namespace

bool UpdateVersion::isNumericDotted(std::string_view value) {
    auto pieces = splitDots(value);
    if (pieces.empty() || pieces.size() > 4) return false;
    for (auto piece : pieces) {
        if (piece.empty() || piece.size() > 18) return false;
        for (char c : piece)
            if (!isDigit(c)) return false;
    }
    return true;
}

ComparisonResult UpdateVersion::compare(std::string_view lhs, std::string_view rhs) {
    auto l = splitDots(lhs), r = splitDots(rhs);
    std::size_t count = std::max(l.size(), r.size());
    for (std::size_t k = 0; k < count; ++k) {
        // For "1.2" against "1.2.0" the third round compares the filler "0" with "0" and ties;
        // against "1.2.1" it would give ascending.
        std::string_view a = k < l.size() ? l[k] : std::string_view("0");
        std::string_view b = k < r.size() ? r[k] : std::string_view("0");
        auto result = comparePiece(a, b);
        if (result != ComparisonResult::same) return result;
    }
    return ComparisonResult::same;
}

bool UpdateVersion::isNewer(std::string_view version, std::string_view build, std::string_view thanVersion,
                            std::string_view thanBuild) {
    auto r = compare(version, thanVersion);
    if (r == ComparisonResult::same) r = compare(build, thanBuild);
    return r == ComparisonResult::descending;
}

}  // namespace zorvy::update
