/*
 * Classifies a single Markdown line and shares out a table's width among its columns. Line
 * patterns are tried in a fixed order, and the first that fits decides, with paragraph as the
 * fallback. Column layout first measures the text of each column, giving a natural width and a
 * weight. It then either shrinks the natural widths to fit or hands out the spare space by weight.
 */
#include "common/MarkdownRenderingSupport.h"

#include "common/Text.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace zorvy {

MarkdownLineKind MarkdownLineKind::heading(int level, std::string text) {
    // The values follow the field order kind, level, number, text. Number and text are both
    // strings, so swapping them would still compile.
    return {Case::heading, level, {}, std::move(text)};
}
MarkdownLineKind MarkdownLineKind::unorderedItem(int level, std::string text) {
    return {Case::unorderedItem, level, {}, std::move(text)};
}
MarkdownLineKind MarkdownLineKind::orderedItem(int level, std::string number, std::string text) {
    return {Case::orderedItem, level, std::move(number), std::move(text)};
}
MarkdownLineKind MarkdownLineKind::blockquote(std::string text) { return {Case::blockquote, 0, {}, std::move(text)}; }
MarkdownLineKind MarkdownLineKind::paragraph(std::string text) { return {Case::paragraph, 0, {}, std::move(text)}; }
MarkdownLineKind MarkdownLineKind::blank() { return {Case::blank, 0, {}, {}}; }
MarkdownLineKind MarkdownLineKind::horizontalRule() { return {Case::horizontalRule, 0, {}, {}}; }

namespace MarkdownLineParser {
namespace {

const text::Regex& rulePattern() {
    // All marks must be the same one, three or more, with white space allowed between them: "- -
    // -" is a rule, "-*-" is not.
    static const text::Regex regex(R"(^\s{0,3}(?:(?:\*\s*){3,}|(?:-\s*){3,}|(?:_\s*){3,})$)");
    return regex;
}
const text::Regex& headingPattern() {
    // The lazy text group leaves closing marks out: "## Title ##" gives "##" and "Title". White
    // space after the marks is required, so "#tag" is no heading.
    static const text::Regex regex(R"(^\s{0,3}(#{1,6})\s+(.+?)\s*#*\s*$)");
    return regex;
}
const text::Regex& unorderedPattern() {
    // The white space after the bullet keeps a line that starts with "**bold**" from becoming a
    // list item.
    static const text::Regex regex(R"(^(\s*)[-+*]\s+(.+)$)");
    return regex;
}
const text::Regex& orderedPattern() {
    static const text::Regex regex(R"(^(\s*)(\d+)[.)]\s+(.+)$)");
    return regex;
}
const text::Regex& quotePattern() {
    // Takes off one ">" only, so ">> a" gives "> a". The text may be empty, yet its group still
    // takes part in the match.
    static const text::Regex regex(R"(^\s{0,3}>\s?(.*)$)");
    return regex;
}

// The texts of the capture groups of the first match, groups that took no part left out;
// nothing when the pattern does not match.
std::optional<std::vector<std::string>> captures(const text::Regex& regex, std::string_view line) {
    auto match = regex.firstMatch(line);
    if (!match) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& group : match->groups) {
        if (group) out.push_back(*group);
    }
    return out;
}

// Half the indent's width (4 per tab, 1 per other character), at most 6.
int indentationLevel(std::string_view indent) {
    int width = 0;
    // A tab and two spaces make 6, so level 3; 20 spaces make 10, cut to 6.
    for (const auto& character : text::graphemes(indent)) width += character == "\t" ? 4 : 1;
    return std::min(width / 2, 6);
}

}  // namespace

MarkdownLineKind parse(std::string_view line) {
    if (text::trimWhitespaceAndNewlines(line).empty()) return MarkdownLineKind::blank();
    // Must come before the list test: "* * *" would also match as an item with the text "* *".
    if (rulePattern().search(line)) return MarkdownLineKind::horizontalRule();
    // The size check guards the indexing below, since groups that took no part would shift the
    // positions.
    if (auto c = captures(headingPattern(), line); c && c->size() == 2) {
        const int level = static_cast<int>(std::clamp<std::size_t>(text::graphemeCount((*c)[0]), 1, 6));
        return MarkdownLineKind::heading(level, (*c)[1]);
    }
    if (auto c = captures(unorderedPattern(), line); c && c->size() == 2) {
        return MarkdownLineKind::unorderedItem(indentationLevel((*c)[0]), (*c)[1]);
    }
    if (auto c = captures(orderedPattern(), line); c && c->size() == 3) {
        return MarkdownLineKind::orderedItem(indentationLevel((*c)[0]), (*c)[1], (*c)[2]);
    }
    if (auto c = captures(quotePattern(), line); c && c->size() == 1) {
        return MarkdownLineKind::blockquote((*c)[0]);
    }
    // Keeps the line unchanged, leading white space included.
    return MarkdownLineKind::paragraph(std::string(line));
}

}  // namespace MarkdownLineParser

