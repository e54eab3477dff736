/*
 * Works out which lights a session card shows and builds their layers. An input snapshot decides
 * whether the border is lit or the sweep runs; followReplyPulse turns changes of those answers
 * into fades, and replyPulseLayers draws the state at the same clock's time. The caller must keep
 * the state returned and pass it in again, since nothing is stored here.
 */
#include "mascot/ReplyPulse.h"

#include <algorithm>
#include <cmath>

#include "mascot/MascotDirector.h"

namespace pindle {

namespace {

constexpr double borderWidth = 2;
constexpr double borderOpacity = 0.9;
constexpr double glowWidth = 7;
constexpr double glowBlur = 5;
constexpr double glowOpacity = 0.55;
constexpr double lineWidth = 1.6;
constexpr double focusWidth = 1;
constexpr double focusOpacity = 0.85;

QPainterPath outline(const QRectF& card) {
    QPainterPath path;
    path.addRoundedRect(card, pulseRadius, pulseRadius);
    return path;
}

PaintOp stroke(const QPainterPath& path, Brush brush, double width, double blur = 0) {
    PaintOp op;
    op.kind = PaintOp::Kind::stroke;
    op.path = path;
    op.brush = std::move(brush);
    op.lineWidth = width;
    op.blur = blur;
    return op;
}

}  // namespace

ReplyPulseInput replyPulseInput(const MascotDirector& director, std::string id, QColor color,
                                bool focused, bool waiting, bool reduceMotion) {
    // Fills the fields by position, so the order must match the struct; swapping two of the
    // neighbouring flags would still compile.
    return {std::move(id), color,         focused, waiting, reduceMotion,
            director.attentionID(), director.pulse()};
}

bool replyPulseLit(const ReplyPulseInput& input) {
    // Without an attention id the comparison is false, even for an empty card id.
    return input.attentionID == input.id && input.pulse;
}

bool replyPulseSweeps(const ReplyPulseInput& input) {
    return input.waiting && !input.focused && !replyPulseLit(input);
}

ReplyPulseState followReplyPulse(ReplyPulseState state, const ReplyPulseInput& input, double t) {
    const double lit = replyPulseLit(input) ? 1 : 0;
    // Only a changed target starts an ease; repeating the same input leaves a running fade alone.
    if (state.lit.target() != lit)
        state.lit = state.lit.easeTo(lit, t, litFade, Transition::Curve::easeInOut);
    const double sweep = replyPulseSweeps(input) ? 1 : 0;
    if (state.sweep.target() != sweep) {
        // A sweep that comes back starts its turn afresh.
        if (sweep > 0 && state.sweep.value(t) <= 0) state.sweepStart = t;
        state.sweep = state.sweep.easeTo(sweep, t, sweepFade, Transition::Curve::easeInOut);
    }
    // Covers a state whose sweep is wanted but has no start yet, so the angle has a time to count
    // from.
    if (sweep > 0 && !state.sweepStart) state.sweepStart = t;
    return state;
}

double sweepAngle(const ReplyPulseState& state, const ReplyPulseInput& input, double t) {
    if (input.reduceMotion || !state.sweepStart) return 0;
    const double turns = std::max(0.0, t - *state.sweepStart) / sweepPeriod;
    // Keeps the fraction of a turn: 3.5 s after the start is 1.25 turns, which gives 90 degrees.
    return 360 * (turns - std::floor(turns));
}

bool replyPulseMoving(const ReplyPulseState& state, const ReplyPulseInput& input, double t) {
    // Fades count as movement even under Reduce Motion; only the endless turning is left out
    // there.
    if (t < state.lit.endTime() || t < state.sweep.endTime()) return true;
    return state.sweep.target() > 0 && !input.reduceMotion;
}

std::vector<Layer> replyPulseLayers(const QRectF& card, const ReplyPulseInput& input,
                                    const ReplyPulseState& state, double t) {
    const QPainterPath path = outline(card);
    std::vector<Layer> layers;
    layers.push_back({"pulse-border", state.lit.value(t), {},
                      {stroke(path, faded(input.color, borderOpacity), borderWidth)}});

    const double sweep = state.sweep.value(t);
    if (sweep > 0) {
        // The light peaks a third of the way round and is gone by two thirds. Both ends are
        // transparent, so no seam shows where the circle closes.
        const ConicGradient light{card.center(), sweepAngle(state, input, t),
                                  {{0, faded(input.color, 0)},
                                   {1.0 / 3, faded(input.color, 0.95)},
                                   {2.0 / 3, faded(input.color, 0)},
                                   {1, faded(input.color, 0)}}};
        PaintOp glow = stroke(path, light, glowWidth, glowBlur);
        ConicGradient glowLight = light;
        for (auto& stop : glowLight.stops) stop.second = faded(stop.second, glowOpacity);
        glow.brush = glowLight;
        layers.push_back({"pulse-sweep", sweep, {}, {glow, stroke(path, light, lineWidth)}});
    }
    if (input.focused)
        layers.push_back({"pulse-focus", 1, {},
                          {stroke(path, faded(input.color, focusOpacity), focusWidth)}});
    return layers;
}

}  // namespace pindle
