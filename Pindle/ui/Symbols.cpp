/*
 * Draws named symbols as filled vector paths in a square design box, on coordinates from 0 to 100
 * or on a 24-wide grid that is scaled up afterwards. A table maps each name to a drawing function
 * taking a stroke weight; unit() looks the name up, draws the shape once per name and weight, and
 * keeps it. named() and path() place that shape in a caller's box through fit(), and pixmap()
 * fills it into an image. Lines are turned into areas by stroked(), so that they can be united
 * with and cut out of other shapes.
 */
#include "ui/Symbols.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <numbers>
#include <string>
#include <utility>

#include <QImage>
#include <QPainter>
#include <QPainterPathStroker>

namespace pindle::Symbols {

namespace {

QPainterPath disc(QPointF centre, double radius) {
    QPainterPath p;
    p.addEllipse(centre, radius, radius);
    return p;
}

// A disc filling the design box, for the symbols cut out of one.
QPainterPath whole() { return disc({50, 50}, 50); }

QPainterPath polyline(std::initializer_list<QPointF> points) {
    QPainterPath p;
    bool first = true;
    for (const QPointF& point : points) {
        if (first)
            p.moveTo(point);
        else
            p.lineTo(point);
        first = false;
    }
    return p;
}

// Closing the path gives a stroke a join at the first corner instead of two loose ends, which the
// cursor's outline in windowCursor() relies on.
QPainterPath polygon(std::initializer_list<QPointF> corners) {
    QPainterPath p = polyline(corners);
    p.closeSubpath();
    return p;
}

// The mark widens about x = 50 and the bar keeps its height: at weight 1 the bar runs from x = 44
// to 56, at 1.5 from 41 to 59, both from y = 19 to 61. It is cut out of the disc, so whatever lies
// behind shows through.
QPainterPath exclamation(double w) {
    QPainterPath mark;
    mark.addRoundedRect(QRectF(50 - 6 * w, 19, 12 * w, 42), 6 * w, 6 * w);
    mark.addEllipse(QPointF(50, 76), 7.5 * w, 7.5 * w);
    return whole().subtracted(mark);
}

QPainterPath check(double w) {
    const QPainterPath tick = polyline({{27, 52}, {44, 69}, {74, 33}});
    return whole().subtracted(stroked(tick, 12 * w));
}

QPainterPath cross(double w) {
    QPainterPath lines = polyline({{17, 17}, {83, 83}});
    // Both bars share one path, so stroked() merges their crossing into a single outline.
    lines.addPath(polyline({{83, 17}, {17, 83}}));
    return stroked(lines, 12 * w);
}

QPainterPath bubbleBody() {
    QPainterPath body;
    body.addRoundedRect(QRectF(4, 10, 92, 64), 20, 20);
    // The tail's two upper corners lie inside the rounded rectangle, which ends at y = 74, so the
    // union has no seam and only the part running down to (14, 93) sticks out.
    return body.united(polygon({{20, 68}, {14, 93}, {44, 72}}));
}

QPainterPath bubbleLines(double w) {
    QPainterPath lines = polyline({{27, 33}, {73, 33}});
    lines.addPath(polyline({{27, 51}, {58, 51}}));
    return stroked(lines, 8 * w);
}

QPainterPath bubble(double w, bool filled) {
    const QPainterPath body = bubbleBody();
    if (filled) return body.subtracted(bubbleLines(w));
    // The line is centred on the body's edge, so half of it falls outside: at weight 1 the left
    // side reaches x = 0, where the filled form stops at 4.
    return stroked(body, 8 * w, Qt::FlatCap).united(bubbleLines(w));
}

QPainterPath replyArrow(double w) {
    const QPainterPath head = polygon({{4, 36}, {44, 5}, {44, 67}});
    QPainterPath shaft;
    shaft.moveTo(40, 36);
    shaft.lineTo(55, 36);
    shaft.cubicTo(80, 36, 93, 55, 93, 92);
    // The shaft begins at x = 40, inside the head that ends at 44, so its square end is hidden. At
    // the tail the flat cap stops at y = 92; a round one would go on for 12 units at weight 1 and
    // pass 100.
    return head.united(stroked(shaft, 24 * w, Qt::FlatCap));
}


QPainterPath tick(double w) { return stroked(polyline({{18, 52}, {40, 74}, {84, 26}}), 13 * w); }

// The outer edge stays put and a heavier weight eats inwards: the hole has a radius of 41 at
// weight 1 and 32 at weight 2.
QPainterPath ring(double w) {
    QPainterPath inner;
    inner.addEllipse(QPointF(50, 50), 50 - 9 * w, 50 - 9 * w);
    return whole().subtracted(inner);
}

QPainterPath arrowUp(double w) {
    QPainterPath lines = polyline({{50, 90}, {50, 12}});
    lines.addPath(polyline({{18, 42}, {50, 10}, {82, 42}}));
    return stroked(lines, 13 * w);
}

QPainterPath openOutside(double w) {
    QPainterPath box;
    box.addRoundedRect(QRectF(8, 14, 78, 78), 16, 16);
    QPainterPath frame = stroked(box, 9 * w);
    QPainterPath corner;
    corner.addRect(QRectF(44, 0, 56, 56));
    QPainterPath arrow = polyline({{40, 60}, {82, 18}});
    arrow.addPath(polyline({{52, 18}, {82, 18}, {82, 48}}));
    // The corner is cleared before the arrow is added. The arrow's head lies in that same square,
    // so cutting last would remove it too.
    return frame.subtracted(corner).united(stroked(arrow, 10 * w));
}

QPainterPath terminal(double w) {
    QPainterPath body;
    body.addRoundedRect(QRectF(4, 12, 92, 76), 16, 16);
    QPainterPath prompt = polyline({{22, 34}, {38, 50}, {22, 66}});
    prompt.addPath(polyline({{48, 68}, {74, 68}}));
    return body.subtracted(stroked(prompt, 9 * w));
}

QPainterPath pencilLine(double w) {
    const QPainterPath pencil = polygon({{68, 8}, {88, 28}, {38, 78}, {12, 84}, {18, 58}});
    // Only the underline follows the weight; the pencil is a solid polygon.
    return pencil.united(stroked(polyline({{50, 94}, {92, 94}}), 8 * w));
}

QPainterPath page() { return polygon({{14, 4}, {58, 4}, {82, 28}, {82, 96}, {14, 96}}); }

QPainterPath docPlus(double w) {
    QPainterPath badge;
    badge.addEllipse(QPointF(72, 74), 26, 26);
    QPainterPath plus = polyline({{72, 60}, {72, 88}});
    plus.addPath(polyline({{58, 74}, {86, 74}}));
    // The page first loses the whole badge disc, then gets it back with the plus cut out. Uniting
    // page and badge directly would fill the plus wherever the page lies behind it.
    return page().subtracted(badge).united(badge.subtracted(stroked(plus, 9 * w)));
}

QPainterPath lens(QPointF centre, double radius, double w) {
    QPainterPath glass;
    glass.addEllipse(centre, radius, radius);
    // The handle starts on the rim at 45 degrees, where x and y are both radius * sqrt(0.5) from
    // the centre. For a radius of 30 about (40, 40) that is 21.2, so the handle runs from about
    // 61.2 to 85.2 on both axes.
    const double d = radius * std::sqrt(0.5);
    return stroked(glass, 9 * w).united(
        stroked(polyline({centre + QPointF(d, d), centre + QPointF(d + 24, d + 24)}), 12 * w));
}

QPainterPath docLens(double w) {
    QPainterPath hole;
    hole.addEllipse(QPointF(58, 60), 24, 24);
    return page().subtracted(hole).united(lens({58, 60}, 18, w));
}

QPainterPath globe(double w) {
    QPainterPath lines;
    lines.addEllipse(QPointF(50, 50), 44, 44);
    lines.addEllipse(QPointF(50, 50), 18, 44);
    lines.addPath(polyline({{6, 50}, {94, 50}}));
    lines.addPath(polyline({{50, 6}, {50, 94}}));
    // The circle is narrower here than at its middle: 22 units above the centre its edge lies near
    // x = 12 and 88, so at weight 1 a line from 14 to 86 ends within the ring's stroke.
    lines.addPath(polyline({{14, 28}, {86, 28}}));
    lines.addPath(polyline({{14, 72}, {86, 72}}));
    return stroked(lines, 7 * w);
}

QPainterPath windowCursor(double w) {
    QPainterPath window;
    window.addRoundedRect(QRectF(4, 10, 78, 64), 12, 12);
    QPainterPath frame = stroked(window, 8 * w).united([] {
        QPainterPath bar;
        bar.addRect(QRectF(4, 10, 78, 16));
        return bar;
    }());
    const QPainterPath cursor = polygon({{56, 44}, {96, 70}, {76, 74}, {86, 94}, {78, 98}, {68, 78}, {56, 90}});
    // Stroking the cursor's edge 8 wide clears 4 units of the frame around it, which sets it apart
    // from the window. The cursor is added after the cut, and its margin is the same at every
    // weight.
    return frame.subtracted(stroked(cursor, 8)).united(cursor);
}

QPainterPath puzzle() {
    QPainterPath p;
    p.addRoundedRect(QRectF(8, 22, 70, 70), 10, 10);
    p.addEllipse(QPointF(43, 18), 14, 14);
    p.addEllipse(QPointF(82, 57), 14, 14);
    return p.simplified();
}

QPainterPath hand() {
    QPainterPath p;
    for (const auto& [x, top] : {std::pair{22.0, 26.0}, {38.0, 10.0}, {54.0, 6.0}, {70.0, 14.0}})
        p.addRoundedRect(QRectF(x, top, 14, 62 - top + 20), 7, 7);
    p.addRoundedRect(QRectF(22, 46, 62, 50), 18, 18);
    QPainterPath thumb;
    thumb.addRoundedRect(QRectF(-16, -7, 38, 14), 7, 7);
    // Qt applies the last call to a point first, so the thumb, drawn about its own origin, is
    // turned by 50 degrees and only then moved to (18, 62).
    p.addPath(QTransform().translate(18, 62).rotate(50).map(thumb));
    return p.simplified();
}

// The onboarding's marks: lines about an eighth of the box wide, their ends rounded.
constexpr QRectF square(0, 0, designSide, designSide);
constexpr double lineWidth = 12;

// A tick across `s`, its ends `inset` of the side in.
QPainterPath tickIn(const QRectF& s, double inset) {
    // For the first row of checklist(), a box 30 by 24 with its top at 8 and an inset of 0.1, the
    // points are (3, 20), (12.9, 28.4) and (27, 10.88).
    return polyline({{s.left() + s.width() * inset, s.center().y()},
                     {s.left() + s.width() * 0.43, s.bottom() - s.height() * (inset + 0.05)},
                     {s.right() - s.width() * inset, s.top() + s.height() * (inset + 0.02)}});
}

QPainterPath arrowCircle() {
    QPainterPath arrow = polyline({{28, 50}, {72, 50}});
    arrow.addPath(polyline({{54, 30}, {72, 50}, {54, 70}}));
    return whole().subtracted(stroked(arrow, lineWidth));
}

QPainterPath clockwise() {
    QPainterPath arc;
    const QRectF r = square.adjusted(lineWidth, lineWidth, -lineWidth, -lineWidth);
    arc.arcMoveTo(r, 60);
    // Qt counts arc angles in degrees anticlockwise from three o'clock. This arc goes from 60 to
    // 350, which leaves a gap of 70 degrees at the upper right.
    arc.arcTo(r, 60, 290);
    QPainterPath head;
    // The tip sits where the arc starts: pi / 3 is its 60 degrees in radians. The y part is
    // negated because y grows downwards here, while the angle is counted upwards.
    const QPointF tip = r.center() + QPointF(r.width() / 2 * std::cos(std::numbers::pi / 3), -r.height() / 2 * std::sin(std::numbers::pi / 3));
    head.moveTo(tip + QPointF(-lineWidth * 2.2, -lineWidth * 0.6));
    head.lineTo(tip);
    head.lineTo(tip + QPointF(-lineWidth * 0.4, lineWidth * 2.2));
    return stroked(arc, lineWidth).united(stroked(head, lineWidth));
}

QPainterPath radiowaves() {
    QPainterPath shape = disc({50, 50}, lineWidth);
    for (double k : {0.45, 0.8}) {
        // The two pairs of waves have radii of 22.5 and 40. The left arc covers 135 to 225 degrees
        // and the right one -45 to 45, so the top and bottom quarters stay open.
        const QRectF r(50 - 50 * k, 50 - 50 * k, 100 * k, 100 * k);
        QPainterPath left, right;
        left.arcMoveTo(r, 135);
        left.arcTo(r, 135, 90);
        right.arcMoveTo(r, -45);
        right.arcTo(r, -45, 90);
        shape = shape.united(stroked(left, lineWidth * 0.9)).united(stroked(right, lineWidth * 0.9));
    }
    return shape;
}

QPainterPath dottedCircle() {
    QPainterPath dots;
    const double radius = 50 - lineWidth;
    for (int i = 0; i < 10; ++i) {
        const double a = i * 2 * std::numbers::pi / 10;
        // The dots sit 36 degrees apart on a radius of 38. Neighbouring centres are about 23.5
        // apart and each dot is 13.2 across, so they do not touch.
        dots.addEllipse(QPointF(50, 50) + QPointF(radius * std::cos(a), radius * std::sin(a)), lineWidth * 0.55, lineWidth * 0.55);
    }
    return dots;
}

// A thin ring around a stem and a dot: "i" with the dot above, "?" with it below.
QPainterPath ringed(const QPainterPath& stem, QPointF dot) {
    QPainterPath ring;
    // The inset of 6 is more than half the ring's 9.6 stroke, so its outer edge stays 1.2 inside
    // the box.
    ring.addEllipse(square.adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2));
    return stroked(ring, lineWidth * 0.8, Qt::FlatCap).united(stroked(stem, lineWidth * 0.9)).united(disc(dot, lineWidth * 0.6));
}

QPainterPath infoCircle() {
    QPainterPath stem;
    stem.moveTo(50, 46);
    stem.lineTo(50, 74);
    return ringed(stem, {50, 26});
}

QPainterPath questionCircle() {
    QPainterPath stem;
    const QRectF r(36, 22, 28, 26);
    stem.arcMoveTo(r, 160);
    // A negative sweep runs clockwise: from 160 degrees at the left, over the top and down the
    // right side to -70, near the bottom. The line then leads on to the foot of the stem.
    stem.arcTo(r, 160, -230);
    stem.lineTo(50, 60);
    return ringed(stem, {50, 72});
}

QPainterPath checklist() {
    QPainterPath shape;
    for (int i = 0; i < 3; ++i) {
        const double y = 20 + 30 * i;
        QPainterPath row;
        row.moveTo(45, y);
        row.lineTo(100, y);
        shape = shape.united(stroked(row, lineWidth * 0.9)).united(stroked(tickIn(QRectF(0, y - 12, 30, 24), 0.1), lineWidth * 0.9));
    }
    return shape;
}

QPainterPath personKey() {
    QPainterPath person;
    person.addEllipse(QRectF(12, 0, 36, 36));
    person.moveTo(0, 100);
    // The control point only pulls the curve: the shoulders peak at y = 65, well below the head,
    // which ends at 36. The open curve is closed along y = 100 when it is filled.
    person.quadTo(30, 30, 60, 100);
    QPainterPath key;
    key.addEllipse(QRectF(60, 35, 24, 24));
    key.moveTo(72, 59);
    key.lineTo(72, 100);
    key.lineTo(100, 100);
    return person.united(stroked(key, lineWidth * 0.8));
}

QPainterPath waterWaves() {
    QPainterPath shape;
    for (int i = 0; i < 3; ++i) {
        const double y = 25 + 25 * i;
        QPainterPath wave;
        wave.moveTo(0, y);
        // The control points lie 12 above and then 12 below the line, but the wave itself swings
        // only about 3.5 each way. Both curves have the same slope at x = 50, so they join without
        // a kink.
        wave.cubicTo(25, y - 12, 25, y + 12, 50, y);
        wave.cubicTo(75, y - 12, 75, y + 12, 100, y);
        shape = shape.united(stroked(wave, lineWidth * 0.9));
    }
    return shape;
}

QPainterPath moon() {
    QPainterPath face;
    face.addEllipse(square.adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2));
    QPainterPath bite;
    // The bite is a disc as large as the box, moved right and up, so what remains of the face is a
    // crescent open to the upper right.
    bite.addEllipse(square.translated(35, -25));
    return face.subtracted(bite);
}

