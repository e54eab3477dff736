#pragma once
#include <QColor>
#include <QIcon>
#include <QPointF>
#include <QRectF>

#include "panel/DisplayList.h"

namespace pindle::BrandAssets {

// The status menu's icon: two four-pointed sparkles, drawn here at the tray's usual sizes.
QIcon menuBarImage();

// The brand's near-black background.
QColor background();

// The brand's backdrop filling `frame`: three coloured glows over the background colour.
Layer backdrop(const QRectF& frame);
// The word mark "pindle", `width` points wide, its top centre at `topCentre`; how tall it is.
Layer logo(double width, QPointF topCentre);
double logoHeight(double width);

}  // namespace pindle::BrandAssets
