// The native renderer's parse of one assistant answer, at 20 KB and 80 KB: the block split
// alone, and the split with every line classified and its inline Markdown converted (what
// one redraw of a streamed answer costs). The target: 80 KB within 5x of 20 KB, since the
// parse is one forward pass.
#include "common/MarkdownBlock.h"
#include "common/MarkdownInline.h"
#include "common/MarkdownRenderingSupport.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// A mixed answer of about `bytes` bytes: headings, lists, a table, code, prices and math.
std::string answer(std::size_t bytes) {
    const std::string section =
        "## Quarterly summary\n\n"
        "Revenue grew **12%** to $5 million while costs fell to $3 million; see the *details* below.\n"
        "- First item with `inline code` and a [link](https://example.com/report)\n"
        "  - Nested item two levels in\n"
        "1. Ordered step\n"
        "2) Another step with ~~old~~ new text\n"
        "> A quoted remark from the customer mail.\n\n"
        "| Region | Q1 | Q2 |\n|:---|---:|:--:|\n| North | 10 | 12 |\n| South | 8 | 9 |\n\n"
        "```python\nfor row in rows:\n    print(row['total'])\n```\n"
        "The growth rate is $g = r_2 / r_1 - 1$ for the two quarters.\n\n---\n\n";
    std::string text;
    while (text.size() < bytes) text += section;
    return text;
}

void BM_MarkdownParse(benchmark::State& state) {
    const std::string text = answer(static_cast<std::size_t>(state.range(0)));
    auto previous = zorvy::MarkdownBlock::parse(text);
    for (auto _ : state) {
        auto blocks = zorvy::MarkdownBlock::parse(text);
        benchmark::DoNotOptimize(blocks.data());
        previous.swap(blocks);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_MarkdownParseAndInline(benchmark::State& state) {
    const std::string text = answer(static_cast<std::size_t>(state.range(0)));
    auto previous = zorvy::MarkdownBlock::parse(text);
    for (auto _ : state) {
        std::size_t html = 0;
        auto blocks = zorvy::MarkdownBlock::parse(text);
        for (const auto& block : blocks) {
            if (block.kind == zorvy::MarkdownBlock::Kind::lines) {
                std::string joined;
                for (const auto& line : block.lines) joined += line + "\n";
                if (zorvy::MarkdownBlock::hasMath(joined)) continue;
                for (const auto& line : block.lines) {
                    html += zorvy::MarkdownInline::richText(zorvy::MarkdownLineParser::parse(line).text).size();
                }
            } else if (block.kind == zorvy::MarkdownBlock::Kind::table) {
                for (const auto& row : block.table.rows) {
                    for (const auto& cell : row) html += zorvy::MarkdownInline::richText(cell).size();
                }
            }
        }
        benchmark::DoNotOptimize(html);
        previous.swap(blocks);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(BM_MarkdownParse)->Arg(20 * 1024)->Arg(80 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MarkdownParseAndInline)->Arg(20 * 1024)->Arg(80 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
