/*
 * Builds each colour from constants on every call, keeping no state and consulting no palette.
 */
#include "ui/SystemColours.h"

namespace pindle::SystemColours {

QColor orange() { return QColor(255, 159, 10); }
QColor red() { return QColor(255, 69, 58); }
QColor yellow() { return QColor(255, 214, 10); }
QColor green() { return QColor(48, 209, 88); }
QColor accent() { return QColor(10, 132, 255); }
QColor indigo() { return QColor(94, 92, 230); }
QColor gray() { return QColor(142, 142, 147); }
// White at 85% opacity, so what lies behind the text tints it slightly.
QColor primary() { return QColor::fromRgbF(1, 1, 1, 0.85f); }
QColor secondary() { return QColor::fromRgbF(235 / 255.0f, 235 / 255.0f, 245 / 255.0f, 0.6f); }

}  // namespace pindle::SystemColours
