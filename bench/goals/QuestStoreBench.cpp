// Speed of listing a user's goals: goals(userId:) over 20 plan goals of 90 days with 3 tasks
// each, against one SELECT of the same task rows. The listing should stay within 4× of it.
#include "goals/QuestService.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace zorvy;
namespace fs = std::filesystem;

// Both benchmarks check their results against these three sizes: 20 goals × 90 days × 3 tasks make
// 5,400 task rows, so changing one resizes the data and the checks together.
constexpr int kGoals = 20;
constexpr int kDays = 90;
constexpr int kTasksPerDay = 3;

GoalPlanDraft plan() {
    GoalPlanDraft p("Learn Spanish", "Ninety days of daily practice", "learning", {});
    for (int d = 1; d <= kDays; ++d) {
        GoalPlanDayDraft day(d, "Day " + std::to_string(d), "Vocabulary and listening", {});
        for (int t = 0; t < kTasksPerDay; ++t)
            day.tasks.emplace_back("Practice block " + std::to_string(t + 1), "Flash cards, then a podcast episode",
                                   "20 minutes, 30 new words", 10 + t);
        p.days.push_back(std::move(day));
    }
    return p;
}

// A store on a fresh file in its own temporary folder holding the 20 plans, removed afterwards.
class ScratchStore {
public:
    ScratchStore() {
        std::string templ = (fs::temp_directory_path() / "zorvy-bench-XXXXXX").string();
        // mkdtemp overwrites the six X's in place, so it needs the string's own writable buffer,
        // and the folder name is known only after it succeeds.
        if (!mkdtemp(templ.data())) std::abort();
        folder_ = templ;
        store = std::make_unique<QuestService>(folder_ / "quests.db");
        const GoalSetupAnswers setup("Learn Spanish", "", "Beginner", kDays, 60, std::chrono::system_clock::now(), "",
                                     8, 0, false, false, GoalPlanMode::automatic, "");
        const GoalPlanDraft draft = plan();
        // Every copy goes to user 1, the id both benchmarks ask for.
        for (int i = 0; i < kGoals; ++i) store->createPlan(1, setup, draft, "qwen3.5-4b-mlx-4bit");
    }
    ~ScratchStore() {
        // Members outlive the destructor's body, so without this reset the store would still exist
        // while its folder is being deleted.
        store.reset();
        std::error_code ec;
        // The error_code overload reports failure without throwing, which in a destructor would
        // end the program.
        fs::remove_all(folder_, ec);
    }
    std::unique_ptr<QuestService> store;

private:
    fs::path folder_;
};

// Built on the first call and shared by both benchmarks, which call it before their timed loops so
// that filling the store is not measured.
ScratchStore& scratch() {
    static ScratchStore s;
    return s;
}

void BM_GoalsOfUser(benchmark::State& state) {
    auto& store = *scratch().store;
    for (auto _ : state) {
        auto goals = store.goals(1);
        if (goals.size() != kGoals) state.SkipWithError("wrong number of goals");
        benchmark::DoNotOptimize(goals);
    }
    // A plain total of 5,400, not a rate.
    state.counters["tasks"] = kGoals * kDays * kTasksPerDay;
}
BENCHMARK(BM_GoalsOfUser)->Unit(benchmark::kMillisecond);

void BM_OneSelectOfTheTaskRows(benchmark::State& state) {
    auto& db = scratch().store->database();
    for (auto _ : state) {
        auto rows = db.query("SELECT * FROM goal_tasks WHERE goal_id IN (SELECT id FROM goals WHERE user_id = ?) "
                             "ORDER BY goal_id, order_index, id",
                             {1});
        // A count other than 5,400 would mean the two sides no longer cover the same tasks.
        if (rows.size() != kGoals * kDays * kTasksPerDay) state.SkipWithError("wrong number of rows");
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_OneSelectOfTheTaskRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
