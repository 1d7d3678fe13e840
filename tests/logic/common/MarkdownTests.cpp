/*
 * Checks two steps of Markdown display: sorting a line into a kind, and sharing a given width
 * among table columns. MarkdownLineParser::parse judges each line alone, without its neighbours.
 * MarkdownTableLayout::columnWidths measures the header and the cells and returns one width per
 * header cell. Its tests go from fixed results to the weights behind spare width, then to the
 * plain text that is measured and to uneven rows.
 */
#include "common/MarkdownRenderingSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

using namespace zorvy;
using Kind = MarkdownLineKind;

namespace {

std::string describe(const Kind& kind) {
    return "case " + std::to_string(static_cast<int>(kind.kind)) + " level " + std::to_string(kind.level) +
           " number '" + kind.number + "' text '" + kind.text + "'";
}

}  // namespace

TEST(MarkdownLineParser, ParsesEveryKind) {
    struct Case {
        std::string line;
        Kind expected;
    };
    // Nesting follows the indentation at two spaces a level, with a tab counting like four: three
    // spaces give level 1, a tab gives level 2, and 16 spaces would give 8 but stop at 6. A rule
    // wins over a list item, or "* * *" would become a bullet. Closing hashes are cut even without
    // a space before them, which turns "## C#" into "C".
    const std::vector<Case> cases = {
        {"", Kind::blank()},
        {"    ", Kind::blank()},
        {"\t \t", Kind::blank()},
        // Rules.
        {"***", Kind::horizontalRule()},
        {"* * *", Kind::horizontalRule()},
        {"- - -", Kind::horizontalRule()},
        {"_ _ _", Kind::horizontalRule()},
        {"   ---", Kind::horizontalRule()},
        {"-----   ", Kind::horizontalRule()},
        {"    ---", Kind::paragraph("    ---")},
        {"--", Kind::paragraph("--")},
        {"*-*", Kind::paragraph("*-*")},
        // Headings.
        {"# Title", Kind::heading(1, "Title")},
        {"### Title ###", Kind::heading(3, "Title")},
        {"###### Six", Kind::heading(6, "Six")},
        {"   ## Indented  ", Kind::heading(2, "Indented")},
        {"## C#", Kind::heading(2, "C")},
        {"#Title", Kind::paragraph("#Title")},
        {"####### Seven", Kind::paragraph("####### Seven")},
        {"#", Kind::paragraph("#")},
        // Unordered items.
        {"- item", Kind::unorderedItem(0, "item")},
        {"+ item", Kind::unorderedItem(0, "item")},
        {"* item", Kind::unorderedItem(0, "item")},
        {"  - item", Kind::unorderedItem(1, "item")},
        {"   - item", Kind::unorderedItem(1, "item")},
        {"\t- item", Kind::unorderedItem(2, "item")},
        {std::string(16, ' ') + "- item", Kind::unorderedItem(6, "item")},
        {"- **bold** item  ", Kind::unorderedItem(0, "**bold** item  ")},
        {"-item", Kind::paragraph("-item")},
        // Ordered items.
        {"1. first", Kind::orderedItem(0, "1", "first")},
        {"12) twelfth", Kind::orderedItem(0, "12", "twelfth")},
        {"    3. nested", Kind::orderedItem(2, "3", "nested")},
        {"1.first", Kind::paragraph("1.first")},
        {"1. ", Kind::paragraph("1. ")},
        // Quotes.
        {"> quoted", Kind::blockquote("quoted")},
        {">", Kind::blockquote("")},
        {">  two spaces", Kind::blockquote(" two spaces")},
        {"   >x", Kind::blockquote("x")},
        // Paragraphs keep the whole line.
        {"  plain text  ", Kind::paragraph("  plain text  ")},
        {"Привет, мир", Kind::paragraph("Привет, мир")},
    };
    for (const auto& c : cases) {
        const Kind actual = MarkdownLineParser::parse(c.line);
        EXPECT_EQ(actual, c.expected) << "line '" << c.line << "': got " << describe(actual);
    }
}

