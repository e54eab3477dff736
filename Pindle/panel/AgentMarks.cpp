/*
 * Draws an agent's mark as two fills: a rounded tile with a vertical gradient, then a sign on top.
 * Each sign is a path in the fixed design box of the symbols, and only the last step maps it to
 * the requested box. The same shapes therefore serve the full badge and the small launcher mark,
 * with line widths scaling along.
 */
#include "panel/AgentMarks.h"

#include "ui/PaintOps.h"
#include "ui/Symbols.h"

namespace pindle::AgentMarks {

namespace {

struct Look {
    QColor top, bottom;  // the tile's gradient
    QColor sign;
};

Look look(Agent agent) {
    switch (agent) {
        case Agent::claude:
            return {QColor::fromRgbF(1.0f, 0.66f, 0.24f), QColor::fromRgbF(0.93f, 0.43f, 0.06f),
                    QColor::fromRgbF(0.1f, 0.06f, 0.02f)};
        case Agent::codex:
            return {QColor::fromRgbF(0.98f, 0.98f, 0.98f), QColor::fromRgbF(0.78f, 0.8f, 0.83f),
                    QColor::fromRgbF(0.08f, 0.08f, 0.1f)};
        case Agent::grok:
            return {QColor::fromRgbF(0.76f, 0.56f, 1.0f), QColor::fromRgbF(0.45f, 0.22f, 0.86f),
                    Qt::white};
        case Agent::antigravity:
            return {QColor::fromRgbF(0.5f, 0.72f, 1.0f), QColor::fromRgbF(0.2f, 0.42f, 0.93f),
                    Qt::white};
    }
    // Reached only by a value outside the enumerators; a new agent needs a case both here and in
    // `sign`.
    return {};
}

// Signs are designed in the symbols' box and drawn with their lines.
using Symbols::designSide;
using Symbols::stroked;

// A terminal prompt: a chevron and a cursor.
QPainterPath prompt() {
    QPainterPath p;
    p.moveTo(28, 31);
    p.lineTo(47, 50);
    p.lineTo(28, 69);
    p.moveTo(55, 69);
    p.lineTo(74, 69);
    return stroked(p, 11);
}

// A pair of curly braces.
QPainterPath braces() {
    QPainterPath left;
    left.moveTo(43, 25);
    left.quadTo(33, 25, 33, 35);
    left.lineTo(33, 43);
    left.quadTo(33, 50, 25, 50);
    left.quadTo(33, 50, 33, 57);
    left.lineTo(33, 65);
    left.quadTo(33, 75, 43, 75);
    QPainterPath both = left;
    // Mirrors the left brace by sending x to designSide - x, so changing the left one changes
    // both.
    both.addPath(QTransform(-1, 0, 0, 1, designSide, 0).map(left));
    return stroked(both, 8.5);
}

// A four-pointed spark with a small one beside it.
QPainterPath spark() {
    auto star = [](QPointF c, double r) {
        QPainterPath p;
        // Control points this near the centre bend the sides inwards: for r = 30, k is 6.6, while
        // a straight side would need 15.
        const double k = r * 0.22;
        p.moveTo(c.x(), c.y() - r);
        p.quadTo(c.x() + k, c.y() - k, c.x() + r, c.y());
        p.quadTo(c.x() + k, c.y() + k, c.x(), c.y() + r);
        p.quadTo(c.x() - k, c.y() + k, c.x() - r, c.y());
        p.quadTo(c.x() - k, c.y() - k, c.x(), c.y() - r);
        p.closeSubpath();
        return p;
    };
    // The stars are closed outlines to be filled, so unlike the other signs they are not passed
    // through `stroked`.
    QPainterPath p = star({45, 55}, 30);
    p.addPath(star({72, 28}, 12));
    return p;
}

// An arrow rising from a curved horizon.
QPainterPath rise() {
    QPainterPath p;
    p.moveTo(50, 64);
    p.lineTo(50, 24);
    p.moveTo(34, 40);
    p.lineTo(50, 24);
    p.lineTo(66, 40);
    p.moveTo(24, 68);
    // The control point at y = 86 pulls the curve's middle down only to 77, since a quadratic
    // curve does not reach it.
    p.quadTo(50, 86, 76, 68);
    return stroked(p, 10);
}

QPainterPath sign(Agent agent) {
    switch (agent) {
        case Agent::claude: return prompt();
        case Agent::codex: return braces();
        case Agent::grok: return spark();
        case Agent::antigravity: return rise();
    }
    return {};
}

}  // namespace

// Shared with callers that outline a mark, so that their line matches the tile's edge.
QPainterPath tile(const QRectF& box, double radius) { return PaintOps::rounded(box, radius); }

std::vector<PaintOp> ops(Agent agent, const QRectF& box, double radius) {
    const Look l = look(agent);
    const PaintOp back = PaintOps::fill(
        tile(box, radius), VerticalGradient{box.top(), box.bottom(), {{0, l.top}, {1, l.bottom}}});
    // The tile must come first, or it would cover the sign.
    return {back, PaintOps::fill(Symbols::fit(box).map(sign(agent)), l.sign)};
}

}  // namespace pindle::AgentMarks
