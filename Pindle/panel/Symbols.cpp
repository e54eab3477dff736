#include "panel/Symbols.h"

#include <algorithm>

#include <QPainterPathStroker>
#include <QTransform>

namespace pindle::Symbols {

namespace {

// Shapes are designed in a unit square.
QPainterPath disc() {
    QPainterPath p;
    p.addEllipse(QPointF(0.5, 0.5), 0.5, 0.5);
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
    mark.addRoundedRect(QRectF(0.5 - 0.06 * w, 0.19, 0.12 * w, 0.42), 0.06 * w, 0.06 * w);
    mark.addEllipse(QPointF(0.5, 0.76), 0.075 * w, 0.075 * w);
    return disc().subtracted(mark);
}

QPainterPath check(double w) {
    const QPainterPath tick = polyline({{0.27, 0.52}, {0.44, 0.69}, {0.74, 0.33}});
    return disc().subtracted(stroked(tick, 0.12 * w));
}

QPainterPath cross(double w) {
    QPainterPath lines = polyline({{0.17, 0.17}, {0.83, 0.83}});
    lines.addPath(polyline({{0.83, 0.17}, {0.17, 0.83}}));
    return stroked(lines, 0.12 * w);
}

QPainterPath bubbleBody() {
    QPainterPath body;
    body.addRoundedRect(QRectF(0.04, 0.1, 0.92, 0.64), 0.2, 0.2);
    QPainterPath tail = polyline({{0.2, 0.68}, {0.14, 0.93}, {0.44, 0.72}});
    tail.closeSubpath();
    return body.united(tail);
}

QPainterPath bubbleLines(double w) {
    QPainterPath lines = polyline({{0.27, 0.33}, {0.73, 0.33}});
    lines.addPath(polyline({{0.27, 0.51}, {0.58, 0.51}}));
    return stroked(lines, 0.08 * w);
}

QPainterPath bubble(double w, bool filled) {
    const QPainterPath body = bubbleBody();
    if (filled) return body.subtracted(bubbleLines(w));
    return stroked(body, 0.08 * w, Qt::FlatCap).united(bubbleLines(w));
}

QPainterPath replyArrow(double w) {
    QPainterPath head = polyline({{0.04, 0.36}, {0.44, 0.05}, {0.44, 0.67}});
    head.closeSubpath();
    QPainterPath shaft;
    shaft.moveTo(0.4, 0.36);
    shaft.lineTo(0.55, 0.36);
    shaft.cubicTo(0.8, 0.36, 0.93, 0.55, 0.93, 0.92);
    return head.united(stroked(shaft, 0.24 * w, Qt::FlatCap));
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
    fit.scale(side, side);
    QPainterPath p = fit.map(unitPath(symbol, weight));
    p.setFillRule(Qt::WindingFill);
    return p;
}

}  // namespace pindle::Symbols
