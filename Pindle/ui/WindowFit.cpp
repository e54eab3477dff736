/*
 * Shrinks a window's drawing to the free area of a screen and centres its frame there. fitDrawing
 * takes the frame margins once, derives the scale from the room they leave and uses the same
 * margins to place the window, so size and position agree.
 */
#include "ui/WindowFit.h"

#include <algorithm>
#include <cmath>

#include <QWidget>

#include "ui/PaintedHost.h"

namespace pindle::WindowFit {

QMargins frameOf(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect content = window.geometry();
    // Before the window manager has framed it, both are the same rectangle.
    if (!window.isVisible() || frame == content) return assumedFrame;
    return {content.left() - frame.left(), content.top() - frame.top(), frame.right() - content.right(),
            frame.bottom() - content.bottom()};
}

QSize room(const QRect& available, const QMargins& frame) {
    return {std::max(0, available.width() - frame.left() - frame.right()),
            std::max(0, available.height() - frame.top() - frame.bottom())};
}

double scaleInto(const QSizeF& natural, const QSize& room) {
    // An empty size would divide by zero below, so it counts as fitting. A drawing of 1000 × 800
    // in a room of 500 × 600 gives min(1, 0.5, 0.75) = 0.5.
    if (natural.isEmpty()) return 1;
    return std::min({1.0, room.width() / natural.width(), room.height() / natural.height()});
}

QSize scaled(const QSizeF& natural, double scale) {
    return {static_cast<int>(std::floor(natural.width() * scale)), static_cast<int>(std::floor(natural.height() * scale))};
}

QPoint centred(const QRect& available, const QSize& content, const QMargins& frame) {
    QRect framed(QPoint(), content.grownBy(frame));
    framed.moveCenter(available.center());
    // These clamps come after the centring: a frame larger than the area runs over its bottom and
    // right edges instead.
    framed.moveTop(std::max(framed.top(), available.top()));
    framed.moveLeft(std::max(framed.left(), available.left()));
    return framed.topLeft();
}

void fitDrawing(PaintedHost& window, const QSizeF& natural, const QRect& available) {
    const QMargins frame = frameOf(window);
    const double scale = scaleInto(natural, room(available, frame));
    const QSize size = scaled(natural, scale);
    window.setViewScale(scale);
    window.setFixedSize(size);
    window.move(centred(available, size, frame));
}

}  // namespace pindle::WindowFit
