#pragma once
#include <QImage>
#include <QPointF>

#include "ui/DisplayList.h"

// What the glass shows through: a picture of what lies beneath the panel, blurred once when
// the panel opens. Blurred at a quarter of its resolution (the blur hides the difference)
// and brought back to full size, so each frame only copies it.
namespace pindle {

// How soft the glass makes what lies beneath: Gaussian sigma in logical pixels.
inline constexpr double glassBlur = 12;

// `shot` in device pixels (its device pixel ratio set), placed at `origin` in the view's
// logical coordinates. A null shot gives a null backdrop.
Backdrop blurredBackdrop(const QImage& shot, QPointF origin);

}  // namespace pindle
