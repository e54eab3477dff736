/*
 * Lays out a right-aligned row of limit tiles: the count picks the style, the style gives width
 * and spacing, and the row's total width gives its left start. Box and walk positions are divided
 * by the reading scale first, so that all sums are in header units.
 */
#include "RivirOzid/LimitHeader.h"

#include <algorithm>
#include <cmath>

namespace pindle::LimitHeader {

namespace {
constexpr double tilesEnd = PetBox::openWidth - rightInset;
}

Style style(int count) { return count > 2 ? Style::compact : Style::rich; }

double petRight(const PetBox::Layout& layout) {
    return layout.openBox.maxX() / PetBox::readingScale(layout.scale);
}

double walkEnd(const PetBox::Layout& layout) {
    return (layout.openBox.maxX() + layout.scale * layout.travel) /
           PetBox::readingScale(layout.scale);
}

Fit fit(const PetBox::Layout& layout, int count) {
    Fit result;
    result.style = style(count);
    const bool compact = result.style == Style::compact;
    result.tileWidth = compact ? compactWidth : richWidth;
    const double v = result.tileWidth;
    const int k = std::clamp(count, 0, maxProviders);
    const double walk = walkEnd(layout);

    double total = 0;
    if (!compact) {
        result.spacing = richSpacing;
        total = k >= 1 ? v * k + richSpacing * (k - 1) : 0;
    } else {
        // Compact tiles share what room the walk leaves, in half units, between 8 and 12.
        const double room = tilesEnd - (walk + petGap) - v * k;
        // Compact means a count above 2, so k is at least 3 and the divisor is not zero. With four
        // tiles and a room of 29, 29 / 3 is 9.67, rounded down to 9.5.
        const double even = std::floor(room / (k - 1) * 2) / 2;
        result.spacing = std::clamp(even, compactMinSpacing, compactSpacing);
        total = v * k + result.spacing * (k - 1);
    }

    // Two rich tiles take 128 * 2 + 14 = 270, so they start at 234 and 376 and the last ends at
    // 504.
    const double x0 = tilesEnd - total;
    const double y = PetBox::openLimitTop(layout);
    for (int i = 0; i < k; ++i)
        result.tiles.push_back({x0 + (v + result.spacing) * i, y, v, PetBox::limitTileHeight});
    result.clearOfWalk = x0 >= walk + petGap - PetBox::fitTolerance;
    return result;
}

double cardX(const Rect& tile) {
    // The card keeps 12 clear of both header edges.
    return std::clamp(tile.maxX() - cardWidth, cardInset, PetBox::openWidth - cardWidth - cardInset);
}

}  // namespace pindle::LimitHeader