TEST(MarkdownTableLayout, ColumnWidths) {
    struct Case {
        std::string name;
        std::vector<std::string> header;
        std::vector<std::vector<std::string>> rows;
        double available;
        double padding;
        std::vector<double> expected;
    };
    // NaN compares false with every number, so a check such as available <= 0 would not catch it
    // by itself; the width expected for it is 0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A column's natural width is twice the padding plus 7.5 for each letter of its longest word,
    // up to 18 letters, held between 72 and 180. If the sum exceeds the available width, the
    // columns are scaled down, raised to at least 52 and scaled again to fit. Three columns of 72
    // make 216, shrink to 40 each for a width of 120, rise to 52 and, at 156 in all, return to 40.
    const std::vector<Case> cases = {
        {"no header", {}, {{"a"}}, 300, 8, {}},
        {"one column gets everything", {"Name"}, {{"Ann"}, {"a much longer cell with words"}}, 300, 8, {300}},
        {"zero width", {"Name", "Age"}, {}, 0, 8, {0, 0}},
        {"negative width", {"Name"}, {}, -5, 8, {0}},
        {"width not a number", {"Name"}, {}, nan, 8, {0}},
        // Natural widths 72 each (46 raised to 72): exact fit.
        {"exact fit", {"Name", "Age"}, {}, 144, 8, {72, 72}},
        // Scaled to 40, raised to 52, scaled back to 40.
        {"three narrow columns", {"A", "B", "C"}, {}, 120, 8, {40, 40, 40}},
        // 20-letter word: 16 + 18 × 7.5 = 151 and 72; sum 223; 111.5 → 151·0.5 = 75.5, 72·0.5 = 36 → 52;
        // then scaled by 111.5 / 127.5.
        {"raised then rescaled",
         {std::string(20, 'w'), "x"},
         {},
         111.5,
         8,
         {75.5 * 111.5 / 127.5, 52 * 111.5 / 127.5}},
        // Natural width is capped at 180 (padding 50: 100 + 135 = 235).
        {"natural width capped", {std::string(30, 'w')}, {}, 180, 50, {180}},
    };
    for (const auto& c : cases) {
        const auto widths = MarkdownTableLayout::columnWidths(c.header, c.rows, c.available, c.padding);
        // The count has to match before the loop indexes both lists; a mismatch ends the whole
        // test, so later cases are not run.
        ASSERT_EQ(widths.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < widths.size(); ++i) EXPECT_NEAR(widths[i], c.expected[i], 1e-9) << c.name << " " << i;
    }
}

TEST(MarkdownTableLayout, ExtraWidthFollowsWeights) {
    // Column 1: longest cell "Name" (4) → weight 12; column 2: a 35-character cell → weight 6·√35.
    // Natural widths 72 (46 raised) and 16 + 9 × 7.5 = 83.5 (longest word "eightnine").
    const std::vector<std::string> header = {"Name", "Comment"};
    const std::vector<std::vector<std::string>> rows = {{"Ann", "three four five six seven eightnine"}};
    const auto widths = MarkdownTableLayout::columnWidths(header, rows, 400, 8);
    ASSERT_EQ(widths.size(), 2u);
    const double natural1 = 72, natural2 = 16 + 9 * 7.5;
    const double weight1 = 6 * std::sqrt(4.0), weight2 = 6 * std::sqrt(35.0);
    // The spare width is 400 - 72 - 83.5 = 244.5. Weights of 12 and about 35.5 split it into about
    // 61.8 and 182.7, which gives columns of about 133.8 and 266.2.
    const double extra = 400 - natural1 - natural2;
    EXPECT_NEAR(widths[0], natural1 + extra * weight1 / (weight1 + weight2), 1e-9);
    EXPECT_NEAR(widths[1], natural2 + extra * weight2 / (weight1 + weight2), 1e-9);
    EXPECT_NEAR(widths[0] + widths[1], 400, 1e-9);
}

TEST(MarkdownTableLayout, MeasuresPlainTextOfCells) {
    // Emphasis marks and link targets do not count: each pair of tables must lay out alike.
    const double padding = 8, available = 1000;
    struct Pair {
        std::string marked;
        std::string plain;
    };
    // The underscore inside the code span is dropped as well. If it counted, the longest word
    // would have nine characters and measure 16 + 67.5 = 83.5 instead of 16 + 60 = 76, and the
    // pair would differ.
    const std::vector<Pair> pairs = {
        {"**abcdefghijkl**", "abcdefghijkl"},
        {"[label](https://example.com/a/very/long/path)", "label"},
        {"`code_span` ~~gone~~", "codespan gone"},
        {"[**bold link**](x) and more", "bold link and more"},
    };
    for (const auto& p : pairs) {
        // The second column is needed because a lone column takes the full width, which would hide
        // a difference in measuring.
        const auto marked = MarkdownTableLayout::columnWidths({"H", "Other column"}, {{p.marked, "x"}}, available, padding);
        const auto plain = MarkdownTableLayout::columnWidths({"H", "Other column"}, {{p.plain, "x"}}, available, padding);
        ASSERT_EQ(marked.size(), 2u);
        EXPECT_NEAR(marked[0], plain[0], 1e-9) << p.marked;
        EXPECT_NEAR(marked[1], plain[1], 1e-9) << p.marked;
    }
}

TEST(MarkdownTableLayout, RowsShorterOrLongerThanTheHeader) {
    // Cells beyond the header are ignored; missing cells are skipped.
    const auto withExtra =
        MarkdownTableLayout::columnWidths({"A", "B"}, {{"x"}, {"y", "z", std::string(40, 'q')}}, 500, 8);
    const auto withoutExtra = MarkdownTableLayout::columnWidths({"A", "B"}, {{"x"}, {"y", "z"}}, 500, 8);
    ASSERT_EQ(withExtra.size(), 2u);
    EXPECT_EQ(withExtra, withoutExtra);
    // The widths still add up to the full 500, so uneven rows leave no space unused.
    EXPECT_NEAR(std::accumulate(withExtra.begin(), withExtra.end(), 0.0), 500, 1e-9);
}
