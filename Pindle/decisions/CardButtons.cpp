/*
 * Turns a button's state into plain numbers first (neonLook, pillLook), then into one Layer whose
 * ops run from back to front and end with the element assistive tools read. Both kinds of button
 * lay out their label through labelOps, centred on the button's rect. Nothing is kept between
 * calls, and no hit area is made here: the caller registers that itself.
 */
#include "decisions/CardButtons.h"

#include "ui/PaintOps.h"
#include "ui/Symbols.h"
#include "ui/TextStyle.h"

namespace pindle::CardButtons {

namespace {

constexpr double pillPadX = 14;
constexpr double pillPadY = 7;
constexpr double labelGap = 6;  // between a label's symbol and its text

// Does not clamp: an `at` outside 0 to 1 runs past the ends, so neonLook clamps first.
double mix(double from, double to, double at) { return from + (to - from) * at; }

// The label centred on `centre`: its symbol, then its text.
std::vector<PaintOp> labelOps(const Label& label, QPointF centre, double size, int weight, QColor colour) {
    const TextStyle::Metrics m = TextStyle::metrics(size, weight);
    const double textWidth = TextStyle::width(label.text, size, weight);
    const double side = label.symbol.empty() ? 0 : Symbols::side(size);
    // With a side of 14 and a text 40 wide the total is 60, so the label starts 30 left of the
    // centre.
    const double total = side + (side > 0 ? labelGap : 0) + textWidth;
    double x = centre.x() - total / 2;
    std::vector<PaintOp> ops;
    if (side > 0)
        if (auto path = Symbols::named(label.symbol, QRectF(x, centre.y() - side / 2, side, side), 1.3))
            ops.push_back(PaintOps::fill(*path, colour));
    // Depends on `side` alone, so a symbol that named() does not find leaves its room empty.
    x += side + (side > 0 ? labelGap : 0);
    // The y is the baseline: with ascent 12 and descent 4 it lies 4 below the centre, leaving 8
    // above and 8 below.
    ops.push_back(TextStyle::line({TextStyle::run(label.text, size, weight, colour)},
                                  {x, centre.y() + (m.ascent - m.descent) / 2}));
    return ops;
}

QTransform scaledAbout(QPointF centre, double scale) {
    // Qt applies the leftmost factor first: the centre moves to the origin, the scale acts, the
    // centre moves back.
    return QTransform::fromTranslate(-centre.x(), -centre.y()) * QTransform::fromScale(scale, scale) *
           QTransform::fromTranslate(centre.x(), centre.y());
}

}  // namespace

NeonLook neonLook(double lit, bool pressed) {
    const double l = std::clamp(lit, 0.0, 1.0);
    return {mix(0.92, 1.0, l), mix(0.84, 0.92, l), mix(0.55, 0.85, l), mix(10, 16, l),
            pressed ? pressedScale : 1.0};
}

Layer neon(const std::string& name, const QRectF& rect, QColor colour, QColor textColour,
           const Label& label, double lit, bool pressed, const Spoken& spoken) {
    const NeonLook look = neonLook(lit, pressed);
    const QPainterPath body = PaintOps::rounded(rect, neonRadius);
    PaintOp glow;
    glow.kind = PaintOp::Kind::shadow;
    glow.path = body;
    glow.brush = PaintOps::withAlpha(colour, look.glowOpacity);
    glow.blur = look.glowRadius;
    std::vector<PaintOp> ops = {
        glow,
        PaintOps::fill(body, VerticalGradient{rect.top(), rect.bottom(),
                                              {{0, PaintOps::withAlpha(colour, look.topOpacity)},
                                               {1, PaintOps::withAlpha(colour, look.bottomOpacity)}}}),
        PaintOps::stroke(body,
                         VerticalGradient{rect.top(), rect.bottom(),
                                          {{0, PaintOps::white(0.55)}, {1, PaintOps::white(0.05)}}},
                         1),
    };
    for (PaintOp& op : labelOps(label, rect.center(), neonTextSize, TextStyle::bold, textColour))
        ops.push_back(std::move(op));
    ops.push_back(accessibleElement(rect, Accessible::Role::button, spoken.name.isEmpty() ? label.text : spoken.name,
                                    spoken.hint, spoken.enabled));
    // The press scales the layer only; `rect` keeps its full size.
    return Layer(name, 1, scaledAbout(rect.center(), look.scale), std::move(ops));
}

PillLook pillLook(bool pressed, bool enabled) {
    return {pressed && enabled ? 0.75 : 1.0, enabled ? 1.0 : 0.4};
}

QSizeF pillSize(const QString& label) {
    const TextStyle::Metrics m = TextStyle::metrics(pillTextSize, TextStyle::semibold);
    return {TextStyle::width(label, pillTextSize, TextStyle::semibold) + 2 * pillPadX,
            m.lineHeight + 2 * pillPadY};
}

Layer pill(const std::string& name, const QRectF& at, QColor fill, QColor textColour, const QString& label,
           bool pressed, bool enabled) {
    const PillLook look = pillLook(pressed, enabled);
    // Only the corner of `at` counts; a caller's hit area matches when it too uses pillSize().
    const QRectF rect(at.topLeft(), pillSize(label));
    std::vector<PaintOp> ops = {PaintOps::fill(PaintOps::capsule(rect), PaintOps::withAlpha(fill, look.fillOpacity))};
    for (PaintOp& op : labelOps({label, {}}, rect.center(), pillTextSize, TextStyle::semibold, textColour))
        ops.push_back(std::move(op));
    ops.push_back(accessibleElement(rect, Accessible::Role::button, label, {}, enabled));
    // The layer's opacity fades capsule and text together, while fillOpacity touches the capsule
    // alone.
    return Layer(name, look.opacity, {}, std::move(ops));
}

}  // namespace pindle::CardButtons
