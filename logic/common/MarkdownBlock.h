#pragma once
// The block structure of an assistant answer for the native Markdown renderer: runs of
// ordinary lines, fenced code blocks and pipe tables, in source order, and the test for TeX
// mathematics that sends a run or a table to the math view instead. Pure functions of their
// arguments; any thread.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy {

enum class MarkdownAlignment { leading, center, trailing };

// A pipe table: at least one header cell, one alignment per header cell, every row exactly
// as long as the header; `raw` is the source lines (header and separator included) joined
// by line feeds.
struct MarkdownTable {
    std::vector<std::string> header;
    std::vector<MarkdownAlignment> alignments;
    std::vector<std::vector<std::string>> rows;
    std::string raw;

    // True when any single cell of the header or of the rows holds mathematics.
    bool hasMath() const;

    bool operator==(const MarkdownTable&) const = default;
};

struct MarkdownBlock {
    enum class Kind { lines, table, code };

    int id = 0;  // the block's position in the parse result, from 0
    Kind kind = Kind::lines;
    std::vector<std::string> lines;  // `lines`: the run's raw lines, blank ones included
    MarkdownTable table;             // `table`
    std::string language;            // `code`: the fence's word, trimmed (may be empty)
    std::string content;             // `code`: the raw code lines joined by line feeds

    bool operator==(const MarkdownBlock&) const = default;

    // The blocks of `text`, split at line feeds: fences first, then tables, everything else
    // into runs. Never fails; an empty text gives one run of one empty line.
    static std::vector<MarkdownBlock> parse(std::string_view text);

    // The cells of a pipe line: outer spaces and tabs and one outer "|" on each side
    // removed, split at every "|", each cell trimmed of spaces and tabs. Never empty.
    static std::vector<std::string> cells(std::string_view line);
    // One alignment per cell of a separator line (":-:" center, ":-" leading, "-:"
    // trailing, "-" leading), padded with leading or cut to `count`.
    static std::vector<MarkdownAlignment> alignments(std::string_view line, std::size_t count);
    // `cells` with empty cells appended up to `count`, then cut to `count`.
    static std::vector<std::string> pad(std::vector<std::string> cells, std::size_t count);
    // True for a line such as "|---|:--:|": it holds "-" and every cell is an optional
    // colon, one or more hyphens and an optional colon.
    static bool isSeparator(std::string_view line);

    // True when `text` holds "\(", "\[", "$$", or a "$…$" span whose first and last inner
    // characters are not white space, within one line, not opened by an escaped "\$".
    static bool hasMath(std::string_view text);
};

}  // namespace zorvy
