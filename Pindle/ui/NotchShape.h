#pragma once
#include <QPainterPath>

// The outline around the notch: a body of `width` × `height` hanging from the top edge of its
// frame, centred, whose top corners flare outwards into concave ears that melt into the top
// edge and whose bottom corners are rounded. The same four numbers describe the closed strip
// and the open panel, so the panel morphs by moving the numbers. y grows downwards; only the
// frame's width matters, the body always hangs from y = 0.
namespace pindle {

struct NotchShape {
    double width = 0;
    double height = 0;
    double ear = 0;     // how far each top ear reaches out along the top and down the side
    double radius = 0;  // requested radius of the bottom corners

    // The closed outline, for filling, stroking and masking.
    QPainterPath path(double frameWidth) const;
    // One half as an open path from the top centre round one side to the bottom centre; the
    // two halves have equal lengths, so trimming both by one fraction moves two points
    // symmetrically.
    QPainterPath half(double frameWidth, bool right) const;
    // The bottom corners' radius as drawn: a short body gets corners of half its height.
    double cornerRadius() const;

    bool operator==(const NotchShape&) const = default;
};

}  // namespace pindle
