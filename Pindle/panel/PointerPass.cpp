/*
 * Works out from a panel's frame and reported sizes which rectangles take the pointer, and from
 * the pass's flags whether leaving them closes the panel. spot gathers the inputs; stripRect and
 * cardRect add the margin, and both inside and hitRects build on these two, so the hover test and
 * the window's input area agree. The strip is computed in global points but the card is
 * panel-local, so the functions that combine them convert one of the two first.
 */
#include "panel/PointerPass.h"

#include <cmath>
#include <cstdio>

namespace pindle::PointerPass {

// The card is kept just for an open panel and the widening just for a closed one; the other field
// stays at its default.
Spot spot(const Rect& frame, bool openHere, std::optional<Size> surface,
          std::optional<Size> compact, std::optional<double> closedExtra,
          std::optional<Rect> limitCard) {
    Spot result;
    result.frame = frame;
    if (openHere) {
        result.size = surface.value_or(unreportedSize);
        result.card = limitCard;
    } else {
        result.size = compact.value_or(unreportedSize);
        result.extra = closedExtra.value_or(0);
    }
    return result;
}

Rect grown(const Rect& rect, double by) {
    return {rect.x - by, rect.y - by, rect.width + 2 * by, rect.height + 2 * by};
}

bool contains(const Rect& rect, Point point) {
    return point.x >= rect.minX() && point.x < rect.maxX() && point.y >= rect.minY() &&
           point.y < rect.maxY();
}

Point local(const Rect& frame, Point global) {
    return {global.x - frame.minX(), global.y - frame.minY()};
}

namespace {

// The strip or surface as drawn, in global points.
Rect drawnStrip(const Spot& spot) {
    // The widening is added to the width after centring, so the strip grows to the right alone:
    // midX 500, width 280 and extra 40 give 360 to 680.
    return {spot.frame.midX() - spot.size.width / 2, spot.frame.minY(),
            spot.size.width + spot.extra, spot.size.height};
}

Rect toLocal(const Spot& spot, Rect rect) {
    rect.x -= spot.frame.minX();
    rect.y -= spot.frame.minY();
    return rect;
}

}  // namespace

Rect stripRect(const Spot& spot) { return grown(drawnStrip(spot), margin); }

std::optional<Rect> cardRect(const Spot& spot) {
    // A card without height must not gain one from the margin, which alone would make it 8 points
    // tall.
    if (!spot.card || spot.card->height <= 0) return std::nullopt;
    return grown(*spot.card, margin);
}

bool inside(const Spot& spot, Point global) {
    if (auto card = cardRect(spot); card && contains(*card, local(spot.frame, global)))
        return true;
    return contains(stripRect(spot), global);
}

bool growsOnHover(std::optional<double> compactCard, Point local) { return !compactCard || local.y < *compactCard; }

std::vector<Rect> hitRects(const Spot& spot) {
    std::vector<Rect> result{toLocal(spot, stripRect(spot))};
    if (auto card = cardRect(spot)) result.push_back(*card);
    return result;
}

std::vector<Rect> drawnRects(const Spot& spot) {
    std::vector<Rect> result{toLocal(spot, drawnStrip(spot))};
    if (spot.card && spot.card->height > 0) result.push_back(*spot.card);
    return result;
}

bool schedulesCheck(const Keep& keep) {
    // A hold that ends exactly now no longer blocks the check.
    return keep.expanded && !(keep.now < keep.holdOpen) && !keep.typing;
}

bool collapseDue(const Check& check) {
    // Differing tokens mean the check is stale. While cards are shown, the panel closes only once
    // it was visited.
    return check.tokenNow == check.tokenThen && !check.pointerInside && !check.cardArrived &&
           (!check.cardsShown || check.visited);
}

std::string hoverTrace(std::uint32_t screenID, Point pointer, const Spot& spot) {
    const double fromCentre = pointer.x - spot.frame.midX();
    const double belowTop = pointer.y - spot.frame.minY();
    const bool widened = pointer.x > spot.frame.midX() + spot.size.width / 2;
    char line[200];
    std::snprintf(line, sizeof line,
                  "screen=%u x=%+.0f from notch centre, y=%.0f below top, widened part=%s "
                  "(extra %.0f pt)",
                  screenID, fromCentre, belowTop, widened ? "yes" : "no", spot.extra);
    return line;
}

}  // namespace pindle::PointerPass
