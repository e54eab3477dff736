#pragma once
#include <cstdint>
#include <optional>

// A damped spring evaluated in closed form at any time, so a frame needs no state of its own
// and any moment (a frozen clock, a test) can be drawn directly. Times are seconds on one
// clock (the panel's: seconds since 2001-01-01), positions in whatever unit the caller moves.
namespace pindle {

struct Spring1D {
    double from = 0;
    double velocity = 0;  // at `start`, units per second
    double target = 0;
    double start = 0;
    double response = 0.4;  // period of the undamped oscillation, seconds
    double damping = 0.9;   // 1 or more: no overshoot
    bool instant = false;   // jumps to `target` at `start`
    double tolerance = 0.0005;

    struct State {
        double displacement = 0;  // from `target`
        double velocity = 0;
    };

    // Offset from the target and velocity `elapsed` seconds after `start`.
    State state(double elapsed) const;
    double value(double time) const;
    // The velocity a retarget carries over from this spring at `time`.
    double velocityAt(double time) const;
    // The first 1/240 s step at which the spring has settled (at most 3 s after `start`).
    // Stepped through once per motion and remembered: a frame asking again costs a comparison.
    double settleTime() const;
    // How many times a settle time has been stepped through, ever; tests count with it.
    static std::uint64_t settleSearches();

    bool atRest() const { return from == target && velocity == 0; }
    bool settled(const State& s) const;

    // Field by field; the remembered settle step is not part of the value.
    bool operator==(const Spring1D& other) const;

    // The settle step last found and the motion it was found for (`start` aside: the step
    // counts from it). Kept with the value so that every copy knows it too.
    struct SettleMemo {
        double from, velocity, target, response, damping, tolerance;
        bool instant;
        int steps;
    };
    mutable std::optional<SettleMemo> settleMemo = {};
};

}  // namespace pindle
