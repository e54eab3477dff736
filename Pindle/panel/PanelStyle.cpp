#include "panel/PanelStyle.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QObject>
#include <QVariant>

namespace pindle {

namespace {
constexpr const char* scaleProperty = "pindleNotchScale";
constexpr double replyFontSize = 12.5;
constexpr double replyLineExtra = 2.5;
}  // namespace

double notchScale(const QObject* object) {
    for (const QObject* o = object; o; o = o->parent()) {
        const QVariant value = o->property(scaleProperty);
        if (value.isValid()) return value.toDouble();
    }
    return 1.0;
}

void setNotchScale(QObject* object, double scale) { object->setProperty(scaleProperty, scale); }

double replyLineHeight() {
    static const double height = [] {
        // Sizes are logical pixels, as the panel's units are: measured on a 96-dpi device.
        QFont font = QGuiApplication::font();
        font.setPointSizeF(replyFontSize * 72.0 / 96.0);
        QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
        device.setDotsPerMeterX(qRound(96 / 0.0254));
        device.setDotsPerMeterY(qRound(96 / 0.0254));
        return QFontMetricsF(font, &device).lineSpacing() + replyLineExtra;
    }();
    return height;
}

}  // namespace pindle
