/*
 * Passes a panel's scale down the QObject tree as a dynamic property and works out the line height
 * of the reply text.
 */
#include "panel/PanelStyle.h"

#include <QObject>
#include <QVariant>

#include "ui/TextStyle.h"

namespace pindle {

namespace {
constexpr const char* scaleProperty = "pindleNotchScale";
constexpr double replyFontSize = 12.5;
constexpr double replyLineExtra = 2.5;
}  // namespace

double notchScale(const QObject* object) {
    // The nearest object with the property wins, starting with `object` itself; null skips the
    // loop and gives 1.0.
    for (const QObject* o = object; o; o = o->parent()) {
        const QVariant value = o->property(scaleProperty);
        if (value.isValid()) return value.toDouble();
    }
    return 1.0;
}

void setNotchScale(QObject* object, double scale) { object->setProperty(scaleProperty, scale); }

double replyLineHeight() {
    static const double height =
        TextStyle::metrics(replyFontSize, TextStyle::regular).lineHeight + replyLineExtra;
    return height;
}

}  // namespace pindle
