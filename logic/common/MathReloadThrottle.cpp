/*
 * Decides when a changing page is loaded, by keeping the last signature loaded, the time of that
 * load and at most one signature that waits.
 */
#include "common/MathReloadThrottle.h"

namespace zorvy {

bool MathReloadThrottle::offer(const std::string& signature) {
    // The time is tested too, so an empty first signature still loads.
    if (lastLoad_ && signature == loaded_) {
        waiting_.reset();
        return false;
    }
    const auto now = clock_.now();
    if (!lastLoad_ || now - *lastLoad_ >= interval) {
        loaded_ = signature;
        lastLoad_ = now;
        waiting_.reset();
        return true;
    }
    waiting_ = signature;
    return false;
}

std::optional<MonotonicClock::duration> MathReloadThrottle::waiting() const {
    if (!waiting_) return std::nullopt;
    // A signature waits only after a first load, so lastLoad_ is set here.
    const auto elapsed = clock_.now() - *lastLoad_;
    return elapsed >= interval ? MonotonicClock::duration::zero() : MonotonicClock::duration(interval) - elapsed;
}

std::optional<std::string> MathReloadThrottle::takeDue() {
    const auto left = waiting();
    if (!left || *left > MonotonicClock::duration::zero()) return std::nullopt;
    loaded_ = *waiting_;
    lastLoad_ = clock_.now();
    waiting_.reset();
    return loaded_;
}

}  // namespace zorvy
