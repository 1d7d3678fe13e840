#pragma once
// The web page of the math view: a small Markdown-to-HTML converter of its own and the
// whole document around it (style sheet for the light or dark appearance, the MathJax
// configuration and the relative script address "tex-svg.js"). Pure functions of their
// arguments; any thread.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy {

class MathPage {
public:
    // The whole HTML document for `markdown` in the dark or the light colours.
    static std::string page(std::string_view markdown, bool dark);

    // `markdown` as HTML body content. Code fences and TeX formulas (\[…\], \(…\), $$…$$ and
    // one-line $…$) are taken out first and put back after the conversion, formulas as their
    // escaped source, delimiters kept, for the typesetter to find. Lines become tables,
    // headings (levels 1 to 4), bullet ("-", "*") and numbered ("1.") lists, quotes ("> ")
    // and paragraphs; every other character of the text is escaped. Text that is not valid
    // UTF-8 is read with U+FFFD in place of each bad sequence. Never fails.
    static std::string markdownHTML(std::string_view markdown);

    // "&", "<", ">" and the double quote as character references, in that order.
    static std::string escape(std::string_view text);
    // Inline code, strong text and http(s) links in already escaped text.
    static std::string inlineHTML(std::string_view escaped);
    // The cells of a pipe line (outer spaces, tabs and one outer "|" on each side removed,
    // split at every "|", each trimmed). Never empty.
    static std::vector<std::string> tableCells(std::string_view line);
    // "left", "center" or "right" for each cell of a separator line.
    static std::vector<std::string> tableAlignments(std::string_view line);
    // True for a line such as "|---|:--:|".
    static bool isTableSeparator(std::string_view line);
    // The alignment of `column`, "left" beyond the list.
    static std::string align(const std::vector<std::string>& alignments, std::size_t column);
};

}  // namespace zorvy