QPainterPath power() {
    const QRectF r = square.adjusted(lineWidth, lineWidth * 1.5, -lineWidth, -lineWidth * 0.5);
    QPainterPath ring;
    ring.arcMoveTo(r, 125);
    ring.arcTo(r, 125, -290);
    QPainterPath bar;
    bar.moveTo(50, lineWidth * 0.5);
    bar.lineTo(50, 50);
    return stroked(ring, lineWidth).united(stroked(bar, lineWidth));
}

// The settings' symbols are drawn on a grid 24 wide, then scaled into the design box whole.
namespace grid24 {

QPainterPath gear() {
    QPainterPath body = disc({12, 12}, 7.2);
    for (int i = 0; i < 8; ++i) {
        QPainterPath tooth;
        tooth.addRoundedRect(QRectF(10.2, 1.6, 3.6, 5), 1, 1);
        // Read from the last call back: the tooth's centre of rotation goes to the origin, the
        // tooth is turned, and it is moved back. A tooth reaches down to y = 6.6 and the body
        // starts at 4.8, so they overlap and unite into one outline.
        body = body.united(QTransform().translate(12, 12).rotate(45.0 * i).translate(-12, -12).map(tooth));
    }
    return body.subtracted(disc({12, 12}, 3.2));
}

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
    // The clapper's top at 17.2 lies just above the bell's rim at 17.5, so the two join.
    shape = shape.united(disc({12, 19.6}, 2.4));
    // The badge dot, set apart from the bell by a thin gap.
    return shape.subtracted(disc({18.5, 5.5}, 4.3)).united(disc({18.5, 5.5}, 3));
}

