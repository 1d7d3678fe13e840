// Cost of search_text against a plain read(2) of the same bytes: a tree of 20,000 small
// text files (the walk's visit limit) and one 2 MB file, searched for a word that is not
// there, so every byte is looked at. The plain reads open, read and close each file from a
// list made beforehand; the search also walks the folders.
#include "files/FileTextSearch.h"
#include "files/FileTools.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace zorvy;
using namespace zorvy::files;

namespace {

// Prose-like ASCII text of `bytes` bytes with line feeds every 60 to 90 bytes.
std::string prose(std::size_t bytes, std::uint32_t seed) {
    static const char* words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit",
                                  "sed", "do", "eiusmod", "tempor", "incididunt", "ut", "labore", "et", "dolore",
                                  "magna", "aliqua", "Enim", "ad", "minim", "veniam", "quis", "nostrud"};
    std::string out;
    std::size_t line = 0;
    while (out.size() < bytes) {
        seed = seed * 1103515245u + 12345u;
        out += words[(seed >> 16) % 25];
        line += 6;
        if (line > 60 + (seed >> 8) % 30) {
            out += '\n';
            line = 0;
        } else {
            out += ' ';
        }
    }
    out.resize(bytes);
    return out;
}

struct Corpus {
    Corpus() {
        std::string templ = (fs::temp_directory_path() / "zorvy-search-bench-XXXXXX").string();
        if (!::mkdtemp(templ.data())) std::abort();
        root = templ;
        for (std::size_t i = 0; i < FileTools::findMaxVisits; ++i) {
            fs::path file = root / "tree" / ("d" + std::to_string(i / 500)) / ("note-" + std::to_string(i) + ".txt");
            if (i % 500 == 0) fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << prose(300 + i % 700, static_cast<std::uint32_t>(i));
            small.push_back(file);
        }
        large = root / "large.txt";
        std::ofstream(large, std::ios::binary) << prose(2'000'000, 7);
    }
    ~Corpus() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
    std::vector<fs::path> small;
    fs::path large;
};

Corpus& corpus() {
    static Corpus c;
    return c;
}

std::size_t plainRead(const fs::path& file, std::vector<char>& buffer) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::abort();
    std::size_t total = 0;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<std::size_t>(n);
    ::close(fd);
    return total;
}

const Json& query() {
    static const Json q = {{"query", "needle"}};
    return q;
}

void BM_PlainReadSmallFiles(benchmark::State& state) {
    auto& c = corpus();
    std::vector<char> buffer(1 << 16);
    for (auto _ : state) {
        std::size_t total = 0;
        for (const auto& f : c.small) total += plainRead(f, buffer);
        benchmark::DoNotOptimize(total);
    }
}

void BM_SearchTextSmallFiles(benchmark::State& state) {
    auto& c = corpus();
    for (auto _ : state) {
        Json r = FileTextSearch::searchTextOperation(c.root / "tree", c.root, query(), {});
        if (r["followup"]["files_scanned"] != FileTools::findMaxVisits) std::abort();
        benchmark::DoNotOptimize(r);
    }
}

void BM_PlainReadLargeFile(benchmark::State& state) {
    auto& c = corpus();
    std::vector<char> buffer(1 << 16);
    for (auto _ : state) benchmark::DoNotOptimize(plainRead(c.large, buffer));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2'000'000);
}

void BM_SearchTextLargeFile(benchmark::State& state) {
    auto& c = corpus();
    for (auto _ : state) {
        Json r = FileTextSearch::searchTextOperation(c.large, c.root, query(), {});
        if (r["followup"]["files_scanned"] != 1) std::abort();
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2'000'000);
}

}  // namespace

BENCHMARK(BM_PlainReadSmallFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTextSmallFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadLargeFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchTextLargeFile)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
