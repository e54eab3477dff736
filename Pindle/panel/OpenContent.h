#pragma once
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <QString>

#include "RivirOzid/Date.h"
#include "RivirOzid/PetBox.h"
#include "RivirOzid/Release.h"
#include "decisions/ReadRecord.h"
#include "ui/ContentPiece.h"
#include "panel/PanelMotion.h"
#include "ui/Transition.h"
#include "store/Session.h"

// Everything of the open panel below the mascot row: the card the panel opened for, the
// notices, the rows of working sessions, the other cards, the empty state, the rows of the
// remaining sessions, a sparkle after a clear and "Hepsini temizle". A pure function of what
// it reads, the view's own state for it (hover, swipes, scrolling, rows coming and going) and
// the time; the state's follow() keeps that state in step with what it reads.
namespace pindle {

// The rows of the two lists in the panel's order, with their keys in the content's state
// ("w:", "o:" or "b:" and the session's id). `below` holds the rows that came while the pointer
// rested below both lists: they show under "Hepsini temizle" while it stays there, so that
// nothing above them moves.
struct RowLists {
    std::vector<Session> working, other, below;
    std::vector<std::string> workingKeys, otherKeys, belowKeys;
};

// What the open content reads of the store and the checks at one evaluation.
struct ContentReading {
    PetBox::PanelMode mode = PetBox::PanelMode::full;
    std::optional<Session> focused;   // the card the panel is anchored on
    std::vector<Session> others;      // the visible cards but that one, in the store's order
    std::vector<Session> sessions;    // every record, cards included
    std::set<std::string> clearable;  // ids of the sessions the store may clear
    std::string fault, saveFault, notice;
    int approvalWaiting = 0;          // Codex hooks still waiting for the user's trust
    std::optional<std::string> setupNotice;
    std::optional<Release> update;    // the release the update check offers
    bool demo = false;
    bool sparkle = false;
    Date now;                         // the store's clock
    std::optional<std::string> peek;  // the row whose interim message is unfolded
    double glassTint = 0.4;
    // Cards kept in their places that no longer wait, by id, with why ("" when not known):
    // drawn faded under a line that says so, and nothing on them takes a click.
    std::map<std::string, std::string> withdrawn;
    // Cards that came while the pointer rested on the content, by id: a compact panel shows them
    // after its own card rather than turning into them under the pointer, and the drawing tells
    // how much room they need to show whole (`Drawing::cardsWhole`).
    std::set<std::string> arrived;
    // The lists worked out once for this reading (OpenContent::rowLists), for a reader that
    // builds the content many times; without them each build works them out again.
    std::optional<RowLists> lists;
    // Cards of `others` that came while the pointer rested below every list, by id: each shows
    // whole under "Hepsini temizle", as the rows that came then do, while the pointer stays there.
    std::set<std::string> belowCards;
    // What came while the pointer rested below every list went into the lists, as the panel had
    // no room under them: the content keeps its height (ContentState::heldHeight), its lists
    // giving up room above the pointer, so that "Hepsini temizle" stays where it is.
    bool keepsHeight = false;
};

// A card drawn by the reply card's view, for a width; none draws no cards. A drawer that can
// tell a card's height without drawing it (as last drawn, while nothing it depends on changed)
// spares the content drawing the cards scrolled out of view: a frame then costs the cards in
// view, however many wait below them.
struct CardDrawer {
    using Draw = std::function<ContentPiece(const Session& card, double width, double t)>;
    using Height = std::function<std::optional<double>(const Session& card, double width, double t)>;
    Draw draw;
    Height height = {};  // none, or none for a card: the card is drawn to know it

    CardDrawer() = default;
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, CardDrawer> &&
                 std::is_invocable_r_v<ContentPiece, F, const Session&, double, double>)
    CardDrawer(F f) : draw(std::move(f)) {}
    CardDrawer(Draw d, Height h) : draw(std::move(d)), height(std::move(h)) {}

    ContentPiece operator()(const Session& card, double width, double t) const { return draw(card, width, t); }
    explicit operator bool() const { return static_cast<bool>(draw); }
};

// The view's own state for its content.
struct ContentState {
    // A row of one of the two lists, kept while it fades out after it has left.
    struct Row {
        Session session;       // as last shown
        Transition shown = Transition::resting(1);
        bool leaving = false;
        std::string after;     // the row it followed, "" at the top
    };

