/*
 * Computes a spring's motion directly from its starting offset and velocity. state() gives the raw
 * curve; value() and velocityAt() replace it with fixed values up to the start and once settled()
 * holds. settleTime() samples the same curve in steps and keeps the result in settleMemo.
 */
#include "ui/Spring1D.h"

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
        // Makes the curve leave with velocity v0: at e = 0 its slope is wd * b - zeta * omega *
        // x0.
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
    // Both must be small, because a spring swinging through its target has no displacement but
    // still moves. The default tolerance allows 0.0005 units and 0.004 units per second.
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

namespace {
std::uint64_t searches = 0;
}

std::uint64_t Spring1D::settleSearches() { return searches; }

bool Spring1D::operator==(const Spring1D& o) const {
    return from == o.from && velocity == o.velocity && target == o.target && start == o.start &&
           response == o.response && damping == o.damping && instant == o.instant && tolerance == o.tolerance;
}

double Spring1D::settleTime() const {
    if (atRest() || instant) return start;
    // Steps are counted, not summed, so the times are exact multiples of the step.
    constexpr double step = 1.0 / 240;
    constexpr int limit = 720;  // 3 s
    const SettleMemo* m = settleMemo ? &*settleMemo : nullptr;
    if (m && m->from == from && m->velocity == velocity && m->target == target && m->response == response &&
        m->damping == damping && m->tolerance == tolerance && m->instant == instant)
        return start + m->steps * step;
    ++searches;
    int i = 0;
    while (i < limit && !settled(state(i * step))) ++i;
    // A search that runs out stores 720, so a spring still moving then reports `start` plus 3 s.
    settleMemo = SettleMemo{from, velocity, target, response, damping, tolerance, instant, i};
    return start + i * step;
}

}  // namespace pindle
