#pragma once
#include <optional>
#include <string>

#include <QString>

#include "RivirOzid/Date.h"
#include "ui/ContentPiece.h"
#include "store/Session.h"

// The one-line row of a session in the open panel: its agent's badge, title and subtitle,
// and while the pointer is over it a reply button and a clear button; a speech-bubble button
// unfolds the agent's interim message under it. A sideways swipe drags it aside onto a red
// "Temizle" button, and a long one clears the session. Pure: the row as it looks for the state
// it is given, in the content's units with its top-left corner at 0, 0.
namespace pindle::SessionRow {

inline constexpr double height = 46;
inline constexpr double maxDrag = 110;
inline constexpr double revealFrom = 20;    // the red button shows beyond this drag
inline constexpr double openAt = 75;        // where a swipe that ends past `stayOpen` rests
inline constexpr double stayOpen = 35;
inline constexpr double clearPast = 100;    // a swipe that ends past this clears at once
inline constexpr double interimMaxHeight = 92;
// The hovered row's "Yanıtla" grows from this scale at its trailing edge as it fades in.
inline constexpr double replyButtonFrom = 0.8;

struct Input {
    Session session;
    double width = 496;
    bool hover = false;
    double drag = 0;             // −110 … 0
    bool canClear = false;
    bool interimShown = false;   // this row's interim message is the unfolded one
    double interimReveal = 0;    // how far the message box has unfolded, 0 … 1
    double interimScroll = 0;
    double spinElapsed = 0;      // seconds the badge's spinner has turned
    double replyPress = 1;       // the reply button's press scale
    // How far the reply button has come in (0 … 1), also while it fades out after the
    // pointer left; none: as `hover` says, at once.
    std::optional<double> replyShown = {};
    Date now;                    // the store's clock
    double glassTint = 0.4;
};

// Derived values the row shows.
bool hasInterim(const Session& session);
QString title(const Session& session);
// Whole minutes since the session's last update, 0 for one updated in the future.
int ageMinutes(const Session& session, Date now);
// Whether the hovered row offers a reply: a finished session of the user's own, not a card.
bool offersReply(const Session& session);
// The hover help of a headless run another agent started; empty for any other session.
QString help(const Session& session);

// Where a drag of the row goes as the swipe moves (`total` summed so far), and where it comes
// to rest when the swipe ends; none when the session is to be cleared at once.
double dragWhileSwiping(double total);
std::optional<double> dragAfterSwipe(double total);

ContentPiece draw(const Input& input);

}  // namespace pindle::SessionRow
