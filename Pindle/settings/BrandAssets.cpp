#include "settings/BrandAssets.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace pindle::BrandAssets {

namespace {

// A star of four points whose sides curve inwards.
QPainterPath sparkle(QPointF centre, double radius) {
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

QPixmap drawn(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    QPainterPath shape = sparkle({s * 0.42, s * 0.56}, s * 0.38);
    shape.addPath(sparkle({s * 0.78, s * 0.22}, s * 0.17));
    // White for the usual dark tray, with a dark rim so it still reads on a light one.
    painter.setPen(QPen(QColor(0, 0, 0, 150), std::max(1.0, s / 24)));
    painter.setBrush(Qt::white);
    painter.drawPath(shape);
    return pixmap;
}

}  // namespace

QIcon menuBarImage() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) icon.addPixmap(drawn(size));
    return icon;
}

}  // namespace pindle::BrandAssets
