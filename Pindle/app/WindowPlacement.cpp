#include "app/WindowPlacement.h"

#include <algorithm>

namespace pindle::WindowPlacement {

Placement clearOf(const QRect& available, const QSize& size, const std::vector<QRect>& covered) {
    const int height = size.height() + titleBar;
    QRect frame(QPoint(0, 0), QSize(size.width(), height));
    frame.moveCenter(available.center());
    // Not above the free area, whatever the screen's size.
    frame.moveTop(std::max(frame.top(), available.top()));
    // Each step moves down only, so a few rounds settle it.
    for (bool moved = true; moved;) {
        moved = false;
        for (const QRect& part : covered) {
            const QRect band(frame.left(), frame.top(), frame.width(), titleBar);
            if (!band.intersects(part)) continue;
            frame.moveTop(part.bottom() + 1 + gap);
            moved = true;
        }
    }
    return {frame.topLeft(), frame.bottom() <= available.bottom()};
}

Fitted fitted(const QRect& available, const QSize& natural, const QMargins& frame, const std::vector<QRect>& covered) {
    QSize size = natural.boundedTo(WindowFit::room(available, frame));
    const Placement place = clearOf(available, size, covered);
    if (!place.fits)
        size.setHeight(std::clamp(available.bottom() + 1 - place.at.y() - frame.top() - frame.bottom(), 0, size.height()));
    // Centred across with its side borders counted; clearOf moves it only down.
    return {QPoint(WindowFit::centred(available, size, frame).x(), place.at.y()), size};
}

}  // namespace pindle::WindowPlacement
