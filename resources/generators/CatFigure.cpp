/*
 * Paints one frame of a cat from a Figure, using plain Qt paths and no stored state. drawCat sets
 * up the painter, then hands over to one of three stances, which build the body from back to front
 * and share the head, tail and limb helpers. Later shapes cover earlier ones, so the order of
 * calls decides what is in front. Coordinates are frame units with y growing downward, the middle
 * at x = 64 and the floor at ground. Stances that need another head position change a copy of the
 * Figure, and helpers that transform the painter save and restore it.
 */
#include "CatFigure.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>
#include <QTransform>

namespace tov {

namespace {

// Warm ginger fur that stands out on the black notch, a cream muzzle and paws, and a dark
// brown line that keeps the shapes apart when the cat is small.
const QColor fur(0xF3, 0x9C, 0x4E);
const QColor furShade(0xD9, 0x78, 0x2E);
const QColor cream(0xFF, 0xEC, 0xD2);
const QColor line(0x47, 0x2A, 0x1E);
const QColor eye(0x2A, 0x1F, 0x2E);
const QColor pink(0xF2, 0x8C, 0x9B);
// Alpha 90 of 255 lets the fur show through the cheeks.
const QColor blush(0xFF, 0x7A, 0x8C, 90);
const QColor mouthInside(0x7A, 0x2B, 0x36);
const QColor exclaim(0xFF, 0xD2, 0x3F);
const QColor question(0x7F, 0xD3, 0xFF);
const QColor bubble(0xFF, 0xFF, 0xFF);
const QColor keys(0x3B, 0x40, 0x4E);
const QColor keyTop(0x8A, 0x93, 0xA8);
const QColor cloth(0x8E, 0xD8, 0xF2);

// A width in frame units, so it scales with the painter: a head drawn at 0.86 gets lines about
// 2.75 wide.
constexpr double outline = 3.2;
constexpr double pi = 3.14159265358979323846;

// Resting places, in frame units.
constexpr double ground = 121;
// The head is 60 high, so it reaches from 27 to 87 and overlaps the sitting body, whose top is at
// 77. That overlap stands in for a neck.
const QPointF headCentre(64, 57);
const QPointF leftShoulder(47, 92);
const QPointF rightShoulder(81, 92);

QPen linePen(double width = outline) {
    QPen pen(line, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// The pen is centred on the path's edge, so half of the line lies outside the shape: 1.6 units at
// the default width. Both pen and brush are left changed, so a caller that fills without a line
// afterwards must set Qt::NoPen again.
void fillOutlined(QPainter& p, const QPainterPath& path, const QColor& colour, double width = outline) {
    p.setPen(linePen(width));
    p.setBrush(colour);
    p.drawPath(path);
}

// Takes full width and height, while Qt wants radii, hence the halves.
QPainterPath ellipse(QPointF centre, double w, double h) {
    QPainterPath path;
    path.addEllipse(centre, w / 2, h / 2);
    return path;
}

// A thick limb or tail: a dark stroke under a fur-coloured one.
void stroke(QPainter& p, const QPainterPath& path, double width, const QColor& colour) {
    // The line adds its width on both sides: a limb 11 wide gets a dark stroke of 17.4, leaving
    // 3.2 visible along each edge. The dark stroke must come first or it would hide the colour.
    QPen under = linePen(width + 2 * outline);
    p.setPen(under);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    QPen over(colour, width);
    over.setCapStyle(Qt::RoundCap);
    over.setJoinStyle(Qt::RoundJoin);
    p.setPen(over);
    p.drawPath(path);
}

// --- Face --------------------------------------------------------------------------------

void drawEye(QPainter& p, QPointF at, Eyes kind, double narrow) {
    p.save();
    p.translate(at);
    // Scaling after the move squeezes the eye about its own centre, in width only, highlights and
    // lid lines included.
    p.scale(narrow, 1);
    switch (kind) {
    case Eyes::open:
    case Eyes::wide:
    case Eyes::look: {
        const double w = kind == Eyes::wide ? 13.5 : 11.5;
        const double h = kind == Eyes::wide ? 16.5 : 14.5;
        p.setPen(Qt::NoPen);
        p.setBrush(eye);
        p.drawEllipse(QPointF(0, 0), w / 2, h / 2);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(-2.3, -3.2), kind == Eyes::wide ? 3.2 : 2.7, kind == Eyes::wide ? 3.2 : 2.7);
        p.drawEllipse(QPointF(2.4, 3.0), 1.2, 1.2);
        break;
    }
    case Eyes::half: {
        p.setPen(Qt::NoPen);
        p.setBrush(eye);
        QPainterPath lower;
        lower.addEllipse(QPointF(0, 0), 5.75, 7.25);
        QPainterPath cut;
        // The rectangle keeps only the part of the eye below y = 0.5. The lid line is drawn last,
        // at 0.2, to cover the straight cut.
        cut.addRect(-8, 0.5, 16, 10);
        p.drawPath(lower.intersected(cut));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(-2, 2.6), 1.6, 1.6);
        p.setPen(linePen(3.2));
        p.drawLine(QPointF(-6.5, 0.2), QPointF(6.5, 0.2));
        break;
    }
    case Eyes::closed: {
        QPainterPath arc;
        arc.moveTo(-6.5, -0.5);
        // The control point lies below the ends, so the lid sags, to 2.5 at its middle. The happy
        // eye puts it above them and arches up to -2 instead.
        arc.quadTo(0, 5.5, 6.5, -0.5);
        p.setPen(linePen(3.2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(arc);
        break;
    }
    case Eyes::happy: {
        QPainterPath arc;
        arc.moveTo(-6.5, 2.5);
        arc.quadTo(0, -6.5, 6.5, 2.5);
        p.setPen(linePen(3.4));
        p.setBrush(Qt::NoBrush);
        p.drawPath(arc);
        break;
    }
    }
    p.restore();
}

void drawMouth(QPainter& p, QPointF at, Mouth kind) {
    p.save();
    p.translate(at);
    p.setPen(linePen(2.2));
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case Mouth::smile: {
        QPainterPath w;
        w.moveTo(-6, 0);
        w.quadTo(-3, 4.5, 0, 0.5);
        w.quadTo(3, 4.5, 6, 0);
        p.drawPath(w);
        break;
    }
    case Mouth::small: {
        QPainterPath w;
        w.moveTo(-3.5, 0.5);
        w.quadTo(-1.7, 2.8, 0, 0.8);
        w.quadTo(1.7, 2.8, 3.5, 0.5);
        p.drawPath(w);
        break;
    }
    case Mouth::flat:
        p.drawLine(QPointF(-4, 1.5), QPointF(4, 1.5));
        break;
    case Mouth::open:
    case Mouth::grin: {
        const double w = kind == Mouth::grin ? 14 : 8;
        const double h = kind == Mouth::grin ? 9 : 8;
        QPainterPath mouth;
        mouth.moveTo(-w / 2, 0);
        mouth.quadTo(0, 1.2, w / 2, 0);
        mouth.quadTo(w / 2, h, 0, h);
        mouth.quadTo(-w / 2, h, -w / 2, 0);
        p.setBrush(mouthInside);
        p.drawPath(mouth);
        p.setPen(Qt::NoPen);
        p.setBrush(pink);
        // The tongue is measured from the bottom of the mouth, so it stays just inside for either
        // size: with a grin 9 high it ends at 8.6.
        p.drawEllipse(QPointF(0, h - 2.4), w * 0.28, 2.0);
        break;
    }
    }
    p.restore();
}

// Every x is multiplied by side, which mirrors one outline into both ears. The rotation is
// mirrored too, so a larger fold leans either ear outward, starting from a resting lean of 8
// degrees.
void drawEar(QPainter& p, double side, double fold) {
    // side −1 left, 1 right; the ear turns about its base.
    p.save();
    const QPointF base(side * 21, -22);
    p.translate(base);
    p.rotate(side * (fold + 8));
    QPainterPath ear;
    ear.moveTo(-side * 13, 8);
    ear.quadTo(-side * 6, -14, side * 1, -23);
    ear.quadTo(side * 10, -8, side * 13, 6);
    ear.closeSubpath();
    fillOutlined(p, ear, fur);
    QPainterPath inner;
    inner.moveTo(-side * 7, 5);
    inner.quadTo(-side * 3, -9, side * 1, -15);
    inner.quadTo(side * 6, -5, side * 7, 4);
    inner.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(pink);
    p.drawPath(inner);
    p.restore();
}

void drawHead(QPainter& p, const Figure& f, double scale) {
    p.save();
    p.translate(headCentre + f.head);
    p.rotate(f.tilt);
    p.scale(scale, scale);
    // The ears go first so that the head covers their bases.
    drawEar(p, -1, f.leftEar);
    drawEar(p, 1, f.rightEar);

    QPainterPath head;
    head.addRoundedRect(-39, -30, 78, 60, 35, 28);
    fillOutlined(p, head, fur);

    // Forehead stripes.
    p.setPen(Qt::NoPen);
    p.setBrush(furShade);
    // Parts of the face slide by different amounts to suggest a round head. At a turn of 0.75 the
    // stripes move 3.75, the eyes 7.5 and the nose about 8.6. The stripes are drawn before the nod
    // moves the painter, so they stay put on the forehead.
    const double shift = f.turn * 5;
    for (double x : {-9.0, 0.0, 9.0}) {
        QPainterPath stripe;
        const double top = x == 0 ? -30 : -29;
        const double length = x == 0 ? 12 : 9;
        stripe.moveTo(shift + x - 2.6, top + 1);
        // A quadratic curve gets only halfway to its control point: the middle stripe starts at
        // -29, aims at -15 and ends at -22.
        stripe.quadTo(shift + x, top + length + 3, shift + x + 2.6, top + 1);
        stripe.closeSubpath();
        p.drawPath(stripe);
    }

    const double faceShift = f.turn * 10;
    // A nod moves the face down inside the head.
    p.translate(0, f.nod * 6);
    // Muzzle and cheeks.
    p.setBrush(cream);
    p.drawEllipse(QPointF(faceShift * 1.1, 14), 15, 9.5);
    if (f.blush) {
        p.setBrush(blush);
        p.drawEllipse(QPointF(-24 + faceShift * 0.8, 10), 6, 3.8);
        p.drawEllipse(QPointF(24 + faceShift * 0.8, 10), 6, 3.8);
    }

    // Eyes: the far one narrows as the face turns.
    const QPointF gaze(f.look.x() * 3, f.look.y() * 3.5);
    drawEye(p, QPointF(-15 + faceShift, 1) + gaze, f.leftEye, 1 - 0.3 * std::max(0.0, f.turn));
    drawEye(p, QPointF(15 + faceShift, 1) + gaze, f.rightEye, 1 - 0.3 * std::max(0.0, -f.turn));

    // Nose and mouth.
    QPainterPath nose;
    const QPointF noseAt(faceShift * 1.15, 9.5);
    nose.moveTo(noseAt + QPointF(-3.6, -1.6));
    nose.quadTo(noseAt + QPointF(0, -3.2), noseAt + QPointF(3.6, -1.6));
    nose.quadTo(noseAt + QPointF(1.2, 2.6), noseAt + QPointF(0, 2.6));
    nose.quadTo(noseAt + QPointF(-1.2, 2.6), noseAt + QPointF(-3.6, -1.6));
    p.setPen(Qt::NoPen);
    p.setBrush(pink);
    p.drawPath(nose);
    // The mouth hangs from the nose, so a turn or nod moves the two together.
    drawMouth(p, noseAt + QPointF(0, 3.6), f.mouth);
    p.restore();
}

// --- Limbs and tail ----------------------------------------------------------------------

void drawPaw(QPainter& p, const Arm& arm, QPointF at) {
    const double s = arm.size;
    switch (arm.style) {
    case Paw::plain:
    case Paw::cloth:
        fillOutlined(p, ellipse(at, 15 * s, 13.5 * s), cream);
        break;
    case Paw::point: {
        p.save();
        p.translate(at);
        p.rotate(arm.angle);
        QPainterPath paw;
        // The shape runs from 7 behind the centre to 12 ahead of it, so it turns about a point
        // near the wrist. Angle 0 points right, and positive angles turn clockwise.
        paw.addRoundedRect(-7 * s, -6.5 * s, 19 * s, 13 * s, 6.5 * s, 6.5 * s);
        fillOutlined(p, paw, cream);
        p.setPen(linePen(1.8));
        p.drawLine(QPointF(5 * s, -2.2 * s), QPointF(10 * s, -2.2 * s));
        p.restore();
        break;
    }
    case Paw::thumb: {
        // A closed paw held sideways, the thumb up on the side nearer the head.
        p.save();
        p.translate(at);
        p.scale(s, s);
        QPainterPath fist;
        fist.addRoundedRect(-9.5, -6.5, 19, 14, 6.5, 6.5);
        QPainterPath thumb;
        thumb.addRoundedRect(-4, -9, 8, 15, 4, 4);
        QTransform lean;
        // Qt applies the later call first: the thumb leans 14 degrees about its own origin and is
        // then moved onto the fist. Uniting the two before filling keeps the outline from crossing
        // where they join.
        lean.translate(-5.5, -6);
        lean.rotate(-14);
        fillOutlined(p, fist.united(lean.map(thumb)), cream);
        p.setPen(linePen(1.6));
        for (double y : {-1.5, 2.5}) p.drawLine(QPointF(1.5, y), QPointF(8, y));
        p.restore();
        break;
    }
    case Paw::front: {
        // Palm toward the viewer: pads show.
        fillOutlined(p, ellipse(at, 21 * s, 20 * s), cream);
        p.setPen(Qt::NoPen);
        p.setBrush(pink);
        p.drawEllipse(at + QPointF(0, 3 * s), 5 * s, 4 * s);
        for (double x : {-5.5, 0.0, 5.5}) p.drawEllipse(at + QPointF(x * s, (x == 0 ? -5.8 : -3.8) * s), 2.2 * s, 2.5 * s);
        break;
    }
    }
}

void drawArm(QPainter& p, const Arm& arm, QPointF shoulder, double side, double squash) {
    // A resting arm ignores its paw position and comes down just outside its shoulder at y = 112;
    // the left one lands at 44, 112.
    const QPointF paw = arm.rests ? QPointF(shoulder.x() + side * 3, ground - 9) : arm.paw;
    // The shoulder's height above the floor shrinks with the body: at a squash of 0.9 it goes from
    // 92 to 94.9. A paw that does not rest stays where the Figure puts it.
    const QPointF start(shoulder.x(), ground - (ground - shoulder.y()) * squash);
    QPainterPath limb;
    limb.moveTo(start);
    const QPointF bend = (start + paw) / 2 + QPointF(side * 3, 0);
    limb.quadTo(bend, paw);
    stroke(p, limb, 11, fur);
    // With a cloth the paw has to wait until the rag is painted, or the rag would cover it.
    if (arm.style != Paw::cloth) drawPaw(p, arm, paw);
    if (arm.style == Paw::cloth) {
        // A cloth under the paw, hanging below it.
        QPainterPath rag;
        rag.moveTo(paw + QPointF(-14, -2));
        rag.quadTo(paw + QPointF(0, -6), paw + QPointF(14, -2));
        rag.quadTo(paw + QPointF(16, 8), paw + QPointF(10, 15));
        rag.quadTo(paw + QPointF(0, 11), paw + QPointF(-10, 16));
        rag.quadTo(paw + QPointF(-16, 8), paw + QPointF(-14, -2));
        fillOutlined(p, rag, cloth, 2.6);
        p.setPen(QPen(cloth.darker(125), 1.6));
        p.drawLine(paw + QPointF(-5, 6), paw + QPointF(-4, 13));
        p.drawLine(paw + QPointF(5, 6), paw + QPointF(6, 12));
        drawPaw(p, arm, paw);
    }
}

// The side mirrors both curve and angle, so the same tail value swings outward on either side. The
// painter's origin moves to the base first, which makes that the pivot.
void drawTail(QPainter& p, const Figure& f, QPointF base, double side, double length = 1) {
    p.save();
    p.translate(base);
    p.rotate(f.tail * side);
    QPainterPath tail;
    tail.moveTo(0, 0);
    tail.cubicTo(side * 22 * length, 4, side * 32 * length, -12, side * 24 * length, -34 * length);
    stroke(p, tail, 9.5, fur);
    // A darker tip.
    QPainterPath tip;
    tip.moveTo(side * 26.5 * length, -26 * length);
    tip.quadTo(side * 27 * length, -31 * length, side * 24 * length, -34 * length);
    // The same width as the fur stroke, so the tip recolours the fur and leaves the dark edge
    // visible.
    QPen pen(furShade, 9.5);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawPath(tip);
    p.restore();
}

// --- Stances -----------------------------------------------------------------------------

void drawSitting(QPainter& p, const Figure& f) {
    // The body shrinks toward the floor: at a squash of 0.9 it is 39.6 high and its top moves from
    // 77 to 81.4. The head drops 3 and the shoulders 2.9, so they stay together. The arms are
    // drawn last so that a raised paw passes in front of the face.
    const double bodyH = 44 * f.squash;
    drawTail(p, f, QPointF(82, ground - 8), 1);
    QPainterPath body = ellipse(QPointF(64, ground - bodyH / 2), 52, bodyH);
    fillOutlined(p, body, fur);
    p.setPen(Qt::NoPen);
    p.setBrush(cream);
    p.drawEllipse(QPointF(64, ground - bodyH * 0.4), 13, bodyH * 0.3);
    for (double x : {51.0, 77.0}) fillOutlined(p, ellipse(QPointF(x, ground - 2), 17, 9.5), cream);
    const double headDrop = (1 - f.squash) * 30;
    Figure lowered = f;
    lowered.head += QPointF(0, headDrop);
    drawHead(p, lowered, 1);
    drawArm(p, f.left, leftShoulder, -1, f.squash);
    drawArm(p, f.right, rightShoulder, 1, f.squash);
}

void drawWalking(QPainter& p, const Figure& f) {
    // The body rises and falls twice per cycle of step, while each leg swings once. The head
    // offset below subtracts the same bob, to move with the body.
    const double bob = 1.6 * std::sin(4 * pi * f.step);
    const QPointF centre(58, 98 - bob);
    const auto leg = [&](double hipX, double phase, bool far) {
        const double swing = std::sin(2 * pi * (f.step + phase));
        // The cosine is positive exactly while the sine grows, so a foot is in the air only while
        // it moves forward. At phase 0 and step 0 it is mid-swing and 4 up; at step 0.25 it is 7
        // ahead and down again.
        const double lift = std::max(0.0, std::cos(2 * pi * (f.step + phase))) * 4;
        QPainterPath path;
        const QPointF hip(hipX, centre.y() + 6);
        const QPointF foot(hipX + 7 * swing, ground - 3 - lift);
        path.moveTo(hip);
        path.lineTo(foot);
        stroke(p, path, 9.5, far ? furShade : fur);
        fillOutlined(p, ellipse(foot + QPointF(1.5, 0), 12, 8), far ? cream.darker(112) : cream);
    };
    // The far legs come before the body and the near ones after it. Phases pair the legs
    // diagonally: far rear with near front, far front with near rear.
    leg(40, 0.5, true);
    leg(76, 0.0, true);
    drawTail(p, f, QPointF(35, centre.y() - 4), -1, 0.9);
    fillOutlined(p, ellipse(centre, 60, 36), fur);
    p.setPen(Qt::NoPen);
    p.setBrush(furShade);
    for (double x : {44.0, 53.0}) p.drawEllipse(QPointF(x, centre.y() - 12), 2.6, 5);
    leg(44, 0.0, false);
    leg(80, 0.5, false);
    Figure walking = f;
    walking.head += QPointF(14, 6 - bob);
    // Replaces whatever turn the Figure holds, since this stance faces right.
    walking.turn = 0.75;
    drawHead(p, walking, 0.92);
}

void drawSleeping(QPainter& p, const Figure& f) {
    // Breath from 0 to 1 is one swell and return: the height goes from 36 to 37.8 and back. The
    // ellipse is placed by its lower edge, so only the back rises, and the stripes follow it.
    const double swell = 1 + 0.05 * std::sin(pi * f.breath);
    const double h = 36 * swell;
    fillOutlined(p, ellipse(QPointF(68, ground - h / 2), 80, h), fur);
    p.setPen(Qt::NoPen);
    p.setBrush(furShade);
    for (double x : {74.0, 84.0, 94.0}) p.drawEllipse(QPointF(x, ground - h + 7), 2.6, 5.5);
    // The tail wraps round the front.
    QPainterPath tail;
    tail.moveTo(104, ground - 10);
    tail.cubicTo(110, ground + 2, 70, ground + 1, 46, ground - 3);
    stroke(p, tail, 9, fur);
    for (double x : {40.0, 55.0}) fillOutlined(p, ellipse(QPointF(x, ground - 4), 16, 9), cream);
    Figure resting = f;
    // drawHead adds headCentre, so the head comes to about 48, 85, low over the front paws. The
    // Figure's own offset and tilt still apply on top.
    resting.head = QPointF(-16, 30 - 2 * swell) + f.head;
    resting.tilt = -10 + f.tilt;
    p.save();
    drawHead(p, resting, 0.86);
    p.restore();
}

// --- Things around the cat ---------------------------------------------------------------

// Moves the painter to a mark's place, turned and sized; the caller restores it.
void placeMark(QPainter& p, QPointF at, double scale, double tilt) {
    p.save();
    p.translate(at);
    p.rotate(tilt);
    p.scale(scale, scale);
}

void drawExclaim(QPainter& p, QPointF at, double scale, double tilt) {
    placeMark(p, at, scale, tilt);
    QPainterPath bar;
    bar.moveTo(-5.5, -20);
    bar.quadTo(0, -23, 5.5, -20);
    bar.lineTo(2.6, 4);
    bar.quadTo(0, 6, -2.6, 4);
    bar.closeSubpath();
    fillOutlined(p, bar, exclaim, 3);
    fillOutlined(p, ellipse(QPointF(0, 13), 9, 9), exclaim, 3);
    p.restore();
}

void drawQuestion(QPainter& p, QPointF at, double scale, double tilt) {
    placeMark(p, at, scale, tilt);
    QPainterPath hook;
    hook.moveTo(-8, -12);
    hook.cubicTo(-8, -24, 10, -24, 9, -12);
    hook.cubicTo(8, -4, 0, -4, 0, 4);
    stroke(p, hook, 9.5, question);
    fillOutlined(p, ellipse(QPointF(0, 15), 9.5, 9.5), question, 3);
    p.restore();
}

void drawStar(QPainter& p, QPointF at, double r, const QColor& colour) {
    QPainterPath star;
    star.moveTo(at + QPointF(0, -r));
    // With the centre as control point every side curves inward; for a radius of 7 it passes 1.75
    // across and 1.75 up from the centre.
    star.quadTo(at, at + QPointF(r, 0));
    star.quadTo(at, at + QPointF(0, r));
    star.quadTo(at, at + QPointF(-r, 0));
    star.quadTo(at, at + QPointF(0, -r));
    fillOutlined(p, star, colour, 2);
}

void drawKeyboard(QPainter& p, int pressed) {
    QPainterPath board;
    board.addRoundedRect(24, ground - 18, 80, 19, 5, 5);
    fillOutlined(p, board, keys);
    p.setPen(Qt::NoPen);
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 7; ++col) {
            // Keys count from 0 to 13, left to right and then down, so 9 is the third key of the
            // lower row. A number outside that range lights none.
            const int index = row * 7 + col;
            p.setBrush(index == pressed ? exclaim : keyTop);
            p.drawRoundedRect(QRectF(29.5 + col * 10.2, ground - 14.5 + row * 7.2, 7.6, 5.2), 1.6, 1.6);
        }
    }
}

void drawConfetti(QPainter& p, double phase) {
    const QColor colours[] = {QColor(0xFF, 0x6B, 0x6B), QColor(0x4E, 0xCD, 0xC4), QColor(0xFF, 0xD9, 0x3D),
                              QColor(0x8C, 0x7B, 0xFF), QColor(0xFF, 0x9F, 0xE0)};
    const QPointF seeds[] = {{14, 18}, {30, 6}, {100, 10}, {116, 26}, {22, 44}, {108, 48}, {60, 4}, {84, 2}};
    for (int i = 0; i < 8; ++i) {
        // Each unit of phase drops a piece by 26, with a sideways sway and a staggered start. The
        // fifth piece, from y = 44, is at 74 when phase is 1. Pieces below 100 are skipped.
        const QPointF at = seeds[i] + QPointF(3 * std::sin(phase * 6 + i), phase * 26 + (i % 3) * 4);
        if (at.y() > 100) continue;
        p.save();
        p.translate(at);
        p.rotate(phase * 360 * (i % 2 == 0 ? 1 : -1) + i * 40);
        p.setPen(QPen(line, 1.4));
        p.setBrush(colours[i % 5]);
        p.drawRoundedRect(QRectF(-3.6, -2, 7.2, 4), 1, 1);
        p.restore();
    }
}

// Bright strokes round the paw where it meets the glass.
void drawImpact(QPainter& p, QPointF at) {
    const double angles[] = {-160, -115, -65, -20, 25};
    // All dark strokes are laid down before the white ones, so no rim can cut across a
    // neighbouring stroke. Angles are in degrees with -90 pointing up, which puts most of the fan
    // above the paw.
    for (const bool under : {true, false}) {
        QPen pen = under ? linePen(5.6) : QPen(Qt::white, 2.8);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        for (double angle : angles) {
            const double a = angle * pi / 180;
            const QPointF dir(std::cos(a), std::sin(a));
            p.drawLine(at + dir * 17, at + dir * 26);
        }
    }
}

// The arcs bulge away from side, like a trail behind a paw moving toward it.
void drawSwish(QPainter& p, QPointF at, double side) {
    p.setBrush(Qt::NoBrush);
    QPen pen(QColor(255, 255, 255, 200), 2.2);
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < 2; ++i) {
        QPainterPath arc;
        const double r = 14 + i * 5;
        arc.moveTo(at + QPointF(-side * r * 0.3, -r));
        arc.quadTo(at + QPointF(-side * r * 1.05, -r * 0.2), at + QPointF(-side * r * 0.55, r * 0.7));
        p.setPen(linePen(4.4));
        p.drawPath(arc);
        p.setPen(pen);
        p.drawPath(arc);
    }
}

}  // namespace

