#pragma once
// When the math view loads a new page. A page is named by its signature (the colour
// scheme's name, "-", the text); an unchanged signature never loads again. While the
// signature keeps changing (an answer streaming in), pages load at most once per
// `interval`: a change that comes sooner waits, replacing any older waiting one, and loads
// when the interval is over, so the last page loaded is always the latest signature.
// One owner; not thread-safe. The clock must outlive the throttle.
#include "common/MonotonicClock.h"

#include <chrono>
#include <optional>
#include <string>

namespace zorvy {

class MathReloadThrottle {
public:
    static constexpr std::chrono::milliseconds interval{250};

    explicit MathReloadThrottle(const MonotonicClock& clock) : clock_(clock) {}

    // The signature the view now wants. True when its page is to be loaded now (it then
    // counts as loaded); false when it is the loaded page (a waiting one is dropped) or when
    // it has to wait (`waiting()` then tells for how long).
    bool offer(const std::string& signature);
    // How long until the waiting signature is due (zero when it is due); nothing when no
    // signature waits.
    std::optional<MonotonicClock::duration> waiting() const;
    // The waiting signature when it is due, which then counts as loaded; else nothing.
    std::optional<std::string> takeDue();
    // The signature of the last page loaded; empty before the first.
    const std::string& loaded() const { return loaded_; }

private:
    const MonotonicClock& clock_;
    std::string loaded_;
    std::optional<MonotonicClock::time_point> lastLoad_;
    std::optional<std::string> waiting_;
};

}  // namespace zorvy
