#include "RivirOzid/PetBox.h"

#include <algorithm>
#include <initializer_list>
#include <cmath>

namespace pindle::PetBox {

namespace {

// The closed strip's room right of the notch, and the rules a placement must keep.
struct Room {
    double freeX = 0;  // 4 right of the notch
    double width = 0;  // up to 4 before the strip's right end
    double height = 0;
    double scale = 1;
    double cap = 0;
    bool textFits = false;
};

RightBlock placed(const Room& room, double block, int count, LimitStyle style, int counters,
                  double extra) {
    RightBlock result;
    result.free = {room.freeX, 0, room.width + extra, room.height};
    result.rect = {room.freeX + room.width + extra - block, 0, block, room.height};
    result.count = count;
    result.style = style;
    result.counters = counters;
    result.extra = extra;
    return result;
}

std::optional<RightBlock> attempt(const Room& room, int items, LimitStyle style, int counters,
                                  bool widen) {
    double block = blockWidth(counters, items, style, room.scale);
    double extra = 0;
    if (widen) {
        extra = std::max(block - room.width, 0.0);
        if (extra > room.cap + fitTolerance) return std::nullopt;
    } else if (block > room.width + fitTolerance) {
        return std::nullopt;
    }
    return placed(room, block, items, style, counters, extra);
}

// The first style in `styles` that fits; stacked is skipped where the strip is too low for
// text under a ring.
std::optional<RightBlock> firstFit(const Room& room, int items, int counters, bool widen,
                                   std::initializer_list<LimitStyle> styles) {
    for (LimitStyle style : styles) {
        if (style == LimitStyle::stacked && !room.textFits) continue;
        if (auto block = attempt(room, items, style, counters, widen)) return block;
    }
    return std::nullopt;
}

// One item that fits without widening, else nothing at all. A single item never widens the
// strip.
RightBlock singleFallback(const Room& room) {
    if (auto one = firstFit(room, 1, 0, false, {LimitStyle::stacked, LimitStyle::ring}))
        return *one;
    return placed(room, 0, 0, LimitStyle::ring, 0, 0);
}

}  // namespace

double RightBlock::itemWidth() const { return PetBox::itemWidth(style); }

double readingScale(double scale) { return std::min(scale, maxReadingScale); }

double readingFactor(double scale) { return readingScale(scale) / scale; }

double stripWidth(bool hasNotch, double notchGap) {
    return hasNotch ? std::max(notchGap + stripWings, stripMinWidth) : plainStripWidth;
}

double notchGap(std::optional<double> leftMaxX, std::optional<double> rightMinX) {
    if (!leftMaxX || !rightMinX) return 0;
    double gap = *rightMinX - *leftMaxX;
    return gap >= 0 ? gap : 0;
}

Layout layout(double scale, double stripHeight, double notchGap) {
    const double s = scale;
    const double rs = readingScale(s);
    const double n = notchGap;
    const double h = stripHeight;
    const bool notched = n > 0;

    Layout result;
    result.scale = s;
    const double w = stripWidth(notched, n);
    result.strip = {w, h};
    const double wing = (w - n) * 0.5;
    result.closedNotch = {wing, 0, n, h};

    const double openW = rs * openWidth;
    const double notchX = (openW - n) * 0.5;
    result.openNotch = {notchX, 0, n, h};
    result.openSize = {openW, rs * openHeader};

    // With a notch the closed box keeps clear of it and the open box stops 4 before it;
    // without one the open box may use the whole header.
    const double closedLimit =
        notched ? std::min(wing - (closedLeading + notchClearance), h - 2 * closedInsetY)
                : std::min(wing - closedLeading, h - 2 * closedInsetY);
    const double openRight = notched ? notchX - notchClearance : openW;

    const double b = std::max(closedLimit, 0.0);
    result.closedBox = {closedLeading, (h - b) * 0.5, b, b};

    const double r = rs * openLeading;
    const double t = std::max(0.0, std::min(openRight - r, rs * openSide));
    const double u = std::min(std::max(rs * openHeader - t, 0.0), rs * openTop);
    result.openBox = {r, u, t, t};

    // The walk is counted in the screen's own scale, not the reading scale.
    result.travel = std::max(0.0, std::min((openRight - (r + t)) / s, maxWalk));
    return result;
}

double openLimitTop(const Layout& layout) {
    const double rs = readingScale(layout.scale);
    const double f = layout.openNotch.width > 0
                         ? (layout.openNotch.maxY() + notchClearance) / rs - 2
                         : -2;
    return std::clamp(std::ceil(f), 20.0, 40.0);
}

Rect panelFrame(const Rect& screen, double scale) {
    // An even width keeps the window centred on whole points.
    const double width = 2 * std::ceil(panelBaseWidth * scale * 0.5);
    const double height = std::ceil(panelBaseHeight * scale);
    const double x = std::round(screen.midX() - width * 0.5);
    return {x, screen.maxY() - height, width, height};
}

double itemWidth(LimitStyle style) {
    switch (style) {
        case LimitStyle::ring: return limitRingWidth;
        case LimitStyle::stacked: return limitTextWidth;
        case LimitStyle::side: return limitSideWidth;
    }
    return limitRingWidth;
}

double blockWidth(int counters, int limits, LimitStyle style, double scale) {
    const double gaps = std::max(counters + limits - 1, 0);
    return scale * (counters * counterWidth + limits * itemWidth(style) + gaps * limitSpacing);
}

RightBlock rightBlock(const Layout& layout, int agents, int working, std::optional<double> cap) {
    const double s = layout.scale;
    Room room;
    room.freeX = layout.closedNotch.maxX() + notchClearance;
    room.width = std::max(0.0, layout.strip.width - edgeClearance - room.freeX);
    room.height = layout.strip.height;
    room.scale = s;
    room.cap = cap.value_or(s * maxWidening);
    room.textFits = room.height - 2 >= s * limitTextHeight;

    const int n = agents;
    const int k = working;

    if (k >= 1) {
        // Counters always show; limit items give way until the widening stays within the cap.
        for (int items = n; items >= 1; --items) {
            if (auto block = firstFit(room, items, k, true,
                                      {LimitStyle::stacked, LimitStyle::side, LimitStyle::ring}))
                return *block;
        }
        const double block = blockWidth(k, 0, LimitStyle::ring, s);
        return placed(room, block, 0, LimitStyle::ring, k, std::max(block - room.width, 0.0));
    }

    if (n < 1) return singleFallback(room);
    if (auto block = firstFit(room, n, 0, false, {LimitStyle::stacked, LimitStyle::ring}))
        return *block;
    if (n == 1) return singleFallback(room);
    if (auto block = firstFit(room, n, 0, true,
                              {LimitStyle::stacked, LimitStyle::side, LimitStyle::ring}))
        return *block;
    return singleFallback(room);
}

PanelMode panelMode(bool open, bool anchorCard, bool grown) {
    if (!open) return PanelMode::closed;
    if (!anchorCard) return PanelMode::full;
    return grown ? PanelMode::anchored : PanelMode::compact;
}

double anchoredHeader(double stripUnits) { return stripUnits + compactGap; }

double panelHeight(double content, double header) {
    return std::min(std::max(content + header, header), openMaxHeight);
}

}  // namespace pindle::PetBox
