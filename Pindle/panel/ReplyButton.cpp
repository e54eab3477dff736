/*
 * Computes the size of the reply button and draws it as two layers, a blurred shadow and the
 * capsule with its label. size and layers take their numbers from metrics and measure the same
 * label, so a frame of size(compact) fits the label with its padding.
 */
#include "panel/ReplyButton.h"

#include "ui/PaintOps.h"
#include "ui/Symbols.h"
#include "ui/TextStyle.h"

namespace pindle::ReplyButton {

namespace {

const QString label = QStringLiteral("Yanıtla");
constexpr double shadowBlur = 12;
constexpr double shadowDrop = 2;

}  // namespace

Metrics metrics(bool compact) {
    // In field order: height, padding, symbol size, text size, spacing.
    if (compact) return {26, 11, 11, 12, 7};
    return {};
}

QSizeF size(bool compact) {
    const Metrics m = metrics(compact);
    const double w = Symbols::side(m.symbolSize) + m.spacing +
                     TextStyle::width(label, m.textSize, TextStyle::semibold);
    return {w + 2 * m.padding, m.height};
}

std::vector<Layer> layers(const std::string& name, QColor tint, bool compact, const QRectF& frame,
                          double press, const QTransform& transform) {
    const Metrics m = metrics(compact);
    const QPainterPath body = PaintOps::capsule(frame);

    Layer shadow(name + "-shadow", 1, transform,
                 {PaintOps::fill(body.translated(0, shadowDrop), PaintOps::withAlpha(tint, 0.55))});
    shadow.blur = shadowBlur;

    QTransform pressed;
    const QPointF c = frame.center();
    // Qt applies the last call first: the centre moves to the origin, the scale shrinks around it,
    // and the centre moves back. Without the two moves the button would slide towards the layer's
    // origin.
    pressed.translate(c.x(), c.y());
    pressed.scale(press, press);
    pressed.translate(-c.x(), -c.y());
    // The press comes before the caller's transform. The shadow gets the caller's transform alone,
    // so it keeps its size under a pressed button.
    Layer button(name, 1, pressed * transform, {});
    button.ops.push_back(PaintOps::fill(
        body, VerticalGradient{frame.top(), frame.bottom(), {{0, tint}, {1, PaintOps::withAlpha(tint, 0.82)}}}));
    PaintOp rim = PaintOps::stroke(body, PaintOps::white(0.35), 0.8);
    rim.blend = Blend::plus;
    button.ops.push_back(rim);

    // The label: the arrow and the word, 7 apart, centred together.
    const double s = Symbols::side(m.symbolSize);
    const double textWidth = TextStyle::width(label, m.textSize, TextStyle::semibold);
    double x = c.x() - (s + m.spacing + textWidth) / 2;
    button.ops.push_back(PaintOps::fill(
        Symbols::path("arrowshape.turn.up.left.fill", QRectF(x, c.y() - s / 2, s, s)), Qt::black));
    x += s + m.spacing;
    const TextStyle::Metrics tm = TextStyle::metrics(m.textSize, TextStyle::semibold);
    // The baseline lies half of ascent minus descent below the centre: ascent 12 and descent 4 put
    // it 4 below, so the text spans 8 above to 8 below.
    button.ops.push_back(TextStyle::line({TextStyle::run(label, m.textSize, TextStyle::semibold, Qt::black)},
                                         {x, c.y() + (tm.ascent - tm.descent) / 2}));
    button.ops.push_back(accessibleElement(frame, Accessible::Role::button, label));
    return {shadow, button};
}

}  // namespace pindle::ReplyButton
