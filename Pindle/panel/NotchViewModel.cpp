/*
 * Decides when the panel's springs, fades and beam get new targets, by comparing a snapshot of
 * triggers with the one stored on the pass before. evaluate() takes the snapshots through read(),
 * which builds a frame from the placement, the reading and state_; runHandlers() then turns the
 * differences into changes of state_ and calls on the host. Since frames are made from the same
 * state_, a handler's change can alter the next snapshot, so passes repeat at one time value. The
 * bubble is driven by direct calls and a token instead, and restsAt() gathers the end times.
 */
#include "panel/NotchViewModel.h"

#include <algorithm>

namespace pindle {

namespace {

// Bounds the work of one evaluation if handlers keep causing changes; what still differs after the
// sixth pass is picked up by the next evaluate(), which compares with the same stored snapshot.
constexpr int maxPasses = 6;
constexpr double stageSnapBelow = 0.05;

Spring1D restingAt(double value) { return {value, 0, value, 0, 0.4, 0.9, false, 0.0005}; }

}  // namespace

NotchViewModel::NotchViewModel(NotchPlacement placement, Host& host)
    : placement_(placement), host_(host) {
    state_.motion = PanelMotion(placement_.compactHeight);
}

NotchFrame NotchViewModel::frame(const NotchReading& reading, double t, double widgetWidth) const {
    return notchFrame(placement_, reading, state_, t, widgetWidth);
}

// Changes no state; the frame goes out through `f` because the handlers need its header and
// openHere as well as the triggers.
NotchViewModel::Triggers NotchViewModel::read(
    const NotchReading& reading, double now,
    const std::function<double(const NotchFrame&)>& contentHeight, NotchFrame& f) const {
    f = frame(reading, now, canvasWidth * placement_.scale);
    Triggers t;
    // The height stays empty while the open content is hidden. runHandlers() skips an empty
    // height, so state_.measured outlives a close and can serve the next opening.
    if (f.showingOpen)
        t.contentHeight = (contentHeight ? contentHeight(f) : 0) + contentBottomPadding;
    t.hold = currentHold(reading);
    t.openHere = f.openHere;
    t.fullOpen = fullOpen(placement_, reading);
    t.mode = f.mode;
    t.beamOpen = f.openHere;
    t.beamFocus = reading.autoFocus;
    t.widening = f.reportedWidening;
    t.surface = f.surfaceSize;
    t.gulpTick = reading.gulpTick;
    t.rightExtra = f.right.extra;
    return t;
}

void NotchViewModel::appear(const NotchReading& reading, double now) {
    // A view built while its panel is open shows it open at once, without animating.
    state_.motion = PanelMotion(placement_.compactHeight);
    const bool openHere = isOpenHere(placement_, reading);
    if (openHere) {
        state_.motion.open = true;
        state_.motion.alphaAtChange = 1;
        state_.motion.openness = restingAt(1);
        if (fullOpen(placement_, reading)) state_.motion.pet = restingAt(1);
        if (cardAnchored(placement_, reading)) state_.motion.stage = restingAt(1);
    }
    state_.held = currentHold(reading);
    if (openHere) host_.refreshLimits();
    NotchFrame f = frame(reading, now, canvasWidth * placement_.scale);
    // Starts at rest on the value the frame already has, so the first evaluation sets off no
    // widening; the spring's tolerance is carried over.
    state_.widening = Transition::resting(f.right.extra, state_.widening.spring.tolerance);
}

void NotchViewModel::evaluate(const NotchReading& reading, double now,
                              const std::function<double(const NotchFrame&)>& contentHeight) {
    NotchFrame f;
    if (!appeared_) {
        appear(reading, now);
        Triggers first = read(reading, now, contentHeight, f);
        host_.closedExtraChanged(first.widening);
        host_.surfaceChanged(first.surface);
        // The open content's first measurement counts as a change.
        first.contentHeight.reset();
        appeared_ = first;
    }
    // A counter's animations restart only when its numbers change.
    for (const auto& [provider, busy] : reading.busy)
        state_.counters.since(std::string(rawValue(provider)),
                              AgentCounter::signature(provider, busy.working, busy.waiting), now);
    // Drops the counters of providers that left the reading, so one that comes back starts afresh.
    state_.counters.retain([&reading](const std::string& key) {
        const auto provider = providerFromRaw(key);
        return provider && reading.busy.contains(*provider);
    });
    for (int pass = 0; pass < maxPasses; ++pass) {
        const Triggers current = read(reading, now, contentHeight, f);
        if (current == *appeared_) return;
        const Triggers was = *appeared_;
        // Stored before the handlers run, so that whatever they change shows up as a difference on
        // the next pass.
        appeared_ = current;
        runHandlers(was, current, f, reading, now);
    }
}

void NotchViewModel::runHandlers(const Triggers& was, const Triggers& now, const NotchFrame& f,
                                 const NotchReading& reading, double time) {
    const bool reduce = reading.reduceMotion;
    if (now.contentHeight && now.contentHeight != was.contentHeight)
        contentHeightChanged(*now.contentHeight, f.header, reduce, time);
    // The hold is followed only while open: when it changes together with a close, the panel keeps
    // the old one as it shuts, and openChanged() takes the current one on the next opening.
    if (now.hold != was.hold && f.openHere) state_.held = now.hold;
    if (now.openHere != was.openHere) openChanged(now.openHere, f.header, reading, time);
    if (now.fullOpen != was.fullOpen) fullOpenChanged(now.fullOpen, reading, time);
    if (now.mode != was.mode) modeChanged(f.header, reduce, time);
    if (now.beamOpen != was.beamOpen || now.beamFocus != was.beamFocus)
        beamKeyChanged(was, now, reading, time);
    if (now.gulpTick != was.gulpTick) state_.gulpStart = time;
    if (now.rightExtra != was.rightExtra) wideningChanged(now.rightExtra, reduce, time);
    // These values were read before this pass's handlers ran; if the handlers alter them, the next
    // pass reports the new ones.
    if (now.widening != was.widening) host_.closedExtraChanged(now.widening);
    if (now.surface != was.surface) host_.surfaceChanged(now.surface);
}

// Keeps the raw height and limits only the target, so it can be worked out again under another
// header. With a header of 30, a height of 400 and a limit of 410, the target is 410 rather than
// 430.
void NotchViewModel::contentHeightChanged(double height, double header, bool reduceMotion,
                                          double now) {
    state_.measured = height;
    const double target = std::min(header + std::max(height, 0.0), openHeightLimit(placement_));
    state_.motion.retargetHeight(target, now, reduceMotion);
}

void NotchViewModel::openChanged(bool open, double header, const NotchReading& reading,
                                 double now) {
    if (open) state_.held = currentHold(reading);
    // Has to be asked before setOpen() changes the motion it depends on.
    const bool wasShowing = state_.motion.contentVisible(now);
    state_.motion.setOpen(open, reading.reduceMotion, placement_.compactHeight, now);
    retargetStage(reading, now);
    host_.updateMascot();
    host_.setLimitsPanelOpen(reading.expanded);
    if (!open) return;
    host_.refreshLimits();
    // Reopened while the content still showed: its last height is still right.
    if (wasShowing && state_.measured > 0)
        state_.motion.retargetHeight(std::min(header + state_.measured, openHeightLimit(placement_)), now,
                                     false);
}

void NotchViewModel::fullOpenChanged(bool value, const NotchReading& reading, double now) {
    state_.motion.setPet(value, reading.reduceMotion, now);
    retargetStage(reading, now);
}

void NotchViewModel::retargetStage(const NotchReading& reading, double now) {
    // When closing, the stage keeps the target it had.
    if (!isOpenHere(placement_, reading)) return;
    // With the pet spring at 0.03 the stage is asked to snap into place; at 0.4 it moves there.
    const bool snap = state_.motion.pet.value(now) < stageSnapBelow;
    state_.motion.setStage(cardAnchored(placement_, reading), snap, reading.reduceMotion, now);
}

void NotchViewModel::modeChanged(double header, bool reduceMotion, double now) {
    // Nothing has been measured yet, so there is no height to combine with the new header.
    if (state_.measured <= 0) return;
    state_.motion.retargetHeight(std::min(header + state_.measured, openHeightLimit(placement_)), now,
                                 reduceMotion);
}

// Closing ends the beam at once. Losing the focus while open, or a reading with autoGrown set,
// starts no new beam but leaves a running one to finish.
void NotchViewModel::beamKeyChanged(const Triggers& was, const Triggers& now,
                                    const NotchReading& reading, double time) {
    if (!now.beamOpen) {
        state_.beam.reset();
        return;
    }
    if (!now.beamFocus || reading.autoGrown) return;
    // The same card while open keeps its beam.
    if (was.beamOpen && was.beamFocus == now.beamFocus) return;
    state_.beam = BeamRun{reading.autoFocusAgent.value_or(Agent::claude), time, reading.reduceMotion};
}

void NotchViewModel::wideningChanged(double points, bool reduceMotion, double now) {
    state_.widening = reduceMotion
                          ? state_.widening.easeTo(points, now, 0.2, Transition::Curve::easeInOut)
                          : state_.widening.springTo(points, now, 0.38, 0.9);
}

// The latest end among everything timed in state_. A new timed effect has to be added here, or
// frames may stop before it ends. If the motion settles at 12.0 and the widening ends at 12.4, the
// result is 12.4, and animating(12.4) is already false.
double NotchViewModel::restsAt() const {
    double t = std::max(state_.motion.settledAt(), 0.0);
    if (state_.beam) t = std::max(t, state_.beam->end());
    if (state_.gulpStart) t = std::max(t, *state_.gulpStart + gulpDuration);
    t = std::max(t, state_.widening.endTime());
    t = std::max(t, state_.bubble.endTime());
    return t;
}

int NotchViewModel::setBubble(bool shown, double now) {
    // Entering and leaving both take a new token, which voids any hide still waiting. If leaving
    // returned 4 and the pointer comes back, the token is 5 and hideBubble(4) does nothing.
    const int token = ++state_.bubbleToken;
    if (shown) {
        state_.showBubble = true;
        state_.bubble = state_.bubble.springTo(1, now, 0.32, 0.72);
    }
    return token;
}

void NotchViewModel::hideBubble(int token, double now) {
    // The second test keeps a repeated hide with the same token from restarting the fade.
    if (token != state_.bubbleToken || !state_.showBubble) return;
    state_.showBubble = false;
    state_.bubble = state_.bubble.easeTo(0, now, 0.18, Transition::Curve::easeOut);
}

void NotchViewModel::setLimitCard(Rect rect) {
    // Stored before the host is told, so a host that reads state() during the call finds the new
    // rectangle.
    state_.limitCard = rect;
    host_.limitCardChanged(rect);
}

}  // namespace pindle