namespace MarkdownTableLayout {
namespace {

const text::Regex& emphasisMarks() {
    static const text::Regex regex("[*_~`]");
    return regex;
}
const text::Regex& links() {
    static const text::Regex regex(R"(\[([^]]+)\]\([^)]+\))");
    return regex;
}

// The cell without emphasis marks, with every link replaced by its label.
std::string plainText(std::string_view cell) {
    // Marks go first, so a label such as "**a**" is already bare when the link is replaced by it.
    // The result is only measured, so losing the underscore of "a_b" just makes the count one
    // smaller.
    return links().replaceAll(emphasisMarks().replaceAll(cell, ""), "$1");
}

// min(upper, max(lower, value)), an operand that is not a number ignored.
double keptWithin(double value, double lower, double upper) { return std::fmin(upper, std::fmax(lower, value)); }

bool startsWithWhitespace(const std::string& character) {
    // One displayed character can hold several code points; the first one decides.
    const std::u32string codePoints = text::toUtf32(character);
    return !codePoints.empty() && text::isWhitespaceOrNewline(codePoints.front());
}

// Both values are positive after measuring, at least 72 and 5, so sums over one or more columns
// can be divided by.
struct ColumnMeasure {
    double naturalWidth = 0;
    double weight = 0;
};

ColumnMeasure measure(const std::vector<std::string>& cells, double horizontalPadding) {
    std::size_t longestWord = 0;
    std::size_t longestCell = 0;
    for (const auto& cell : cells) {
        const auto characters = text::graphemes(plainText(cell));
        longestCell = std::max(longestCell, characters.size());
        std::size_t word = 0;
        for (const auto& character : characters) {
            if (startsWithWhitespace(character)) {
                word = 0;
            } else {
                longestWord = std::max(longestWord, ++word);
            }
        }
    }
    // Happens when each cell is empty or white space; the column is then sized as for one
    // character.
    if (longestWord == 0) longestWord = 1;
    ColumnMeasure out;
    // With padding 8 and a longest word of 10 characters: 16 + 75 = 91. Words count for at most 18
    // characters, so one very long word cannot claim the whole table.
    out.naturalWidth = keptWithin(
        2 * horizontalPadding + static_cast<double>(std::min<std::size_t>(longestWord, 18)) * 7.5, 72, 180);
    // The square root damps long cells: 16 characters weigh 24 and 64 weigh 48, so four times the
    // text gets only twice the share of spare space.
    out.weight = keptWithin(6 * std::sqrt(static_cast<double>(std::max<std::size_t>(longestCell, 1))), 5, 48);
    return out;
}

}  // namespace

std::vector<double> columnWidths(const std::vector<std::string>& header,
                                 const std::vector<std::vector<std::string>>& rows, double availableWidth,
                                 double horizontalPadding) {
    if (header.empty()) return {};
    // Written as a negation so that a width that is not a number also gives zeros.
    if (!(availableWidth > 0)) return std::vector<double>(header.size(), 0.0);

    std::vector<ColumnMeasure> columns;
    columns.reserve(header.size());
    for (std::size_t i = 0; i < header.size(); ++i) {
        std::vector<std::string> cells{header[i]};
        for (const auto& row : rows) {
            // Short rows add nothing to the missing columns, and cells beyond the header are not
            // measured.
            if (row.size() > i) cells.push_back(row[i]);
        }
        columns.push_back(measure(cells, horizontalPadding));
    }

    double naturalSum = 0;
    double weightSum = 0;
    for (const auto& column : columns) {
        naturalSum += column.naturalWidth;
        weightSum += column.weight;
    }

    std::vector<double> widths;
    widths.reserve(columns.size());
    if (availableWidth <= naturalSum) {
        double scaledSum = 0;
        for (const auto& column : columns) {
            // The floor of 52 can push the sum above the available width, so a second scaling
            // follows. Natural widths 72 and 180 in 126 become 36 and 90, then 52 and 90, and
            // finally about 46.1 and 79.9. A final width can therefore be below 52.
            widths.push_back(std::fmax(52, column.naturalWidth * availableWidth / naturalSum));
            scaledSum += widths.back();
        }
        for (auto& width : widths) width = width * availableWidth / scaledSum;
    } else {
        const double extra = availableWidth - naturalSum;
        // Natural widths 72 and 100 with weights 12 and 36 in 272 leave 100 spare, shared as 25
        // and 75: the columns get 97 and 175.
        for (const auto& column : columns) widths.push_back(column.naturalWidth + extra * column.weight / weightSum);
    }
    return widths;
}

}  // namespace MarkdownTableLayout

}  // namespace zorvy
