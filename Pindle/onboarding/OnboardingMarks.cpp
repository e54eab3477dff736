/*
 * Draws the onboarding window's small icons as vector paint operations in a single colour. `draw`
 * fits a centred square into the given box, derives one line width from its side and places every
 * point as a fraction of the square, so a mark scales with its box. Signs inside solid shapes are
 * cut out of them by path subtraction, which leaves the background showing through and needs no
 * second colour. The helpers above it supply the square, the tick, round-ended lines and the
 * cut-outs.
 */
#include "onboarding/OnboardingMarks.h"

#include <cmath>

#include "panel/PaintOps.h"
#include "panel/Symbols.h"

namespace pindle::OnboardingMarks {

namespace {

// The largest square that fits, centred: a box of 40 by 20 gives a side of 20, starting 10 from
// the left. Marks are therefore not stretched by an oblong box.
QRectF square(const QRectF& box) {
    const double side = std::min(box.width(), box.height());
    return {box.center().x() - side / 2, box.center().y() - side / 2, side, side};
}

// In a square of side 100 an inset of 0.12 gives the points (12, 50), (43, 83) and (88, 14). Width
// and height are scaled separately, so the list mark can pass an oblong rectangle.
QPainterPath tick(const QRectF& s, double inset) {
    QPainterPath p;
    p.moveTo(s.left() + s.width() * inset, s.center().y());
    p.lineTo(s.left() + s.width() * 0.43, s.bottom() - s.height() * (inset + 0.05));
    p.lineTo(s.right() - s.width() * inset, s.top() + s.height() * (inset + 0.02));
    return p;
}

PaintOp line(const QPainterPath& path, QColor colour, double width) {
    PaintOp op = PaintOps::stroke(path, colour, width);
    op.roundCap = true;
    return op;
}

// `cut` taken out of a filled disc.
PaintOp discWithout(const QRectF& s, const QPainterPath& cut, QColor colour) {
    QPainterPath disc;
    disc.addEllipse(s);
    return PaintOps::fill(disc.subtracted(cut), colour);
}

// Turns a line into the area its stroke covers. Subtraction works on areas, so cutting the bare
// open path would not leave a slot of the line's width.
QPainterPath outline(const QPainterPath& path, double width) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path);
}

}  // namespace