    std::optional<std::string> hovered;          // the row under the pointer
    std::map<std::string, Transition, std::less<>> drags;     // rows pushed aside, by session id
    std::map<std::string, double> scrolls;       // scrolled areas, by key
    // The cards' area is at least this tall (within the panel's room): a card that came while the
    // pointer rested shows whole below the card under it.
    double cardsFloor = 0;
    ReadRecord read;                             // what of each scrolled area was on screen long enough
    // The rows below "Hepsini temizle" start no higher than this, in the content's units: below
    // a pointer that rests under the content's end.
    double belowFrom = 0;
    // The content's height when the pointer came to rest; a reading that `keepsHeight` is no
    // taller.
    double heldHeight = std::numeric_limits<double>::infinity();
    std::map<std::string, Transition, std::less<>> reveals;   // interim messages unfolding, by session id
    std::map<std::string, Transition, std::less<>> replyButtons;  // the hovered rows' "Yanıtla", by session id
    std::map<std::string, Row, std::less<>> rows;             // by list ("w:" or "o:") and session id
    std::map<std::string, double, std::less<>> spinning;      // when each working row's spinner began
    std::map<std::string, std::pair<double, double>> leaves;  // announced removals: delay, length
    std::optional<std::string> pressed;          // the reply button held down, by session id
    Transition press = Transition::resting(1);
    Transition sparkle = Transition::resting(0);

    // Brings the state in line with `reading` at `now`; changes animate when `animate`.
    void follow(const ContentReading& reading, double now, bool animate);
    // The store is about to remove the session `id`: its row fades out over `length` seconds
    // after `delay`.
    void announceLeave(const std::string& id, double delay, double length);
    // After this time nothing of the content moves but its badges.
    double restsAt() const;
};

namespace OpenContent {

// How the panel shows at this evaluation.
struct Frame {
    double t = 0;
    double stage = 0;             // the stage spring, 0 … 1
    const PanelMotion* motion = nullptr;
    double width = PetBox::openWidth - 24;
    bool settled = false;         // every animation at its end (for measuring)
    // How far down from the content's top anything of it can show, in its units: rows below
    // count their height but are not drawn.
    double visible = std::numeric_limits<double>::infinity();
    // How tall the content can be and still show whole in the open panel, in its units: past
    // it the lists' scrolled areas give up room so that every card stays in reach.
    double room = std::numeric_limits<double>::infinity();
};

inline constexpr double spacing = 8;
inline constexpr double rowsMaxHeight = 138;
inline constexpr double cardsMaxHeight = 420;
inline constexpr double cardsMaxBelowFocus = 280;
inline constexpr double focusIndent = 136;
inline constexpr std::size_t cardsLearnedPerBuild = 8;

// The working sessions not shown as cards, and the rest not shown as cards, in the panel's
// order (working first, then waiting, then the others; newest first in each group).
std::vector<Session> workingSessions(const std::vector<Session>& sessions,
                                     const std::vector<std::string>& cardIDs);
std::vector<Session> otherSessions(const std::vector<Session>& sessions,
                                   const std::vector<std::string>& cardIDs);
std::vector<std::string> cardIDs(const ContentReading& reading);
RowLists rowLists(const ContentReading& reading);
// The lists as given, with their keys.
RowLists rowLists(std::vector<Session> working, std::vector<Session> other, std::vector<Session> below = {});

struct Notice {
    QString text;
    bool setup = false;  // a button that opens the setup test
    bool operator==(const Notice&) const = default;
};
// The notices: the store's own texts, then (unless `restricted` or in the demo) the Codex
// approval notice or else the setup check's.
std::vector<Notice> notices(const ContentReading& reading, bool restricted);

struct Drawing {
    ContentPiece piece;
    std::optional<double> focusedHeight;  // the anchored card's height, while one is shown
    // How tall the cards' area would have to be for every card that came (`arrived`) to show
    // whole at the area's scroll; 0 when none shows.
    double cardsWhole = 0;
    // Some cards below the window were placed at a guessed height, not drawn. Cards whose height
    // the drawer does not know yet are learned a few a build (`cardsLearnedPerBuild`), so that no
    // build of a panel opening on hundreds of waiting cards takes long; a later build places
    // them as drawn.
    bool cardsGuessed = false;
};
// What a withdrawn card says, with its reason.
QString withdrawnText(const std::string& reason);

Drawing build(const ContentReading& reading, const ContentState& state, const Frame& frame,
              const CardDrawer& cards = {});

}  // namespace OpenContent

}  // namespace pindle
