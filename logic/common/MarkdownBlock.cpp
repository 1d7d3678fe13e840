/*
 * Splits a Markdown answer into numbered blocks and tells whether a text holds TeX mathematics.
 * Parsing is one forward pass that tests the current line in a fixed order: fence, table, ordinary
 * line. Ordinary lines collect in a pending run, which becomes a block before a fence or table
 * starts and once more at the end, so the blocks keep source order. Header, separator and body
 * rows go through the same cell splitter and so treat outer bars alike.
 */
#include "common/MarkdownBlock.h"

#include "common/Text.h"

#include <algorithm>

namespace zorvy {
namespace {

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

std::string_view trimSpaceTab(std::string_view s) {
    while (!s.empty() && isSpaceOrTab(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpaceOrTab(s.back())) s.remove_suffix(1);
    return s;
}

// Also finds the closing fence, so indentation and text after the three backticks do not matter
// there either.
bool opensFence(std::string_view line) { return trimSpaceTab(line).substr(0, 3) == "```"; }

bool isSeparatorCell(std::string_view cell) {
    if (!cell.empty() && cell.front() == ':') cell.remove_prefix(1);
    if (!cell.empty() && cell.back() == ':') cell.remove_suffix(1);
    // all_of is true for an empty range, so without the emptiness test a lone ":" or an empty cell
    // would count as a separator cell.
    return !cell.empty() && std::all_of(cell.begin(), cell.end(), [](char c) { return c == '-'; });
}

const text::Regex& inlineDollarMath() {
    // The inner edges must not be white space, so "$x$" matches but "$5 and $6" does not: the
    // character before the second dollar is a space.
    static const text::Regex regex(R"((?<!\\)\$(?!\s)[^$\n]+?(?<!\s)\$)");
    return regex;
}

// The views point into `text`, which must outlive them. A final line feed yields one more, empty
// line: "a\n" gives "a" and "".
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string joinLines(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) out += '\n';
        out.append(lines[i]);
    }
    return out;
}

}  // namespace

std::vector<std::string> MarkdownBlock::cells(std::string_view line) {
    std::string_view s = trimSpaceTab(line);
    if (!s.empty() && s.front() == '|') s.remove_prefix(1);
    // The emptiness test is repeated because a lone "|" has just been used up as the leading bar;
    // it ends as one empty cell.
    if (!s.empty() && s.back() == '|') s.remove_suffix(1);
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto bar = s.find('|', start);
        const auto piece = s.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
        out.emplace_back(trimSpaceTab(piece));
        if (bar == std::string_view::npos) return out;
        // May equal s.size(), which substr accepts; that is how "a||" keeps its empty second cell.
        start = bar + 1;
    }
}

std::vector<MarkdownAlignment> MarkdownBlock::alignments(std::string_view line, std::size_t count) {
    std::vector<MarkdownAlignment> out;
    for (const auto& cell : cells(line)) {
        if (out.size() == count) break;
        const bool starts = !cell.empty() && cell.front() == ':';
        const bool ends = !cell.empty() && cell.back() == ':';
        out.push_back(starts && ends ? MarkdownAlignment::center
                      : ends         ? MarkdownAlignment::trailing
                                     : MarkdownAlignment::leading);
    }
    // A separator may have fewer cells than the header: "---" under "a | b" still makes a table,
    // its second column leading.
    out.resize(count, MarkdownAlignment::leading);
    return out;
}

std::vector<std::string> MarkdownBlock::pad(std::vector<std::string> cells, std::size_t count) {
    cells.resize(count);
    return cells;
}

bool MarkdownBlock::isSeparator(std::string_view line) {
    if (line.find('-') == std::string_view::npos) return false;
    const auto all = cells(line);
    return std::all_of(all.begin(), all.end(), [](const std::string& cell) { return isSeparatorCell(cell); });
}

bool MarkdownBlock::hasMath(std::string_view text) {
    if (text.find("\\(") != std::string_view::npos || text.find("\\[") != std::string_view::npos ||
        text.find("$$") != std::string_view::npos) {
        return true;
    }
    // The plain search spares text without a dollar the regex.
    return text.find('$') != std::string_view::npos && inlineDollarMath().search(text);
}

// Cells are tested one by one, so a dollar in one cell cannot pair with a dollar in the next.
bool MarkdownTable::hasMath() const {
    auto any = [](const std::vector<std::string>& row) {
        return std::any_of(row.begin(), row.end(), [](const std::string& cell) { return MarkdownBlock::hasMath(cell); });
    };
    return any(header) || std::any_of(rows.begin(), rows.end(), any);
}

std::vector<MarkdownBlock> MarkdownBlock::parse(std::string_view text) {
    const auto lines = splitLines(text);
    std::vector<MarkdownBlock> blocks;
    std::vector<std::string> run;
    auto flush = [&] {
        if (run.empty()) return;
        MarkdownBlock block;
        block.id = static_cast<int>(blocks.size());
        block.lines = std::move(run);
        blocks.push_back(std::move(block));
        // A moved-from vector has unspecified content; clearing makes it surely empty for the next
        // run.
        run.clear();
    };

    std::size_t i = 0;
    while (i < lines.size()) {
        const std::string_view line = lines[i];
        if (opensFence(line)) {
            // Must come before the id is taken: the pending run becomes a block of its own and
            // moves the next id up by one.
            flush();
            MarkdownBlock block;
            block.id = static_cast<int>(blocks.size());
            block.kind = Kind::code;
            block.language = text::trimWhitespaceAndNewlines(trimSpaceTab(line).substr(3));
            // Without a closing fence `end` stops at lines.size(), so the code takes the rest of
            // the text.
            std::size_t end = i + 1;
            while (end < lines.size() && !opensFence(lines[end])) ++end;
            block.content = joinLines(lines, i + 1, end);
            blocks.push_back(std::move(block));
            i = end + 1;  // past the closing fence, or past the end
            continue;
        }
        // Needs the line after it: a line with "|" starts a table only when a separator follows,
        // else it joins the run.
        if (i + 1 < lines.size() && line.find('|') != std::string_view::npos && isSeparator(lines[i + 1])) {
            flush();
            MarkdownBlock block;
            block.id = static_cast<int>(blocks.size());
            block.kind = Kind::table;
            block.table.header = cells(line);
            const auto count = block.table.header.size();
            block.table.alignments = alignments(lines[i + 1], count);
            std::size_t end = i + 2;
            // A body row holds "|", so its trimmed form is never empty.
            while (end < lines.size() && lines[end].find('|') != std::string_view::npos) {
                block.table.rows.push_back(pad(cells(lines[end]), count));
                ++end;
            }
            block.table.raw = joinLines(lines, i, end);
            blocks.push_back(std::move(block));
            i = end;
            continue;
        }
        run.emplace_back(line);
        ++i;
    }
    flush();
    return blocks;
}

}  // namespace zorvy
