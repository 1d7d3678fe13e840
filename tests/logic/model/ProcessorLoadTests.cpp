// How busy the processors are and the decoding threads that leaves room for.
#include "model/ProcessorLoad.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace zorvy {

// How gtest shows a plan in a failed comparison.
inline void PrintTo(const DecodingPlan& plan, std::ostream* out) {
    *out << plan.threads << " thread(s), " << (plan.spin ? "spinning" : "sleeping");
}
namespace {

using std::chrono::milliseconds;
using Ticks = ProcessorSample::Ticks;

TEST(ProcessorLoadTest, ReadsEachProcessorAndTheRunnableTasks) {
    const ProcessorSample sample = parseProcStat(
        "cpu  83320 0 12883 136988 818 0 523 121 0 0\n"
        "cpu0 10 1 2 300 4 5 6 7 50 0\n"     // guest time is already inside user: not added again
        "cpu3 100 0 0 20 0 0 0 80\n"          // a kernel without the guest columns
        "cpu5 1 2 3\n"                         // too short: left out
        "cpux 1 2 3 4 5 6 7 8\n"
        "intr 123 4 5\n"
        "ctxt 999\n"
        "procs_running 7\n"
        "procs_blocked 2\n");
    ASSERT_EQ(sample.processors.size(), 2u);
    EXPECT_EQ(sample.processors.at(0).idle, 304u);
    EXPECT_EQ(sample.processors.at(0).total, 335u);
    EXPECT_EQ(sample.processors.at(3).idle, 20u);
    EXPECT_EQ(sample.processors.at(3).total, 200u);
    EXPECT_EQ(sample.runnable, 7);
    EXPECT_FALSE(parseProcStat("cpu0 1 2 3 4 5 6 7 8\n").runnable);
}

ProcessorSample sampleAt(milliseconds at, std::map<int, Ticks> processors, milliseconds processCpu = {}) {
    ProcessorSample sample;
    sample.processors = std::move(processors);
    sample.processCpu = processCpu;
    sample.at = std::chrono::steady_clock::time_point(at);
    return sample;
}

TEST(ProcessorLoadTest, FreeProcessorsOverAStretchCountIdleTimeAndTheProcessOwn) {
    const auto before = sampleAt(milliseconds(1000), {{0, {0, 0}}, {1, {0, 0}}, {2, {0, 0}}, {3, {0, 0}}});
    struct Case {
        const char* what;
        std::map<int, Ticks> after;
        milliseconds ownCpu;
        std::vector<int> allowed;
        std::optional<double> free;
    };
    const Case cases[] = {
        {"all idle", {{0, {10, 10}}, {1, {10, 10}}, {2, {10, 10}}, {3, {10, 10}}}, {}, {0, 1, 2, 3}, 4.0},
        {"all busy with others' work", {{0, {0, 10}}, {1, {0, 10}}, {2, {0, 10}}, {3, {0, 10}}}, {}, {0, 1, 2, 3}, 0.0},
        // Two processors were this process's own decoding over the 100 ms: they are its to use.
        {"busy with the process's own work", {{0, {0, 10}}, {1, {0, 10}}, {2, {5, 10}}, {3, {0, 10}}},
         milliseconds(200), {0, 1, 2, 3}, 2.5},
        {"only the allowed ones count", {{0, {10, 10}}, {1, {0, 10}}, {2, {10, 10}}, {3, {0, 10}}}, {}, {1, 3}, 0.0},
        // A processor missing from the later look: the others stand for it.
        {"a processor not seen again", {{0, {10, 10}}, {1, {0, 10}}}, {}, {0, 1, 2, 3}, 2.0},
        {"no tick passed", {{0, {0, 0}}, {1, {0, 0}}}, {}, {0, 1}, std::nullopt},
        {"the process's own time never counts beyond the allowed", {{0, {0, 10}}}, milliseconds(900), {0}, 1.0},
        {"nothing allowed", {{0, {10, 10}}}, {}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto after = sampleAt(milliseconds(1100), c.after, c.ownCpu);
        const auto free = freeProcessorsBetween(before, after, c.allowed);
        ASSERT_EQ(free.has_value(), c.free.has_value());
        if (free) {
            EXPECT_NEAR(*free, *c.free, 1e-9);
        }
    }
    // The same moment twice, or the later one first, is no stretch of time.
    EXPECT_FALSE(freeProcessorsBetween(before, before, {0}));
    EXPECT_FALSE(freeProcessorsBetween(sampleAt(milliseconds(1100), {{0, {10, 10}}}), before, {0}));
}

TEST(ProcessorLoadTest, FreeProcessorsNowShareTheRunningTasksOverTheMachine) {
    struct Case {
        std::optional<int> runnable;
        std::vector<int> allowed;
        int online;
        std::optional<double> free;
    };
    const Case cases[] = {
        {1, {0, 1, 2, 3, 4, 5, 6, 7}, 8, 8.0},  // the reader alone
        {9, {0, 1, 2, 3, 4, 5, 6, 7}, 8, 0.0},
        {30, {0, 1, 2, 3, 4, 5, 6, 7}, 8, 0.0},
        {5, {0, 1, 2, 3, 4, 5, 6, 7}, 8, 4.0},
        {5, {2, 3}, 8, 1.0},  // four others over eight processors: one on the two allowed
        {5, {2, 3}, 0, 0.0},  // the machine's size unknown: all four taken as on the allowed
        {0, {0, 1}, 2, 2.0},
        {std::nullopt, {0, 1}, 2, std::nullopt},
        {3, {}, 8, std::nullopt},
    };
    for (const Case& c : cases) {
        ProcessorSample sample;
        sample.runnable = c.runnable;
        const auto free = freeProcessorsNow(sample, c.allowed, c.online);
        SCOPED_TRACE(c.runnable.value_or(-1));
        ASSERT_EQ(free.has_value(), c.free.has_value());
        if (free) {
            EXPECT_NEAR(*free, *c.free, 1e-9);
        }
    }
}

TEST(ProcessorLoadTest, PlanTakesTheFreeProcessorsAndSpinsOnlyWhileOneIsFree) {
    struct Case {
        double free;
        int limit;
        int fixed;
        DecodingPlan plan;
    };
    const Case cases[] = {
        {8.0, 8, 0, {8, true}},   // a quiet machine: every core, spinning as llama.cpp does
        {12.0, 8, 0, {8, true}},  // never more than the cores
        {2.5, 8, 0, {2, true}},
        {2.75, 8, 0, {3, true}},  // 0.7 of a processor counts as one
        {0.0, 8, 0, {1, false}},  // every core busy: one thread, nothing spins
        {0.5, 8, 0, {1, false}},
        {3.0, 0, 0, {1, true}},   // an unknown limit is one core
        {0.0, 8, 4, {4, false}},  // a fixed count on busy cores: the count, sleeping waiters
        {6.0, 8, 4, {4, true}},
        {1.0, 8, 4, {4, true}},   // one processor free: waiting there takes nobody's time
        {0.6, 8, 4, {4, false}},
        {0.75, 2, 4, {4, true}},  // a fixed count is not capped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.free << " free of " << c.limit << ", fixed " << c.fixed);
        EXPECT_EQ(planDecoding(c.free, c.limit, c.fixed), c.plan);
    }
}

TEST(ProcessorLoadTest, TheSystemMonitorReadsThisMachine) {
    const ProcessorMonitor& monitor = ProcessorMonitor::system();
    const std::vector<int> allowed = monitor.allowedProcessors();
    ASSERT_FALSE(allowed.empty());
    EXPECT_GE(monitor.onlineProcessors(), static_cast<int>(allowed.size()));
    EXPECT_GE(monitor.physicalCores(allowed), 1);
    EXPECT_LE(monitor.physicalCores(allowed), static_cast<int>(allowed.size()));
    // This process pinned to its first processor: the mask says so.
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(allowed.front(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const std::vector<int> pinned = monitor.allowedProcessors();
    sched_setaffinity(0, sizeof saved, &saved);
    EXPECT_EQ(pinned, std::vector<int>{allowed.front()});

    const ProcessorSample first = monitor.sample();
    ASSERT_TRUE(first.runnable);
    EXPECT_GE(*first.runnable, 1);  // this thread runs
    for (const int cpu : allowed) EXPECT_TRUE(first.processors.count(cpu)) << cpu;
    // Busy for a while: the process's own time grows, and so does the stretch's free count.
    const auto until = std::chrono::steady_clock::now() + milliseconds(60);
    volatile unsigned spin = 0;
    while (std::chrono::steady_clock::now() < until) spin = spin + 1;
    const ProcessorSample second = monitor.sample();
    EXPECT_GT(second.processCpu, first.processCpu);
    const auto free = freeProcessorsBetween(first, second, allowed);
    ASSERT_TRUE(free);
    EXPECT_GE(*free, 0.0);
    EXPECT_LE(*free, static_cast<double>(allowed.size()));
}

}  // namespace
}  // namespace zorvy
