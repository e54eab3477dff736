/*
 * Renders a blurred shadow into a small image and stretches it over its bounds through a clip that
 * leaves out the shape itself. The image is made again only when something in the key changes; the
 * painter's position is not part of it, so a shadow that merely moves is reused.
 */
#include "panel/ShadowPainter.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "panel/BoxBlur.h"

namespace pindle {

void ShadowPainter::paint(QPainter& painter, const PaintOp& op) {
    if (op.path.isEmpty()) return;
    const QTransform device = painter.combinedTransform();
    // The length of the transformed x axis, which rotation leaves alone; the floor keeps a
    // collapsed transform from giving a zero scale.
    const double deviceScale = std::max(std::hypot(device.m11(), device.m12()), 0.01);
    const QColor colour = std::holds_alternative<QColor>(op.brush) ? std::get<QColor>(op.brush)
                                                                   : QColor(Qt::black);
    Key key{op.path, colour, op.blur, op.offset, deviceScale};
    if (image_.isNull() || !(key == key_)) {
        // A blur of 20 has a sigma of 10 and so a margin of 30.
        const double margin = 3 * sigma(op.blur);
        bounds_ = op.path.boundingRect().translated(op.offset).adjusted(-margin, -margin, margin,
                                                                        margin);
        const double pixels = deviceScale * resolution;
        const QSize size(std::max(1, static_cast<int>(std::ceil(bounds_.width() * pixels))),
                         std::max(1, static_cast<int>(std::ceil(bounds_.height() * pixels))));
        image_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
        image_.fill(Qt::transparent);
        {
            QPainter p(&image_);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.scale(pixels, pixels);
            p.translate(-bounds_.topLeft() + op.offset);
            p.fillPath(op.path, colour);
        }
        boxBlur(image_, sigma(op.blur) * pixels);
        key_ = std::move(key);
    }
    // Only what lies outside the outline: the rectangle around it with the outline cut out.
    QPainterPath outside;
    // The rectangle must also hold the path, which an offset shadow may not cover, or the odd-even
    // rule would let the part beyond it be painted.
    outside.addRect(bounds_.united(op.path.boundingRect()).adjusted(-1, -1, 1, 1));
    outside.addPath(op.path);
    outside.setFillRule(Qt::OddEvenFill);
    painter.save();
    painter.setClipPath(outside, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(bounds_, image_);
    painter.restore();
}

}  // namespace pindle
