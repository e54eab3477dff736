#include "panel/DisplayList.h"

#include <optional>

#include <QLinearGradient>
#include <QPainter>
#include <QPen>

#include "panel/ShadowPainter.h"

namespace pindle {

namespace {

QBrush qtBrush(const Brush& brush) {
    if (const auto* colour = std::get_if<QColor>(&brush)) return QBrush(*colour);
    const auto& g = std::get<VerticalGradient>(brush);
    QLinearGradient gradient(0, g.y0, 0, g.y1);
    for (const auto& [at, colour] : g.stops) gradient.setColorAt(at, colour);
    return QBrush(gradient);
}

// Below this y a top-to-bottom gradient is clear for good; nothing when it never is.
std::optional<double> clearBelow(const VerticalGradient& g) {
    std::optional<double> from;
    for (auto it = g.stops.rbegin(); it != g.stops.rend() && it->second.alpha() == 0; ++it)
        from = it->first;
    if (!from) return std::nullopt;
    return g.y0 + *from * (g.y1 - g.y0);
}

void fill(QPainter& painter, const PaintOp& op) {
    const auto* gradient = std::get_if<VerticalGradient>(&op.brush);
    const auto clear = gradient && gradient->y1 > gradient->y0 ? clearBelow(*gradient) : std::nullopt;
    if (!clear) {
        painter.fillPath(op.path, qtBrush(op.brush));
        return;
    }
    // Filling only down to where the gradient turns clear spares most of a tall panel.
    const QRectF bounds = op.path.boundingRect();
    if (*clear <= bounds.top()) return;
    painter.save();
    painter.setClipRect(QRectF(bounds.left() - 1, bounds.top() - 1, bounds.width() + 2,
                               *clear - bounds.top() + 1),
                        Qt::IntersectClip);
    painter.fillPath(op.path, qtBrush(op.brush));
    painter.restore();
}

void paintGlass(QPainter& painter, const PaintOp& op, const Backdrop& backdrop) {
    if (backdrop.isNull()) return;
    painter.save();
    painter.setClipPath(op.path, Qt::IntersectClip);
    // The backdrop is laid out in the device's own coordinates, not the canvas's units.
    painter.resetTransform();
    painter.drawImage(backdrop.origin, backdrop.image);
    painter.restore();
}

void paintOp(QPainter& painter, const PaintOp& op, const Backdrop& backdrop,
             ShadowPainter& shadows) {
    switch (op.kind) {
        case PaintOp::Kind::fill:
            fill(painter, op);
            break;
        case PaintOp::Kind::stroke: {
            QPen pen(qtBrush(op.brush), op.lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
            pen.setMiterLimit(10);
            painter.strokePath(op.path, pen);
            break;
        }
        case PaintOp::Kind::shadow:
            shadows.paint(painter, op);
            break;
        case PaintOp::Kind::glass:
            paintGlass(painter, op, backdrop);
            break;
    }
}

}  // namespace

const Layer* DisplayList::layer(const std::string& name) const {
    for (const Layer& l : layers)
        if (l.name == name) return &l;
    return nullptr;
}

void paintDisplayList(QPainter& painter, const DisplayList& list, const Backdrop& backdrop,
                      ShadowPainter* shadows) {
    ShadowPainter local;
    ShadowPainter& shadowPainter = shadows ? *shadows : local;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QTransform base = painter.worldTransform();
    const double baseOpacity = painter.opacity();
    for (const Layer& layer : list.layers) {
        if (layer.opacity <= 0) continue;
        painter.setWorldTransform(layer.transform * list.transform * base);
        painter.setOpacity(baseOpacity * layer.opacity);
        for (const PaintOp& op : layer.ops) paintOp(painter, op, backdrop, shadowPainter);
    }
    painter.setWorldTransform(base);
    painter.setOpacity(baseOpacity);
}

}  // namespace pindle
