/*
 * Moves a panel by retargeting springs rather than stepping them: each change starts a new motion
 * from the position at that time, so interrupting one causes no jump. The content's fade is no
 * spring; it is worked out from `changedAt`, `alphaAtChange`, `open` and `reduced`, which
 * `setOpen` writes together. `setOpen(true)` has to come before `retargetHeight`, which does
 * nothing while closed.
 */
#include "panel/PanelMotion.h"

#include <algorithm>
#include <cmath>

namespace pindle {

namespace {

constexpr double openResponse = 0.4;
constexpr double openDamping = 0.9;
constexpr double closeResponse = 0.24;
constexpr double closeDamping = 1.0;
constexpr double restTolerance = 0.0005;

Spring1D resting(double at, double tolerance) {
    return {at, 0, at, 0, openResponse, openDamping, false, tolerance};
}

// A new motion from where `spring` is at `time` towards `target`, keeping its tolerance.
Spring1D retarget(const Spring1D& spring, double time, double target, double start,
                  bool growing, bool instant) {
    Spring1D next = spring;
    next.from = spring.value(time);
    // An instant change drops the speed; otherwise it carries over, so a reversal stays smooth.
    next.velocity = instant ? 0 : spring.velocityAt(time);
    next.target = target;
    next.start = start;
    next.response = growing ? openResponse : closeResponse;
    next.damping = growing ? openDamping : closeDamping;
    next.instant = instant;
    return next;
}

double clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

}  // namespace

PanelMotion::PanelMotion(double closedHeight)
    : openness(resting(0, restTolerance)),
      height(resting(closedHeight, 0.05)),
      pet(resting(0, restTolerance)),
      stage(resting(0, restTolerance)) {}

void PanelMotion::setOpen(bool value, bool reducedMotion, double closedHeight, double time) {
    if (value == open) return;
    // Must be read before the fields below change, since `contentAlpha` depends on them. Reopening
    // halfway through a closing fade from 1 starts at 0.5.
    alphaAtChange = contentAlpha(time, 0);
    changedAt = time;
    open = value;
    reduced = reducedMotion;
    // Closing under Reduce Motion holds the shape while the content fades, then jumps.
    const double start = time + (reducedMotion && !value ? PanelFade::reducedDuration : 0);
    openness = retarget(openness, time, value ? 1 : 0, start, value, reducedMotion);
    // Opening leaves height and pet to `retargetHeight` and `setPet`; closing brings both home
    // here.
    if (value) return;
    height = retarget(height, time, closedHeight, start, false, reducedMotion);
    pet = retarget(pet, time, 0, start, false, reducedMotion);
}

void PanelMotion::retargetHeight(double value, double time, bool instant) {
    // Compared with the target, not the present height, so repeating the same value each frame
    // does not restart the spring.
    if (!open || std::abs(value - height.target) <= 0.25) return;
    const double now = height.value(time);
    // Growing overshoots a little; shrinking does not.
    height = retarget(height, time, value, time, now < value, instant);
}

void PanelMotion::setPet(bool shown, bool instant, double time) {
    const double target = shown ? 1 : 0;
    if (pet.target == target) return;
    pet = retarget(pet, time, target, time, shown, instant);
}

void PanelMotion::setStage(bool on, bool snap, bool reducedMotion, double time) {
    const double target = on ? 1 : 0;
    bool snapNow = false;
    if (stage.target == target) {
        // Already heading there: a snap only matters if the spring has not arrived yet.
        snapNow = snap && stage.value(time) != target;
    } else if (snap || reducedMotion) {
        snapNow = true;
    } else {
        // Uses the opening spring in both directions.
        stage = retarget(stage, time, target, time, true, false);
        return;
    }
    if (snapNow) stage = {target, 0, target, time, openResponse, openDamping, false, restTolerance};
}

double PanelMotion::contentAlpha(double time, double delay) const {
    const double a0 = alphaAtChange;
    if (open) {
        const double e = time - changedAt - delay;
        // Opening eases out after the lead: from 0, at 0.23 s without delay, p = 0.11 / 0.22 = 0.5
        // and the opacity is 1 - 0.125 = 0.875.
        const double p = clamp01(reduced ? e / PanelFade::reducedDuration
                                         : (e - PanelFade::openLead) / PanelFade::openDuration);
        const double rest = 1 - p;
        return a0 + (1 - a0) * (1 - rest * rest * rest);
    }
    const double e = time - changedAt;
    const double p =
        clamp01(e / (reduced ? PanelFade::reducedDuration : PanelFade::closeDuration));
    return a0 * (1 - p);
}

bool PanelMotion::contentVisible(double time) const {
    if (open) return true;
    if (contentAlpha(time, 0) > PanelFade::visibleAlpha) return true;
    // Under Reduce Motion the content counts as visible for the whole hold, even if it started
    // transparent.
    return reduced && time - changedAt < PanelFade::reducedDuration;
}

double PanelMotion::settledAt() const {
    // The fade is not a spring, so its end has to be counted separately.
    return std::max({openness.settleTime(), height.settleTime(), pet.settleTime(),
                     stage.settleTime(), changedAt + PanelFade::openTail,
                     changedAt + PanelFade::reducedDuration});
}

double PanelMotion::openDelay(bool reducedMotion) {
    if (reducedMotion) return 0;
    const Spring1D spring{0, 0, 1, 0, openResponse, openDamping, false, restTolerance};
    constexpr double step = 1.0 / 480;
    int i = 1;
    for (; i * step < 1; ++i) {
        const Spring1D::State s = spring.state(i * step);
        // Displacement is measured from the target, so -0.3 means 70 % covered. The search goes in
        // steps of 1/480 s and gives up at 1 s.
        if (spring.target + s.displacement >= 0.7 || spring.settled(s)) return i * step;
    }
    return i * step;
}

}  // namespace pindle
