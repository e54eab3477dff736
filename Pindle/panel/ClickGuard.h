#pragma once
#include <map>
#include <string>
#include <vector>

#include <QRectF>

#include "ui/PaintedControls.h"

namespace pindle {

// A button that has just appeared or moved takes no click for a moment, as browsers' permission
// prompts do: a click aimed at what was there lands on nothing rather than on what came in its
// place. It learns where each button was drawn, and since when, from what the view painted.
class ClickGuard {
public:
    // How long a button must have stood still where it is drawn before it takes a click, s.
    static constexpr double settleSeconds = 0.6;

    // The buttons the user was shown at `t`, by their ids; a button not among them is gone.
    void shown(const std::vector<PaintedControls::Control>& buttons, double t);
    // Whether a click at `t` on the button `key`, now at `rect`, is taken.
    bool takes(const std::string& key, const QRectF& rect, double t) const;

private:
    struct Seen {
        QRectF rect;
        double since = 0;
    };
    std::map<std::string, Seen> seen_;
};

}  // namespace pindle
