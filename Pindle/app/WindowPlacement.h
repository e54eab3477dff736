#pragma once
#include <vector>

#include <QPoint>
#include <QRect>
#include <QSize>

namespace pindle::WindowPlacement {

// Room kept between the panel and a window's top edge, and added below a window's content for
// the title bar the window manager puts above it.
inline constexpr int gap = 8;
inline constexpr int titleBar = 40;

struct Placement {
    QPoint at;      // the window's top-left corner, its frame's
    bool fits = true;  // the whole window is on the screen there
};

// Where a window of `size` (its content) opens in `available`, the free part of a screen, so that
// its top edge, where the title bar is grabbed, lies under none of `covered` (where the panels
// take the pointer, global): centred, else just below the lowest covered part it would meet,
// even when its foot then leaves the screen (a title bar that can be grabbed moves the rest).
Placement clearOf(const QRect& available, const QSize& size, const std::vector<QRect>& covered);

}  // namespace pindle::WindowPlacement
