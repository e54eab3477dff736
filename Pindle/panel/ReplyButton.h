#pragma once
#include <string>
#include <vector>

#include <QColor>
#include <QRectF>
#include <QSizeF>

#include "ui/DisplayList.h"

// The capsule "Yanıtla" button that opens a finished session's reply box, in the regular size
// of the reply card and the compact size of the session row. It glows in the agent's colour
// and shrinks a little while pressed.
namespace pindle::ReplyButton {

struct Metrics {
    double height = 30;
    double padding = 14;  // left and right of the label
    double symbolSize = 12;
    double textSize = 13;
    double spacing = 7;
};
Metrics metrics(bool compact);
QSizeF size(bool compact);

inline constexpr double pressedScale = 0.94;
inline constexpr double pressSeconds = 0.1;

// The button in `frame` (its size is size(compact)); `press` is the label's scale, 1 … 0.94.
// The layers are named after `name`: its shadow and its body.
std::vector<Layer> layers(const std::string& name, QColor tint, bool compact, const QRectF& frame,
                          double press, const QTransform& transform);

}  // namespace pindle::ReplyButton
