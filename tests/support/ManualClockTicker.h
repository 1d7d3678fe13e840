#pragma once
// Ends every wait on a ManualMonotonicClock at once: a thread of its own moves the clock by
// 100 ms each time something starts waiting on it, until the ticker is destroyed. Fixtures
// whose code sleeps between reads on the clock (so 30 s and 10 s waits pass in no time)
// hold one for the test's length.
#include "common/MonotonicClock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace zorvy::testing {

class ManualClockTicker {
public:
    explicit ManualClockTicker(ManualMonotonicClock& clock)
        : thread_([this, &clock] {
              long seen = clock.waitCount();
              while (!stop_.load()) {
                  if (const long now = clock.waitCount(); now != seen) {
                      seen = now;
                      clock.advance(std::chrono::milliseconds(100));
                  }
                  std::this_thread::sleep_for(std::chrono::microseconds(50));
              }
          }) {}
    ~ManualClockTicker() {
        stop_ = true;
        thread_.join();
    }
    ManualClockTicker(const ManualClockTicker&) = delete;
    ManualClockTicker& operator=(const ManualClockTicker&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace zorvy::testing
