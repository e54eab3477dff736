/*
 * Traces the notch outline from lines and quadratic curves, whole or as two mirrored halves, and
 * both take their bottom corners from cornerRadius() so that they follow the same edge.
 */
#include "ui/NotchShape.h"

#include <algorithm>

namespace pindle {

double NotchShape::cornerRadius() const { return std::min(height / 2, radius); }

QPainterPath NotchShape::path(double frameWidth) const {
    const double left = (frameWidth - width) / 2;
    const double right = left + width;
    const double r = cornerRadius();
    const double e = ear;
    const double h = height;
    QPainterPath p;
    // In a frame 300 wide, a width of 200 puts the sides at 50 and 250; an ear of 10 widens the
    // top edge to 40…260.
    p.moveTo(left - e, 0);
    p.lineTo(right + e, 0);
    p.quadTo(right, 0, right, e);
    p.lineTo(right, h - r);
    p.quadTo(right, h, right - r, h);
    p.lineTo(left + r, h);
    p.quadTo(left, h, left, h - r);
    p.lineTo(left, e);
    p.quadTo(left, 0, left - e, 0);
    p.closeSubpath();
    return p;
}

QPainterPath NotchShape::half(double frameWidth, bool right) const {
    const double left = (frameWidth - width) / 2;
    // The sign mirrors the offsets from the side, so both halves run through matching points in
    // the same order.
    const double s = right ? 1 : -1;
    const double x = right ? left + width : left;
    const double centre = frameWidth / 2;
    const double r = cornerRadius();
    QPainterPath p;
    p.moveTo(centre, 0);
    p.lineTo(x + s * ear, 0);
    p.quadTo(x, 0, x, ear);
    p.lineTo(x, height - r);
    p.quadTo(x, height, x - s * r, height);
    p.lineTo(centre, height);
    return p;
}

}  // namespace pindle
