/*
 * Moves a number to a target by spring or timed curve. Retargeting returns a new Transition
 * starting from the old one's value at that time. Timed curves also keep their start, from and
 * target in `spring`.
 */
#include "ui/Transition.h"

#include <algorithm>

namespace pindle {

namespace {

double ease(Transition::Curve curve, double p) {
    if (curve == Transition::Curve::linear) return p;
    if (curve == Transition::Curve::easeOut) return 1 - (1 - p) * (1 - p);
    // Two parabolas meet at 0.5: p = 0.25 gives 0.125, p = 0.75 gives 0.875.
    return p < 0.5 ? 2 * p * p : 1 - 2 * (1 - p) * (1 - p);
}

}  // namespace

Transition Transition::resting(double value, double tolerance) {
    Transition t;
    t.spring = {value, 0, value, 0, 0.4, 1, false, tolerance};
    return t;
}

Transition Transition::springTo(double target, double time, double response,
                                double damping) const {
    Transition next;
    next.curve = Curve::spring;
    // Only a spring hands on its speed; after a timed curve the new spring starts with zero
    // velocity.
    const double velocity = curve == Curve::spring ? spring.velocityAt(time) : 0;
    next.spring = {value(time), velocity, target, time, response, damping, false, spring.tolerance};
    return next;
}

Transition Transition::easeTo(double target, double time, double seconds, Curve curveKind) const {
    Transition next;
    next.curve = curveKind;
    next.duration = seconds;
    next.spring = {value(time), 0, target, time, 0.4, 1, false, spring.tolerance};
    return next;
}

double Transition::value(double time) const {
    if (curve == Curve::spring) return spring.value(time);
    if (time <= spring.start) return spring.from;
    // A zero or negative duration jumps to the target once past the start, before the division
    // below.
    if (duration <= 0 || time >= spring.start + duration) return spring.target;
    const double p = ease(curve, (time - spring.start) / duration);
    return spring.from + (spring.target - spring.from) * p;
}

double Transition::endTime() const {
    if (curve == Curve::spring) return spring.settleTime();
    return spring.start + std::max(duration, 0.0);
}

}  // namespace pindle
