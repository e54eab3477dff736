/*
 * Walks a display list layer by layer and paints each op with QPainter. paintDisplayList sets the
 * transform and opacity for a layer, then paintAny picks the route: blurred fills and strokes go
 * through an offscreen picture, ops with another blend mode are wrapped in a save and restore, and
 * the rest go straight to paintOp. The painter's state is shared along the whole walk, so helpers
 * that change the clip, transform or blend mode put it back.
 */
#include "panel/DisplayList.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QConicalGradient>
#include <QFont>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>

#include "panel/BoxBlur.h"
#include "panel/ShadowPainter.h"

namespace pindle {

namespace {

// Blurred ops are drawn at this share of the device's resolution; the blur hides it.
constexpr double blurResolution = 0.5;

// The last std::get takes for granted that the conic gradient is all that is left, so a new kind
// of Brush needs a branch above it or this throws.
QBrush qtBrush(const Brush& brush) {
    if (const auto* colour = std::get_if<QColor>(&brush)) return QBrush(*colour);
    if (const auto* g = std::get_if<VerticalGradient>(&brush)) {
        QLinearGradient gradient(0, g->y0, 0, g->y1);
        for (const auto& [at, colour] : g->stops) gradient.setColorAt(at, colour);
        return QBrush(gradient);
    }
    if (const auto* g = std::get_if<LinearGradient>(&brush)) {
        QLinearGradient gradient(g->start, g->end);
        for (const auto& [at, colour] : g->stops) gradient.setColorAt(at, colour);
        return QBrush(gradient);
    }
    // Qt turns its conical gradients the other way round: mirror the angle and the stops.
    const auto& g = std::get<ConicGradient>(brush);
    // With the angle at 90 the start lies straight down, which Qt counts as -90, and a stop at
    // 0.25 lands on 0.75.
    QConicalGradient gradient(g.center, -g.angle);
    for (const auto& [at, colour] : g.stops) gradient.setColorAt(1 - at, colour);
    return QBrush(gradient);
}

QPen strokePen(const PaintOp& op) {
    QPen pen(qtBrush(op.brush), op.lineWidth, Qt::SolidLine, op.roundCap ? Qt::RoundCap : Qt::FlatCap,
             op.roundCap ? Qt::RoundJoin : Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

// Below this y a top-to-bottom gradient is clear for good; nothing when it never is.
std::optional<double> clearBelow(const VerticalGradient& g) {
    // Walks the stops from the end while they are fully clear: stops at 0, 0.6 and 1 with the last
    // two clear give 0.6, and so y 120 for a gradient from 0 to 200.
    std::optional<double> from;
    for (auto it = g.stops.rbegin(); it != g.stops.rend() && it->second.alpha() == 0; ++it)
        from = it->first;
    if (!from) return std::nullopt;
    return g.y0 + *from * (g.y1 - g.y0);
}

void fill(QPainter& painter, const PaintOp& op) {
    const auto* gradient = std::get_if<VerticalGradient>(&op.brush);
    // An upside-down gradient (y1 above y0) turns clear upwards, not downwards, so it takes the
    // plain route.
    const auto clear = gradient && gradient->y1 > gradient->y0 ? clearBelow(*gradient) : std::nullopt;
    if (!clear) {
        painter.fillPath(op.path, qtBrush(op.brush));
        return;
    }
    // Filling only down to where the gradient turns clear spares most of a tall panel.
    const QRectF bounds = op.path.boundingRect();
    if (*clear <= bounds.top()) return;
    painter.save();
    // The spare unit on the left, right and top keeps antialiased edges whole, while the bottom
    // falls exactly on the clear line.
    painter.setClipRect(QRectF(bounds.left() - 1, bounds.top() - 1, bounds.width() + 2,
                               *clear - bounds.top() + 1),
                        Qt::IntersectClip);
    painter.fillPath(op.path, qtBrush(op.brush));
    painter.restore();
}

void paintGlass(QPainter& painter, const PaintOp& op, const Backdrop& backdrop) {
    if (backdrop.isNull()) return;
    painter.save();
    // The clip has to be set before the transform is reset, since the path is in layer units; Qt
    // keeps a clip in place when the transform changes later.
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
        case PaintOp::Kind::stroke:
            painter.strokePath(op.path, strokePen(op));
            break;
        case PaintOp::Kind::shadow:
            shadows.paint(painter, op);
            break;
        case PaintOp::Kind::glass:
            paintGlass(painter, op, backdrop);
            break;
        case PaintOp::Kind::image:
            painter.drawImage(op.rect, op.image);
            break;
        case PaintOp::Kind::text: {
            QFont font = painter.font();
            font.setPixelSize(std::max(1, static_cast<int>(std::lround(op.fontSize))));
            painter.setFont(font);
            painter.setPen(QPen(qtBrush(op.brush), 1));
            painter.drawText(op.rect, static_cast<int>(op.align), op.text);
            break;
        }
    }
}

// A fill or stroke drawn sharp into a picture of its own, blurred there and laid over the
// device.
void paintBlurred(QPainter& painter, const PaintOp& op) {
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    // Takes layer units all the way to device pixels; the painter's own transform stops at logical
    // pixels.
    const QTransform toDevice = painter.worldTransform() * QTransform::fromScale(ratio, ratio);
    const double unitsToPixels = std::sqrt(std::abs(toDevice.determinant()));
    const double sigma = ShadowPainter::sigma(op.blur);
    // Leaves room for the blur's tail: sigma 5 on a stroke 4 wide gives 15 + 2 + 1 = 18 units on
    // each side.
    const double margin = 3 * sigma + (op.kind == PaintOp::Kind::stroke ? op.lineWidth / 2 : 0) + 1;
    const QRectF bounds = op.path.boundingRect().adjusted(-margin, -margin, margin, margin);
    const QRect area = toDevice.mapRect(bounds).toAlignedRect();
    if (area.isEmpty() || unitsToPixels <= 0) return;
    const QSize size(std::max(1, static_cast<int>(std::ceil(area.width() * blurResolution))),
                     std::max(1, static_cast<int>(std::ceil(area.height() * blurResolution))));
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing, true);
        // Order matters: to device pixels, then the area's corner to 0, then the halving, which
        // must come last because the corner is counted in full pixels.
        p.setTransform(toDevice * QTransform::fromTranslate(-area.left(), -area.top()) *
                       QTransform::fromScale(blurResolution, blurResolution));
        PaintOp sharp = op;
        sharp.blur = 0;
        sharp.blend = QPainter::CompositionMode_SourceOver;
        if (op.kind == PaintOp::Kind::stroke)
            p.strokePath(sharp.path, strokePen(sharp));
        else
            p.fillPath(sharp.path, qtBrush(sharp.brush));
    }
    // Sigma in the picture's own pixels: 5 units at 2 pixels a unit come to 5 here after the
    // halving.
    boxBlur(picture, sigma * unitsToPixels * blurResolution);
    painter.save();
    painter.resetTransform();
    painter.setCompositionMode(op.blend);
    // With the transform reset the painter counts in logical pixels, hence the division by ratio.
    // The layer's opacity and the blend mode act here once, on the finished blur.
    painter.drawImage(QRectF(area.left() / ratio, area.top() / ratio, area.width() / ratio,
                             area.height() / ratio),
                      picture);
    painter.restore();
}

void paintAny(QPainter& painter, const PaintOp& op, const Backdrop& backdrop,
              ShadowPainter& shadows) {
    const bool drawable = op.kind == PaintOp::Kind::fill || op.kind == PaintOp::Kind::stroke;
    if (drawable && op.blur > 0) {
        paintBlurred(painter, op);
        return;
    }
    if (op.blend == QPainter::CompositionMode_SourceOver) {
        paintOp(painter, op, backdrop, shadows);
        return;
    }
    painter.save();
    painter.setCompositionMode(op.blend);
    paintOp(painter, op, backdrop, shadows);
    painter.restore();
}

}  // namespace

QColor faded(QColor colour, double opacity) {
    colour.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0) * colour.alphaF()));
    return colour;
}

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
        // Qt applies the left factor first: a point goes through the layer's transform, then the
        // list's, then the one the painter came with.
        painter.setWorldTransform(layer.transform * list.transform * base);
        // Acts on each op by itself, so overlapping ops in a half-clear layer show through one
        // another.
        painter.setOpacity(baseOpacity * layer.opacity);
        for (const PaintOp& op : layer.ops) paintAny(painter, op, backdrop, shadowPainter);
    }
    painter.setWorldTransform(base);
    painter.setOpacity(baseOpacity);
}

}  // namespace pindle