QPainterPath palette() {
    QPainterPath board;
    board.addEllipse(QRectF(2.5, 3.5, 19, 17));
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
    // Runs clockwise from 200 degrees over the top to -20, leaving the dial open at the bottom.
    // The rectangle's centre is (12, 13), the point the needle starts from.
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
    return stroked(lines, 1.8).united(disc(a, 3)).united(disc(b, 3)).united(disc(c, 3));
}

QPainterPath info() {
    QPainterPath stem;
    stem.addRoundedRect(QRectF(10.4, 9.5, 3.2, 11), 1.4, 1.4);
    QPainterPath foot;
    foot.addRoundedRect(QRectF(8.5, 9.5, 4, 2.4), 1, 1);
    return stem.united(foot).united(disc({12, 5.5}, 2));
}

QPainterPath speakerBody() { return polygon({{2.5, 9}, {6.5, 9}, {11.5, 4.5}, {11.5, 19.5}, {6.5, 15}, {2.5, 15}}); }

QPainterPath wave(double radius) {
    QPainterPath arc;
    const QRectF round(12 - radius, 12 - radius, 2 * radius, 2 * radius);
    arc.arcMoveTo(round, 45);
    arc.arcTo(round, 45, -90);
    return stroked(arc, 1.8);
}

QPainterPath speaker(int waves) {
    QPainterPath shape = speakerBody();
    // Three waves get radii of 4, 7.6 and 11.2; none leaves the body alone.
    for (int i = 0; i < waves; ++i) shape = shape.united(wave(4 + 3.6 * i));
    return shape;
}

