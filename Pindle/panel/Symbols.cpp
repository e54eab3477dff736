/*
 * Draws the icons as vector paths. Each shape function works in the 100-wide design square and
 * takes a weight that scales most line widths; fitting() then maps the result into the caller's
 * box. A shape is reached by enum through path() or by name through named(), and both go through
 * the same fitting, so line widths grow with the box.
 */
#include "panel/Symbols.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>

#include <QPainterPathStroker>
#include <QTransform>

namespace pindle::Symbols {

namespace {

constexpr double designSide = 100;

// Shapes are designed in a square 100 wide: path operations flatten curves at a fixed
// tolerance, which a unit square would make coarse.
QPainterPath disc() {
    QPainterPath p;
    p.addEllipse(QPointF(50, 50), 50, 50);
    return p;
}

QPainterPath stroked(const QPainterPath& line, double width, Qt::PenCapStyle cap = Qt::RoundCap) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(Qt::RoundJoin);
    // The outline of a stroke can cross itself where lines meet; simplifying it gives a cleaner
    // shape for the unions and subtractions that follow.
    return stroker.createStroke(line).simplified();
}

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

// The mark is cut out of the disc, so whatever lies behind shows through it. It widens evenly
// about x 50: a weight of 1 gives a bar from 44 to 56.
QPainterPath exclamation(double w) {
    QPainterPath mark;
    mark.addRoundedRect(QRectF(50 - 6 * w, 19, 12 * w, 42), 6 * w, 6 * w);
    mark.addEllipse(QPointF(50, 76), 7.5 * w, 7.5 * w);
    return disc().subtracted(mark);
}

QPainterPath check(double w) {
    const QPainterPath tick = polyline({{27, 52}, {44, 69}, {74, 33}});
    return disc().subtracted(stroked(tick, 12 * w));
}

QPainterPath cross(double w) {
    QPainterPath lines = polyline({{17, 17}, {83, 83}});
    // Added as a path of its own, so no line joins the end of one stroke to the start of the
    // other.
    lines.addPath(polyline({{83, 17}, {17, 83}}));
    return stroked(lines, 12 * w);
}

QPainterPath bubbleBody() {
    QPainterPath body;
    body.addRoundedRect(QRectF(4, 10, 92, 64), 20, 20);
    // The tail starts at y 68 and 72, above the body's bottom edge at 74, so the two overlap and
    // unite without a gap.
    QPainterPath tail = polyline({{20, 68}, {14, 93}, {44, 72}});
    tail.closeSubpath();
    return body.united(tail);
}

QPainterPath bubbleLines(double w) {
    QPainterPath lines = polyline({{27, 33}, {73, 33}});
    lines.addPath(polyline({{27, 51}, {58, 51}}));
    return stroked(lines, 8 * w);
}

QPainterPath bubble(double w, bool filled) {
    const QPainterPath body = bubbleBody();
    // The filled bubble has its text lines cut out, while the open one has them drawn inside its
    // outline.
    if (filled) return body.subtracted(bubbleLines(w));
    return stroked(body, 8 * w, Qt::FlatCap).united(bubbleLines(w));
}

QPainterPath replyArrow(double w) {
    QPainterPath head = polyline({{4, 36}, {44, 5}, {44, 67}});
    head.closeSubpath();
    QPainterPath shaft;
    // The shaft starts 4 units inside the arrowhead, whose back edge is at x 44, so that no seam
    // shows between them.
    shaft.moveTo(40, 36);
    shaft.lineTo(55, 36);
    shaft.cubicTo(80, 36, 93, 55, 93, 92);
    return head.united(stroked(shaft, 24 * w, Qt::FlatCap));
}


QPainterPath tick(double w) { return stroked(polyline({{18, 52}, {40, 74}, {84, 26}}), 13 * w); }

QPainterPath ring(double w) {
    QPainterPath inner;
    // Weight thickens the ring inwards: at 1 the hole has a radius of 41, and the outer edge stays
    // at 50.
    inner.addEllipse(QPointF(50, 50), 50 - 9 * w, 50 - 9 * w);
    return disc().subtracted(inner);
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
    // The frame's upper right corner is removed before the arrow is added; the other order would
    // cut the arrow away as well.
    return frame.subtracted(corner).united(stroked(arrow, 10 * w));
}

QPainterPath terminal(double w) {
    QPainterPath body;
    body.addRoundedRect(QRectF(4, 12, 92, 76), 16, 16);
    QPainterPath prompt = polyline({{22, 34}, {38, 50}, {22, 66}});
    prompt.addPath(polyline({{48, 68}, {74, 68}}));
    // The prompt and its underscore are holes in the solid window.
    return body.subtracted(stroked(prompt, 9 * w));
}

QPainterPath pencilLine(double w) {
    QPainterPath pencil;
    pencil.moveTo(68, 8);
    pencil.lineTo(88, 28);
    pencil.lineTo(38, 78);
    pencil.lineTo(12, 84);
    pencil.lineTo(18, 58);
    pencil.closeSubpath();
    return pencil.united(stroked(polyline({{50, 94}, {92, 94}}), 8 * w));
}

QPainterPath page() {
    QPainterPath p;
    p.moveTo(14, 4);
    p.lineTo(58, 4);
    p.lineTo(82, 28);
    p.lineTo(82, 96);
    p.lineTo(14, 96);
    p.closeSubpath();
    return p;
}

QPainterPath docPlus(double w) {
    QPainterPath badge;
    badge.addEllipse(QPointF(72, 74), 26, 26);
    QPainterPath plus = polyline({{72, 60}, {72, 88}});
    plus.addPath(polyline({{58, 74}, {86, 74}}));
    // The whole badge circle is taken out of the page first, then put back without its plus. The
    // plus is thus a real hole, not a piece of page showing through.
    return page().subtracted(badge).united(badge.subtracted(stroked(plus, 9 * w)));
}

QPainterPath lens(QPointF centre, double radius, double w) {
    QPainterPath glass;
    glass.addEllipse(centre, radius, radius);
    // The point on the circle at 45 degrees, where the handle begins. For a radius of 30 it lies
    // about 21.2 right of and below the centre.
    const double d = radius * std::sqrt(0.5);
    return stroked(glass, 9 * w).united(
        stroked(polyline({centre + QPointF(d, d), centre + QPointF(d + 24, d + 24)}), 12 * w));
}

QPainterPath docLens(double w) {
    QPainterPath hole;
    hole.addEllipse(QPointF(58, 60), 24, 24);
    // The hole's radius of 24 leaves a thin gap around the lens: at weight 1 its stroke reaches 18
    // + 4.5 = 22.5.
    return page().subtracted(hole).united(lens({58, 60}, 18, w));
}

QPainterPath globe(double w) {
    QPainterPath lines;
    lines.addEllipse(QPointF(50, 50), 44, 44);
    lines.addEllipse(QPointF(50, 50), 18, 44);
    lines.addPath(polyline({{6, 50}, {94, 50}}));
    lines.addPath(polyline({{50, 6}, {50, 94}}));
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
    QPainterPath cursor;
    cursor.moveTo(56, 44);
    cursor.lineTo(96, 70);
    cursor.lineTo(76, 74);
    cursor.lineTo(86, 94);
    cursor.lineTo(78, 98);
    cursor.lineTo(68, 78);
    cursor.lineTo(56, 90);
    cursor.closeSubpath();
    // Cutting the cursor's stroke out of the window first leaves a gap of 4 units around the
    // cursor, whatever the weight.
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
    // The height is 62 - top + 20, so each finger ends at y 82, inside the palm, however high it
    // starts.
    for (const auto& [x, top] : {std::pair{22.0, 26.0}, {38.0, 10.0}, {54.0, 6.0}, {70.0, 14.0}})
        p.addRoundedRect(QRectF(x, top, 14, 62 - top + 20), 7, 7);
    p.addRoundedRect(QRectF(22, 46, 62, 50), 18, 18);
    QPainterPath thumb;
    thumb.addRoundedRect(QRectF(-16, -7, 38, 14), 7, 7);
    // The thumb is turned about the origin first and moved into place afterwards, as Qt applies
    // the last added step first.
    p.addPath(QTransform().translate(18, 62).rotate(50).map(thumb));
    return p.simplified();
}

using Drawing = std::function<QPainterPath(double)>;

const std::map<std::string, Drawing, std::less<>>& table() {
    // Built on the first call and kept. The transparent std::less<> lets named() search with a
    // string_view without making a string.
    static const std::map<std::string, Drawing, std::less<>> shapes = {
        {"checkmark", tick},
        {"xmark", cross},
        {"circle", ring},
        {"checkmark.circle.fill", check},
        {"exclamationmark.circle.fill", exclamation},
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
        {"puzzlepiece.extension.fill", [](double) { return puzzle(); }},
        {"hand.raised.fill", [](double) { return hand(); }},
    };
    return shapes;
}

// Scales by the shorter side and centres the square: a box 40 by 20 at the origin gets a square of
// 20 starting at x 10.
QTransform fitting(const QRectF& box) {
    const double side = std::min(box.width(), box.height());
    QTransform fit;
    fit.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    fit.scale(side / designSide, side / designSide);
    return fit;
}

QPainterPath unitPath(Symbol symbol, double w) {
    switch (symbol) {
        case Symbol::exclamationCircle: return exclamation(w);
        case Symbol::checkCircle: return check(w);
        case Symbol::xmark: return cross(w);
        case Symbol::textBubble: return bubble(w, false);
        case Symbol::textBubbleFill: return bubble(w, true);
        case Symbol::replyArrow: return replyArrow(w);
    }
    // A value outside the enum's cases gives an empty path, which draws nothing.
    return {};
}

}  // namespace

QPainterPath path(Symbol symbol, const QRectF& box, double weight) {
    return fitting(box).map(unitPath(symbol, weight));
}

std::optional<QPainterPath> named(std::string_view name, const QRectF& box, double weight) {
    const auto found = table().find(name);
    // An unknown name gives no value, so a caller can tell it from a shape.
    if (found == table().end()) return std::nullopt;
    return fitting(box).map(found->second(weight));
}

}  // namespace pindle::Symbols
