#pragma once
// The monotonic clock behind every timeout of the logic, injectable so tests move time by
// hand instead of sleeping.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <time.h>

namespace zorvy {

// `value` seconds as a steady-clock duration (fractions kept to the clock's resolution).
inline std::chrono::steady_clock::duration durationFromSeconds(double value) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(value));
}

class MonotonicClock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    using duration = std::chrono::steady_clock::duration;

    virtual ~MonotonicClock() = default;
    virtual time_point now() const = 0;
    // Blocks on `cv` (whose mutex `lock` holds) until it is notified or `interval` of this
    // clock's time has passed; may wake early, so callers re-test their condition.
    virtual void waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, duration interval) const = 0;

    // std::chrono::steady_clock. Lives for the whole process.
    static const MonotonicClock& system();
    // CLOCK_BOOTTIME: keeps running while the machine sleeps. Lives for the whole process.
    static const MonotonicClock& bootTime();
};

class SystemMonotonicClock final : public MonotonicClock {
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
    void waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, duration interval) const override {
        cv.wait_for(lock, interval);
    }
};

// CLOCK_BOOTTIME as a time_point of the steady clock's type (only differences are meaningful).
// A wait sleeps at most one second at a time, since the steady clock a condition variable
// waits on stands still while the machine sleeps; callers re-test their condition.
class BootTimeMonotonicClock final : public MonotonicClock {
public:
    time_point now() const override {
        timespec ts{};
        clock_gettime(CLOCK_BOOTTIME, &ts);
        return time_point(std::chrono::duration_cast<duration>(std::chrono::seconds(ts.tv_sec) +
                                                               std::chrono::nanoseconds(ts.tv_nsec)));
    }
    void waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, duration interval) const override {
        cv.wait_for(lock, std::min<duration>(interval, std::chrono::seconds(1)));
    }
};

inline const MonotonicClock& MonotonicClock::bootTime() {
    static const BootTimeMonotonicClock clock;
    return clock;
}

inline const MonotonicClock& MonotonicClock::system() {
    static const SystemMonotonicClock clock;
    return clock;
}

// A clock that moves only through `advance`. A wait on it lasts at most one millisecond of
// real time and counts itself, so a test can see that a caller is waiting. Thread-safe.
class ManualMonotonicClock final : public MonotonicClock {
public:
    time_point now() const override { return time_point(duration(offset_.load())); }
    void advance(duration by) { offset_.fetch_add(by.count()); }
    void waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, duration) const override {
        waits_.fetch_add(1);
        cv.wait_for(lock, std::chrono::milliseconds(1));
    }
    // How many waits have begun so far.
    long waitCount() const { return waits_.load(); }

private:
    std::atomic<duration::rep> offset_{std::chrono::duration_cast<duration>(std::chrono::hours(1000)).count()};
    mutable std::atomic<long> waits_{0};
};

}  // namespace zorvy
