// Cost of the spreadsheet engine against outside references, one run each:
// BM_WriteAgainstLibxlsxwriter writes 100,000 cells (10,000 rows of 10) as a new workbook
// file with the engine and with libxlsxwriter and reports engine / libxlsxwriter;
// BM_EditAgainstLibreOfficeCsv times one set_cell edit (a full read and rewrite) of that
// workbook against LibreOffice's headless CSV conversion of the same file and reports
// edit / conversion (skipped when soffice is not installed).
#include "office/SpreadsheetEngine.h"

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace zorvy::office;

namespace {

// The engine's content and the libxlsxwriter loop both take their size from these two constants,
// so both workbooks hold the same cells.
constexpr int kRows = 10000;
constexpr int kColumns = 10;

// Even columns hold text and odd ones numbers, so row 3 starts "item 3-0", 31, "item 3-2", 33.
// BM_WriteAgainstLibxlsxwriter repeats this rule by hand, and the ratio compares like with like
// only while both agree.
zorvy::Json benchContent() {
    zorvy::Json rows = zorvy::Json::array();
    for (int r = 0; r < kRows; ++r) {
        zorvy::Json row = zorvy::Json::array();
        for (int c = 0; c < kColumns; ++c) {
            if (c % 2) row.push_back(r * 10 + c);
            else row.push_back("item " + std::to_string(r) + "-" + std::to_string(c));
        }
        rows.push_back(std::move(row));
    }
    return zorvy::Json{{"rows", std::move(rows)}};
}

// The steady clock measures elapsed time, so waiting on disk or on a child process counts too.
double seconds(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The name is fixed, so a later run finds the directory already there, which create_directories
// accepts, and overwrites its files.
std::filesystem::path benchDir() {
    const auto dir = std::filesystem::temp_directory_path() / "zorvy-spreadsheet-bench";
    std::filesystem::create_directories(dir);
    return dir;
}

void writeEngineWorkbook(const zorvy::Json& content, const std::filesystem::path& path) {
    const std::string bytes = OfficeSpreadsheetEngine::create(&content, "bench", "Zorvy AI", false);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file, so the write falls inside a caller's timing and the file is complete on return.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void BM_WriteAgainstLibxlsxwriter(benchmark::State& state) {
    // Built before the loop so that the engine's time leaves out making the JSON.
    const zorvy::Json content = benchContent();
    const auto dir = benchDir();
    double engine = 0, reference = 0;
    for (auto _ : state) {
        engine = seconds([&] { writeEngineWorkbook(content, dir / "engine.xlsx"); });
        reference = seconds([&] {
            lxw_workbook* book = workbook_new((dir / "reference.xlsx").c_str());
            lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
            for (int r = 0; r < kRows; ++r) {
                for (int c = 0; c < kColumns; ++c) {
                    if (c % 2) worksheet_write_number(sheet, r, c, r * 10 + c, nullptr);
                    else worksheet_write_string(sheet, r, c, ("item " + std::to_string(r) + "-" + std::to_string(c)).c_str(), nullptr);
                }
            }
            // Closing is what assembles and writes the file and frees the workbook, so it has to
            // stay inside the timed lambda.
            workbook_close(book);
        });
    }
    state.counters["engine_s"] = engine;
    state.counters["libxlsxwriter_s"] = reference;
    state.counters["ratio"] = engine / reference;
}
// With one iteration the counters hold that run's times; with more they would hold the last one's.
BENCHMARK(BM_WriteAgainstLibxlsxwriter)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EditAgainstLibreOfficeCsv(benchmark::State& state) {
    if (!std::filesystem::exists("/usr/bin/soffice")) {
        state.SkipWithError("soffice is not installed");
        return;
    }
    const auto dir = benchDir();
    const auto path = dir / "edit.xlsx";
    // The workbook is written outside the timed work. The edit then runs first, so the conversion
    // reads the edited file.
    writeEngineWorkbook(benchContent(), path);
    double engine = 0, reference = 0;
    for (auto _ : state) {
        engine = seconds([&] {
            OfficeSpreadsheetEngine::edit(path, "set_cell", zorvy::Json{{"cell", "B2"}, {"value", 42}});
        });
        // A profile directory of its own keeps the conversion apart from the user's LibreOffice
        // settings and any instance already open.
        const std::string command = "/usr/bin/soffice --headless -env:UserInstallation=file://" + (dir / "profile").string() +
                                    " --convert-to csv --outdir " + dir.string() + " " + path.string() + " >/dev/null 2>&1";
        // std::system returns only when the command has ended, so the reference time includes
        // LibreOffice's start-up.
        reference = seconds([&] { benchmark::DoNotOptimize(std::system(command.c_str())); });
    }
    state.counters["edit_s"] = engine;
    state.counters["libreoffice_csv_s"] = reference;
    state.counters["ratio"] = engine / reference;
}
BENCHMARK(BM_EditAgainstLibreOfficeCsv)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