QPainterPath eye() {
    QPainterPath lid;
    lid.moveTo(1.5, 12);
    // A curve goes only halfway to its control point, so the lids peak at y = 6.75 and 17.25. With
    // the 1.8 stroke that still clears the pupil, which spans 8.4 to 15.6.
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
    // The arc begins at (8, 7.5), exactly where the line before it ended; arcTo() would otherwise
    // draw a connecting line. The legs end at 11, half a unit inside the body.
    shackle.arcTo(QRectF(8, 3.5, 8, 8), 180, -180);
    shackle.lineTo(16, 11);
    return body.united(stroked(shackle, 2.2));
}

QPainterPath hand() {
    QPainterPath palm;
    palm.addRoundedRect(QRectF(6, 11, 12, 10.5), 4.5, 4.5);
    for (int i = 0; i < 4; ++i) {
        QPainterPath finger;
        // The outer two fingers start 2 units lower than the inner two. All four end at y = 14,
        // below the palm's top at 11, so each one merges with it.
        const double top = i == 0 || i == 3 ? 5.5 : 3.5;
        finger.addRoundedRect(QRectF(6 + i * 3.1, top, 2.6, 14 - top), 1.3, 1.3);
        palm = palm.united(finger);
    }
    QPainterPath thumb;
    thumb.addRoundedRect(QRectF(1.5, 12, 7, 2.6), 1.3, 1.3);
    return palm.united(QTransform().translate(5, 13).rotate(40).translate(-5, -13).map(thumb));
}

