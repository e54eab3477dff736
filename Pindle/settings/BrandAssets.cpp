#include "settings/BrandAssets.h"

#include <algorithm>

#include <QPainter>

#include "panel/PaintOps.h"
#include "panel/TextStyle.h"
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

QColor background() { return QColor::fromRgbF(0.02f, 0.005f, 0.06f); }

Layer backdrop(const QRectF& frame) {
    Layer layer("brand-backdrop", 1, {}, {});
    const QPainterPath whole = [&] {
        QPainterPath p;
        p.addRect(frame);
        return p;
    }();
    layer.ops.push_back(PaintOps::fill(whole, background()));
    const struct {
        QColor colour;
        QPointF at;  // in the frame's unit square
        double radius;
    } glows[] = {
        {QColor::fromRgbF(1.0f, 0.4f, 0.0f, 0.9f), {0, 1}, 420},
        {QColor::fromRgbF(0.6f, 0.0f, 0.5f, 0.8f), {0.6, 1.05}, 440},
        {QColor::fromRgbF(0.38f, 0.0f, 0.65f, 0.9f), {1.0, 0.1}, 420},
    };
    for (const auto& glow : glows) {
        RadialGradient gradient;
        gradient.centre = {frame.left() + frame.width() * glow.at.x(),
                           frame.top() + frame.height() * glow.at.y()};
        gradient.r1 = glow.radius;
        QColor clear = glow.colour;
        clear.setAlphaF(0);
        gradient.stops = {{0, glow.colour}, {1, clear}};
        layer.ops.push_back(PaintOps::fill(whole, gradient));
    }
    return layer;
}

namespace {

constexpr int logoWeight = 900;
double logoSize(double width) { return width * 0.24; }
const QString logoText = QStringLiteral("pindle");

}  // namespace

double logoHeight(double width) {
    return TextStyle::metrics(logoSize(width), logoWeight).lineHeight;
}

Layer logo(double width, QPointF topCentre) {
    const double size = logoSize(width);
    const TextStyle::Metrics m = TextStyle::metrics(size, logoWeight);
    const double textWidth = TextStyle::width(logoText, size, logoWeight);
    return Layer("brand-logo", 1, {},
                 {TextStyle::line({TextStyle::run(logoText, size, logoWeight, Qt::white)},
                                  {topCentre.x() - textWidth / 2, topCentre.y() + m.ascent})});
}

}  // namespace pindle::BrandAssets
