// The block splitter over arbitrary text: blocks are numbered in order, tables are
// rectangular, and every source line lands in exactly one block (code blocks also consume
// their fences).
#include "common/MarkdownBlock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto blocks = zorvy::MarkdownBlock::parse(text);
    if (blocks.empty()) std::abort();
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n';
    std::size_t covered = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto& block = blocks[i];
        if (block.id != static_cast<int>(i)) std::abort();
        switch (block.kind) {
        case zorvy::MarkdownBlock::Kind::lines:
            if (block.lines.empty()) std::abort();
            covered += block.lines.size();
            break;
        case zorvy::MarkdownBlock::Kind::table: {
            const auto& t = block.table;
            if (t.header.empty() || t.alignments.size() != t.header.size()) std::abort();
            for (const auto& row : t.rows) {
                if (row.size() != t.header.size()) std::abort();
            }
            covered += 2 + t.rows.size();
            (void)t.hasMath();
            break;
        }
        case zorvy::MarkdownBlock::Kind::code: {
            std::size_t codeLines = 1;
            for (char c : block.content) codeLines += c == '\n';
            covered += 1 + codeLines;  // the opening fence and the code; the closing fence is below
            break;
        }
        }
    }
    // An unclosed fence ends at the end of the text; a closed one also consumed its closing line.
    if (covered > lines + blocks.size() || covered + blocks.size() < lines) std::abort();
    (void)zorvy::MarkdownBlock::hasMath(text);
    return 0;
}