QPainterPath undo() {
    QPainterPath bend;
    bend.moveTo(7, 9);
    bend.lineTo(15, 9);
    bend.cubicTo(19.5, 9, 21, 12, 21, 14.5);
    bend.cubicTo(21, 17, 19.5, 20, 15, 20);
    bend.lineTo(11, 20);
    // The bend starts at x = 7, inside the head, whose flat side is at 8.5, so no gap shows
    // between them.
    return stroked(bend, 2.4).united(polygon({{2.5, 9}, {8.5, 3.5}, {8.5, 14.5}}));
}

QPainterPath xCircle() {
    QPainterPath cross = polyline({{8.5, 8.5}, {15.5, 15.5}});
    cross.addPath(polyline({{15.5, 8.5}, {8.5, 15.5}}));
    return stroked(disc({12, 12}, 9.5), 1.8).united(stroked(cross, 1.8));
}

QPainterPath refresh() {
    QPainterPath arc;
    const QRectF round(6.5, 6.5, 11, 11);
    arc.arcMoveTo(round, 90);
    arc.arcTo(round, 90, -300);
    return disc({12, 12}, 10.5).subtracted(stroked(arc, 2).united(polygon({{12, 3.5}, {16, 6.5}, {12, 9.5}})));
}

QPainterPath warning() {
    const QPainterPath triangle = polygon({{12, 2.5}, {22.5, 21}, {1.5, 21}});
    QPainterPath mark;
    mark.addRoundedRect(QRectF(10.8, 8.5, 2.4, 7), 1.2, 1.2);
    return triangle.subtracted(mark.united(disc({12, 18}, 1.3)));
}

