#pragma once
#include <QPainterPath>
#include <QPointF>

namespace pindle {

// The brand's star: four points whose sides curve inwards. Shared by the drawn fallbacks and
// the program that makes the brand's pictures, so both draw the same mark.
inline QPainterPath brandSparkle(QPointF centre, double radius) {
    const double waist = radius * 0.18;
    QPainterPath path;
    path.moveTo(centre.x(), centre.y() - radius);
    path.quadTo(centre.x() + waist, centre.y() - waist, centre.x() + radius, centre.y());
    path.quadTo(centre.x() + waist, centre.y() + waist, centre.x(), centre.y() + radius);
    path.quadTo(centre.x() - waist, centre.y() + waist, centre.x() - radius, centre.y());
    path.quadTo(centre.x() - waist, centre.y() - waist, centre.x(), centre.y() - radius);
    path.closeSubpath();
    return path;
}

}  // namespace pindle
