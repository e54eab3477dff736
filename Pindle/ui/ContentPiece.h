#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QRectF>
#include <QString>

#include "ui/DisplayList.h"
#include "ui/SeenSpans.h"

// What a piece of the open panel's content hands the panel besides its layers: where the
// pointer can act on it, where it scrolls and swipes, and which parts of it keep moving.
// Rectangles are in the content's units.
namespace pindle {

enum class DecisionAction;  // RivirOzid/DecisionOutput.h

// What a click on a hit does, each with what it needs: a session's id, a decision's answer.
namespace Act {
struct None {  // only a tooltip
    bool operator==(const None&) const = default;
};
struct Reading {  // a card's message: the mascot reads along while the pointer rests on it
    bool operator==(const Reading&) const = default;
};
struct OpenAgentApp {  // the session's own app
    std::string id;
    bool operator==(const OpenAgentApp&) const = default;
};
struct Clear {  // the session, with its flourish
    std::string id;
    bool operator==(const Clear&) const = default;
};
struct OpenReply {
    std::string id;
    bool operator==(const OpenReply&) const = default;
};
struct TogglePeek {  // the session's interim message
    std::string id;
    bool operator==(const TogglePeek&) const = default;
};
struct ClearAll {
    bool operator==(const ClearAll&) const = default;
};
struct OpenSetupTest {
    bool operator==(const OpenSetupTest&) const = default;
};
struct Decide {  // a decision card's answer
    std::string id;
    DecisionAction action{};
    bool operator==(const Decide&) const = default;
};
struct ToggleOption {  // a question's option, by its place in the card's questions
    std::string id;
    std::size_t question = 0;
    std::size_t option = 0;
    bool operator==(const ToggleOption&) const = default;
};
struct Dismiss {  // the card's "Kapat"
    std::string id;
    bool operator==(const Dismiss&) const = default;
};
struct SendReply {  // the reply row's send button
    std::string id;
    bool operator==(const SendReply&) const = default;
};
struct FocusReply {  // a click on the reply row
    std::string id;
    bool operator==(const FocusReply&) const = default;
};
struct ScrollToEnd {  // a card's scrolling area moves on down, to `offset`, on its way to its end
    std::string id;
    std::string area;  // the ScrollArea's key
    double offset = 0;
    bool operator==(const ScrollToEnd&) const = default;
};
struct ScrollBack {  // a card's scrolling area moves back up, to `offset`, on its way to its start
    std::string id;
    std::string area;  // the ScrollArea's key
    double offset = 0;
    bool operator==(const ScrollBack&) const = default;
};
struct OpenDownload {  // the update notice's page
    bool operator==(const OpenDownload&) const = default;
};
struct SkipUpdate {  // that release
    bool operator==(const SkipUpdate&) const = default;
};
}  // namespace Act

struct ContentHit {
    using Action = std::variant<Act::None, Act::Reading, Act::OpenAgentApp, Act::Clear, Act::OpenReply,
                                Act::TogglePeek, Act::ClearAll, Act::OpenSetupTest, Act::Decide,
                                Act::ToggleOption, Act::Dismiss, Act::SendReply, Act::FocusReply,
                                Act::OpenDownload, Act::SkipUpdate, Act::ScrollToEnd, Act::ScrollBack>;
    QRectF rect;
    Action action;
    QString help;  // the tooltip
    bool enabled = true;
    // The held request a card's button answers (empty elsewhere): a later request of the same
    // session drawn in its place is another button.
    std::string request = {};

    bool operator==(const ContentHit&) const = default;
    // Whether a click here does something: tooltips and reading areas let it through.
    bool acts() const;
    // The session the action is for, or empty.
    std::string_view id() const;
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(action);
    }
    // Names the button for its hover and press looks.
    std::string key() const;
    // Names the button and the request it answers: what a click is guarded by, and what an
    // assistive tool's press is bound to.
    std::string guardKey() const;
};

// Where the open content wants a text box of its own: the reply box of a card.
struct EditorSlot {
    std::string id;     // the card's session id
    QRectF rect;
    std::string text;   // the draft as the store holds it
    QString label;      // what assistive tools call it
    bool enabled = true;
    bool focusNow = false;  // the store asked for this box to take the keyboard
    bool operator==(const EditorSlot&) const = default;
};

// An area whose content is taller than the area and moves under the wheel.
struct ScrollArea {
    std::string key;
    QRectF rect;
    double maxOffset = 0;  // how far its content can move up
    // Where its bar runs, for an area whose bar can be dragged (empty: it has none). The thumb's
    // share of the track is the share of the content in view.
    QRectF track = {};
    // The area as laid out, before a clip cut `rect` out of it (empty: never cut).
    QRectF whole = {};
    // What of its content has been on screen is kept (a request read through it may be allowed).
    bool keepsSeen = false;
    bool operator==(const ScrollArea&) const = default;

    bool hasBar() const { return !track.isEmpty(); }
    // The height of its content.
    double contentHeight() const;
    // The part of its content that shows through `rect` with the content moved up by `offset`.
    SeenSpans::Span shown(double offset) const;
    // The thumb with the content moved up by `offset`.
    QRectF thumb(double offset) const;
    // The offset that puts the thumb's top at `top`, held to the content's ends.
    double offsetForThumbAt(double top) const;
};

// A row that a sideways swipe or drag moves.
struct SwipeTarget {
    std::string id;
    QRectF rect;
    bool enabled = true;
    bool operator==(const SwipeTarget&) const = default;
};

struct ContentPiece {
    double height = 0;
    std::vector<Layer> layers;
    std::vector<ContentHit> hits;  // front first
    std::vector<ScrollArea> scrolls;
    std::vector<SwipeTarget> swipes;
    std::vector<QRectF> moving;  // spinners and other badges that animate on their own
    std::vector<EditorSlot> editors;

    // Moves everything down by `dy` and right by `dx`.
    void shift(double dx, double dy);
    // Adds `other` to what is here, its layers in front.
    void append(ContentPiece other);
    // Nothing outside `rect` is drawn, hit, scrolled, swiped or animated any more; a text box
    // cut by it is left out whole. `drawn`, when given, is what is drawn in place of `rect`.
    void clipTo(const QRectF& rect, const std::optional<QPainterPath>& drawn = std::nullopt);
};

}  // namespace pindle
