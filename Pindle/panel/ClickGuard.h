#pragma once
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QPointF>
#include <QRectF>

#include "ui/PaintedControls.h"

namespace pindle {

// Which clicks a button takes, learnt from what the view painted and where the pointer went.
// A button that has just appeared or moved takes no click for a moment, as browsers' permission
// prompts do: a click aimed at what was there lands on nothing rather than on what came in its
// place. And a button that came under the pointer while it rested takes no click of the pointer,
// however long ago it came, until the pointer has moved onto it: the user's hand aimed at what
// lay there before, whatever the eye has had time to see since.
class ClickGuard {
public:
    using Buttons = std::vector<PaintedControls::Control>;

    // How long a button must have stood still where it is drawn before it takes a click, s.
    static constexpr double settleSeconds = 0.6;

    // The buttons the user was shown at `t`, by their ids; a button not among them is gone.
    void shown(const Buttons& buttons, double t);
    // The pointer is at `at`; `buttons` tells where the buttons lie now, asked only when the
    // pointer is somewhere else than it was last told: only a move takes it onto a button.
    void pointerAt(QPointF at, const std::function<Buttons()>& buttons);
    // The pointer moved somewhere unknown: where it is told next is where it moved to, even the
    // place it was before.
    void pointerMoved() { pointer_.reset(); }
    // Whether a click at `t` on the button `key`, now at `rect`, is taken: a press by an assistive
    // tool, which names its button.
    bool takes(const std::string& key, const QRectF& rect, double t) const;
    // The same for a click of the pointer, which also has to have been moved onto the button.
    bool takesPointer(const std::string& key, const QRectF& rect, double t) const;

private:
    struct Seen {
        QRectF rect;
        double since = 0;
    };
    std::map<std::string, Seen> seen_;
    std::optional<QPointF> pointer_;
    std::set<std::string> pointedAt_;  // the buttons under the pointer when it last moved
};

}  // namespace pindle