QPainterPath scaled(const QPainterPath& shape) {
    return QTransform::fromScale(designSide / 24, designSide / 24).map(shape);
}

}  // namespace grid24


using Drawing = std::function<QPainterPath(double)>;

// A drawing without a weight of its own, on the 24 grid or not.
Drawing plain(QPainterPath (*draw)()) { return [draw](double) { return draw(); }; }
Drawing onGrid(QPainterPath (*draw)()) { return [draw](double) { return grid24::scaled(draw()); }; }

// Built on the first call and not changed afterwards, so it can be read without a lock. The
// transparent comparison lets unit() search with a string_view without making a string.
const std::map<std::string, Drawing, std::less<>>& table() {
    static const std::map<std::string, Drawing, std::less<>> shapes = {
        // The panel's and the cards'.
        {"checkmark", tick},
        {"xmark", cross},
        {"circle", ring},
        {"checkmark.circle.fill", check},
        {"exclamationmark.circle.fill", exclamation},
        {"text.bubble", [](double w) { return bubble(w, false); }},
        {"text.bubble.fill", [](double w) { return bubble(w, true); }},
        {"arrow.up", arrowUp},
        {"arrow.up.right.square", openOutside},
        {"arrowshape.turn.up.left.fill", replyArrow},
        {"terminal.fill", terminal},
        {"pencil.line", pencilLine},
        {"doc.badge.plus", docPlus},
        {"doc.text.magnifyingglass", docLens},
        {"globe", globe},
        {"magnifyingglass", [](double w) { return lens({40, 40}, 30, w); }},
        {"macwindow.and.cursorarrow", windowCursor},
        {"puzzlepiece.extension.fill", plain(puzzle)},
        {"hand.raised.fill", plain(hand)},
        // The settings'.
        {"gearshape.fill", onGrid(grid24::gear)},
        {"bell.badge.fill", onGrid(grid24::bell)},
        {"paintpalette.fill", onGrid(grid24::palette)},
        {"pawprint.fill", onGrid(grid24::paw)},
        {"gauge.with.dots.needle.50percent", onGrid(grid24::gauge)},
        {"point.3.connected.trianglepath.dotted", onGrid(grid24::network)},
        {"info", onGrid(grid24::info)},
        {"speaker.fill", [](double) { return grid24::scaled(grid24::speaker(0)); }},
        {"speaker.wave.3.fill", [](double) { return grid24::scaled(grid24::speaker(3)); }},
        {"eye", onGrid(grid24::eye)},
        {"lock", onGrid(grid24::lock)},
        {"hand.raised", onGrid(grid24::hand)},
        {"arrow.uturn.backward", onGrid(grid24::undo)},
        {"xmark.circle", onGrid(grid24::xCircle)},
        {"arrow.clockwise.circle.fill", onGrid(grid24::refresh)},
        {"exclamationmark.triangle.fill", onGrid(grid24::warning)},
        // The onboarding's.
        {"arrow.right.circle.fill", plain(arrowCircle)},
        {"arrow.clockwise", plain(clockwise)},
        {"dot.radiowaves.left.and.right", plain(radiowaves)},
        {"circle.dotted", plain(dottedCircle)},
        {"info.circle", plain(infoCircle)},
        {"questionmark.circle", plain(questionCircle)},
        {"checklist", plain(checklist)},
        {"person.badge.key", plain(personKey)},
        {"water.waves", plain(waterWaves)},
        {"moon.fill", plain(moon)},
        {"power", plain(power)},
    };
    return shapes;
}

}  // namespace

