/*
 * Measures and builds the text blocks and buttons of the onboarding window as paint operations,
 * without painting anything itself. Text goes through `paragraph`, which wraps, centres and
 * measures it; `headline` and `lead` are presets of it. For a button the caller asks for the size
 * first, places a rectangle of that size and passes it back with the button's state to get a
 * layer. The size and drawing functions share the same font constants, so a label fits the
 * rectangle measured for it.
 */
#include "onboarding/OnboardingLook.h"

#include <algorithm>

#include "panel/PaintOps.h"
#include "panel/TextStyle.h"

namespace pindle::OnboardingPalette {

QColor accent() { return QColor::fromRgbF(1.0f, 0.541f, 0.239f); }
QColor accentText() { return QColor::fromRgbF(0.1f, 0.04f, 0.01f); }
QColor good() { return QColor::fromRgbF(0.36f, 0.9f, 0.55f); }
QColor warn() { return QColor::fromRgbF(1.0f, 0.74f, 0.36f); }
QColor body() { return PaintOps::white(0.8); }
QColor dim() { return PaintOps::white(0.66); }

}  // namespace pindle::OnboardingPalette

namespace pindle::OnboardingLook {

namespace {

constexpr double leadSize = 16;
constexpr double leadSpacing = 3;
constexpr double leadWidth = 560;

constexpr double primaryFont = 16;
constexpr double primaryPadding = 34;
// Less the padding of 34 on both sides, 100 of the width is left for the label: a label 80 wide
// still gets a 168 wide button, one 120 wide gets 188.
constexpr QSizeF primaryMinimum{168, 46};
constexpr double quietFont = 14;
constexpr double quietPadding = 14;
constexpr double quietMinimumHeight = 36;

// A layer drawn smaller about its centre while pressed.
void pressIn(Layer& layer, const QRectF& rect, double scale) {
    // The last call acts on a point first: the centre is moved to the origin, the scale applied,
    // and the centre moved back. Scaling alone would also pull the button towards the origin.
    layer.transform.translate(rect.center().x(), rect.center().y());
    layer.transform.scale(scale, scale);
    layer.transform.translate(-rect.center().x(), -rect.center().y());
}

// The ring runs 4 outside the rectangle, and its radius is capped at half its shorter side. The
// buttons pass 99 to get a full capsule: around 168 by 46 the ring is 176 by 54, and min(102, 27)
// gives 27.
PaintOp focusRing(const QRectF& rect, double radius) {
    const QRectF ring = rect.adjusted(-4, -4, 4, 4);
    const double r = std::min(radius + 3, std::min(ring.width(), ring.height()) / 2);
    return PaintOps::stroke(PaintOps::rounded(ring, r), PaintOps::white(0.9), 2);
}

// The drawing point is the left end of the baseline, hence the ascent added to the top of the
// centred line. Nothing is wrapped or clipped, so a label wider than `rect` spills out equally on
// both sides.
PaintOp centredLabel(const QString& label, double size, int weight, QColor colour, const QRectF& rect) {
    const TextStyle::Metrics m = TextStyle::metrics(size, weight);
    const double width = TextStyle::width(label, size, weight);
    return TextStyle::line({TextStyle::run(label, size, weight, colour)},
                           {rect.center().x() - width / 2, rect.center().y() - m.lineHeight / 2 + m.ascent});
}

}  // namespace

// Each wrapped line is centred on `centreX` by its own width, starting at `top`. The returned size
// is the widest line by the total height, which lets the caller stack the next block below.
Block paragraph(const QString& text, double size, int weight, QColor colour, double extraSpacing,
                double maxWidth, double centreX, double top) {
    Block block;
    const TextStyle::Metrics m = TextStyle::metrics(size, weight);
    double y = top;
    bool first = true;
    for (const QString& line : TextStyle::wrap(text, size, weight, maxWidth)) {
        // The extra spacing goes between lines and not before the first or after the last: two
        // lines of height 20 with 3 extra make 43, not 46.
        if (!first) y += extraSpacing;
        first = false;
        const double width = TextStyle::width(line, size, weight);
        block.ops.push_back(TextStyle::line({TextStyle::run(line, size, weight, colour)},
                                            {centreX - width / 2, y + m.ascent}));
        block.size.setWidth(std::max(block.size.width(), width));
        y += m.lineHeight;
    }
    block.size.setHeight(y - top);
    return block;
}

// The spacing is negative and pulls lines together by a tenth of the font size, 3 at size 30. The
// width of 10000 is there so that a headline of ordinary length does not wrap.
Block headline(const QString& text, double size, double centreX, double top) {
    return paragraph(text, size, TextStyle::bold, Qt::white, size * -0.1, 10000, centreX, top);
}

Block lead(const QString& text, double centreX, double top) {
    return paragraph(text, leadSize, TextStyle::regular, OnboardingPalette::body(), leadSpacing,
                     leadWidth, centreX, top);
}

QSizeF primarySize(const QString& label) {
    const double width = TextStyle::width(label, primaryFont, TextStyle::semibold) + 2 * primaryPadding;
    return {std::max(width, primaryMinimum.width()), primaryMinimum.height()};
}

// There is no least width here, unlike in `primarySize`; the height grows past 36 if the font's
// line needs more.
QSizeF quietSize(const QString& label) {
    const double width = TextStyle::width(label, quietFont, TextStyle::medium) + 2 * quietPadding;
    return {width, std::max(quietMinimumHeight,
                            TextStyle::metrics(quietFont, TextStyle::medium).lineHeight)};
}

// A disabled button ignores hover and press but still shows the focus ring.
Layer primaryButton(const std::string& name, const QString& label, const QRectF& rect,
                    const ButtonState& state) {
    Layer layer(name, 1, {}, {});
    const QPainterPath capsule = PaintOps::capsule(rect);
    layer.ops.push_back(PaintOps::fill(capsule, PaintOps::withAlpha(OnboardingPalette::accent(),
                                                                     state.enabled ? 1 : 0.6)));
    // Added before the label, so that the lighter wash lies on the capsule and not over the text.
    if (state.hover && state.enabled) layer.ops.push_back(PaintOps::fill(capsule, PaintOps::white(0.18)));
    layer.ops.push_back(centredLabel(label, primaryFont, TextStyle::semibold,
                                     OnboardingPalette::accentText(), rect));
    if (state.focused) layer.ops.push_back(focusRing(rect, 99));
    // The transform belongs to the whole layer, so the label and the focus ring shrink together
    // with the capsule.
    if (state.pressed && state.enabled) pressIn(layer, rect, 0.97);
    return layer;
}

// No background is drawn; `rect` just places the label and the ring. The layer's opacity shows the
// state, and disabled wins over pressed: 0.45 is used even if both are set.
Layer quietButton(const std::string& name, const QString& label, const QRectF& rect,
                  const ButtonState& state) {
    // Disabled, it fades as the toolkit's own buttons do.
    Layer layer(name, !state.enabled ? 0.45 : state.pressed ? 0.6 : 1, {}, {});
    layer.ops.push_back(centredLabel(label, quietFont, TextStyle::medium,
                                     PaintOps::white(state.hover && state.enabled ? 1 : 0.8), rect));
    if (state.focused) layer.ops.push_back(focusRing(rect, 99));
    return layer;
}

}  // namespace pindle::OnboardingLook
