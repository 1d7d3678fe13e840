// Cost of search_text against a plain read(2) of the same bytes: a tree of 20,000 small
// text files (the walk's visit limit) and one 2 MB file, searched for a word that is not
// there, so every byte is looked at. The plain reads open, read and close each file from a
// list made beforehand; the search also walks the folders.
//
// The regular-expression rows search the small tree and a tree of 100 files of 2 MB without
// case for an expression that matches nowhere, beside ripgrep (one thread and its default
// threads) and GNU grep run as whole processes on the same folder; a peer that is not
// installed is skipped.
#include "files/FileTextSearch.h"
#include "files/FileTools.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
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
        fs::create_directories(root / "big");
        for (int i = 0; i < 100; ++i)
            std::ofstream(root / "big" / ("part-" + std::to_string(i) + ".txt"), std::ios::binary)
                << prose(FileTools::maxTextSearchFileBytes, static_cast<std::uint32_t>(1000 + i));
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

// ---- regular expressions, beside ripgrep and GNU grep

extern "C" char** environ;

// The program's path when it is on PATH, else empty.
std::string onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

// Runs the program with its output thrown away; its exit status.
int run(const std::string& program, std::vector<std::string> args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) std::abort();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An expression with a text it must contain, and one without.
constexpr const char* kWithLiteral = "needle\\s*=\\s*\\d+";
constexpr const char* kWithoutLiteral = "\\b\\d{3}\\s\\d{4}\\b";

fs::path tree(bool big) { return big ? corpus().root / "big" : corpus().root / "tree"; }

void BM_SearchTextRegex(benchmark::State& state, bool big, const char* expression) {
    auto& c = corpus();
    const Json q = {{"query", expression}, {"regex", true}};
    const std::int64_t files = big ? 100 : static_cast<std::int64_t>(FileTools::findMaxVisits);
    for (auto _ : state) {
        Json r = FileTextSearch::searchTextOperation(tree(big), c.root, q, {});
        if (r["followup"]["files_scanned"] != files || !r["followup"]["matches"].empty()) std::abort();
        benchmark::DoNotOptimize(r);
    }
}

// `threads` 0: ripgrep's own choice.
void BM_Ripgrep(benchmark::State& state, bool big, int threads, const char* expression) {
    corpus();
    const std::string rg = onPath("rg");
    if (rg.empty()) {
        state.SkipWithError("ripgrep is not installed");
        return;
    }
    std::vector<std::string> args = {"--no-config", "-i", "-e", expression, tree(big).string()};
    if (threads) args.insert(args.begin(), "-j" + std::to_string(threads));
    for (auto _ : state)
        if (run(rg, args) != 1) std::abort();  // 1: nothing found
}

void BM_GnuGrep(benchmark::State& state, bool big, const char* expression) {
    corpus();
    const std::string grep = onPath("grep");
    if (grep.empty()) {
        state.SkipWithError("GNU grep is not installed");
        return;
    }
    for (auto _ : state)
        if (run(grep, {"-r", "-i", "-P", "-e", expression, tree(big).string()}) != 1) std::abort();
}

}  // namespace

BENCHMARK_CAPTURE(BM_SearchTextRegex, small_tree, false, kWithLiteral)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ripgrep, small_tree_j1, false, 1, kWithLiteral)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ripgrep, small_tree, false, 0, kWithLiteral)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GnuGrep, small_tree, false, kWithLiteral)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchTextRegex, big_tree, true, kWithLiteral)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ripgrep, big_tree_j1, true, 1, kWithLiteral)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ripgrep, big_tree, true, 0, kWithLiteral)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GnuGrep, big_tree, true, kWithLiteral)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchTextRegex, big_tree_no_literal, true, kWithoutLiteral)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ripgrep, big_tree_no_literal_j1, true, 1, kWithoutLiteral)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadSmallFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTextSmallFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadLargeFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchTextLargeFile)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
