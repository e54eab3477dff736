#pragma once

class QObject;

// Small shared definitions of the panel's views: the scale factor a panel passes down to
// what it contains, and the reply box's line height.
namespace pindle {

// The panel scale of the panel `object` sits in: set on the panel's view and read by any
// object below it; 1.0 outside any panel.
double notchScale(const QObject* object);
void setNotchScale(QObject* object, double scale);

// The system font's default line height at 12.5 points plus 2.5, measured once per run.
double replyLineHeight();

}  // namespace pindle
