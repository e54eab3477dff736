/*
 * Builds fill and stroke ops, and the paths and colours that go into them, as plain values;
 * whatever a helper does not set keeps PaintOp's default.
 */
#pragma once
#include <utility>

#include <QPainterPath>
#include <QRectF>

#include "ui/DisplayList.h"

// Short ways to make the common paint ops of the panel's display lists.
namespace pindle::PaintOps {

inline PaintOp fill(QPainterPath path, Brush brush) {
    PaintOp op;
    op.kind = PaintOp::Kind::fill;
    op.path = std::move(path);
    op.brush = std::move(brush);
    return op;
}

// The ends stay flat and the line sharp unless the caller sets roundCap or blur on the returned
// op.
inline PaintOp stroke(QPainterPath path, Brush brush, double width) {
    PaintOp op;
    op.kind = PaintOp::Kind::stroke;
    op.path = std::move(path);
    op.brush = std::move(brush);
    op.lineWidth = width;
    return op;
}

inline QPainterPath rounded(const QRectF& rect, double radius) {
    QPainterPath p;
    p.addRoundedRect(rect, radius, radius);
    return p;
}

inline QPainterPath ellipse(const QRectF& rect) {
    QPainterPath p;
    p.addEllipse(rect);
    return p;
}

// A capsule: a rectangle whose short sides are half circles.
inline QPainterPath capsule(const QRectF& rect) {
    // The shorter side sets the radius: 40 × 10 gets corners of 5.
    return rounded(rect, std::min(rect.width(), rect.height()) / 2);
}

inline QColor white(double alpha) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha)); }
inline QColor black(double alpha) { return QColor::fromRgbF(0, 0, 0, static_cast<float>(alpha)); }
// Scales the alpha the colour already has: 0.5 given 0.5 becomes 0.25. The product is not clamped
// here, so it must stay within 0…1.
inline QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(colour.alphaF() * alpha));
    return colour;
}

}  // namespace pindle::PaintOps
