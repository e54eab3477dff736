#pragma once
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include "panel/NotchShape.h"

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

using GradientStops = std::vector<std::pair<double, QColor>>;

// `colour` with its opacity multiplied by `opacity` (held to 0…1).
QColor faded(QColor colour, double opacity);

// A gradient along the line from `start` to `end`, in the layer's units.
struct LinearGradient {
    QPointF start;
    QPointF end;
    GradientStops stops;

    bool operator==(const LinearGradient&) const = default;
};

// A gradient around `center`: location 0 lies at `angle` degrees (0 to the right, growing
// clockwise on the screen) and the stops run once around the full circle.
struct ConicGradient {
    QPointF center;
    double angle = 0;
    GradientStops stops;

    bool operator==(const ConicGradient&) const = default;
};

using Brush = std::variant<QColor, VerticalGradient, LinearGradient, ConicGradient>;

struct PaintOp {
    enum class Kind {
        fill,    // path filled with brush
        stroke,  // path stroked lineWidth wide with brush
        shadow,  // soft shadow of path (colour in brush), blurred `blur`, moved by `offset`,
                 // drawn only outside the path
        glass,   // the blurred backdrop, clipped to path
        image,   // image drawn into rect, smoothly scaled
        text,    // text in rect (alignment `align`), fontSize pixels high, in brush's colour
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
    // Fills and strokes: blurred by `blur` when it is above 0 (a Gaussian of half that many
    // units), with round ends instead of flat ones, and blended in this mode.
    bool roundCap = false;
    QPainter::CompositionMode blend = QPainter::CompositionMode_SourceOver;
    QImage image;
    QRectF rect;
    QString text;
    double fontSize = 0;
    Qt::Alignment align = Qt::AlignCenter;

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
