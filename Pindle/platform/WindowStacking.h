#pragma once

class QWindow;

// Where a window sits among the others on the X server; nothing elsewhere.
namespace pindle::WindowStacking {

// Puts `window` directly below `above` (both shown, both outside the window manager's care).
void placeBelow(QWindow* window, QWindow* above);
// The X window directly above `window` among the root's children, or 0.
unsigned long windowAbove(QWindow* window);

}  // namespace pindle::WindowStacking
