#pragma once
// Pure helpers of the native Markdown renderer: the kind of one line outside code blocks
// and tables, and the column widths of one pipe table. Stateless apart from the line
// patterns, compiled once per process; every function may run on any thread.
#include <string>
#include <string_view>
#include <vector>

namespace zorvy {

// What one Markdown line is. `level` is 1–6 for a heading and the nesting level 0–6 for a
// list item; `number` is the digits of an ordered item; `text` is the line's content.
// Fields a case does not use stay at their defaults, so equality compares case and values.
struct MarkdownLineKind {
    enum class Case { heading, unorderedItem, orderedItem, blockquote, paragraph, blank, horizontalRule };

    Case kind = Case::blank;
    int level = 0;
    std::string number;
    std::string text;

    static MarkdownLineKind heading(int level, std::string text);
    static MarkdownLineKind unorderedItem(int level, std::string text);
    static MarkdownLineKind orderedItem(int level, std::string number, std::string text);
    static MarkdownLineKind blockquote(std::string text);
    static MarkdownLineKind paragraph(std::string text);
    static MarkdownLineKind blank();
    static MarkdownLineKind horizontalRule();

    bool operator==(const MarkdownLineKind&) const = default;
};

namespace MarkdownLineParser {

// The kind of one line of text (given without its line break).
MarkdownLineKind parse(std::string_view line);

}  // namespace MarkdownLineParser

namespace MarkdownTableLayout {

// One width per header cell for a table of `header` and `rows` (rows may be shorter or
// longer than the header) that shares `availableWidth` points, each cell padded by
// `horizontalPadding` points on either side. Empty for no header; all zeros when the
// available width is not greater than 0. Otherwise the widths add up to the available width.
std::vector<double> columnWidths(const std::vector<std::string>& header,
                                 const std::vector<std::vector<std::string>>& rows, double availableWidth,
                                 double horizontalPadding);

}  // namespace MarkdownTableLayout

}  // namespace zorvy
