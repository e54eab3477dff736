#pragma once
#include <optional>

#include "RivirOzid/Geometry.h"

// Layout arithmetic of the panel around the notch: the closed strip (in points), the open
// header (in its own units, 520 wide before the reading scale), the panel window's frame and
// its height rules. Everything here is a pure function of its arguments.
namespace pindle::PetBox {

inline constexpr double closedInsetY = 2;
inline constexpr double closedLeading = 8;
inline constexpr double notchClearance = 4;
inline constexpr double bounce = 1.04;
inline constexpr double openSide = 78;
inline constexpr double openLeading = 12;
inline constexpr double openTop = 4;
inline constexpr double openWidth = 520;
inline constexpr double openHeader = 88;
inline constexpr double maxReadingScale = 1.04;
inline constexpr double maxWalk = 105;
inline constexpr double stripMinWidth = 280;
inline constexpr double stripWings = 112;
inline constexpr double plainStripWidth = 220;
// The panel window's size before scaling (panelHeight names the height rule below).
inline constexpr double panelBaseWidth = 720;
inline constexpr double panelBaseHeight = 760;
inline constexpr double edgeClearance = 4;
inline constexpr double limitTextWidth = 22;
inline constexpr double limitRingWidth = 20;
inline constexpr double limitSideWidth = 40;
inline constexpr double counterWidth = 20;
inline constexpr double limitSpacing = 5;
inline constexpr double limitTextHeight = 29;
inline constexpr double maxWidening = 110;
inline constexpr double limitTileHeight = 48;
inline constexpr double compactGap = 6;
inline constexpr double openMaxHeight = 720;

// A width, or a widening, this far above its room still fits.
inline constexpr double fitTolerance = 0.001;

// Style of the closed limit items: a ring only, a ring with text under it, text beside it.
enum class LimitStyle { ring, stacked, side };

// Where the right wing's counters and limit items go in the closed strip.
struct RightBlock {
    Rect free;           // room right of the notch, widened by `extra`
    Rect rect;           // the block, right-aligned in `free`
    int count = 0;       // limit items shown
    LimitStyle style = LimitStyle::ring;
    int counters = 0;    // working-agent counters shown
    double extra = 0;    // how far the right wing widens, in points

    bool showText() const { return style != LimitStyle::ring; }
    bool textSide() const { return style == LimitStyle::side; }
    double itemWidth() const;
    bool widened() const { return extra > 0; }

    bool operator==(const RightBlock&) const = default;
};

enum class PanelMode { closed, full, compact, anchored };

inline bool anchoredOnCard(PanelMode mode) {
    return mode == PanelMode::compact || mode == PanelMode::anchored;
}

// One screen's panel geometry, in points.
struct Layout {
    double scale = 1;
    Size strip;
    Rect closedNotch;
    Rect closedBox;
    Size openSize;
    Rect openNotch;
    Rect openBox;
    double travel = 0;  // how far the pet may walk right of its open box, points / scale

    double closedSide() const { return closedBox.width / scale; }
    double openSideUnits() const { return openBox.width / scale; }

    bool operator==(const Layout&) const = default;
};

// The open panel never reads larger than 1.04.
double readingScale(double scale);
double readingFactor(double scale);

double stripWidth(bool hasNotch, double notchGap);
// The notch's width from the edges of the menu-bar room left and right of it; 0 when either is
// unknown or they overlap.
double notchGap(std::optional<double> leftMaxX, std::optional<double> rightMinX);

Layout layout(double scale, double stripHeight, double notchGap);
// y of the open header's limit tiles, in units.
double openLimitTop(const Layout& layout);
// The panel window's frame on a screen whose frame is `screen` (y grows upwards: the window
// hangs from the screen's top edge).
Rect panelFrame(const Rect& screen, double scale);

double itemWidth(LimitStyle style);
double blockWidth(int counters, int limits, LimitStyle style, double scale);
// Places `working` counters and up to `agents` limit items right of the notch, widening the
// wing by at most `cap` points (110 × scale when absent) except for counters shown alone.
RightBlock rightBlock(const Layout& layout, int agents, int working,
                      std::optional<double> cap = std::nullopt);

PanelMode panelMode(bool open, bool anchorCard, bool grown);
double anchoredHeader(double stripUnits);
double panelHeight(double content, double header);

}  // namespace pindle::PetBox
