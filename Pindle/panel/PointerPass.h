#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "RivirOzid/Date.h"
#include "RivirOzid/Geometry.h"

// The arithmetic of the pointer pass: where each panel takes the pointer, and when leaving it
// closes the panel. Pure; global coordinates are the desktop's points with y downwards,
// panel-local ones start at the panel window's top-left corner.
namespace pindle::PointerPass {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

// Every hit area reaches this far beyond what is drawn.
inline constexpr double margin = 4;
// The size a panel's hit area has before its view reported one.
inline constexpr Size unreportedSize{280, 32};
// Seconds after the pointer left before the panel may close.
inline constexpr double collapseDelay = 0.6;

// One panel as the pass sees it.
struct Spot {
    Rect frame;
    // The drawn surface, hanging from the top centre of the frame.
    Size size;
    // How far the closed strip grew to the right.
    double extra = 0;
    // The open limit card, panel-local; only on the open surface.
    std::optional<Rect> card;

    bool operator==(const Spot&) const = default;
};

// The spot of a panel: its open surface when the panel is open on its screen, else its closed
// strip with the widening. Missing sizes count as unreportedSize.
Spot spot(const Rect& frame, bool openHere, std::optional<Size> surface,
          std::optional<Size> compact, std::optional<double> closedExtra,
          std::optional<Rect> limitCard);

Rect grown(const Rect& rect, double by);
// Half-open, as pixels are: the left and top edges belong to the rectangle, the right and
// bottom ones do not.
bool contains(const Rect& rect, Point point);
Point local(const Rect& frame, Point global);

// The strip (or open surface) with the margin, in global points.
Rect stripRect(const Spot& spot);
// The card with the margin, panel-local; none without a card of some height.
std::optional<Rect> cardRect(const Spot& spot);
bool inside(const Spot& spot, Point global);
// Whether the pointer at `local` grows a compact panel whose card begins at `compactCard`
// (panel-local): only above the card, which the growth moves down, away from the pointer. On
// the card it would move what the pointer is about to click.
bool growsOnHover(std::optional<double> compactCard, Point local);
// Where the panel window takes the pointer, panel-local; clicks elsewhere fall through.
std::vector<Rect> hitRects(const Spot& spot);
// What the panel shows there, without the margin, panel-local.
std::vector<Rect> drawnRects(const Spot& spot);

// After a pass with the pointer outside every panel: whether to schedule the collapse check.
struct Keep {
    bool expanded = false;
    Date now{0};
    Date holdOpen{0};
    // A reply box has focus or holds a draft.
    bool typing = false;
};
bool schedulesCheck(const Keep& keep);

// The collapse check, collapseDelay after such a pass.
struct Check {
    std::int64_t tokenThen = 0;
    std::int64_t tokenNow = 0;
    bool pointerInside = false;
    bool cardsShown = false;
    bool visited = false;
    // A card came since the pointer left: the panel opens on it rather than closing over it.
    bool cardArrived = false;
};
bool collapseDue(const Check& check);

// The line the auto-open log gets when hovering opens the panel.
std::string hoverTrace(std::uint32_t screenID, Point pointer, const Spot& spot);

}  // namespace pindle::PointerPass
