// One `tr` call per iteration, over a handful of table keys and one text the table lacks.
// The target: Uzbek (one user-default read and two hash lookups) within 3x English (one
// user-default read, no table work). The table is built before timing starts.
#include "interface/AppLanguage.h"
#include "interface/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <unistd.h>

namespace {

constexpr std::array<std::string_view, 6> kTexts{
    "Cancel", "Loading %@…", "Choose the Google services Zorvy AI may access.", "Telegram reminders connected.",
    "Opened %@.", "Search settings…"};

class ScopedDefaults {
public:
    explicit ScopedDefaults(zorvy::AppLanguage language)
        : folder_(std::filesystem::temp_directory_path() / ("zorvy-bench-" + std::to_string(::getpid()))),
          defaults_(folder_ / "defaults.json") {
        zorvy::AppLanguage::setCurrent(language, defaults_);
        zorvy::UserDefaults::setStandard(&defaults_);
        (void)zorvy::AppLanguage(zorvy::AppLanguage::uzbek).text("Cancel");
    }
    ~ScopedDefaults() {
        zorvy::UserDefaults::setStandard(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

private:
    std::filesystem::path folder_;
    zorvy::UserDefaults defaults_;
};

void run(benchmark::State& state, zorvy::AppLanguage language) {
    ScopedDefaults defaults(language);
    std::size_t i = 0;
    for (auto _ : state) {
        auto text = zorvy::tr(kTexts[i++ % kTexts.size()]);
        benchmark::DoNotOptimize(text);
    }
}

void BM_TrEnglish(benchmark::State& state) { run(state, zorvy::AppLanguage::english); }
void BM_TrUzbek(benchmark::State& state) { run(state, zorvy::AppLanguage::uzbek); }
void BM_TrRussian(benchmark::State& state) { run(state, zorvy::AppLanguage::russian); }

BENCHMARK(BM_TrEnglish);
BENCHMARK(BM_TrUzbek);
BENCHMARK(BM_TrRussian);

}  // namespace

BENCHMARK_MAIN();
