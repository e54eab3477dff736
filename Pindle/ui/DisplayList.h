#pragma once
#include <cstdint>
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

#include "ui/NotchShape.h"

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

// A gradient round `centre`, from radius r0 to r1; stops as above.
struct RadialGradient {
    QPointF centre;
    double r0 = 0;
    double r1 = 1;
    GradientStops stops;

    bool operator==(const RadialGradient&) const = default;
};

using Brush = std::variant<QColor, VerticalGradient, LinearGradient, ConicGradient, RadialGradient>;

// How a layer or an op lands on what is beneath: over it, or added to it (light on light).
enum class Blend { normal, plus };

// One styled piece of a line of text; lengths in units.
struct TextRun {
    QString text;
    double size = 13;
    int weight = 400;  // QFont's weights: 400 regular, 500 medium, 600 semibold, 700 bold
    QColor colour = Qt::white;
    double x = 0;      // where the run begins, from the op's origin
    bool mono = false; // the monospaced face, for code

    bool operator==(const TextRun&) const = default;
};

// What assistive tools are told of one element a view drew: its role, what it is called and,
// for a button, that pressing it does what a click on its middle does. Whatever else the view
// drew in the element's place is not told apart.
struct Accessible {
    enum class Role { text, heading, image, button };
    Role role = Role::text;
    QString name;
    QString hint;  // what pressing it does, where the name does not say
    bool enabled = true;
    std::optional<bool> checked;  // a choice or a switch: whether it is on


    bool operator==(const Accessible&) const = default;
};

struct PaintOp {
    enum class Kind {
        fill,    // path filled with brush
        stroke,  // path stroked lineWidth wide with brush
        shadow,  // soft shadow of path (colour in brush), blurred `blur`, moved by `offset`,
                 // drawn only outside the path
        glass,   // the blurred backdrop, clipped to path
        image,   // image drawn into rect, smoothly scaled
        text,    // one line of runs, the first beginning at `origin` on the baseline
        element, // draws nothing: `accessible` is the element in `rect`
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
    // units), with round ends instead of flat ones.
    bool roundCap = false;
    Blend blend = Blend::normal;
    QImage image;
    QRectF rect;
    // A text op's line: already laid out and cut to fit by whoever built it.
    std::vector<TextRun> runs;
    QPointF origin;
    Accessible accessible;

    bool operator==(const PaintOp&) const = default;
};

// The element assistive tools see in `rect`.
PaintOp accessibleElement(const QRectF& rect, Accessible::Role role, QString name, QString hint = {},
                          bool enabled = true, std::optional<bool> checked = std::nullopt);

// An element as it lies on the paint device (logical pixels), front last as drawn.
struct PlacedElement {
    Accessible accessible;
    QRectF rect;
    // The button this element stands for, where its view names one: a press acts on that
    // button wherever it lies now, or on nothing once it is gone.
    std::string button = {};

    bool operator==(const PlacedElement&) const = default;
};

struct Layer {
    Layer() = default;
    Layer(std::string name, double opacity, QTransform transform, std::vector<PaintOp> ops)
        : name(std::move(name)), opacity(opacity), transform(transform), ops(std::move(ops)) {}

    std::string name;
    double opacity = 1;
    QTransform transform;  // applied after the list's own transform
    std::vector<PaintOp> ops;
    // Drawn apart first when any of these is set: blurred (a Gaussian of half this radius),
    // faded by a top-to-bottom mask (its colours' alpha), then laid down with `blend`.
    double blur = 0;
    std::optional<VerticalGradient> mask;
    Blend blend = Blend::normal;
    // Nothing outside this path (the layer's units) is drawn.
    std::optional<QPainterPath> clip;

    bool operator==(const Layer&) const = default;
    bool offscreen() const { return blur > 0 || mask || blend != Blend::normal; }
};

struct DisplayList {
    QTransform transform;  // units to the paint device's logical pixels
    std::vector<Layer> layers;

    const Layer* layer(const std::string& name) const;
    // Every layer whose name begins with `prefix`, in order.
    std::vector<const Layer*> named(const std::string& prefix) const;
    // The elements of layers that show, where they show: an invisible layer's are gone and a
    // clip cuts them down (away, when nothing of one is left).
    std::vector<PlacedElement> elements() const;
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
// How many layers were painted, and how many lines of text shaped, since the start: a partial
// repaint leaves out the layers it does not reach, and a line drawn again is not shaped again.
std::uint64_t paintedLayerCount();
std::uint64_t shapedTextCount();

}  // namespace pindle
