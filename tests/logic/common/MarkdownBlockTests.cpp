/*
 * Checks how Markdown text is cut into blocks and how formulas are found in it.
 * MarkdownBlock::parse takes the whole text and yields numbered blocks, as runs of lines, fenced
 * code or tables. Small builders make the expected blocks, and describe prints the actual ones
 * when a comparison fails. The second test takes the table helpers one line at a time, and the
 * third covers hasMath on text and on a table.
 */
#include "common/MarkdownBlock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zorvy;
using Align = MarkdownAlignment;

namespace {

// Leaves kind, language, content and table at their defaults, so comparing it with a parsed run
// also checks that those stay untouched there.
MarkdownBlock linesBlock(int id, std::vector<std::string> lines) {
    MarkdownBlock block;
    block.id = id;
    block.lines = std::move(lines);
    return block;
}

MarkdownBlock codeBlock(int id, std::string language, std::string content) {
    MarkdownBlock block;
    block.id = id;
    block.kind = MarkdownBlock::Kind::code;
    block.language = std::move(language);
    block.content = std::move(content);
    return block;
}

// The table is given as a brace list in the order header, alignments, body rows and raw, where raw
// is the table's source without the newline after its last line.
MarkdownBlock tableBlock(int id, MarkdownTable table) {
    MarkdownBlock block;
    block.id = id;
    block.kind = MarkdownBlock::Kind::table;
    block.table = std::move(table);
    return block;
}

std::string describe(const std::vector<MarkdownBlock>& blocks) {
    std::string out;
    for (const auto& b : blocks) {
        out += "#" + std::to_string(b.id) + " kind " + std::to_string(static_cast<int>(b.kind)) + " [";
        for (const auto& l : b.lines) out += "'" + l + "' ";
        out += "] lang '" + b.language + "' code '" + b.content + "' header " +
               std::to_string(b.table.header.size()) + " rows " + std::to_string(b.table.rows.size()) + " raw '" +
               b.table.raw + "'\n";
    }
    return out;
}

}  // namespace

TEST(MarkdownBlockParse, SplitsRunsFencesAndTables) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<MarkdownBlock> expected;
    };
    // Ids run from 0 across all kinds of block. A newline at the end of the text opens one more,
    // empty line, so "a\n\nb\n" gives four lines, and even empty text gives one block with one
    // empty line. The line breaks next to a fence or table belong to no block. Text after the
    // closing backticks, such as "python", is dropped.
    const std::vector<Case> cases = {
        {"empty text", "", {linesBlock(0, {""})}},
        {"one line", "Hello", {linesBlock(0, {"Hello"})}},
        {"blank lines stay in the run", "a\n\nb\n", {linesBlock(0, {"a", "", "b", ""})}},
        {"fence with language", "```json\n{}\n```", {codeBlock(0, "json", "{}")}},
        {"fence language trimmed, case kept", "  ``` JSON \nx\n```", {codeBlock(0, "JSON", "x")}},
        {"any fence-like line closes", "```\n  a\n\tb\n```python\nafter",
         {codeBlock(0, "", "  a\n\tb"), linesBlock(1, {"after"})}},
        {"unclosed fence takes the rest", "intro\n```sh\nls\n\nrm", {linesBlock(0, {"intro"}), codeBlock(1, "sh", "ls\n\nrm")}},
        {"empty code block", "```\n```", {codeBlock(0, "", "")}},
        {"fence before table: a pipe line opening with backticks is code", "```|a|\n|---|\n```",
         {codeBlock(0, "|a|", "|---|")}},
        {"table between runs", "before\n| a | b |\n|---|:---:|\n| 1 | 2 |\nafter",
         {linesBlock(0, {"before"}),
          tableBlock(1, {{"a", "b"}, {Align::leading, Align::center}, {{"1", "2"}}, "| a | b |\n|---|:---:|\n| 1 | 2 |"}),
          linesBlock(2, {"after"})}},
        {"a blank line ends the table", "a|b\n-|-\n1|2\n\n3|4",
         {tableBlock(0, {{"a", "b"}, {Align::leading, Align::leading}, {{"1", "2"}}, "a|b\n-|-\n1|2"}),
          linesBlock(1, {"", "3|4"})}},
        {"table without body rows", "|a|\n|--:|",
         {tableBlock(0, {{"a"}, {Align::trailing}, {}, "|a|\n|--:|"})}},
        {"ragged rows padded and cut", "|a|b|\n|-|-|\n|1|\n|1|2|3|",
         {tableBlock(0, {{"a", "b"}, {Align::leading, Align::leading}, {{"1", ""}, {"1", "2"}}, "|a|b|\n|-|-|\n|1|\n|1|2|3|"})}},
        {"short separator gives leading to the rest", "|a|b|c|\n|:-:|\n",
         {tableBlock(0, {{"a", "b", "c"}, {Align::center, Align::leading, Align::leading}, {}, "|a|b|c|\n|:-:|"}),
          linesBlock(1, {""})}},
        {"two pipe lines without separator stay lines", "|a|b|\n|1|2|", {linesBlock(0, {"|a|b|", "|1|2|"})}},
        {"colons alone are no separator", "|a|b|\n|:|::|", {linesBlock(0, {"|a|b|", "|:|::|"})}},
        {"separator needs the header to hold a pipe", "a\n---", {linesBlock(0, {"a", "---"})}},
        {"table ends at the text's end after its separator", "x | y\n--- | ---",
         {tableBlock(0, {{"x", "y"}, {Align::leading, Align::leading}, {}, "x | y\n--- | ---"})}},
        {"ids count every block", "```\na\n```\n```\nb\n```\nc",
         {codeBlock(0, "", "a"), codeBlock(1, "", "b"), linesBlock(2, {"c"})}},
    };
    for (const auto& c : cases) {
        const auto blocks = MarkdownBlock::parse(c.text);
        EXPECT_EQ(blocks, c.expected) << c.name << "\n" << describe(blocks);
    }
}

