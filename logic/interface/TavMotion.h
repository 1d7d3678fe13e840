#pragma once
// The companion robot's motion as functions of time: the pace back and forth (offset along x
// and turn about the vertical axis), the bob and the head's glance. Lengths are in the robot's
// own units (the view scales them), angles in radians. Pure and Qt-free; one owner at a time.
//
// Three clocks run forever from the moment the robot is built. The pace sequence is built
// once with a factor (1.8 when the robot was excited then, else 1.0) dividing each of its
// durations; its clock then advances by the elapsed time times the live speed (1.8 while
// excited, else 1.0), so the two compound. The bob and the glance keep their own timing
// whatever the excitement.
namespace zorvy {

struct TavPace {
    double offsetX = 0;  // added to the robot's rest position
    double yaw = 0;      // added to the robot's rest turn; 0 to 2π over one cycle
};

struct TavPose {
    TavPace pace;
    double bob = 0;        // added to the robot's rest height; 0 to `bobHeight`
    double headYaw = 0;    // the head pivot's turn about the vertical axis
};

class TavMotion {
public:
    static constexpr double excitedFactor = 1.8;
    static constexpr double paceReach = 0.4;       // one side's offset from the middle
    static constexpr double bobHeight = 0.035;
    static constexpr double bobCycle = 1.1;        // seconds
    static constexpr double glanceCycle = 6.0;     // seconds
    static constexpr double unitCycle = 6.6;       // the pace cycle at factor 1, in seconds
    // How far the robot's parts reach from its vertical axis (the hands' outer edge) and the
    // head's parts from the head's (the visor's corners), for the speed of a turn.
    static constexpr double bodyReach = 0.7;
    static constexpr double headReach = 0.33;

    // The pace sequence of a robot built while `excitedWhenBuilt`; every clock at zero.
    explicit TavMotion(bool excitedWhenBuilt);

    // 1.8 or 1.0, fixed at construction.
    double buildFactor() const { return buildFactor_; }
    // One full back-and-forth on the pace clock: 6.6 ÷ the build factor seconds.
    double paceCycle() const { return unitCycle / buildFactor_; }
    // The live speed the pace clock runs at.
    static double liveSpeed(bool excited) { return excited ? excitedFactor : 1.0; }

    // Moves every clock on by `seconds` of elapsed time (negative counts as zero).
    void advance(double seconds, bool excited);
    double paceClock() const { return paceClock_; }
    double clock() const { return clock_; }
    TavPose pose() const;
    // How fast the robot's fastest point moves at the moment, in robot units per second: the
    // pace's walk plus its turn at the body's reach, the bob, and the glance at the head's reach,
    // over the next 1/60 s at the live speed for `excited`.
    double speed(bool excited) const;

    // The pace at `paceClock` seconds of its own clock: out 0.4 in 1.5, turn π in 0.4,
    // across −0.8 in 2.8, turn π in 0.4, back 0.4 in 1.5 (each ÷ the build factor), linear.
    TavPace pace(double paceClock) const;
    // Up 0.035 in 0.55 s and down in 0.55 s, eased over the whole 1.1 s.
    static double bob(double seconds);
    // Wait 2.2 s, turn to 0.35 in 0.5 s, wait 1.2 s, turn to −0.3 in 0.6 s, wait 1.0 s, turn
    // back to 0 in 0.5 s, eased over the whole 6 s.
    static double glance(double seconds);
    // The cubic timing curve (0.42, 0, 0.58, 1) at `fraction` of a sequence, within 0 to 1.
    static double easeInEaseOut(double fraction);

private:
    double buildFactor_;
    double paceClock_ = 0;
    double clock_ = 0;
};

}  // namespace zorvy
