/*
 * Estimates how many of the allowed processors are free and turns such a figure into a thread
 * count and a spin choice. The monitor takes samples from /proc/stat and the process clock. Two
 * samples give an average over the time between them through freeProcessorsBetween, while
 * freeProcessorsNow makes a rougher estimate from the runnable count of a single one. Parsing,
 * estimating and planning work on their arguments alone; only the monitor asks the system, and it
 * keeps no state between calls.
 */
#include "model/ProcessorLoad.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include <sched.h>
#include <time.h>
#include <unistd.h>

namespace zorvy {

namespace {

// Reads the unsigned numbers of `line` after its first word.
std::vector<std::uint64_t> numbersAfterName(std::string_view line) {
    std::vector<std::uint64_t> numbers;
    std::size_t at = line.find(' ');
    while (at != std::string_view::npos && at < line.size()) {
        while (at < line.size() && line[at] == ' ') ++at;
        if (at >= line.size()) break;
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(line.data() + at, line.data() + line.size(), value);
        // Text that is not a number, or a number too large for 64 bits, ends the list; the numbers
        // before it are kept.
        if (error != std::errc()) break;
        numbers.push_back(value);
        at = static_cast<std::size_t>(end - line.data());
    }
    return numbers;
}

// A file that cannot be opened gives an empty text, from which parseProcStat makes a sample
// without processors or runnable count.
std::string readWhole(const char* path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::optional<long> readNumber(const std::string& path) {
    std::ifstream in(path);
    long value = 0;
    if (!(in >> value)) return std::nullopt;
    return value;
}

class SystemProcessorMonitor final : public ProcessorMonitor {
public:
    std::vector<int> allowedProcessors() const override {
        cpu_set_t set;
        CPU_ZERO(&set);
        // Process id 0 means the calling thread. On failure the list is empty, and both estimates
        // then return nothing.
        if (::sched_getaffinity(0, sizeof set, &set) != 0) return {};
        std::vector<int> allowed;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set)) allowed.push_back(cpu);
        }
        return allowed;
    }

    // 0 stands for unknown; freeProcessorsNow then does not scale by the online count.
    int onlineProcessors() const override {
        const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
        return online > 0 ? static_cast<int>(online) : 0;
    }

    // Hardware threads of one core share a package and core id, so the set counts them once. The
    // package is part of the key because core ids can repeat between packages. Processors 0 to 3
    // with (0,0), (0,1), (0,0), (0,1) give 2 cores. A processor without readable ids counts as a
    // core of its own.
    int physicalCores(const std::vector<int>& allowed) const override {
        std::set<std::pair<long, long>> cores;
        int unknown = 0;
        for (const int cpu : allowed) {
            const std::string topology = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
            const auto package = readNumber(topology + "physical_package_id");
            const auto core = readNumber(topology + "core_id");
            if (package && core) cores.emplace(*package, *core);
            else ++unknown;
        }
        return static_cast<int>(cores.size()) + unknown;
    }

    ProcessorSample sample() const override {
        ProcessorSample out = parseProcStat(readWhole("/proc/stat"));
        // This clock adds up all threads of the process, so it can run faster than wall time: four
        // busy threads add about 4 seconds in one second.
        timespec cpu{};
        if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu) == 0) {
            out.processCpu = std::chrono::seconds(cpu.tv_sec) + std::chrono::nanoseconds(cpu.tv_nsec);
        }
        out.at = std::chrono::steady_clock::now();
        return out;
    }
};

}  // namespace

ProcessorSample parseProcStat(std::string_view text) {
    ProcessorSample sample;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a line feed is still handled: substr took the whole rest above, and
        // the text becomes empty here to end the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.rfind("procs_running ", 0) == 0) {
            const auto numbers = numbersAfterName(line);
            if (numbers.size() == 1) sample.runnable = static_cast<int>(numbers[0]);
            continue;
        }
        // "cpu" alone is the sum over all processors.
        if (line.size() < 4 || line.rfind("cpu", 0) != 0 || line[3] < '0' || line[3] > '9') continue;
        int number = 0;
        const auto [nameEnd, error] = std::from_chars(line.data() + 3, line.data() + line.size(), number);
        // The end is tested before nameEnd is read. The digits must be followed by a space, so
        // "cpu12 " gives 12 and "cpu1x " is skipped.
        if (error != std::errc() || nameEnd == line.data() + line.size() || *nameEnd != ' ') continue;
        const auto fields = numbersAfterName(line);
        // user nice system idle iowait irq softirq steal (guest time is inside user already).
        if (fields.size() < 8) continue;
        ProcessorSample::Ticks ticks;
        for (std::size_t i = 0; i < 8; ++i) ticks.total += fields[i];
        // Waiting for I/O counts as idle. "cpu0 10 0 5 80 5 0 0 0" gives a total of 100 and an
        // idle count of 85.
        ticks.idle = fields[3] + fields[4];
        sample.processors[number] = ticks;
    }
    return sample;
}

