#pragma once
#include <QColor>

// The system colours the views name, as one table of their dark-appearance values: the panel,
// onboarding and placement windows always look dark, whatever the desktop's palette.
namespace pindle::SystemColours {

QColor orange();
QColor red();
QColor yellow();
QColor green();
QColor accent();
QColor indigo();
QColor gray();
QColor primary();    // text
QColor secondary();  // quieter text

}  // namespace pindle::SystemColours