std::vector<PaintOp> draw(Mark mark, const QRectF& box, QColor colour) {
    const QRectF s = square(box);
    // The line is 12% of the side but at least 1.2, so that tiny marks stay visible: side 20 gives
    // 2.4, and below side 10 the floor takes over.
    const double w = std::max(1.2, s.width() * 0.12);
    switch (mark) {
        case Mark::check: return {line(tick(s, 0.12), colour, w * 1.3)};
        // The larger inset of 0.27 keeps the tick, its round ends included, within the disc's rim.
        case Mark::checkCircle: return {discWithout(s, outline(tick(s, 0.27), w), colour)};
        // A stroke lies half on each side of its path, so insetting by `w` keeps the ring's outer
        // edge `w / 2` inside the square.
        case Mark::ring: return {PaintOps::stroke(PaintOps::ellipse(s.adjusted(w, w, -w, -w)), colour, w)};
        case Mark::warning: {
            QPainterPath triangle;
            triangle.moveTo(s.center().x(), s.top() + s.height() * 0.06);
            triangle.lineTo(s.right(), s.bottom() - s.height() * 0.06);
            triangle.lineTo(s.left(), s.bottom() - s.height() * 0.06);
            triangle.closeSubpath();
            QPainterPath bar;
            bar.moveTo(s.center().x(), s.top() + s.height() * 0.38);
            bar.lineTo(s.center().x(), s.top() + s.height() * 0.62);
            QPainterPath cut = outline(bar, w);
            // The dot joins the slot in one cut. At side 100 the slot's round end reaches 68 and
            // the dot begins at 69.8, so a wider line or a higher dot would run the two together.
            cut.addEllipse(QPointF(s.center().x(), s.top() + s.height() * 0.77), w * 0.6, w * 0.6);
            return {PaintOps::fill(triangle.subtracted(cut), colour)};
        }
        case Mark::arrowCircle: {
            QPainterPath arrow;
            arrow.moveTo(s.left() + s.width() * 0.28, s.center().y());
            arrow.lineTo(s.right() - s.width() * 0.28, s.center().y());
            // A second `moveTo` starts the head as a separate piece of the same path, so one
            // outline cuts shaft and head together; both meet at 72% of the width.
            arrow.moveTo(s.center().x() + s.width() * 0.04, s.top() + s.height() * 0.3);
            arrow.lineTo(s.right() - s.width() * 0.28, s.center().y());
            arrow.lineTo(s.center().x() + s.width() * 0.04, s.bottom() - s.height() * 0.3);
            return {discWithout(s, outline(arrow, w), colour)};
        }
        case Mark::refresh: {
            QPainterPath arc;
            const QRectF r = s.adjusted(w, w, -w, -w);
            // Qt measures angles in degrees counter-clockwise from three o'clock, so the arc runs
            // from 60 to 350 and leaves a gap of 70. `arcMoveTo` is needed first, as `arcTo` would
            // otherwise draw a line from the path's current point to the arc's start.
            arc.arcMoveTo(r, 60);
            arc.arcTo(r, 60, 290);
            QPainterPath head;
            // The point on the same ellipse at 60 degrees, where the arc starts. The sine is
            // negated because y grows downwards on screen. The angle must change along with the
            // arc's, or the head comes loose from it.
            const QPointF tip = r.center() + QPointF(r.width() / 2 * std::cos(M_PI / 3),
                                                    -r.height() / 2 * std::sin(M_PI / 3));
            head.moveTo(tip + QPointF(-w * 2.2, -w * 0.6));
            head.lineTo(tip);
            head.lineTo(tip + QPointF(-w * 0.4, w * 2.2));
            return {line(arc, colour, w), line(head, colour, w)};
        }
        case Mark::signal: {
            std::vector<PaintOp> ops{PaintOps::fill(
                PaintOps::ellipse(QRectF(s.center() - QPointF(w, w), QSizeF(2 * w, 2 * w))), colour)};
            // Two rings at 45% and 80% of the side, each drawn as two quarter arcs: 135 to 225
            // degrees on the left and -45 to 45 on the right, open above and below the dot.
            for (double k : {0.45, 0.8}) {
                const QRectF r(s.center().x() - s.width() * k / 2, s.center().y() - s.height() * k / 2,
                               s.width() * k, s.height() * k);
                QPainterPath left, right;
                left.arcMoveTo(r, 135);
                left.arcTo(r, 135, 90);
                right.arcMoveTo(r, -45);
                right.arcTo(r, -45, 90);
                ops.push_back(line(left, colour, w * 0.9));
                ops.push_back(line(right, colour, w * 0.9));
            }
            return ops;
        }
        case Mark::dotted: {
            QPainterPath dots;
            // Ten dots 36 degrees apart. At side 100 their centres lie 38 from the middle and each
            // has a radius of 6.6, so they end at 44.6, inside the square, and do not touch one
            // another.
            const double radius = s.width() / 2 - w;
            for (int i = 0; i < 10; ++i) {
                const double a = i * 2 * M_PI / 10;
                dots.addEllipse(s.center() + QPointF(radius * std::cos(a), radius * std::sin(a)),
                                w * 0.55, w * 0.55);
            }
            return {PaintOps::fill(dots, colour)};
        }
        case Mark::info:
        case Mark::question: {
            // Info and question share this ring and differ in the sign within. Its stroke is 0.8
            // `w` wide and inset by half of `w`, which keeps the outer edge just inside the
            // square.
            std::vector<PaintOp> ops{PaintOps::stroke(PaintOps::ellipse(s.adjusted(w / 2, w / 2, -w / 2, -w / 2)), colour, w * 0.8)};
            QPainterPath stem;
            if (mark == Mark::info) {
                stem.moveTo(s.center().x(), s.center().y() - s.height() * 0.04);
                stem.lineTo(s.center().x(), s.center().y() + s.height() * 0.24);
                ops.push_back(PaintOps::fill(PaintOps::ellipse(QRectF(s.center() + QPointF(-w * 0.6, -s.height() * 0.24 - w * 0.6), QSizeF(w * 1.2, w * 1.2))), colour));
            } else {
                const QRectF r(s.center().x() - s.width() * 0.14, s.top() + s.height() * 0.22, s.width() * 0.28, s.height() * 0.26);
                // The negative sweep runs clockwise from 160 degrees over the top to -70, near the
                // bottom of the hook; the line then leads to the centre axis, above the dot at 72%
                // of the height.
                stem.arcMoveTo(r, 160);
                stem.arcTo(r, 160, -230);
                stem.lineTo(s.center().x(), s.center().y() + s.height() * 0.1);
                ops.push_back(PaintOps::fill(PaintOps::ellipse(QRectF(s.center() + QPointF(-w * 0.6, s.height() * 0.22 - w * 0.6), QSizeF(w * 1.2, w * 1.2))), colour));
            }
            ops.push_back(line(stem, colour, w * 0.9));
            return ops;
        }
        case Mark::list: {
            std::vector<PaintOp> ops;
            for (int i = 0; i < 3; ++i) {
                // Rows at 20%, 50% and 80% of the height. Each tick box is centred on its row and
                // ends at 30% of the width, clear of the line that starts at 45%.
                const double y = s.top() + s.height() * (0.2 + 0.3 * i);
                QPainterPath row;
                row.moveTo(s.left() + s.width() * 0.45, y);
                row.lineTo(s.right(), y);
                ops.push_back(line(row, colour, w * 0.9));
                ops.push_back(line(tick(QRectF(s.left(), y - s.height() * 0.12, s.width() * 0.3, s.height() * 0.24), 0.1), colour, w * 0.9));
            }
            return ops;
        }
        case Mark::key: {
            QPainterPath person;
            person.addEllipse(QRectF(s.left() + s.width() * 0.12, s.top(), s.width() * 0.36, s.height() * 0.36));
            person.moveTo(s.left(), s.bottom());
            // A quadratic curve gets just halfway to its control point: with ends at 100% and the
            // control at 30% of the height the shoulders peak at 65%, below the head that ends at
            // 36%. Filling closes the open path along the bottom.
            person.quadTo(s.left() + s.width() * 0.3, s.top() + s.height() * 0.3, s.left() + s.width() * 0.6, s.bottom());
            std::vector<PaintOp> ops{PaintOps::fill(person, colour)};
            QPainterPath key;
            key.addEllipse(QRectF(s.left() + s.width() * 0.6, s.top() + s.height() * 0.35, s.width() * 0.24, s.height() * 0.24));
            // Starts at the lowest point of the key's round end, 0.35 + 0.24 = 0.59 of the height,
            // at its middle, 0.6 + 0.12 = 0.72 of the width. Moving the ellipse means moving this
            // point as well.
            key.moveTo(s.left() + s.width() * 0.72, s.top() + s.height() * 0.59);
            key.lineTo(s.left() + s.width() * 0.72, s.bottom());
            key.lineTo(s.right(), s.bottom());
            ops.push_back(line(key, colour, w * 0.8));
            return ops;
        }
        case Mark::bubble: return {PaintOps::fill(Symbols::path(Symbols::Symbol::textBubbleFill, s), colour)};
        case Mark::waves: {
            std::vector<PaintOp> ops;
            for (int i = 0; i < 3; ++i) {
                const double y = s.top() + s.height() * (0.25 + 0.25 * i);
                QPainterPath wave;
                wave.moveTo(s.left(), y);
                // The two control points share an x, one above and one below the row, which bends
                // the line into an S. The second half repeats the first, and the directions agree
                // at the middle, so the halves join without a kink.
                wave.cubicTo(s.left() + s.width() * 0.25, y - s.height() * 0.12, s.left() + s.width() * 0.25,
                             y + s.height() * 0.12, s.center().x(), y);
                wave.cubicTo(s.right() - s.width() * 0.25, y - s.height() * 0.12, s.right() - s.width() * 0.25,
                             y + s.height() * 0.12, s.right(), y);
                ops.push_back(line(wave, colour, w * 0.9));
            }
            return ops;
        }
        case Mark::moon: {
            QPainterPath disc;
            disc.addEllipse(s.adjusted(w / 2, w / 2, -w / 2, -w / 2));
            QPainterPath bite;
            // The bite is a disc of the square's full size moved right by 35% and up by 25%, which
            // leaves a crescent at the lower left.
            bite.addEllipse(s.translated(s.width() * 0.35, -s.height() * 0.25));
            return {PaintOps::fill(disc.subtracted(bite), colour)};
        }
        case Mark::power: {
            // Still as wide as it is high, but half of `w` lower than the middle, leaving room at
            // the top for the bar's upper end.
            const QRectF r = s.adjusted(w, w * 1.5, -w, -w * 0.5);
            QPainterPath ring;
            ring.arcMoveTo(r, 125);
            ring.arcTo(r, 125, -290);
            QPainterPath bar;
            bar.moveTo(s.center().x(), s.top() + w * 0.5);
            bar.lineTo(s.center().x(), s.center().y());
            return {line(ring, colour, w), line(bar, colour, w)};
        }
    }
    // A value that none of the cases names draws nothing.
    return {};
}

}  // namespace pindle::OnboardingMarks
