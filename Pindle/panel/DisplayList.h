#pragma once
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QTransform>

#include "panel/NotchShape.h"

class QPainter;

namespace pindle {
class ShadowPainter;
}

// What a view draws for one frame, as plain values that tests read: paths, fills, gradients,
// strokes, shadows and the glass pane, grouped in layers with an opacity and a transform.
// The painting half below turns it into QPainter calls and holds no logic of its own.
namespace pindle {

// A top-to-bottom gradient from y0 to y1 in the layer's units; stops are (location 0…1,
// colour).
struct VerticalGradient {
    double y0 = 0;
    double y1 = 1;
    std::vector<std::pair<double, QColor>> stops;

    bool operator==(const VerticalGradient&) const = default;
};

using Brush = std::variant<QColor, VerticalGradient>;

struct PaintOp {
    enum class Kind {
        fill,    // path filled with brush
        stroke,  // path stroked lineWidth wide with brush
        shadow,  // soft shadow of path (colour in brush), blurred `blur`, moved by `offset`,
                 // drawn only outside the path
        glass,   // the blurred backdrop, clipped to path
    };
    Kind kind = Kind::fill;
    QPainterPath path;
    Brush brush = QColor(Qt::black);
    double lineWidth = 0;
    double blur = 0;
    QPointF offset;
    // A shadow's path is this outline in a frame this wide: its straight middle can then be
    // stretched from a small blurred picture instead of blurring the whole shape each frame.
    std::optional<NotchShape> outline;
    double frameWidth = 0;

    bool operator==(const PaintOp&) const = default;
};

struct Layer {
    std::string name;
    double opacity = 1;
    QTransform transform;  // applied after the list's own transform
    std::vector<PaintOp> ops;

    bool operator==(const Layer&) const = default;
};

struct DisplayList {
    QTransform transform;  // units to the paint device's logical pixels
    std::vector<Layer> layers;

    const Layer* layer(const std::string& name) const;
};

// A picture of what lies beneath the window, already blurred, in the window's own logical
// coordinates; what the glass shows through.
struct Backdrop {
    QImage image;  // device pixels; its device pixel ratio maps them to logical pixels
    QPointF origin;

    bool isNull() const { return image.isNull(); }
};

// Paints `list`; glass ops show `backdrop` where there is one and nothing otherwise. A view
// that paints every frame passes its own shadow painter, which keeps the last shadow drawn.
void paintDisplayList(QPainter& painter, const DisplayList& list, const Backdrop& backdrop = {},
                      ShadowPainter* shadows = nullptr);

}  // namespace pindle
