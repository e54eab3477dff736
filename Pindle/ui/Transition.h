#pragma once
#include "ui/Spring1D.h"

// A value moving from one number to another along a spring or a timed ease, evaluated in
// closed form at any time like the panel's springs. Retargeting starts from wherever the
// value is at that moment.
namespace pindle {

struct Transition {
    enum class Curve { spring, easeInOut, easeOut, linear };

    // The platform's default animation: a spring that settles without overshooting.
    static constexpr double defaultResponse = 0.5;
    static constexpr double defaultDamping = 1;

    Curve curve = Curve::spring;
    Spring1D spring;        // the spring curve's motion (from, target, start, response, damping)
    double duration = 0;    // the eases' length, seconds

    // Resting at `value`.
    static Transition resting(double value, double tolerance = 0.0005);
    // From the value at `time` to `target`.
    Transition springTo(double target, double time, double response, double damping) const;
    Transition easeTo(double target, double time, double seconds, Curve ease) const;
    // On the default animation's spring.
    Transition springTo(double target, double time) const {
        return springTo(target, time, defaultResponse, defaultDamping);
    }

    double value(double time) const;
    double target() const { return spring.target; }
    // After this time the value stays at its target.
    double endTime() const;

    bool operator==(const Transition&) const = default;
};

}  // namespace pindle