QPainterPath stroked(const QPainterPath& line, double width, Qt::PenCapStyle cap) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(Qt::RoundJoin);
    // createStroke() returns the area the pen would cover, half the width to each side.
    // simplified() removes its overlaps, so that the unions and cuts made with it start from a
    // plain outline.
    return stroker.createStroke(line).simplified();
}

std::optional<QPainterPath> unit(std::string_view name, double weight) {
    const auto found = table().find(name);
    // An unknown name leaves here and is never stored.
    if (found == table().end()) return std::nullopt;
    // Views ask for the same few symbols at the same few weights on every paint, and the
    // boolean path operations cost far more than a lookup.
    static std::mutex guard;
    static std::map<std::pair<std::string, double>, QPainterPath, std::less<>> drawn;
    // Held while drawing as well, so two threads asking for the same new shape draw it once.
    // Entries are never dropped: each new weight adds one for its symbol, so callers should keep
    // to a few fixed weights rather than animate one.
    const std::scoped_lock lock(guard);
    auto [at, added] = drawn.try_emplace({found->first, weight});
    // The weight is part of the key even for drawings that ignore it; those are then kept once per
    // weight asked for.
    if (added) at->second = found->second(weight);
    return at->second;
}

std::vector<std::string_view> names() {
    std::vector<std::string_view> all;
    // The views point at the table's own keys, which live as long as the program does. They come
    // in the map's sorted order, not in the order the table is written.
    for (const auto& entry : table()) all.push_back(entry.first);
    return all;
}

QTransform fit(const QRectF& box) {
    const double side = std::min(box.width(), box.height());
    QTransform fit;
    // Called first but applied last: a point is scaled, then moved. A box 200 by 100 gives a side
    // of 100 and a shift of 50 from its left edge, so the symbol stays square and centred.
    fit.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    fit.scale(side / designSide, side / designSide);
    return fit;
}

std::optional<QPainterPath> named(std::string_view name, const QRectF& box, double weight) {
    std::optional<QPainterPath> shape = unit(name, weight);
    if (shape) *shape = fit(box).map(*shape);
    return shape;
}

QPainterPath path(std::string_view name, const QRectF& box, double weight) {
    // An unknown name becomes an empty path, which paints nothing; named() lets a caller tell the
    // difference.
    return named(name, box, weight).value_or(QPainterPath());
}

QPixmap pixmap(std::string_view name, const QColor& colour, double side, double scale) {
    // Rounded up so that the symbol is not cut off: a side of 15 at scale 1.25 is 18.75 and takes
    // 19 pixels.
    const int pixels = static_cast<int>(std::ceil(side * scale));
    QImage image(QSize(pixels, pixels), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The box is given in units of `side`, not in pixels, because the image's device pixel ratio
    // already scales the painter.
    painter.fillPath(path(name, QRectF(0, 0, side, side)), colour);
    // Painting has to end before the image is handed on for conversion.
    painter.end();
    return QPixmap::fromImage(image);
}

}  // namespace pindle::Symbols
