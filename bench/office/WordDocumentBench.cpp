// Writing and then reading a 200-page Word document with the own engine, against
// LibreOffice's conversion of the same file to text. BM_WordWriteReadAgainstLibreOffice
// times both in one run and reports ours / LibreOffice as `ratio` (target: at most 0.2).
#include "office/OfficeWordEngine.h"

#include "office/MiniZip.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace zorvy;
using namespace zorvy::office;

namespace {

// 200 pages: each a heading, eight paragraphs of about sixty words, a small table and a
// page break.
const Json& twoHundredPages() {
    static const Json content = [] {
        Json sections = Json::array();
        std::string paragraph;
        for (int w = 0; w < 60; ++w) paragraph += (w % 7 == 0 ? "budget & revenue " : "quarterly ");
        for (int page = 0; page < 200; ++page) {
            Json section = {{"heading", "Page " + std::to_string(page + 1)},
                            {"paragraphs", Json::array()},
                            {"headers", {"Item", "Value"}},
                            {"rows", Json::array({Json::array({"a", page}), Json::array({"b", page * 2})})},
                            {"page_break", true}};
            for (int p = 0; p < 8; ++p) section["paragraphs"].push_back(paragraph);
            sections.push_back(section);
        }
        return Json{{"title", "Benchmark"}, {"sections", sections}};
    }();
    return content;
}

double secondsOf(const auto& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_WordWriteReadAgainstLibreOffice(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("zorvy-word-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "pages.docx";
    double ours = 0;
    std::size_t textBytes = 0;
    for (auto _ : state) {
        ours += secondsOf([&] {
            const std::string bytes = OfficeWordEngine::create(&twoHundredPages(), "Benchmark", "Zorvy AI");
            std::ofstream(file, std::ios::binary) << bytes;
            std::ifstream in(file, std::ios::binary);
            const std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const std::string text = OfficeWordEngine::read(MiniZip::readValidated(back), file.string());
            textBytes = text.size();
            benchmark::DoNotOptimize(text);
        });
    }
    ours /= static_cast<double>(state.iterations());
    const std::string command = "/usr/bin/soffice --headless -env:UserInstallation=file://" + dir.string() +
                                "/profile --convert-to txt:Text --outdir " + dir.string() + "/out " + file.string() +
                                " >/dev/null 2>&1";
    // A first run creates the profile; the second is the one timed.
    std::system(command.c_str());
    const double libreOffice = secondsOf([&] { std::system(command.c_str()); });
    if (!std::filesystem::exists(dir / "out" / "pages.txt")) state.SkipWithError("LibreOffice produced no text");
    state.counters["ours_s"] = ours;
    state.counters["libreoffice_s"] = libreOffice;
    state.counters["ratio"] = ours / libreOffice;
    state.counters["text_bytes"] = static_cast<double>(textBytes);
    std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_WordWriteReadAgainstLibreOffice)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
