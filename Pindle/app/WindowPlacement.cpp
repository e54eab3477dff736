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

}  // namespace pindle::WindowPlacement
