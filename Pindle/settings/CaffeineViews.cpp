/*
 * Builds the keep-awake badge and bubble as content pieces: paint operations, hit areas and help
 * texts. The cup shapes are drawn in a square of 100 units and mapped into whatever box is asked
 * for, so badge and bubble share the same outlines. Nothing is remembered between calls; the
 * caller passes the state and each animation's progress, and gets a complete piece back. In the
 * bubble, `on` picks the symbol and the texts at once, while `knob` blends the colours and slides
 * the switch.
 */
#include "settings/CaffeineViews.h"

#include <algorithm>
#include <cmath>

#include <QPainterPathStroker>
#include <QTransform>

#include "ui/PaintOps.h"
#include "ui/Symbols.h"
#include "ui/TextStyle.h"

namespace pindle::CaffeineViews {

namespace {

// The side of the square in which the cup, waves and saucer are given; fitted() scales it to the
// real box.
constexpr double designSide = 100;
constexpr double pi = 3.14159265358979323846;

// Bubble geometry.
constexpr double leading = 12;
constexpr double trailing = 9;
constexpr double spacing = 7;
constexpr double symbolSize = 17;
constexpr double labelSize = 13;
constexpr double switchWidth = 34;
constexpr double switchHeight = 20;
// Leaves a knob of 20 - 2 × 2.5 = 15 units, which travels 34 - 5 - 15 = 14 units between off and
// on.
constexpr double knobInset = 2.5;
constexpr double tailSide = 9;
// Moves the tail's centre to x = 4.5 - 3.5 = 1. The turned square reaches about 6.4 units from
// there, so its tip stands some 5.4 units left of the capsule and the rest lies inside it.
constexpr double tailShift = 3.5;

// A wave cycle of the badge: each of the three waves is lit for a third of it.
constexpr double waveCycle = 1.2;

const QString label = QStringLiteral("Kafein");

// Turns a line into the outline of its stroke, so that a wave can be filled, scaled and joined
// with other paths just like the cup.
QPainterPath thick(const QPainterPath& line, double width) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(line).simplified();
}

// The cup in the design square: a bowl narrowing to its foot, and a handle on the right.
QPainterPath cupBody(double top, double bottom) {
    QPainterPath bowl;
    bowl.moveTo(14, top);
    bowl.lineTo(70, top);
    bowl.cubicTo(70, bottom - 6, 62, bottom, 50, bottom);
    bowl.lineTo(34, bottom);
    bowl.cubicTo(22, bottom, 14, bottom - 6, 14, top);
    bowl.closeSubpath();
    QPainterPath handle;
    // The handle sits a little above the middle of the bowl, at 38% of its height, and moves with
    // `top` and `bottom`.
    const double middle = top + (bottom - top) * 0.38;
    handle.addEllipse(QPointF(74, middle), 13, 11);
    QPainterPath hole;
    hole.addEllipse(QPointF(74, middle), 6.5, 5);
    // The hole is cut from the handle before the bowl is added. In the other order it would also
    // bite into the bowl, whose rim reaches x = 70 while the hole starts at 67.5.
    return bowl.united(handle.subtracted(hole)).simplified();
}

// Keeps the proportions and centres the square in the box: for a box of 200 × 50 at the origin the
// scale is 0.5 and the square starts at x = 75.
QTransform fitted(const QRectF& box) {
    const double side = std::min(box.width(), box.height());
    const double scale = side / designSide;
    QTransform to;
    // The order matters: Qt applies the later scale to the points first, so the offset stays in
    // the box's units.
    to.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    to.scale(scale, scale);
    return to;
}

// Blends alpha along with the colour channels; `k` outside 0 … 1 gives one of the two ends.
QColor mix(QColor from, QColor to, double k) {
    k = std::clamp(k, 0.0, 1.0);
    return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * k),
                            static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * k),
                            static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * k),
                            static_cast<float>(from.alphaF() + (to.alphaF() - from.alphaF()) * k));
}

PaintOp shadow(QPainterPath path, QColor colour, double blur) {
    PaintOp op;
    op.kind = PaintOp::Kind::shadow;
    op.path = std::move(path);
    op.brush = colour;
    op.blur = blur;
    return op;
}

}  // namespace

