#pragma once
#include "ui/Spring1D.h"

// The four springs of one panel and the fade of its open content. A plain value: the view
// keeps one, retargets it when the panel opens, closes or changes size, and reads positions
// at the time of each frame it draws.
namespace pindle {

struct PanelMotion {
    Spring1D openness;  // 0 closed strip, 1 fully open
    Spring1D height;    // height of the surface, units
    Spring1D pet;       // 1 while fully open (not anchored on a card)
    Spring1D stage;     // 1 while anchored on a card
    bool open = false;
    double changedAt = -1000000;
    double alphaAtChange = 0;
    bool reduced = false;

    // Closed, every spring resting; the height spring resting at `closedHeight`.
    explicit PanelMotion(double closedHeight = 0);

    void setOpen(bool value, bool reducedMotion, double closedHeight, double time);
    // Only while open, and only for a change of more than a quarter unit.
    void retargetHeight(double value, double time, bool instant);
    void setPet(bool shown, bool instant, double time);
    void setStage(bool on, bool snap, bool reducedMotion, double time);

    // Opacity of the open content; `delay` postpones only the opening fade.
    double contentAlpha(double time, double delay = 0) const;
    bool contentVisible(double time) const;
    // After this time nothing moves.
    double settledAt() const;

    // How long the opening spring takes to cover 70 % of its way; 0 under Reduce Motion.
    static double openDelay(bool reducedMotion);

    bool operator==(const PanelMotion&) const = default;
};

// Seconds the open content takes to fade in and out, and the extra time the opening keeps
// moving after its fade (0.12 + 0.22 + 0.24).
namespace PanelFade {
inline constexpr double openLead = 0.12;
inline constexpr double openDuration = 0.22;
inline constexpr double closeDuration = 0.1;
inline constexpr double reducedDuration = 0.18;
inline constexpr double openTail = 0.58;
inline constexpr double visibleAlpha = 0.0005;
}  // namespace PanelFade

}  // namespace pindle
