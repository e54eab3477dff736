#pragma once
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QRectF>

#include "ui/DisplayList.h"
#include "ui/Transition.h"

// The border of a session card: it lights while the mascot points down at that card, and
// while the card waits for a reply a light sweeps around it. Pure functions from the card,
// the director's attention and a little state of the card's own to display-list layers.
namespace pindle {

class MascotDirector;

struct ReplyPulseInput {
    std::string id;        // the card's session id
    QColor color;          // the card's accent
    bool focused = false;  // its reply field has the keyboard
    bool waiting = false;  // it waits for the user's reply
    bool reduceMotion = false;
    // The director's attention and its pulse flag.
    std::optional<std::string> attentionID;
    bool pulse = false;
};
ReplyPulseInput replyPulseInput(const MascotDirector& director, std::string id, QColor color,
                                bool focused, bool waiting, bool reduceMotion);

// The card's own animation state, moved on by followReplyPulse() whenever its input changes.
struct ReplyPulseState {
    Transition lit = Transition::resting(0);    // the border's light, 0…1
    Transition sweep = Transition::resting(0);  // the sweep's presence, 0…1
    std::optional<double> sweepStart;           // when the sweep last appeared
    bool operator==(const ReplyPulseState&) const = default;
};

// The border lights only for the card the mascot attends to, while it pulses.
bool replyPulseLit(const ReplyPulseInput& input);
// The sweep runs while the card waits, unfocused and unlit.
bool replyPulseSweeps(const ReplyPulseInput& input);
// The state at time `t` for the input now: lit changes ease in and out over a quarter
// second, the sweep fades in and out.
ReplyPulseState followReplyPulse(ReplyPulseState state, const ReplyPulseInput& input, double t);
// The sweep's turn in degrees, a full turn every 2.8 s from its start; still under Reduce
// Motion.
double sweepAngle(const ReplyPulseState& state, const ReplyPulseInput& input, double t);
// Something still moves after `t`.
bool replyPulseMoving(const ReplyPulseState& state, const ReplyPulseInput& input, double t);

inline constexpr double pulseRadius = 12;
inline constexpr double sweepPeriod = 2.8;
inline constexpr double litFade = 0.25;
inline constexpr double sweepFade = 0.2;

// "pulse-border", "pulse-sweep" (a glow and a sharp line) and "pulse-focus", back to front,
// over a card occupying `card`.
std::vector<Layer> replyPulseLayers(const QRectF& card, const ReplyPulseInput& input,
                                    const ReplyPulseState& state, double t);

}  // namespace pindle