void drawCat(QPainter& painter, const Figure& f) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(f.offset);
    // Moving to the feet, turning and moving back makes the lean pivot on the floor at x = 64.
    // Everything below, marks and confetti included, leans along.
    painter.translate(64, ground);
    painter.rotate(f.lean);
    painter.translate(-64, -ground);

    // Drawn before the cat so they stay behind it. The count is capped at 3, the length of both
    // tables.
    if (f.bubbles > 0) {
        const QPointF spots[] = {{31, 31}, {21, 20}, {12, 9}};
        const double sizes[] = {7, 10, 14};
        for (int i = 0; i < std::min(f.bubbles, 3); ++i)
            fillOutlined(painter, ellipse(spots[i], sizes[i], sizes[i] * 0.9), bubble, 2.4);
    }

    switch (f.stance) {
    case Stance::sit:
        drawSitting(painter, f);
        break;
    case Stance::walk:
        drawWalking(painter, f);
        break;
    case Stance::sleep:
        drawSleeping(painter, f);
        break;
    }

    // The board covers paws the stance has already drawn, so those that do not rest are painted
    // again. A resting paw stays behind it.
    if (f.keyboard) {
        drawKeyboard(painter, f.pressedKey);
        // The paws sit on the keys, in front of the board.
        Figure paws = f;
        for (Arm* arm : {&paws.left, &paws.right})
            if (!arm->rests) drawPaw(painter, *arm, arm->paw);
    }
    // A resting arm is drawn at a place of its own, so its stored paw position would put these
    // strokes away from the visible paw.
    if (f.impact && !f.right.rests) drawImpact(painter, f.right.paw);
    if (f.swish != 0 && !f.right.rests) drawSwish(painter, f.right.paw, f.swish);
    // A negative value turns the stars off; 0 is already a phase. The pulse runs from 0.2 to 1,
    // and the left star takes 1.6 minus it, so it grows as the others shrink: at 0.25 the radii
    // are 7 and 3.3, at 0.75 they are 1.4 and 7.7.
    if (f.sparkle >= 0) {
        const double a = 0.6 + 0.4 * std::sin(f.sparkle * 2 * pi);
        drawStar(painter, QPointF(108, 30), 7 * a, exclaim);
        drawStar(painter, QPointF(18, 40), 5.5 * (1.6 - a), exclaim);
        drawStar(painter, QPointF(104, 74), 4.5 * a, Qt::white);
    }
    if (f.confetti >= 0) drawConfetti(painter, f.confetti);
    // Marks share the first star's spot and come later, so they lie over it.
    if (f.mark == Mark::exclaim) drawExclaim(painter, QPointF(108, 30), f.markScale, f.markTilt);
    if (f.mark == Mark::question) drawQuestion(painter, QPointF(108, 30), f.markScale, f.markTilt);
    painter.restore();
}

}  // namespace tov
