#pragma once
#include <vector>

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include "ui/WindowFit.h"

namespace pindle::WindowPlacement {

// Room kept between the panel and a window's top edge, and added below a window's content for
// the title bar the window manager puts above it.
inline constexpr int gap = 8;
inline constexpr int titleBar = WindowFit::assumedTitleBar;

struct Placement {
    QPoint at;      // the window's top-left corner, its frame's
    bool fits = true;  // the whole window is on the screen there
};

// Where a window of `size` (its content) opens in `available`, the free part of a screen, so that
// its top edge, where the title bar is grabbed, lies under none of `covered` (where the panels
// take the pointer, global): centred, else just below the lowest covered part it would meet,
// even when its foot then leaves the screen (a title bar that can be grabbed moves the rest).
Placement clearOf(const QRect& available, const QSize& size, const std::vector<QRect>& covered);

struct Fitted {
    QPoint at;  // the frame's top-left corner
    QSize size;  // the content's
};

// A window whose content would be `natural` in size, framed by `frame`: no larger than the
// room `available` has, placed as clearOf places it, and shortened to end at the foot of
// `available` where it would run past it (its content scrolls what no longer shows).
Fitted fitted(const QRect& available, const QSize& natural, const QMargins& frame, const std::vector<QRect>& covered);

}  // namespace pindle::WindowPlacement
