/*
 * Formats timings as single lines and passes them to the system log or to a replacement sink, once
 * the environment switch is found on. The stopwatch goes through the same record call, so the
 * switch is read anew for each measurement.
 */
#include "common/Perf.h"

#include "common/Text.h"

#include <syslog.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

namespace zorvy {

namespace {
std::mutex sinkMutex;
Perf::Sink customSink;
// Not owned: the object must outlive its use here.
std::atomic<const Environment*> customEnvironment{nullptr};

const Environment& environment() {
    const Environment* e = customEnvironment.load();
    return e ? *e : Environment::process();
}
}  // namespace

void Perf::setSink(Sink sink) {
    std::lock_guard lock(sinkMutex);
    customSink = std::move(sink);
}

void Perf::setEnvironment(const Environment* env) { customEnvironment.store(env); }

bool Perf::isEnabled() {
    auto v = environment().variable("RERIZ_ODODI_PERF").value_or("");
    return isTruthyWord(text::lowercased(text::trimSpacesAndTabs(v)));
}

std::string Perf::formatLine(const std::string& name, double seconds, const PerfFields& fields) {
    double msd = std::round(seconds * 1000.0);  // halves away from zero
    long long ms = 0;
    // NaN, infinity and values from 9.2e18 up in size stay 0, since a cast out of range is
    // undefined. 0.0625 s is 62.5 and prints as 63 ms.
    if (std::isfinite(msd) && msd < 9.2e18 && msd > -9.2e18) ms = static_cast<long long>(msd);
    std::string line = "[PERF] " + name + ": " + std::to_string(ms) + " ms";
    if (!fields.empty()) {
        line += " (";
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i) line += ", ";
            line += fields[i].first + "=" + fields[i].second;
        }
        line += ")";
    }
    return line;
}

void Perf::record(const std::string& name, double seconds, const PerfFields& fields) {
    if (!isEnabled()) return;
    std::string line = formatLine(name, seconds, fields);
    std::lock_guard lock(sinkMutex);
    if (customSink) {
        // Runs with the mutex held, so a sink must not call record or setSink itself.
        customSink(line);
        return;
    }
    // The fixed format keeps percent signs in the line from being read as conversions.
    syslog(LOG_INFO, "%s", line.c_str());
}

double PerfStopwatch::elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void PerfStopwatch::lap(const std::string& name, const PerfFields& fields) const { Perf::record(name, elapsed(), fields); }

void PerfStopwatch::markOnce(const std::string& name, const PerfFields& fields) {
    // The name is used up even while logging is off.
    if (!marks_.insert(name).second) return;
    Perf::record(name, elapsed(), fields);
}

}  // namespace zorvy
