/*
 * Turns the notch's shape and look into a back-to-front list of paint operations, and computes the
 * veil's darkness and the bounce's scale. surfaceForm picks one of four forms, and surfaceOps
 * builds the layers for it, using glassBodyPath and topFade only for glass. Nothing is kept
 * between calls, so the same inputs give the same result.
 */
#include "panel/NotchSurface.h"

#include <algorithm>

#include "ui/Spring1D.h"

namespace pindle {

namespace {

QColor white(double alpha) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha)); }
QColor black(double alpha) { return QColor::fromRgbF(0, 0, 0, static_cast<float>(alpha)); }

PaintOp fill(QPainterPath path, Brush brush) {
    PaintOp op;
    op.kind = PaintOp::Kind::fill;
    op.path = std::move(path);
    op.brush = std::move(brush);
    return op;
}

// A faint rim 1 wide that brightens downwards.
PaintOp rim(QPainterPath path, double height, double top, double bottom) {
    PaintOp op;
    op.kind = PaintOp::Kind::stroke;
    op.path = std::move(path);
    op.lineWidth = 1;
    op.brush = VerticalGradient{0, height, {{0, white(top)}, {1, white(bottom)}}};
    return op;
}

}  // namespace

// The order of the tests decides: closed beats everything, and solid beats reduced transparency.
// An open look with both flags set is solid, so it keeps its rim.
SurfaceForm surfaceForm(const SurfaceLook& look) {
    if (!look.open) return SurfaceForm::closed;
    if (look.solid) return SurfaceForm::solid;
    if (look.reduceTransparency) return SurfaceForm::reduced;
    return SurfaceForm::glass;
}

QPainterPath glassBodyPath(double width, double height, double radius, double frameWidth) {
    const double w = std::max(width, 1.0);
    const double h = std::max(height, 1.0);
    // Computed from the body's own height and radius, before the 1 × 1 floor.
    const double r = std::max(0.0, 0.87 * std::min(height / 2, radius));
    // Centres the body in the frame: 400 wide in a frame of 520 runs from 60 to 460.
    const double left = (frameWidth - w) / 2;
    const double right = left + w;
    QPainterPath p;
    p.moveTo(left, 0);
    p.lineTo(right, 0);
    p.lineTo(right, h - r);
    // Qt measures arc angles counter-clockwise from three o'clock, so a sweep of -90 turns
    // clockwise, here from the right side to the bottom edge.
    p.arcTo(QRectF(right - 2 * r, h - 2 * r, 2 * r, 2 * r), 0, -90);
    p.lineTo(left + r, h);
    p.arcTo(QRectF(left, h - 2 * r, 2 * r, 2 * r), 270, -90);
    p.closeSubpath();
    return p;
}

VerticalGradient topFade(double topHeight, double height) {
    const double span = std::max(height, 1.0);
    // The stops are fractions of the height. With a strip of 32 in a height of 200, black holds to
    // 0.16 and is gone at 0.36. The caps keep both stops within the gradient on a short panel: at
    // height 32 they are 0.9 and 1.
    const double a = std::min(topHeight / span, 0.9);
    const double b = std::min((topHeight + 40) / span, 1.0);
    return {0, height, {{0, black(1)}, {a, black(1)}, {b, black(0)}}};
}

std::vector<PaintOp> surfaceOps(const NotchShape& shape, double frameWidth,
                                const SurfaceLook& look) {
    const QPainterPath outline = shape.path(frameWidth);
    switch (surfaceForm(look)) {
        case SurfaceForm::closed:
        case SurfaceForm::reduced:
            return {fill(outline, black(1))};
        case SurfaceForm::solid:
            return {fill(outline, black(1)), rim(outline, shape.height, 0.04, 0.2)};
        case SurfaceForm::glass:
            break;
    }
    PaintOp shadow;
    shadow.kind = PaintOp::Kind::shadow;
    shadow.path = outline;
    shadow.brush = black(0.45);
    shadow.blur = 24;
    shadow.offset = {0, 6};
    shadow.outline = shape;
    shadow.frameWidth = frameWidth;
    PaintOp glass;
    glass.kind = PaintOp::Kind::glass;
    glass.path = glassBodyPath(shape.width, shape.height, shape.radius, frameWidth);
    // The fade comes last so that its black covers the tint and the rim along the top strip.
    return {shadow, glass, fill(outline, black(look.tint)), rim(outline, shape.height, 0.03, 0.16),
            fill(outline, topFade(look.topHeight, shape.height))};
}

// Strength 1 with tint 0.4 gives 0.39; at tint 1 the veil vanishes.
double veilOpacity(double strength, double tint) { return strength * (1 - tint) * 0.65; }

PaintOp veilOp(const QRectF& rect, double radius, double strength, double tint) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return fill(path, black(veilOpacity(strength, tint)));
}

QPointF gulpScale(double elapsed, bool reduceMotion) {
    constexpr double hold = 0.36;
    constexpr double rise = 0.12;
    // Times up to the hold leave here, so the springs are never asked about a negative time.
    if (reduceMotion || elapsed <= hold || elapsed >= gulpDuration) return {1, 1};
    // Springs given by duration and bounce: response = duration, damping = 1 − bounce.
    const Spring1D up{1, 0, 1.06, hold, 0.5, 1 - 0.15, false, 0};
    double v = 0;
    if (elapsed <= hold + rise) {
        v = up.target + up.state(elapsed - hold).displacement;
    } else {
        const auto atTurn = up.state(rise);
        // The way back starts from the value and velocity the rise had at the turn, so the
        // movement has no jump there.
        const Spring1D back{up.target + atTurn.displacement, atTurn.velocity, 1, hold + rise, 0.5,
                            1 - 0.3, false, 0};
        v = back.target + back.state(elapsed - hold - rise).displacement;
    }
    // Height follows with 80% of the width's change: 1.05 wide is 1.04 high.
    return {v, 1 + (v - 1) * 0.8};
}

}  // namespace pindle
