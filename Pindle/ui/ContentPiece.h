#pragma once
#include <optional>
#include <string>
#include <vector>

#include <QRectF>
#include <QString>

#include "ui/DisplayList.h"

// What a piece of the open panel's content hands the panel besides its layers: where the
// pointer can act on it, where it scrolls and swipes, and which parts of it keep moving.
// Rectangles are in the content's units.
namespace pindle {

struct ContentHit {
    enum class Action {
        none,          // only a tooltip
        openAgentApp,  // the session's own app
        clear,         // the session, with its flourish
        openReply,
        togglePeek,    // the session's interim message
        clearAll,
        openSetupTest,
        decide,        // a decision card's answer: `arg` is "allow", "deny", "answers" or "fallback"
        toggleOption,  // a question's option: `arg` is "<question index>/<option index>"
        dismiss,       // the card's "Kapat"
        sendReply,     // the reply row's send button
        focusReply,    // a click on the reply row
        openDownload,  // the update notice's page
        skipUpdate,    // that release
    };
    QRectF rect;
    Action action = Action::none;
    std::string id;  // the session's id, where the action has one
    QString help;    // the tooltip
    bool enabled = true;
    std::string arg = {};  // what the action needs besides the id

    bool operator==(const ContentHit&) const = default;
    // Names the button for its hover and press looks.
    std::string key() const;
    static ContentHit make(const QRectF& rect, Action action, std::string id, QString help = {},
                           bool enabled = true, std::string arg = {});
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
    bool operator==(const ScrollArea&) const = default;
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
