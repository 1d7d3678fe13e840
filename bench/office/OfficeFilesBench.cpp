// Read and edit time per Office file, and the Word reader's cost on hostile documents.
// BM_WordReadMemory (first, so the process's peak memory is its own) reads a document part
// of about 100 MB of paragraphs and reports the peak resident memory the read added as a
// multiple of the part's size (target: a small multiple). BM_ReadAndEditPerFile reads and
// edits each Word, Excel and PowerPoint file of the test fixtures and of the engines' own
// making once and reports the median and largest read and edit time per file (target:
// median about 20 ms in Release). BM_WordNesting/N reads a document of N nested paragraphs
// (refused past the bound) and BM_WordWide/N one of N sibling paragraphs: the time per
// paragraph stays flat as N grows, the scan is linear. BM_WordBombReadMemory reads a
// half-megabyte .docx that expands to the reader's 512 MiB limit, in a child process, and
// reports that process's peak memory (target: a small multiple of the one 128 MiB part read).
#include "office/OfficeTools.h"
#include "office/OfficeWordEngine.h"
#include "office/OfficeXML.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace zorvy;
using namespace zorvy::office;

namespace {

constexpr std::string_view kDocOpen =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";
constexpr std::string_view kDocClose = "<w:sectPr/></w:body></w:document>";

Package wordPackage(std::string body) {
    Package p;
    p["word/document.xml"] = std::string(kDocOpen) + body + std::string(kDocClose);
    return p;
}

double peakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

double millisecondsOf(const auto& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_WordReadMemory(benchmark::State& state) {
    std::string body;
    const std::string paragraph = R"(<w:p><w:r><w:t>quarterly budget</w:t></w:r><w:r><w:tab/><w:t>x</w:t></w:r></w:p><w:p/>)";
    while (body.size() < 100u * 1024 * 1024) body += paragraph;
    const Package package = wordPackage(std::move(body));
    const double partMiB = static_cast<double>(package.at("word/document.xml").size()) / (1024.0 * 1024.0);
    const double before = peakResidentMiB();
    std::size_t textBytes = 0;
    for (auto _ : state) {
        const std::string text = OfficeWordEngine::read(package, "bench.docx");
        textBytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["part_mib"] = partMiB;
    state.counters["added_peak_mib"] = peakResidentMiB() - before;
    state.counters["peak_per_part"] = (peakResidentMiB() - before) / partMiB;
    state.counters["text_bytes"] = static_cast<double>(textBytes);
}
BENCHMARK(BM_WordReadMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// A compression bomb within the reader's limits: a .docx of about 700 KB whose
// members expand to the archive's 512 MiB (three 128 MiB pictures and a 128 MiB text part
// of line-break paragraphs). The read runs in a child process; what it adds to that process's
// peak resident memory is reported alone and as a multiple of the 128 MiB entry limit
// (target: a small multiple of the one part read, not of the package; 1,114 MiB before the
// reader held only that part, 290 MiB after).
void BM_WordBombReadMemory(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("zorvy-office-bomb-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "bomb.docx";
    {
        const std::string paragraph = "<w:p><w:r><w:br/></w:r></w:p>";
        std::string body;
        const std::size_t room = MiniZip::kMaxUncompressedEntryBytes - kDocOpen.size() - kDocClose.size();
        while (body.size() + paragraph.size() <= room) body += paragraph;
        std::vector<MiniZip::Entry> entries;
        entries.push_back({"word/document.xml", std::string(kDocOpen) + body + std::string(kDocClose)});
        body.clear();
        const std::string zeros(MiniZip::kMaxUncompressedEntryBytes, '\0');
        for (int i = 1; i <= 3; ++i) entries.push_back({"word/media/image" + std::to_string(i) + ".png", zeros});
        const std::string bytes = MiniZip::archive(entries);
        state.counters["file_kib"] = static_cast<double>(bytes.size()) / 1024.0;
        FILE* out = std::fopen(file.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    double addedMiB = 0, milliseconds = 0;
    for (auto _ : state) {
        int channel[2];
        if (pipe(channel) != 0) state.SkipWithError("no pipe");
        const pid_t child = fork();
        if (child == 0) {
            // What the read adds to the peak the child starts with (the parent's pages).
            const double before = peakResidentMiB();
            const auto start = std::chrono::steady_clock::now();
            const std::string text = OfficeTools::readText(file);
            const double figures[2] = {
                peakResidentMiB() - before,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count()};
            (void)!write(channel[1], figures, sizeof figures);
            _exit(text.empty() ? 1 : 0);
        }
        close(channel[1]);
        double figures[2] = {0, 0};
        (void)!read(channel[0], figures, sizeof figures);
        close(channel[0]);
        int status = 0;
        waitpid(child, &status, 0);
        addedMiB = figures[0];
        milliseconds = figures[1];
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the bomb was not read");
    }
    state.counters["read_ms"] = milliseconds;
    state.counters["added_peak_mib"] = addedMiB;
    state.counters["peak_per_entry_limit"] = addedMiB / 128.0;
    fs::remove_all(dir);
}
BENCHMARK(BM_WordBombReadMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ReadAndEditPerFile(benchmark::State& state) {
    const fs::path fixtures = ZORVY_OFFICE_FIXTURES;
    const fs::path dir = fs::temp_directory_path() / ("zorvy-office-files-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::vector<fs::path> sources;
    for (const auto& entry : fs::directory_iterator(fixtures)) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".docx" || ext == ".xlsx" || ext == ".pptx") sources.push_back(entry.path());
    }
    const Json word = {{"title", "Report"}, {"sections", Json::array({{{"heading", "One"}, {"paragraphs", {"a", "b"}}}})}};
    const Json sheet = {{"headers", {"Name", "Qty"}}, {"rows", Json::array({Json::array({"Apple", 3}), Json::array({"Pear", 5})})}};
    const Json deck = {{"slides", Json::array({{{"title", "Plan"}, {"bullets", {"one", "two"}}}})}};
    for (const auto& [name, content] : {std::pair{"made.docx", &word}, {"made.xlsx", &sheet}, {"made.pptx", &deck}}) {
        (void)OfficeTools::create(dir / name, content);
        sources.push_back(dir / name);
    }
    std::sort(sources.begin(), sources.end());
    std::vector<double> reads, edits;
    for (auto _ : state) {
        reads.clear();
        edits.clear();
        for (const fs::path& source : sources) {
            const fs::path copy = dir / ("copy" + source.extension().string());
            fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
            reads.push_back(millisecondsOf([&] { benchmark::DoNotOptimize(OfficeTools::readText(copy)); }));
            const std::string ext = source.extension().string();
            const Json arguments = ext == ".xlsx"   ? Json{{"command", "set_cell"}, {"cell", "B2"}, {"value", 42}}
                                   : ext == ".docx" ? Json{{"command", "append_paragraph"}, {"text", "Added"}}
                                                    : Json{{"command", "add_slide"}, {"title", "Added"}};
            edits.push_back(millisecondsOf([&] { benchmark::DoNotOptimize(OfficeTools::edit(copy, arguments)); }));
        }
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    state.counters["files"] = static_cast<double>(sources.size());
    state.counters["read_median_ms"] = median(reads);
    state.counters["read_max_ms"] = reads.empty() ? 0.0 : *std::max_element(reads.begin(), reads.end());
    state.counters["edit_median_ms"] = median(edits);
    state.counters["edit_max_ms"] = edits.empty() ? 0.0 : *std::max_element(edits.begin(), edits.end());
    fs::remove_all(dir);
}
BENCHMARK(BM_ReadAndEditPerFile)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_WordNesting(benchmark::State& state) {
    const auto levels = static_cast<std::size_t>(state.range(0));
    std::string body;
    for (std::size_t i = 0; i < levels; ++i) body += "<w:p><w:r><w:t>x</w:t></w:r>";
    for (std::size_t i = 0; i < levels; ++i) body += "</w:p>";
    const Package package = wordPackage(std::move(body));
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(OfficeWordEngine::read(package, "nested.docx"));
        } catch (const OfficeTools::OfficeError&) {
        }
    }
    state.counters["ns_per_level"] =
        benchmark::Counter(static_cast<double>(levels), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WordNesting)->Arg(5000)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_WordWide(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::string body;
    for (std::size_t i = 0; i < count; ++i) body += "<w:p><w:r><w:t>x</w:t></w:r></w:p>";
    const Package package = wordPackage(std::move(body));
    for (auto _ : state) benchmark::DoNotOptimize(OfficeWordEngine::read(package, "wide.docx"));
    state.counters["paragraphs_per_s"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WordWide)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
