/*
 * Keeps the window's motion as a few transitions and start times, and computes positions,
 * opacities and levels from them for whatever time is asked. Changes of step, bar, hover or press
 * replace the stored transitions; the queries are const, so a frame can be evaluated repeatedly
 * without advancing anything. The look is read at the moment of a change, so setLook has to come
 * before the goTo it should affect. restsAt gathers the end times of all these motions.
 */
#include "onboardingui/OnboardingMotion.h"

#include <algorithm>

#include "ui/PaintedControls.h"

namespace pindle {

namespace {

using Curve = Transition::Curve;

// The last stagger position any screen uses (the agents step's button row).
constexpr int lastRevealIndex = 6;
constexpr double revealResponse = 0.4;
constexpr double revealDamping = 0.88;
constexpr double reducedReveal = 0.25;

Spring1D revealSpring(int index, double entered) {
    Spring1D s;
    s.from = 0;
    s.target = 1;
    // Parts start 0.05 s apart: with an entrance at 10 s, index 0 starts at 10.0 and index 3 at
    // 10.15.
    s.start = entered + index * OnboardingMotion::revealStagger;
    s.response = revealResponse;
    s.damping = revealDamping;
    return s;
}

}  // namespace

// Backdrop, screen and title begin at rest in their final values, so the first screen plays just
// the entrance of its parts, with no drift and no screen being replaced.
OnboardingMotion::OnboardingMotion(OnboardingStep step, Look look, double now)
    : look_(look),
      step_(step),
      wallX_(Transition::resting(wallRest(step, look.reduceMotion).x())),
      wallY_(Transition::resting(wallRest(step, look.reduceMotion).y())),
      shade_(Transition::resting(shadeRest(step))),
      screen_(Transition::resting(1)),
      title_(Transition::resting(1)) {
    enter(now);
}

QPointF OnboardingMotion::wallRest(OnboardingStep step, bool reduceMotion) {
    // Indexed by the step's numeric value, which must stay within 0 to 4; a new step needs its own
    // entry here.
    static constexpr double sideways[] = {40, 18, 0, -18, -40};
    return {reduceMotion ? 0 : sideways[static_cast<int>(step)], step == OnboardingStep::welcome ? 0.0 : 24.0};
}

double OnboardingMotion::shadeRest(OnboardingStep step) { return step == OnboardingStep::welcome ? 0.1 : 0.24; }

void OnboardingMotion::enter(double now) {
    entered_ = now;
    revealing_ = !look_.still;
    // Kept apart from look_ so that a setLook halfway through an entrance does not switch it
    // between the spring and the plain fade.
    reduceAtEntry_ = look_.reduceMotion;
}

void OnboardingMotion::goTo(OnboardingStep step, double now) {
    // Going to the step already shown must not restart its entrance.
    if (step == step_) return;
    const OnboardingStep from = step_;
    step_ = step;
    const QPointF wall = wallRest(step, look_.reduceMotion);
    if (look_.still) {
        wallX_ = Transition::resting(wall.x());
        wallY_ = Transition::resting(wall.y());
        shade_ = Transition::resting(shadeRest(step));
        screen_ = Transition::resting(1);
        leaving_.reset();
    } else {
        // The backdrop's new easing is built from the transition already there, while the screen
        // fade below restarts from 0. One leaving step is remembered, so a second change within
        // 0.28 s replaces the first.
        wallX_ = wallX_.easeTo(wall.x(), now, wallEase, Curve::easeOut);
        wallY_ = wallY_.easeTo(wall.y(), now, wallEase, Curve::easeOut);
        shade_ = shade_.easeTo(shadeRest(step), now, wallEase, Curve::easeOut);
        screen_ = Transition::resting(0).easeTo(1, now, stepFade, Curve::easeOut);
        leaving_ = from;
    }
    enter(now);
}

void OnboardingMotion::barChanged(const Bar& previous, double now) {
    if (look_.still) return;
    previousBar_ = previous;
    title_ = Transition::resting(0).easeTo(1, now, titleFade, Curve::easeOut);
}

void OnboardingMotion::ease(std::map<std::string, Transition>& levels, const std::optional<std::string>& id,
                            double target, double now, double seconds) {
    if (!id) return;
    if (look_.still) {
        // Without an entry, level returns nothing, and a ButtonState with no level falls back to
        // its plain hover and pressed flags.
        levels.erase(*id);
        return;
    }
    PaintedControls::ease(levels, *id, target, now, seconds);
}

void OnboardingMotion::hoverChanged(const std::optional<std::string>& from, const std::optional<std::string>& to,
                                    double now) {
    if (from == to) return;
    const auto seconds = [](const std::optional<std::string>& id) { return id == "primary" ? primaryHoverEase : PaintedControls::easeSeconds; };
    ease(hovers_, from, 0, now, seconds(from));
    ease(hovers_, to, 1, now, seconds(to));
}

void OnboardingMotion::pressChanged(const std::optional<std::string>& from, const std::optional<std::string>& to,
                                    double now) {
    if (from == to) return;
    ease(presses_, from, 0, now, PaintedControls::easeSeconds);
    ease(presses_, to, 1, now, PaintedControls::easeSeconds);
}

std::optional<double> OnboardingMotion::level(const std::map<std::string, Transition>& levels, const std::string& id,
                                              double t) {
    const auto found = levels.find(id);
    // Finished entries stay in the map, so the end time decides here whether a level still counts.
    if (found == levels.end() || t >= found->second.endTime()) return std::nullopt;
    return found->second.value(t);
}

std::optional<double> OnboardingMotion::hoverLevel(const std::string& id, double t) const { return level(hovers_, id, t); }

std::optional<double> OnboardingMotion::pressLevel(const std::string& id, double t) const { return level(presses_, id, t); }

QPointF OnboardingMotion::wallOffset(double t) const { return {wallX_.value(t), wallY_.value(t)}; }

double OnboardingMotion::wallShade(double t) const { return shade_.value(t); }

double OnboardingMotion::entering(double t) const { return screen_.value(t); }

std::optional<OnboardingMotion::Leaving> OnboardingMotion::leaving(double t) const {
    // leaving_ is not cleared when the fade ends; this time check is what stops the old screen
    // from being drawn.
    if (!leaving_ || t >= screen_.endTime()) return std::nullopt;
    const double p = screen_.value(t);
    return Leaving{*leaving_, 1 - p, reduceAtEntry_ ? 0 : leavingRise * p};
}

OnboardingMotion::Reveal OnboardingMotion::reveal(int index, double t) const {
    if (!revealing_) return {};
    if (reduceAtEntry_) {
        // All at once, fading only.
        const Transition fade = Transition::resting(0).easeTo(1, entered_, reducedReveal, Curve::easeOut);
        return {fade.value(t), 0};
    }
    const double p = revealSpring(index, entered_).value(t);
    // The opacity is clamped because a spring can overshoot 1; the drop is not, so the part may
    // briefly pass its place. At p = 0.5 it is half opaque and 14 × 0.5 = 7 points low; at 1.02 it
    // sits 0.28 points high.
    return {std::clamp(p, 0.0, 1.0), revealDrop * (1 - p)};
}

OnboardingMotion::Title OnboardingMotion::title(double t) const { return {previousBar_, title_.value(t)}; }

double OnboardingMotion::restsAt() const {
    double end = std::max({wallX_.endTime(), wallY_.endTime(), shade_.endTime(), screen_.endTime(), title_.endTime()});
    for (const auto* levels : {&hovers_, &presses_})
        for (const auto& [id, level] : *levels) end = std::max(end, level.endTime());
    // Parts share one spring and differ in their start, so the highest index settles last. A
    // screen using an index above lastRevealIndex would still be moving after the time returned
    // here.
    if (revealing_)
        end = std::max(end, reduceAtEntry_ ? entered_ + reducedReveal : revealSpring(lastRevealIndex, entered_).settleTime());
    return end;
}

}  // namespace pindle
