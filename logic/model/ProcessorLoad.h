#pragma once
// How busy the processors this process may run on are, and how many decoding threads that
// leaves room for. A decoding thread that shares its processor with other work is put off
// the processor for whole time slices, and llama.cpp's threads meet at a spinning barrier
// after every step of a token, so one descheduled thread stalls all of them: on a busy
// machine more threads than free processors collapse the rate instead of slowing it. The
// engine therefore decodes with as many threads as there are free processors (at least
// one), and lets its waiting threads spin for the next step only while some processor is
// free: with none, a spinning thread takes time the rest of the machine is waiting for.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace zorvy {

// One look at the processors.
struct ProcessorSample {
    struct Ticks {
        std::uint64_t idle = 0;   // idle and waiting for input or output
        std::uint64_t total = 0;  // every state, stolen time included
    };
    std::map<int, Ticks> processors;              // by processor number, as /proc/stat counts them
    std::optional<int> runnable;                  // tasks running or ready to run now, the reader included
    std::chrono::nanoseconds processCpu{0};       // processor time this process has used so far
    std::chrono::steady_clock::time_point at{};   // when the sample was taken
};

// The per-processor lines ("cpuN user nice system idle iowait irq softirq steal …") and the
// "procs_running" line of /proc/stat. Lines it cannot read are left out.
ProcessorSample parseProcStat(std::string_view text);

// Where the engine looks at the processors; tests script it.
class ProcessorMonitor {
public:
    virtual ~ProcessorMonitor() = default;
    // The processors this process may run on (its affinity mask); empty when unknown.
    virtual std::vector<int> allowedProcessors() const = 0;
    // The processors the system has online; 0 when unknown.
    virtual int onlineProcessors() const = 0;
    // How many physical cores `allowed` spans (hardware threads of one core count once).
    virtual int physicalCores(const std::vector<int>& allowed) const = 0;
    virtual ProcessorSample sample() const = 0;

    // /proc/stat, sched_getaffinity, the processor topology in /sys and the process's CPU
    // clock. Lives for the whole process.
    static const ProcessorMonitor& system();
};

// How many of `allowed` processors were free for this process between two samples: the idle
// share of each, plus the processor time this process itself used (its own threads' time is
// its to use again). Nothing when the samples do not cover the processors or no time passed.
// Between 0 and allowed.size().
std::optional<double> freeProcessorsBetween(const ProcessorSample& before, const ProcessorSample& after,
                                            const std::vector<int>& allowed);

// The same from one sample alone, for when no earlier one is recent: the allowed processors
// less their share of the tasks running or ready now besides the reader. Nothing when the
// sample has no count.
std::optional<double> freeProcessorsNow(const ProcessorSample& sample, const std::vector<int>& allowed,
                                        int onlineProcessors);

struct DecodingPlan {
    int threads = 1;
    // Whether the pool's waiting threads spin for the next step (llama.cpp's polling) or sleep.
    bool spin = true;
    bool operator==(const DecodingPlan&) const = default;
};

// The threads for `free` processors: a fixed count when `fixedThreads` is positive, else as
// many as are free (a processor counts as free from 0.7 of one), at least 1 and at most
// `limit`. The waiting threads spin unless no processor is free.
DecodingPlan planDecoding(double free, int limit, int fixedThreads);

}  // namespace zorvy
