// Cost of the change preview of a write or an edit over large files, against splitting the
// same two texts into lines (copied lines, and views of the texts): two 200,000-line files that differ in a few lines, two that
// differ everywhere, and a write of 200,000 characters over a large file. The preview keeps
// its memory bounded (its comparison table never exceeds UnifiedDiff::kExactTableCells
// cells); peak RSS is reported as a counter.
#include "terminal/TerminalTools.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <string>
#include <string_view>
#include <vector>

using namespace zorvy::terminal;

namespace {

std::string lines(int count, const std::string& stem) {
    std::string out;
    for (int i = 0; i < count; ++i) out += stem + std::to_string(i) + " = compute(" + std::to_string(i * 7) + ")\n";
    return out;
}

const std::string& oldFile() {
    static const std::string text = lines(200000, "value_");
    return text;
}

// The old file with three lines changed in the middle and one appended.
const std::string& editedFile() {
    static const std::string text = [] {
        std::string t = oldFile();
        for (std::string_view needle : {"value_100000 ", "value_100500 ", "value_150000 "}) {
            auto at = t.find(needle);
            t.replace(at, needle.size(), "changed_line ");
        }
        return t + "tail line\n";
    }();
    return text;
}

const std::string& otherFile() {
    static const std::string text = lines(200000, "other_");
    return text;
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
        out.emplace_back(text, start, nl - start);
        start = nl + 1;
    }
    out.emplace_back(text, start);
    return out;
}

std::vector<std::string_view> splitViews(const std::string& text) {
    std::vector<std::string_view> out;
    std::string_view rest(text);
    for (std::size_t nl = rest.find('\n'); nl != std::string_view::npos; nl = rest.find('\n')) {
        out.push_back(rest.substr(0, nl));
        rest.remove_prefix(nl + 1);
    }
    out.push_back(rest);
    return out;
}

void reportMemory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
}

void BM_SplitTwoFilesIntoLines(benchmark::State& state) {
    (void)oldFile(), (void)editedFile();
    for (auto _ : state) {
        auto a = split(oldFile());
        auto b = split(editedFile());
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_SplitTwoFilesIntoLines)->Unit(benchmark::kMillisecond);

// The same split into views of the texts, without a copy of each line.
void BM_SplitTwoFilesIntoLineViews(benchmark::State& state) {
    (void)oldFile(), (void)editedFile();
    for (auto _ : state) {
        auto a = splitViews(oldFile());
        auto b = splitViews(editedFile());
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_SplitTwoFilesIntoLineViews)->Unit(benchmark::kMillisecond);

void BM_PreviewOfTwoSimilarFiles(benchmark::State& state) {
    (void)oldFile(), (void)editedFile();
    for (auto _ : state) benchmark::DoNotOptimize(TerminalTools::changePreview(oldFile(), editedFile(), "big.py"));
    reportMemory(state);
}
BENCHMARK(BM_PreviewOfTwoSimilarFiles)->Unit(benchmark::kMillisecond);

void BM_PreviewOfTwoDifferentFiles(benchmark::State& state) {
    (void)oldFile(), (void)otherFile();
    for (auto _ : state) benchmark::DoNotOptimize(TerminalTools::changePreview(oldFile(), otherFile(), "big.py"));
    reportMemory(state);
}
BENCHMARK(BM_PreviewOfTwoDifferentFiles)->Unit(benchmark::kMillisecond);

// A write replaces a large file with new content of the content limit, 200,000 characters.
void BM_PreviewOfAWriteOverALargeFile(benchmark::State& state) {
    const std::string content = lines(200000, "n").substr(0, 200000);
    for (auto _ : state) benchmark::DoNotOptimize(TerminalTools::changePreview(oldFile(), content, "big.py"));
    reportMemory(state);
}
BENCHMARK(BM_PreviewOfAWriteOverALargeFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