QColor coffee() { return QColor::fromRgbF(0.86f, 0.58f, 0.30f); }
QColor bubbleFill() { return QColor::fromRgbF(0.09f, 0.09f, 0.09f); }

SteamingCup steamingCup(const QRectF& box) {
    const QTransform to = fitted(box);
    SteamingCup symbol;
    symbol.cup = to.map(cupBody(48, 92));
    for (int i = 0; i < 3; ++i) {
        // The waves stand at x = 27, 42 and 57, the middle one over the centre of the bowl, which
        // spans 14 to 70. With their thickness they end at about y = 43, clear of the rim at 48.
        const double x = 27 + 15 * i;
        QPainterPath wave;
        wave.moveTo(x, 40);
        wave.cubicTo(x - 7, 32, x + 7, 24, x, 14);
        symbol.waves[i] = to.map(thick(wave, 6.5));
    }
    return symbol;
}

QPainterPath cupAndSaucer(const QRectF& box) {
    QPainterPath saucer;
    // Starts 6 units below the cup's foot at 78, so the saucer remains a separate shape after the
    // union.
    saucer.addRoundedRect(QRectF(4, 84, 86, 9), 4.5, 4.5);
    return fitted(box).map(cupBody(28, 78).united(saucer).simplified());
}

std::optional<ContentPiece> cup(double size, double shown, double t) {
    if (shown <= 0) return std::nullopt;
    const double side = Symbols::side(size);
    // A margin of a quarter of the size on each side keeps the symbol away from the edge of the
    // disc.
    const double inset = size * 0.25;
    const double diameter = side + 2 * inset;
    const QRectF disc(0, 0, diameter, diameter);
    const SteamingCup symbol = steamingCup(QRectF(inset, inset, side, side));

    Layer layer("caffeine-cup", std::clamp(shown, 0.0, 1.0), {}, {});
    const double scale = 0.4 + 0.6 * std::clamp(shown, 0.0, 1.0);
    // Scales about the centre of the disc instead of its corner. At `shown` 0.5 the badge is drawn
    // at 0.7 of its size.
    layer.transform.translate(diameter / 2, diameter / 2);
    layer.transform.scale(scale, scale);
    layer.transform.translate(-diameter / 2, -diameter / 2);
    layer.ops.push_back(PaintOps::fill(PaintOps::ellipse(disc), PaintOps::black(1)));
    layer.ops.push_back(PaintOps::fill(symbol.cup, coffee()));
    // The lit wave's index: t = 0.5 gives 0.5 / 1.2 × 3 = 1.25, so the middle wave. A negative
    // time is taken as 0, since fmod would keep its sign and no wave would match.
    const int lit = static_cast<int>(std::floor(std::fmod(std::max(t, 0.0), waveCycle) / waveCycle * 3));
    for (int i = 0; i < 3; ++i)
        layer.ops.push_back(
            PaintOps::fill(symbol.waves[i], PaintOps::withAlpha(coffee(), i == lit ? 1.0 : 0.35)));

    ContentPiece piece;
    piece.height = diameter;
    piece.layers.push_back(std::move(layer));
    // The hit area and the moving area are the full disc, whatever scale the entrance has reached.
    piece.hits.push_back({disc, Act::None{}, cupHelp, true});
    piece.moving.push_back(disc);
    return piece;
}

double bubbleWidth() {
    // Adds up the same parts, in the same order, as bubble() lays out from left to right. A gap
    // changed in one place must be changed in the other, or the label and the switch no longer
    // fit.
    return leading + Symbols::side(symbolSize) + spacing +
           TextStyle::width(label, labelSize, TextStyle::semibold) + spacing + switchWidth + trailing;
}

