/*
 * Evaluates a damped spring in closed form, so any time can be asked for in any order without
 * stepping. value() and velocityAt() handle the start, instant and resting cases first, then take
 * state() at the elapsed time; its displacement is relative to the target.
 */
#include "panel/Spring1D.h"

#include <cmath>
#include <numbers>

namespace pindle {

Spring1D::State Spring1D::state(double elapsed) const {
    const double x0 = from - target;
    const double v0 = velocity;
    const double omega = 2 * std::numbers::pi / response;
    const double zeta = damping;
    const double e = elapsed;
    if (zeta < 1) {
        const double wd = omega * std::sqrt(1 - zeta * zeta);
        const double decay = std::exp(-zeta * omega * e);
        // Chosen so that at time 0 the displacement is x0 and the velocity v0.
        const double b = (v0 + zeta * omega * x0) / wd;
        const double c = std::cos(wd * e);
        const double s = std::sin(wd * e);
        return {decay * (x0 * c + b * s),
                decay * (c * (wd * b - zeta * omega * x0) - s * (x0 * wd + zeta * omega * b))};
    }
    // Any damping of 1 or more follows the critically damped curve.
    const double c = v0 + x0 * omega;
    const double decay = std::exp(-omega * e);
    return {decay * (x0 + c * e), decay * (c - omega * (x0 + c * e))};
}

bool Spring1D::settled(const State& s) const {
    // Both must be small: a spring crossing its target has no displacement but is still moving.
    return std::abs(s.displacement) < tolerance && std::abs(s.velocity) < 8 * tolerance;
}

double Spring1D::value(double time) const {
    if (time <= start) return from;
    if (instant || atRest()) return target;
    const State s = state(time - start);
    if (settled(s)) return target;
    return target + s.displacement;
}

double Spring1D::velocityAt(double time) const {
    if (time <= start) return instant ? 0 : velocity;
    if (instant || atRest()) return 0;
    const State s = state(time - start);
    return settled(s) ? 0 : s.velocity;
}

double Spring1D::settleTime() const {
    if (atRest() || instant) return start;
    // Steps are counted, not summed, so the times are exact multiples of the step.
    constexpr double step = 1.0 / 240;
    constexpr int limit = 720;  // 3 s
    // Tries 0, 1/240, 2/240 s and so on, and gives start + 3 s if none of the 720 samples has
    // settled.
    for (int i = 0; i < limit; ++i) {
        if (settled(state(i * step))) return start + i * step;
    }
    return start + limit * step;
}

}  // namespace pindle
