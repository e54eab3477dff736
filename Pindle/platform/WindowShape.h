#pragma once
#include <QRegion>

class QWindow;

// The shapes of a window on the X server (the Shape extension); nothing elsewhere. Regions are
// in the window's own coordinates, in device-independent pixels.
namespace pindle::WindowShape {

// Where the window takes the pointer; elsewhere clicks and movements reach the windows below.
// An empty region: nowhere.
void setInputRegion(QWindow* window, const QRegion& region);

// What of the window is shown at all. An empty region hides it entirely.
void setVisibleRegion(QWindow* window, const QRegion& region);

// Whether a compositing manager runs on the window's screen, so that transparent pixels show
// what lies beneath. False off X11.
bool compositing(QWindow* window);

}  // namespace pindle::WindowShape