Bubble bubble(bool on, bool available, double knob, double bounce) {
    knob = std::clamp(knob, 0.0, 1.0);
    const double width = bubbleWidth();
    const QRectF body(0, 0, width, bubbleHeight);
    const QPainterPath capsule = PaintOps::capsule(body);
    QPainterPath tail;
    tail.addRect(QRectF(-tailSide / 2, -tailSide / 2, tailSide, tailSide));
    QTransform turn;
    turn.translate(tailSide / 2 - tailShift, bubbleHeight / 2);
    turn.rotate(45);
    tail = turn.map(tail);
    // Capsule and tail are joined for the shadow, so that it follows one outline and does not
    // darken where the two overlap.
    const QPainterPath outline = capsule.united(tail).simplified();

    Layer layer("caffeine-bubble", available ? 1 : 0.45, {}, {});
    layer.ops.push_back(shadow(outline, mix(PaintOps::black(0.3), PaintOps::withAlpha(coffee(), 0.45), knob), 10));
    layer.ops.push_back(PaintOps::fill(capsule, bubbleFill()));
    layer.ops.push_back(PaintOps::fill(tail, bubbleFill()));
    // Moved inwards by half the line's width, so the border of 1 unit stays within the capsule.
    layer.ops.push_back(PaintOps::stroke(PaintOps::capsule(body.adjusted(0.5, 0.5, -0.5, -0.5)),
                                         mix(PaintOps::white(0.18), PaintOps::withAlpha(coffee(), 0.7), knob), 1));

    // The cup, bouncing a little after each change.
    const double side = Symbols::side(symbolSize);
    const double rest = std::clamp(bounce, 0.0, 1.0);
    // The size is normal at both ends, so the bounce starts and stops without a jump; halfway, at
    // 0.5, the factor is 1 + 0.22 × 1 × 0.5 = 1.11.
    const double grow = 1 + 0.22 * std::sin(pi * rest) * (1 - rest);
    QRectF symbolBox(leading, (bubbleHeight - side) / 2, side, side);
    const QPointF centre = symbolBox.center();
    // Grows around its own centre; the label is placed from the unscaled `side`, so it stays still
    // during the bounce.
    symbolBox = QRectF(centre.x() - side * grow / 2, centre.y() - side * grow / 2, side * grow, side * grow);
    if (on) {
        const SteamingCup symbol = steamingCup(symbolBox);
        QPainterPath whole = symbol.cup;
        for (const QPainterPath& wave : symbol.waves) whole.addPath(wave);
        layer.ops.push_back(PaintOps::fill(whole, coffee()));
    } else {
        layer.ops.push_back(PaintOps::fill(cupAndSaucer(symbolBox), PaintOps::white(0.7)));
    }

    const TextStyle::Metrics m = TextStyle::metrics(labelSize, TextStyle::semibold);
    const double textX = leading + side + spacing;
    layer.ops.push_back(TextStyle::line({TextStyle::run(label, labelSize, TextStyle::semibold, Qt::white)},
                                        {textX, (bubbleHeight - m.lineHeight) / 2 + m.ascent}));

    // The switch: a capsule, its knob at the leading end when off and the trailing end when on.
    const QRectF track(width - trailing - switchWidth, (bubbleHeight - switchHeight) / 2, switchWidth,
                       switchHeight);
    layer.ops.push_back(PaintOps::fill(PaintOps::capsule(track), mix(PaintOps::white(0.18), coffee(), knob)));
    const double knobSide = switchHeight - 2 * knobInset;
    // From 2.5 units inside the left end when off to 16.5 when on, where the knob of 15 again
    // leaves 2.5 units to the right end.
    const double knobX = track.left() + knobInset + (switchWidth - 2 * knobInset - knobSide) * knob;
    const QRectF knobRect(knobX, track.top() + knobInset, knobSide, knobSide);
    layer.ops.push_back(shadow(PaintOps::ellipse(knobRect), PaintOps::black(0.33), 1));
    layer.ops.push_back(PaintOps::fill(PaintOps::ellipse(knobRect), Qt::white));

    Bubble result;
    result.piece.height = bubbleHeight;
    result.piece.layers.push_back(std::move(layer));
    // Here `button` stays an empty rectangle, so no click toggles the switch, while the hit below
    // still covers the body and carries the explanation.
    if (!available) {
        result.help = QStringLiteral("Kafein bu masaüstünde kullanılamıyor");
        result.accessibility = QStringLiteral("Kafein kullanılamıyor");
    } else {
        result.button = body;
        result.help = on ? QStringLiteral("Kafein açık: bilgisayar ve ekran uyanık")
                         : QStringLiteral("Kafein kapalı: uykuya izin var");
        result.accessibility = on ? QStringLiteral("Kafein açık, kapat") : QStringLiteral("Kafein kapalı, aç");
    }
    result.piece.hits.push_back({body, Act::None{}, result.help, available});
    return result;
}

}  // namespace pindle::CaffeineViews
