/*
 * Draws the settings icons as vector paths and renders them in one colour. A builder for each
 * shape works in the same 24-unit square, `path` picks one and fits it to a box, and `pixmap`
 * fills the result at the screen's pixel density. Lines are converted to outlines and details are
 * cut out as holes, since the final step only fills.
 */
#include "settings/SettingsSymbols.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QImage>
#include <QPainter>
#include <QPainterPathStroker>
#include <QTransform>

namespace pindle::SettingsSymbols {

namespace {

// Each shape is drawn in a 24 × 24 design box, then fitted.
constexpr double design = 24;

// The width is centred on the line, so 2.4 adds 1.2 units on either side. The result is an area
// that can be united or subtracted like any other shape.
QPainterPath stroked(const QPainterPath& line, double width) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(line);
}

QPainterPath disc(QPointF centre, double radius) {
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

QPainterPath gear() {
    QPainterPath body = disc({12, 12}, 7.2);
    for (int i = 0; i < 8; ++i) {
        QPainterPath tooth;
        tooth.addRoundedRect(QRectF(10.2, 1.6, 3.6, 5), 1, 1);
        // The transform applies to points from the last call back to the first: move the centre to
        // the origin, rotate, move back. At i = 2 the turn is 90°, taking the tooth's centre from
        // (12, 4.1) to (19.9, 12). Each tooth reaches inside the disc's edge, so the union is one
        // piece.
        body = body.united(QTransform().translate(12, 12).rotate(45.0 * i).translate(-12, -12).map(tooth));
    }
    return body.subtracted(disc({12, 12}, 3.2));
}

// The cut for the badge must precede the dot, or it would erase it. Its radius of 4.3 against the
// dot's 3 leaves a gap of 1.3 units.
QPainterPath bell() {
    QPainterPath shape;
    shape.moveTo(12, 3.5);
    shape.cubicTo(7.5, 3.5, 5.8, 7, 5.8, 10.5);
    shape.lineTo(5.8, 14.5);
    shape.lineTo(3.8, 17.5);
    shape.lineTo(20.2, 17.5);
    shape.lineTo(18.2, 14.5);
    shape.lineTo(18.2, 10.5);
    shape.cubicTo(18.2, 7, 16.5, 3.5, 12, 3.5);
    shape.closeSubpath();
    shape = shape.united(disc({12, 19.6}, 2.4));
    // The badge dot, set apart from the bell by a thin gap.
    return shape.subtracted(disc({18.5, 5.5}, 4.3)).united(disc({18.5, 5.5}, 3));
}

QPainterPath palette() {
    QPainterPath board;
    board.addEllipse(QRectF(2.5, 3.5, 19, 17));
    // The wells are gathered first and removed in one subtraction. They become real holes that
    // show whatever lies behind the icon.
    QPainterPath wells = disc({8, 9}, 1.7);
    wells = wells.united(disc({12.5, 7.2}, 1.7)).united(disc({16.8, 9.5}, 1.7)).united(disc({7.4, 14}, 1.7));
    // The thumb hole.
    wells = wells.united(disc({14.5, 15.2}, 2.2));
    return board.subtracted(wells);
}

QPainterPath paw() {
    QPainterPath pad;
    pad.addEllipse(QRectF(6.5, 11.5, 11, 9));
    pad = pad.united(disc({5, 9.5}, 2.3)).united(disc({9.3, 5.5}, 2.4));
    pad = pad.united(disc({14.7, 5.5}, 2.4)).united(disc({19, 9.5}, 2.3));
    return pad;
}

QPainterPath gauge() {
    QPainterPath arc;
    arc.arcMoveTo(QRectF(3, 4, 18, 18), 200);
    // Qt measures angles counter-clockwise from three o'clock, so a negative sweep runs clockwise.
    // From 200° at the lower left, the arc passes over the top to -20° at the lower right, leaving
    // 140° open at the bottom.
    arc.arcTo(QRectF(3, 4, 18, 18), 200, -220);
    QPainterPath shape = stroked(arc, 2.6);
    QPainterPath needle;
    needle.moveTo(12, 13);
    needle.lineTo(12, 7.5);
    return shape.united(stroked(needle, 2.2)).united(disc({12, 13}, 2.2));
}

QPainterPath network() {
    const QPointF a(12, 5), b(5.5, 18), c(18.5, 18);
    QPainterPath lines;
    lines.moveTo(a);
    lines.lineTo(b);
    lines.lineTo(c);
    lines.closeSubpath();
    // Stroking the closed triangle gives a hollow frame, and the discs then cover its corners.
    return stroked(lines, 1.8).united(disc(a, 3)).united(disc(b, 3)).united(disc(c, 3));
}

QPainterPath info() {
    QPainterPath stem;
    stem.addRoundedRect(QRectF(10.4, 9.5, 3.2, 11), 1.4, 1.4);
    QPainterPath foot;
    foot.addRoundedRect(QRectF(8.5, 9.5, 4, 2.4), 1, 1);
    return stem.united(foot).united(disc({12, 5.5}, 2));
}

QPainterPath speakerBody() {
    QPainterPath body;
    body.moveTo(2.5, 9);
    body.lineTo(6.5, 9);
    body.lineTo(11.5, 4.5);
    body.lineTo(11.5, 19.5);
    body.lineTo(6.5, 15);
    body.lineTo(2.5, 15);
    body.closeSubpath();
    return body;
}

QPainterPath wave(double radius) {
    QPainterPath arc;
    const QRectF round(12 - radius, 12 - radius, 2 * radius, 2 * radius);
    // Starts the path on the arc itself; `arcTo` alone would first draw a line from the path's
    // origin. The arc spans 45° to -45°, facing right.
    arc.arcMoveTo(round, 45);
    arc.arcTo(round, 45, -90);
    return stroked(arc, 1.8);
}

QPainterPath speaker(int waves) {
    QPainterPath shape = speakerBody();
    // Successive radii are 4, 7.6 and 11.2, all around the centre of the design box. With zero
    // waves only the body is returned.
    for (int i = 0; i < waves; ++i) shape = shape.united(wave(4 + 3.6 * i));
    return shape;
}

QPainterPath eye() {
    QPainterPath lid;
    lid.moveTo(1.5, 12);
    // A quadratic curve goes only halfway to its control point: with ends at y = 12 and control at
    // 1.5, the lid peaks at y = 6.75.
    lid.quadTo(12, 1.5, 22.5, 12);
    lid.quadTo(12, 22.5, 1.5, 12);
    lid.closeSubpath();
    QPainterPath ring = stroked(lid, 1.8);
    return ring.united(disc({12, 12}, 3.6));
}

QPainterPath lock() {
    QPainterPath body;
    body.addRoundedRect(QRectF(4.5, 10.5, 15, 11), 2, 2);
    QPainterPath shackle;
    shackle.moveTo(8, 11);
    shackle.lineTo(8, 7.5);
    // The arc begins where the left leg ends, at (8, 7.5), and comes down at (16, 7.5). Both legs
    // run to y = 11, just inside the body's top at 10.5, so no gap shows.
    shackle.arcTo(QRectF(8, 3.5, 8, 8), 180, -180);
    shackle.lineTo(16, 11);
    return body.united(stroked(shackle, 2.2));
}

QPainterPath hand() {
    QPainterPath palm;
    palm.addRoundedRect(QRectF(6, 11, 12, 10.5), 4.5, 4.5);
    for (int i = 0; i < 4; ++i) {
        QPainterPath finger;
        // The outer two fingers start lower and are therefore shorter. The height of 14 - top ends
        // every finger at y = 14, well within the palm.
        const double top = i == 0 || i == 3 ? 5.5 : 3.5;
        finger.addRoundedRect(QRectF(6 + i * 3.1, top, 2.6, 14 - top), 1.3, 1.3);
        palm = palm.united(finger);
    }
    QPainterPath thumb;
    thumb.addRoundedRect(QRectF(1.5, 12, 7, 2.6), 1.3, 1.3);
    // Turns the thumb 40° clockwise on screen around (5, 13), which lifts its free end and sinks
    // the other into the palm.
    return palm.united(QTransform().translate(5, 13).rotate(40).translate(-5, -13).map(thumb));
}

QPainterPath undo() {
    QPainterPath bend;
    bend.moveTo(7, 9);
    bend.lineTo(15, 9);
    bend.cubicTo(19.5, 9, 21, 12, 21, 14.5);
    bend.cubicTo(21, 17, 19.5, 20, 15, 20);
    bend.lineTo(11, 20);
    QPainterPath head;
    head.moveTo(2.5, 9);
    head.lineTo(8.5, 3.5);
    head.lineTo(8.5, 14.5);
    head.closeSubpath();
    return stroked(bend, 2.4).united(head);
}

QPainterPath checkCircle() {
    QPainterPath tick;
    tick.moveTo(7, 12.5);
    tick.lineTo(10.5, 16);
    tick.lineTo(17, 8.5);
    return disc({12, 12}, 10).subtracted(stroked(tick, 2.4));
}

QPainterPath xCircle() {
    QPainterPath cross;
    cross.moveTo(8.5, 8.5);
    cross.lineTo(15.5, 15.5);
    // A second `moveTo` starts a separate stroke, so no line joins the two diagonals.
    cross.moveTo(15.5, 8.5);
    cross.lineTo(8.5, 15.5);
    return stroked(disc({12, 12}, 9.5), 1.8).united(stroked(cross, 1.8));
}

QPainterPath refresh() {
    QPainterPath arc;
    const QRectF round(6.5, 6.5, 11, 11);
    arc.arcMoveTo(round, 90);
    // Runs clockwise from the top for 300°, leaving a 60° gap at the upper left. The arrowhead
    // sits on the starting end.
    arc.arcTo(round, 90, -300);
    QPainterPath head;
    head.moveTo(12, 3.5);
    head.lineTo(16, 6.5);
    head.lineTo(12, 9.5);
    head.closeSubpath();
    return disc({12, 12}, 10.5).subtracted(stroked(arc, 2).united(head));
}

QPainterPath warning() {
    QPainterPath triangle;
    triangle.moveTo(12, 2.5);
    triangle.lineTo(22.5, 21);
    triangle.lineTo(1.5, 21);
    triangle.closeSubpath();
    QPainterPath mark;
    mark.addRoundedRect(QRectF(10.8, 8.5, 2.4, 7), 1.2, 1.2);
    return triangle.subtracted(mark.united(disc({12, 18}, 1.3)));
}

}  // namespace

// The shape keeps its proportions and is centred along the longer side of the box. A symbol
// matching no case gives an empty path.
QPainterPath path(Symbol symbol, const QRectF& box) {
    QPainterPath shape;
    switch (symbol) {
    case Symbol::gear: shape = gear(); break;
    case Symbol::bell: shape = bell(); break;
    case Symbol::palette: shape = palette(); break;
    case Symbol::paw: shape = paw(); break;
    case Symbol::gauge: shape = gauge(); break;
    case Symbol::network: shape = network(); break;
    case Symbol::info: shape = info(); break;
    case Symbol::speaker: shape = speaker(0); break;
    case Symbol::speakerLoud: shape = speaker(3); break;
    case Symbol::eye: shape = eye(); break;
    case Symbol::lock: shape = lock(); break;
    case Symbol::hand: shape = hand(); break;
    case Symbol::undo: shape = undo(); break;
    case Symbol::checkCircle: shape = checkCircle(); break;
    case Symbol::xCircle: shape = xCircle(); break;
    case Symbol::refresh: shape = refresh(); break;
    case Symbol::warning: shape = warning(); break;
    }
    const double side = std::min(box.width(), box.height());
    const double scale = side / design;
    // Points are scaled first and then shifted. For a 48 × 24 box at the origin, side is 24, scale
    // is 1 and the shift is (12, 0).
    return QTransform()
        .translate(box.center().x() - side / 2, box.center().y() - side / 2)
        .scale(scale, scale)
        .map(shape);
}

Symbol forPane(SettingsPane pane) {
    switch (pane) {
    case SettingsPane::general: return Symbol::gear;
    case SettingsPane::notifications: return Symbol::bell;
    case SettingsPane::appearance: return Symbol::palette;
    case SettingsPane::pet: return Symbol::paw;
    case SettingsPane::limits: return Symbol::gauge;
    case SettingsPane::agents: return Symbol::network;
    case SettingsPane::about: return Symbol::info;
    }
    return Symbol::info;
}

// `side` is in logical units and `scale` is device pixels per unit. Rounding up keeps a partial
// last pixel: 15 at 1.5 needs 22.5, so the image is 23 pixels wide.
QPixmap pixmap(Symbol symbol, const QColor& colour, double side, double scale) {
    QImage image(QSize(static_cast<int>(std::ceil(side * scale)), static_cast<int>(std::ceil(side * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    // Must be set before the painter is created, so that painting uses logical coordinates and
    // `path` can take `side` unscaled.
    image.setDevicePixelRatio(scale);
    // A new QImage has uninitialised pixels, which would show around the shape.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path(symbol, QRectF(0, 0, side, side)), colour);
    painter.end();
    return QPixmap::fromImage(image);
}

}  // namespace pindle::SettingsSymbols
