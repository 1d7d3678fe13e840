// The companion robot's pace, bob and glance as functions of time.
#include "interface/TavMotion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace zorvy {
namespace {

constexpr double pi = std::numbers::pi;
constexpr double eps = 1e-9;

TEST(TavMotion, PaceReachesEachJointOfItsSequenceForBothBuildFactors) {
    // The joints at factor 1 in seconds; at 1.8 the same joints come 1.8 times sooner.
    struct Joint {
        double at;
        double offsetX;
        double yaw;
    };
    const Joint joints[] = {
        {0.0, 0.0, 0.0},   {0.75, 0.2, 0.0},  {1.5, 0.4, 0.0},  {1.7, 0.4, pi / 2}, {1.9, 0.4, pi},
        {3.3, 0.0, pi},    {4.7, -0.4, pi},   {4.9, -0.4, 1.5 * pi},                 {5.1, -0.4, 2 * pi},
        {5.85, -0.2, 2 * pi},
    };
    for (const bool excited : {false, true}) {
        const TavMotion motion(excited);
        const double factor = excited ? 1.8 : 1.0;
        EXPECT_DOUBLE_EQ(motion.buildFactor(), factor);
        EXPECT_NEAR(motion.paceCycle(), 6.6 / factor, eps);
        for (const Joint& joint : joints) {
            const TavPace pace = motion.pace(joint.at / factor);
            EXPECT_NEAR(pace.offsetX, joint.offsetX, eps) << "factor " << factor << " at " << joint.at;
            EXPECT_NEAR(pace.yaw, joint.yaw, eps) << "factor " << factor << " at " << joint.at;
        }
        // One whole back-and-forth ends where it started, and the next repeats the first.
        const TavPace end = motion.pace(6.6 / factor);
        EXPECT_NEAR(end.offsetX, 0.0, eps);
        EXPECT_NEAR(std::fmod(end.yaw, 2 * pi), 0.0, eps);
        EXPECT_NEAR(motion.pace((6.6 + 2.0) / factor).offsetX, motion.pace(2.0 / factor).offsetX, eps);
    }
}

TEST(TavMotion, LiveSpeedScalesThePaceClockOnTopOfTheBuildFactor) {
    struct Case {
        bool builtExcited;
        bool liveExcited;
        double secondsPerCycle;
    };
    const Case cases[] = {
        {false, false, 6.6},
        {false, true, 6.6 / 1.8},         // excited later: speed 1.8, about 3.7 s
        {true, true, 6.6 / 1.8 / 1.8},    // both compound
        {true, false, 6.6 / 1.8},         // calmed: the shortened durations remain
    };
    for (const Case& c : cases) {
        TavMotion motion(c.builtExcited);
        // A quarter of the cycle in many small frames reaches the first joint's middle...
        for (int frame = 0; frame < 100; ++frame) motion.advance(c.secondsPerCycle / 400, c.liveExcited);
        EXPECT_NEAR(motion.pose().pace.offsetX, motion.pace(motion.paceCycle() / 4).offsetX, 1e-6)
            << c.builtExcited << c.liveExcited;
        // ...and the rest of the cycle brings the robot back to the middle, facing forward.
        motion.advance(c.secondsPerCycle * 3 / 4, c.liveExcited);
        EXPECT_NEAR(motion.pose().pace.offsetX, 0.0, 1e-6) << c.builtExcited << c.liveExcited;
        EXPECT_NEAR(std::fmod(motion.pose().pace.yaw + 1e-7, 2 * pi), 0.0, 1e-6);
    }
}

TEST(TavMotion, BobRisesAndFallsOnceEachSecondAndATenth) {
    const struct {
        double at;
        double height;
    } cases[] = {{0.0, 0.0}, {0.55, 0.035}, {1.1, 0.0}, {1.65, 0.035}, {2.2, 0.0}};
    for (const auto& c : cases) EXPECT_NEAR(TavMotion::bob(c.at), c.height, eps) << c.at;
    // Eased over the whole sequence: slow off the ground, a mirror image going down.
    EXPECT_LT(TavMotion::bob(0.11), 0.035 * 0.11 / 0.55);
    EXPECT_NEAR(TavMotion::bob(0.3), TavMotion::bob(0.8), eps);
    for (double t = 0; t < 2.2; t += 0.01) {
        EXPECT_GE(TavMotion::bob(t), -eps);
        EXPECT_LE(TavMotion::bob(t), 0.035 + eps);
    }
}

TEST(TavMotion, HeadGlancesRightThenLeftThenBackEverySixSeconds) {
    // Each plateau of the eased sequence, and the same one cycle later.
    const struct {
        double at;
        double yaw;
    } cases[] = {{0.0, 0.0}, {1.5, 0.0}, {3.0, 0.35}, {3.3, 0.35}, {4.3, -0.3}, {4.6, -0.3}, {6.0, 0.0}, {9.3, 0.35},
                 {10.6, -0.3}};
    for (const auto& c : cases) EXPECT_NEAR(TavMotion::glance(c.at), c.yaw, 1e-6) << c.at;
    // Between plateaus it turns through the angles in between.
    const double turning = TavMotion::glance(3.6);
    EXPECT_LT(turning, 0.35);
    EXPECT_GT(turning, -0.3);
}

TEST(TavMotion, BobAndGlanceIgnoreTheExcitement) {
    TavMotion calm(false), excited(true);
    for (int frame = 0; frame < 250; ++frame) {
        calm.advance(1.0 / 60, false);
        excited.advance(1.0 / 60, true);
    }
    EXPECT_NEAR(calm.pose().bob, excited.pose().bob, eps);
    EXPECT_NEAR(calm.pose().headYaw, excited.pose().headYaw, eps);
    EXPECT_NEAR(calm.pose().bob, TavMotion::bob(250.0 / 60), 1e-9);
    EXPECT_NEAR(calm.pose().pace.offsetX, calm.pace(250.0 / 60).offsetX, 1e-9);
    EXPECT_NEAR(excited.pose().pace.offsetX, excited.pace(250.0 / 60 * 1.8).offsetX, 1e-9);
}

TEST(TavMotion, EaseInEaseOutFollowsItsCubicCurve) {
    EXPECT_NEAR(TavMotion::easeInEaseOut(0), 0, eps);
    EXPECT_NEAR(TavMotion::easeInEaseOut(0.5), 0.5, eps);
    EXPECT_NEAR(TavMotion::easeInEaseOut(1), 1, eps);
    EXPECT_NEAR(TavMotion::easeInEaseOut(-1), 0, eps);
    EXPECT_NEAR(TavMotion::easeInEaseOut(2), 1, eps);
    // The curve's point at its parameter 0.25.
    EXPECT_NEAR(TavMotion::easeInEaseOut(0.274375), 0.15625, 1e-9);
    EXPECT_NEAR(TavMotion::easeInEaseOut(0.2) + TavMotion::easeInEaseOut(0.8), 1.0, 1e-9);
}

TEST(TavMotion, StillTimeAndBackwardTimeMoveNothing) {
    TavMotion motion(false);
    motion.advance(1.0, false);
    const TavPose before = motion.pose();
    motion.advance(0, true);
    motion.advance(-5, true);
    EXPECT_DOUBLE_EQ(motion.pose().pace.offsetX, before.pace.offsetX);
    EXPECT_DOUBLE_EQ(motion.pose().bob, before.bob);
}

// How fast the fastest point moves, which sets how often the robot needs a new frame.
TEST(TavMotion, SpeedIsThatOfTheFastestMovingPart) {
    struct Case {
        bool builtExcited;
        bool excited;
        double at;  // seconds of elapsed time
        double speed;
        double tolerance;
    };
    const Case cases[] = {
        {false, false, 0.0, 0.4 / 1.5, 0.02},                      // walking out; bob and glance at rest
        {false, false, 1.7, pi / 0.4 * TavMotion::bodyReach, 0.3},  // in the middle of the first turn
        {false, false, 6.6 - 1.0 / 240, 0.4 / 1.5, 0.2},            // the heading's wrap is no turn
        {true, true, 0.0, 0.4 / (1.5 / 1.8) * 1.8, 0.05},          // built excited and excited: both factors
        {false, true, 0.0, 0.4 / 1.5 * 1.8, 0.05},
    };
    for (const Case& c : cases) {
        TavMotion motion(c.builtExcited);
        motion.advance(c.at, false);
        EXPECT_NEAR(motion.speed(c.excited), c.speed, c.tolerance) << c.at;
    }
}

}  // namespace
}  // namespace zorvy
