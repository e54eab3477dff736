#pragma once
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "RivirOzid/Date.h"
#include "decisions/DecisionCard.h"
#include "mascot/ReplyPulse.h"
#include "ui/ContentPiece.h"
#include "ui/Memo.h"
#include "panel/OpenContent.h"
#include "ui/Transition.h"
#include "store/Session.h"

// The card the open panel shows for a finished, waiting or replying session and for the
// decision card of a held request: who it is (badge, title, subtitle, or for a permission
// the tool's summary), the agent's last message, a ring counting down a held hook's deadline,
// and the reply row or the decision card's buttons. Pure: the card for the state it is given,
// in the content's units with its top-left corner at 0, 0.
namespace pindle {

class NotchView;
class PanelCommands;
class SessionModel;

namespace ReplyCard {

inline constexpr double padding = 12;
inline constexpr double radius = 13;
inline constexpr double maxDrag = 160;
inline constexpr double removePast = 100;  // a swipe that ends beyond this removes the card
inline constexpr double flyOut = 560;
inline constexpr double flySeconds = 0.2;
inline constexpr double minReplyHeight = 24;
// The card's hover look follows the pointer along this spring.
inline constexpr double hoverResponse = 0.3;
inline constexpr double hoverDamping = 0.8;
// The "Yanıtla" button grows from this scale as it fades in.
inline constexpr double replyButtonFrom = 0.8;
inline constexpr QStringView placeholder = u"Yanıt yaz…  ⇧↩ yeni satır";

// The deadline ring: how much of the window is left, and the whole seconds it shows.
struct Ring {
    double fraction = 0;
    QString seconds;
    bool operator==(const Ring&) const = default;
};
// None once the deadline has passed (or without one).
std::optional<Ring> ring(std::optional<Date> deadline, Date now, double windowSeconds);

// Whether the card is a finished one with its reply box closed: it lightens under the
// pointer and offers "Yanıtla".
bool offersReply(const Session& card);
// Whether the send button can be pressed for this draft.
bool canSend(const std::string& draft);
// The message area of an open card: its height for a text of `textHeight`, and whether
// its end fades out.
double messageAreaHeight(double textHeight);
bool messageFades(double textHeight);

// Where a swiped card sits while the swipe goes on, and where it goes when it ends: none
// when it springs back, else off to the left and the card is removed.
double dragWhileSwiping(double total);
bool removesAfterSwipe(double total);

// Whether the card shows its reply row: a finished card with its reply box open.
bool showsReplyRow(const Session& card);

// The pulse laid over the card's reply row, for the director's attention; none while the
// card shows no reply row.
std::optional<ReplyPulseInput> pulseInput(const Session& card, const std::optional<std::string>& attentionID,
                                          bool pulse, bool reduceMotion);

// A message's lines and the height they take.
struct Paragraph {
    std::vector<QString> lines;
    double height = 0;
};

// What a card keeps between frames so that a frame neither reads the card's request nor lays
// out its text again: each part is redone only when its text or its width changes.
struct Layout {
    DecisionCard::Layout decision;
    Memo<QString, QString, double> title;                 // cut to its room
    // A permission's header fitted to its room, by its reading and its facts line: the
    // headline's lines, the facts line's runs, and the texts of the two it had to cut, whole.
    struct PermissionHeader {
        std::vector<QString> headline;
        std::vector<TextRun> facts;
        std::vector<QString> cut;
    };
    Memo<PermissionHeader, int, double, QString> headline;
    Memo<Paragraph, std::string, double> message;         // the whole message
    // Its first two lines, and "Sen: …" on one line; each also as it stands clear of "Yanıtla"
    // on a card that offers it, laid out with the rest so that a hover lays out nothing.
    Memo<std::pair<Paragraph, Paragraph>, int, double, bool> closedMessage;
    Memo<std::pair<QString, QString>, std::string, double, bool> sentLine;
    Memo<Paragraph, std::string, double> sent;            // "Sen: …" in full

