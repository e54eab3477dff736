/*
 * Draws a shadow by filling a path into a low-resolution image, blurring that and painting it with
 * the path itself clipped out. paint() chooses what to blur: the small template when the outline
 * is wide enough, else the op's own path. render() runs only when the key has changed, while
 * stretch() runs each time a template is used. image_, bounds_ and key_ are set together by
 * render(), and stretch() reads all three, so render() has to come first.
 */
#include "ui/ShadowPainter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <QPainter>

#include "ui/BoxBlur.h"

namespace pindle {

namespace {

QColor shadowColour(const PaintOp& op) {
    return std::holds_alternative<QColor>(op.brush) ? std::get<QColor>(op.brush) : QColor(Qt::black);
}

// Copies `from` into `to` with source pixel `at` repeated `extra` more times.
void widen(const std::uint32_t* from, int count, int at, int extra, std::uint32_t* to) {
    std::copy(from, from + at, to);
    std::fill(to + at, to + at + extra + 1, from[at]);
    std::copy(from + at + 1, from + count, to + at + extra + 1);
}

}  // namespace

NotchShape ShadowPainter::sliceTemplate(const NotchShape& shape, double blur) {
    // For a blur of 20 sigma is 10 and the reach 32. With an ear of 6 and corners of 14 the
    // template is 2 * 14 + 64 = 92 wide and at most 6 + 14 + 64 = 84 high.
    const double reach = 3 * sigma(blur) + 2;
    const double r = shape.cornerRadius();
    const double height = std::min(shape.height, shape.ear + r + 2 * reach);
    return {2 * std::max(shape.ear, r) + 2 * reach, height, shape.ear, std::min(r, height / 2)};
}

void ShadowPainter::render(const Key& key) {
    const double margin = 3 * sigma(key.blur);
    bounds_ = key.path.boundingRect().translated(key.offset).adjusted(-margin, -margin, margin, margin);
    const double pixels = key.deviceScale * resolution;
    const QSize size(std::max(1, static_cast<int>(std::ceil(bounds_.width() * pixels))),
                     std::max(1, static_cast<int>(std::ceil(bounds_.height() * pixels))));
    // The picture covers whole pixels; bounds_ follows it so units and pixels stay in step.
    bounds_.setSize(QSizeF(size.width() / pixels, size.height() / pixels));
    image_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    image_.fill(Qt::transparent);
    {
        QPainter p(&image_);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.scale(pixels, pixels);
        // bounds_ already includes the offset, but the path does not, so the offset is added here
        // once more.
        p.translate(-bounds_.topLeft() + key.offset);
        p.fillPath(key.path, key.colour);
    }
    boxBlur(image_, sigma(key.blur) * pixels);
    key_ = key;
}

void ShadowPainter::stretch(const PaintOp& op, const NotchShape& shape, const NotchShape& small) {
    const double pixels = key_.deviceScale * resolution;
    // The cuts: the middle of the body's width, and the middle of the straight sides.
    const double middleX = small.ear + small.width / 2 + op.offset.x();
    const double middleY = (small.ear + small.height - small.cornerRadius()) / 2 + op.offset.y();
    const int column = std::clamp(static_cast<int>((middleX - bounds_.left()) * pixels), 0,
                                  image_.width() - 1);
    const int row = std::clamp(static_cast<int>((middleY - bounds_.top()) * pixels), 0,
                               image_.height() - 1);
    const int wider = std::max(0, static_cast<int>(std::lround((shape.width - small.width) * pixels)));
    const int taller =
        std::max(0, static_cast<int>(std::lround((shape.height - small.height) * pixels)));
    stretched_ = QImage(image_.width() + wider, image_.height() + taller,
                        QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < stretched_.height(); ++y) {
        // With row 10 and taller 5, rows 10 to 15 repeat row 10 and row 16 reads row 11.
        const int source = y < row ? y : (y <= row + taller ? row : y - taller);
        widen(reinterpret_cast<const std::uint32_t*>(image_.constScanLine(source)), image_.width(),
              column, wider, reinterpret_cast<std::uint32_t*>(stretched_.scanLine(y)));
    }
    const double left = (op.frameWidth - shape.width) / 2 - shape.ear + bounds_.left();
    stretchedBounds_ = QRectF(left, bounds_.top(), stretched_.width() / pixels,
                              stretched_.height() / pixels);
}

void ShadowPainter::paint(QPainter& painter, const PaintOp& op) {
    if (op.path.isEmpty()) return;
    const QTransform device = painter.combinedTransform();
    // The length of the transformed x unit, which a rotation leaves alone. The floor keeps it
    // above zero, since picture sizes are divided by it later.
    const double deviceScale = std::max(std::hypot(device.m11(), device.m12()), 0.01);
    const QColor colour = shadowColour(op);
    // The width alone decides: sliceTemplate() never makes the template higher than the outline,
    // so a low one is simply not stretched downwards.
    if (op.outline && op.outline->width >= sliceTemplate(*op.outline, op.blur).width) {
        const NotchShape& shape = *op.outline;
        const NotchShape small = sliceTemplate(shape, op.blur);
        const Key key{small.path(small.width + 2 * small.ear), colour, op.blur, op.offset, deviceScale};
        // The key holds the template's path, so an outline that grows while its ears and corners
        // stay the same needs no new blur once it is taller than the template.
        if (image_.isNull() || !(key == key_)) render(key);
        stretch(op, shape, small);
    } else {
        const Key key{op.path, colour, op.blur, op.offset, deviceScale};
        if (image_.isNull() || !(key == key_)) render(key);
        stretched_ = image_;
        stretchedBounds_ = bounds_;
    }
    // Only what lies outside the outline: the shadow's rectangle with the outline cut out.
    QPainterPath outside;
    outside.addRect(stretchedBounds_);
    outside.addPath(op.path);
    // A point inside both the rectangle and the path counts twice, which the odd-even rule treats
    // as outside.
    outside.setFillRule(Qt::OddEvenFill);
    painter.save();
    painter.setClipPath(outside, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(stretchedBounds_, stretched_);
    painter.restore();
}

}  // namespace pindle