TEST(MarkdownBlockParse, TableFunctions) {
    EXPECT_EQ(MarkdownBlock::cells(""), std::vector<std::string>{""});
    EXPECT_EQ(MarkdownBlock::cells(" \t| a |b| \t"), (std::vector<std::string>{"a", "b"}));
    // With both outer pipes dropped nothing is left, and that counts as one empty cell, just as
    // for the empty line above.
    EXPECT_EQ(MarkdownBlock::cells("||"), std::vector<std::string>{""});
    EXPECT_EQ(MarkdownBlock::cells("a||b"), (std::vector<std::string>{"a", "", "b"}));

    struct Sep {
        const char* line;
        bool separator;
    };
    // Each cell must hold a hyphen, with colons only at its ends. In "|---||" the outer pipes go
    // first, leaving "---" and an empty cell, and the empty cell rejects the line. "---" without
    // pipes passes here, although parse keeps "a\n---" as plain lines because the header holds no
    // pipe.
    for (const auto& s : std::vector<Sep>{{"|---|", true},
                                          {"---", true},
                                          {"| :-: | -: |", true},
                                          {"|:--|", true},
                                          {"|---|x|", false},
                                          {"|-- -|", false},
                                          {"|::|", false},
                                          {"||", false},
                                          {"|---||", false}}) {
        EXPECT_EQ(MarkdownBlock::isSeparator(s.line), s.separator) << s.line;
    }
    // The second argument is the column count: four cells are given for five columns, so the fifth
    // falls back to leading.
    EXPECT_EQ(MarkdownBlock::alignments("|:-:|:--|--:|---|", 5),
              (std::vector<Align>{Align::center, Align::leading, Align::trailing, Align::leading, Align::leading}));
    EXPECT_EQ(MarkdownBlock::alignments("|--:|--:|", 1), std::vector<Align>{Align::trailing});
    EXPECT_EQ(MarkdownBlock::pad({"a"}, 3), (std::vector<std::string>{"a", "", ""}));
    EXPECT_EQ(MarkdownBlock::pad({"a", "b", "c"}, 2), (std::vector<std::string>{"a", "b"}));
}

TEST(MarkdownBlockMath, DetectsTeX) {
    struct Case {
        const char* text;
        bool math;
    };
    // A single-dollar formula needs its closing dollar on the same line and no space just inside
    // either dollar. In "It costs $5 and $10." the second dollar follows a space, so it cannot
    // close and the prices stay text. An escaped dollar does not open a formula, while a bare "$$"
    // is enough by itself.
    const std::vector<Case> cases = {
        {"It costs $5 and $10.", false},
        {"$x^2$", true},
        {"area $\\pi r^2$ here", true},
        {"\\$x$ is escaped", false},
        {"$$", true},
        {"block $$\nx\n$$", true},
        {"\\(a\\)", true},
        {"\\[a\\]", true},
        {"$ x$", false},
        {"$x $", false},
        {"$x\ny$", false},
        {"$$ is money twice", true},
        {"plain text", false},
        {"a $b$ \\$c", true},
    };
    for (const auto& c : cases) EXPECT_EQ(MarkdownBlock::hasMath(c.text), c.math) << c.text;

    MarkdownTable table{{"name", "cost"}, {Align::leading, Align::leading}, {{"a", "$5"}, {"b", "$10"}}, ""};
    EXPECT_FALSE(table.hasMath()) << "cells are tested one by one, never the joined table";
    table.rows[1][1] = "$x^2$";
    EXPECT_TRUE(table.hasMath());
    // The body cell is cleared first so that only the formula in the header can make the result
    // true.
    table.rows[1][1] = "";
    table.header[0] = "\\(n\\)";
    EXPECT_TRUE(table.hasMath());
}