    // How many times the card's text was laid out and its request read.
    int layouts() const {
        return decision.layouts() + title.made() + headline.made() + message.made() + closedMessage.made() +
               sentLine.made() + sent.made();
    }
};

// The cards' layouts by card. A layout holds its card's text laid out, a few times the text's
// size: past a budget of text the one used longest ago leaves first, but never one drawn at the
// time of the frame being drawn, so that the cards in view never lay out again however many and
// large they are.
class Layouts {
public:
    static constexpr std::size_t budget = std::size_t{16} << 20;  // bytes of the cards' text
    // The layout of the card `id` whose text weighs `weight` bytes, drawn at the time `t`.
    Layout& of(const std::string& id, std::size_t weight, double t);
    // Only the layouts of these cards stay.
    void keepOnly(const std::map<std::string, bool>& cards);
    std::size_t size() const { return entries_.size(); }
    std::size_t weight() const { return weight_; }

private:
    struct Entry {
        Layout layout;
        std::size_t weight = 0;
        std::uint64_t used = 0;
        double at = 0;
    };
    void evictFor(const std::string& id, double t);
    std::map<std::string, Entry> entries_;
    std::uint64_t uses_ = 0;
    std::size_t weight_ = 0;
};

// What a card's text weighs in its layout's budget.
std::size_t textWeight(const Session& card);

// What a card's height depends on beside its session: its width, its reply box and row, and how
// far its own areas are scrolled (what shows of them may decide what stands under them).
struct Measure {
    double width = 0;
    double replyHeight = 0;
    std::optional<double> replyRowShown;
    double codeScroll = 0;
    double questionScroll = 0;
    bool operator==(const Measure&) const = default;
};
Measure measure(const std::string& id, double width, double replyHeight, std::optional<double> replyRowShown,
                const std::map<std::string, double>& scrolls);

// The cards' heights as last drawn, by card: a card's height stands while its session and its
// measure stay, so that a card out of view is placed without being drawn. `reading` numbers the
// sessions given: while it stays, they are the ones last seen and are not compared again; at a
// new one each card is compared once with the copy kept of it.
class Heights {
public:
    std::optional<double> of(const Session& card, const std::string& id, const Measure& m, std::uint64_t reading);
    void note(const Session& card, const std::string& id, const Measure& m, std::uint64_t reading, double height);
    void keepOnly(const std::map<std::string, bool>& cards);
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        Session card;
        Measure measure;
        std::uint64_t reading = 0;
        double height = 0;
    };
    std::map<std::string, Entry> entries_;
};

struct Input {
    // The card drawn: the caller's session, which outlives the call. A frame reads it where it
    // is, so that a card holding a large request costs no more per frame than a small one.
    const Session* card = nullptr;
    double width = 496;
    Date now;                     // the time of the frame drawn
    double decisionWindow = 60;   // seconds, the full circle of a decision card's ring
    double replyWindow = 40;      // the same for a held stop
    bool hover = false;
    // How far the hover look has come, along its spring (0 … 1, a little beyond while it
    // bounces); none: as `hover` says, at once.
    std::optional<double> hoverShown = {};
    bool debugHover = false;
    bool demo = false;
    bool replyFocus = false;      // the store asks this card's reply box to take the keyboard
    double replyHeight = minReplyHeight;
    double drag = 0;              // −560 … 0
    double replyPress = 1;        // the "Yanıtla" button's press scale
    double glassTint = 0.4;
    std::string home = {};
    // Scrolled areas by key, the button under the pointer and the one held, and how lit each
    // neon button is.
    std::map<std::string, double> scrolls = {};
    // What of a decision card's code block has been in view (DecisionCard::Input::codeSeen).
    SeenSpans codeSeen = {};
    std::optional<std::string> hoveredButton = {};
    std::optional<std::string> pressedButton = {};
    std::map<std::string, double> lit = {};
    // The mascot's attention for the reply row's pulse, and the pulse's own state (none: at
    // rest for that attention); `t` is the panel's time of the drawing.
    std::optional<std::string> attentionID = {};
    bool attentionPulse = false;
    bool reduceMotion = false;
    std::optional<ReplyPulseState> pulse = {};
    // How far the reply row has come in (0 … 1); on a card that no longer shows one, how much
    // of the row that left is still seen. None: at rest.
    std::optional<double> replyRowShown = {};
    double t = 0;
    // Where the card keeps its layout between frames; none: laid out afresh. A message or
    // code block holds only the lines that show through its area.
    Layout* layout = nullptr;
};

ContentPiece draw(const Input& input);

// What the panel keeps for its cards between frames.
struct State {
    std::optional<std::string> hoveredButton;  // by ContentHit::key()
    std::optional<std::string> pressedButton;
    std::map<std::string, Transition> lit;     // the neon buttons' light, by key
    std::map<std::string, double> replyHeights;  // the reply boxes' measured heights, by card
    std::map<std::string, Transition> hovers;    // the cards' hover springs, by card
    std::map<std::string, ReplyPulseState> pulses;  // the reply rows' pulses, by card
    std::map<std::string, Transition> replyRows;    // the reply rows coming and going, by card
    // The cards' laid-out text, kept for the cards shown (see followReplyRows). The drawer
    // fills it as it draws, so it changes under a const state like any cache.
    mutable Layouts layouts;
    mutable Heights heights;  // the same cards' heights, for placing those out of view

    // The pointer is over `key` (or over no button); neon buttons light up over 0.15 s.
    void hover(const std::optional<std::string>& key, double now);
    void press(const std::optional<std::string>& key, double now);
    // The pointer is over the card `id` (or over none): its look springs towards hovered,
    // the one it left springs back.
    void hoverCard(const std::optional<std::string>& id, double now);
    // The cards shown now, each with whether it shows its reply row: a row that comes or goes
    // on a card that stays moves on the default spring when `animate`. The layouts of cards
    // no longer shown are dropped.
    void followReplyRows(const std::map<std::string, bool>& cards, double now, bool animate);
    // The pulses of the reply rows shown now, by card; the rest are dropped.
    void followPulses(const std::map<std::string, ReplyPulseInput>& rows, double now);
    // After this time nothing here moves. Costs a comparison per spring: each remembers its
    // settle time.
    double restsAt() const;

private:
    // The named buttons ease towards lit while hovered or held, else towards resting.
    void relight(std::initializer_list<std::optional<std::string>> keys, double now);
};

// `in` drawn with the layout `state` keeps for its card, at the time `in.t`, its height noted for
// the sessions' reading `reading` (a number that changes whenever a card's session may have).
ContentPiece drawKept(Input in, const State& state, std::uint64_t reading);
// The card's height as last drawn, while its session and its measure stay; none: draw it.
std::optional<double> keptHeight(const Session& card, const Measure& m, const State& state, std::uint64_t reading);

// The panel's card drawer: reads the model, the hold windows, the view's own state for its
// content and `state` at each call.
CardDrawer drawer(const SessionModel& model, const PanelCommands& commands, const NotchView& view,
                  const State& state);

}  // namespace ReplyCard

}  // namespace pindle