// Sums the idle share of each allowed processor and adds the processors this process kept busy
// itself, since the tick counts show its own work as load. With two processors idle for 50 of 100
// and 100 of 100 ticks, and 0.3 seconds of own time in 1 second, the result is 0.5 + 1.0 + 0.3 =
// 1.8. The result stays between 0 and the number of allowed processors.
std::optional<double> freeProcessorsBetween(const ProcessorSample& before, const ProcessorSample& after,
                                            const std::vector<int>& allowed) {
    if (allowed.empty() || after.at <= before.at) return std::nullopt;
    double idle = 0;
    int counted = 0;
    for (const int cpu : allowed) {
        const auto a = before.processors.find(cpu);
        const auto b = after.processors.find(cpu);
        if (a == before.processors.end() || b == after.processors.end()) continue;
        // The counters are unsigned, so a step backwards would wrap to a huge difference, and an
        // unchanged total would divide by zero. Such a processor is left out.
        if (b->second.total <= a->second.total || b->second.idle < a->second.idle) continue;
        const double total = static_cast<double>(b->second.total - a->second.total);
        idle += std::min(1.0, static_cast<double>(b->second.idle - a->second.idle) / total);
        ++counted;
    }
    if (counted == 0) return std::nullopt;
    const double count = static_cast<double>(allowed.size());
    // Processors left out are assumed to be as idle as the counted ones: 1.5 idle over 3 of 4
    // processors becomes 2.0.
    idle *= count / counted;
    const double wall = std::chrono::duration<double>(after.at - before.at).count();
    const double own = after.processCpu > before.processCpu
                           ? std::chrono::duration<double>(after.processCpu - before.processCpu).count() / wall
                           : 0.0;
    return std::clamp(idle + own, 0.0, count);
}

// The runnable count covers the whole machine, so one is taken off for the thread reading it and
// the rest are spread evenly over the online processors. With 4 allowed of 8 online and 5
// runnable, 4 others at a share of 0.5 leave 4 - 2 = 2 free. The larger of both counts as divisor
// keeps the share at 1 or below.
std::optional<double> freeProcessorsNow(const ProcessorSample& sample, const std::vector<int>& allowed,
                                        int onlineProcessors) {
    if (!sample.runnable || allowed.empty()) return std::nullopt;
    const double count = static_cast<double>(allowed.size());
    const double others = std::max(0, *sample.runnable - 1);
    const double share = onlineProcessors > 0 ? count / std::max<double>(count, onlineProcessors) : 1.0;
    return std::clamp(count - others * share, 0.0, count);
}

// A free value of 2.8 gives floor(3.1) = 3 threads and 2.6 gives floor(2.9) = 2, within 1 and
// `limit`. A positive fixedThreads is used as it is, even above the limit.
DecodingPlan planDecoding(double free, int limit, int fixedThreads) {
    constexpr double kWholeFrom = 0.3;  // 0.7 of a free processor counts as one
    // std::clamp needs its upper bound to be no lower than 1, the lower bound used below.
    limit = std::max(1, limit);
    DecodingPlan plan;
    plan.threads = fixedThreads > 0 ? fixedThreads
                                    : std::clamp(static_cast<int>(std::floor(free + kWholeFrom)), 1, limit);
    // Depends on the free figure even with fixed threads. At 0.5 free the plan still has a thread,
    // but 0.8 is below 1, so it does not spin.
    plan.spin = free + kWholeFrom >= 1;
    return plan;
}

// Created on the first call, which the language makes thread-safe, and shared by all callers
// afterwards.
const ProcessorMonitor& ProcessorMonitor::system() {
    static const SystemProcessorMonitor monitor;
    return monitor;
}

}  // namespace zorvy
