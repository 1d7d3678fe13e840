#include "interface/TavMotion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace zorvy {
namespace {

constexpr double halfTurn = std::numbers::pi;

// The position within one cycle of `length` seconds.
double within(double seconds, double length) {
    const double t = std::fmod(seconds, length);
    return t < 0 ? t + length : t;
}

// One step of a sequence: `duration` seconds moving a value linearly from `from` to `to`.
struct Step {
    double duration;
    double from;
    double to;
};

// The value at `t` seconds into `steps` (clamped to the sequence).
template <std::size_t N>
double along(const std::array<Step, N>& steps, double t) {
    for (const Step& step : steps) {
        if (t < step.duration) return step.from + (step.to - step.from) * (t / step.duration);
        t -= step.duration;
    }
    return steps.back().to;
}

}  // namespace

TavMotion::TavMotion(bool excitedWhenBuilt) : buildFactor_(excitedWhenBuilt ? excitedFactor : 1.0) {}

void TavMotion::advance(double seconds, bool excited) {
    if (!(seconds > 0)) return;
    paceClock_ = within(paceClock_ + seconds * liveSpeed(excited), paceCycle());
    // The bob's and the glance's cycles meet every 66 s.
    clock_ = within(clock_ + seconds, 66.0);
}

TavPose TavMotion::pose() const { return {pace(paceClock_), bob(clock_), glance(clock_)}; }

double TavMotion::speed(bool excited) const {
    constexpr double step = 1.0 / 60;
    const TavPose now = pose();
    const TavPace pace1 = pace(paceClock_ + step * liveSpeed(excited));
    // A turn's end (2π) and the next cycle's start (0) are the same heading.
    const double turned = std::remainder(pace1.yaw - now.pace.yaw, 2 * halfTurn);
    const double moved = std::abs(pace1.offsetX - now.pace.offsetX) + std::abs(turned) * bodyReach +
                         std::abs(bob(clock_ + step) - now.bob) + std::abs(glance(clock_ + step) - now.headYaw) * headReach;
    return moved / step;
}

TavPace TavMotion::pace(double paceClock) const {
    const double f = buildFactor_;
    const std::array<Step, 5> offset{{{1.5 / f, 0, paceReach},
                                      {0.4 / f, paceReach, paceReach},
                                      {2.8 / f, paceReach, -paceReach},
                                      {0.4 / f, -paceReach, -paceReach},
                                      {1.5 / f, -paceReach, 0}}};
    const std::array<Step, 5> yaw{{{1.5 / f, 0, 0},
                                   {0.4 / f, 0, halfTurn},
                                   {2.8 / f, halfTurn, halfTurn},
                                   {0.4 / f, halfTurn, 2 * halfTurn},
                                   {1.5 / f, 2 * halfTurn, 2 * halfTurn}}};
    const double t = within(paceClock, paceCycle());
    return {along(offset, t), along(yaw, t)};
}

double TavMotion::bob(double seconds) {
    static constexpr std::array<Step, 2> steps{{{0.55, 0, bobHeight}, {0.55, bobHeight, 0}}};
    return along(steps, easeInEaseOut(within(seconds, bobCycle) / bobCycle) * bobCycle);
}

double TavMotion::glance(double seconds) {
    static constexpr std::array<Step, 6> steps{
        {{2.2, 0, 0}, {0.5, 0, 0.35}, {1.2, 0.35, 0.35}, {0.6, 0.35, -0.3}, {1.0, -0.3, -0.3}, {0.5, -0.3, 0}}};
    return along(steps, easeInEaseOut(within(seconds, glanceCycle) / glanceCycle) * glanceCycle);
}

double TavMotion::easeInEaseOut(double fraction) {
    const double x = std::clamp(fraction, 0.0, 1.0);
    // The curve's x grows monotonically with its parameter: bisect for it, then read y.
    const auto curveX = [](double s) { return 3 * (1 - s) * (1 - s) * s * 0.42 + 3 * (1 - s) * s * s * 0.58 + s * s * s; };
    double lo = 0, hi = 1;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (curveX(mid) < x ? lo : hi) = mid;
    }
    const double s = (lo + hi) / 2;
    return 3 * (1 - s) * s * s + s * s * s;
}

}  // namespace zorvy
