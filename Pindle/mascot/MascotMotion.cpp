/*
 * Evaluates a director animation at a given time by turning it into a Transition and asking that
 * for its value or end. The Transition is rebuilt from the animation's fields on each call, so
 * nothing is remembered between frames and times may be asked for in any order.
 */
#include "mascot/MascotMotion.h"

#include <algorithm>

#include "ui/Transition.h"

namespace pindle {

namespace {

Transition transitionOf(const Animation& animation, double target) {
    const Transition from = Transition::resting(animation.from);
    const double start = animation.start.seconds;
    switch (animation.curve) {
        case Animation::Curve::none:
            return Transition::resting(target);
        case Animation::Curve::linear:
            return from.easeTo(target, start, animation.duration, Transition::Curve::linear);
        case Animation::Curve::easeOut:
            return from.easeTo(target, start, animation.duration, Transition::Curve::easeOut);
        case Animation::Curve::easeInOut:
            return from.easeTo(target, start, animation.duration, Transition::Curve::easeInOut);
        case Animation::Curve::spring:
            return from.springTo(target, start, animation.duration, animation.damping);
    }
    return Transition::resting(target);
}

}  // namespace

double animatedValue(const Animation& animation, double target, double t) {
    return transitionOf(animation, target).value(t);
}

double animationEnd(const Animation& animation, double target) {
    // Without a curve the value is at its target from the animation's start, so that start is also
    // the end.
    if (animation.curve == Animation::Curve::none) return animation.start.seconds;
    return transitionOf(animation, target).endTime();
}

double easeOutProgress(double p) {
    // The ease runs from 0 to 1 over one second from time 0, so the time asked for is the progress
    // itself; 1.3 counts as 1.
    return Transition::resting(0).easeTo(1, 0, 1, Transition::Curve::easeOut).value(std::clamp(p, 0.0, 1.0));
}

}  // namespace pindle
