#include "panel/Symbols.h"

#include <algorithm>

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
    lines.addPath(polyline({{83, 17}, {17, 83}}));
    return stroked(lines, 12 * w);
}

QPainterPath bubbleBody() {
    QPainterPath body;
    body.addRoundedRect(QRectF(4, 10, 92, 64), 20, 20);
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
    if (filled) return body.subtracted(bubbleLines(w));
    return stroked(body, 8 * w, Qt::FlatCap).united(bubbleLines(w));
}

QPainterPath replyArrow(double w) {
    QPainterPath head = polyline({{4, 36}, {44, 5}, {44, 67}});
    head.closeSubpath();
    QPainterPath shaft;
    shaft.moveTo(40, 36);
    shaft.lineTo(55, 36);
    shaft.cubicTo(80, 36, 93, 55, 93, 92);
    return head.united(stroked(shaft, 24 * w, Qt::FlatCap));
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
    return {};
}

}  // namespace

QPainterPath path(Symbol symbol, const QRectF& box, double weight) {
    const double side = std::min(box.width(), box.height());
    QTransform fit;
    fit.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    fit.scale(side / designSide, side / designSide);
    return fit.map(unitPath(symbol, weight));
}

}  // namespace pindle::Symbols
