#pragma once
// Opt-in timing log. When "RERIZ_ODODI_PERF" holds a truthy word each measurement writes
// one line "[PERF] <name>: <ms> ms[ (k=v, ...)]" to the system log; otherwise nothing is
// written and the cost is one environment lookup.
#include "common/Environment.h"

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zorvy {

using PerfFields = std::vector<std::pair<std::string, std::string>>;

namespace Perf {

// Where lines go. The default writes to syslog (the journal) at info level.
using Sink = std::function<void(const std::string& line)>;
// Replaces the sink for the rest of the process (tests); an empty function restores syslog.
void setSink(Sink sink);
// Reads the switch from `env` instead of the process environment (tests); nullptr restores.
void setEnvironment(const Environment* env);

bool isEnabled();
// The line that `record` writes, without the check.
std::string formatLine(const std::string& name, double seconds, const PerfFields& fields);
void record(const std::string& name, double seconds, const PerfFields& fields = {});

// Runs `body`, records the time it took under `name` (also when it throws), returns its value.
template <typename Body>
auto timer(const std::string& name, const PerfFields& fields, Body&& body) -> decltype(body()) {
    const auto start = std::chrono::steady_clock::now();
    struct Recorder {
        const std::string& name;
        const PerfFields& fields;
        std::chrono::steady_clock::time_point start;
        ~Recorder() {
            record(name, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), fields);
        }
    } recorder{name, fields, start};
    return body();
}

}  // namespace Perf

// Measures from its creation on the monotonic clock.
class PerfStopwatch {
public:
    PerfStopwatch() : start_(std::chrono::steady_clock::now()) {}
    double elapsed() const;
    // Records the time since creation; does not restart.
    void lap(const std::string& name, const PerfFields& fields = {}) const;
    // Records the time since creation the first time `name` is given to this stopwatch.
    void markOnce(const std::string& name, const PerfFields& fields = {});

private:
    std::chrono::steady_clock::time_point start_;
    std::set<std::string> marks_;
};

}  // namespace zorvy
