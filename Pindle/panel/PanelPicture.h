#pragma once
#include <QTransform>

#include "ui/DisplayList.h"
#include "panel/NotchFrame.h"
#include "panel/OpenContent.h"

// One whole frame of a screen's panel: the surface, the beam and the strip's counters of the
// notch frame, with the open content laid over them where it shows.
namespace pindle::PanelPicture {

// The open content's frame for a notch frame: laid out at the open panel's width, so text
// does not move while the panel grows.
OpenContent::Frame contentFrame(const NotchFrame& frame, const PanelMotion& motion, bool settled);
// Content units to canvas units.
QTransform contentTransform(const NotchFrame& frame);
// The content's height as the panel's height spring sees it (scaled like the content).
double contentHeight(const NotchFrame& frame, const OpenContent::Drawing& settled);

// The panel's body in content units: nothing of the content outside it shows or is hit.
QRectF contentClip(const NotchFrame& frame);

DisplayList compose(const NotchFrame& frame, OpenContent::Drawing content);

}  // namespace pindle::PanelPicture
