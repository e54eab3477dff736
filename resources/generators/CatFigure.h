// Tov, the built-in mascot: a small ginger cat drawn with vector shapes. A Figure is one pose;
// drawCat paints it into a square frame of 128 × 128 units (the painter may scale).
#pragma once
#include <QPointF>

class QPainter;

namespace tov {

constexpr double frameUnits = 128;

enum class Eyes { open, wide, half, closed, happy, look };
enum class Mouth { smile, open, grin, flat, small };
enum class Paw { plain, point, thumb, front, cloth };
enum class Stance { sit, walk, sleep };
enum class Mark { none, exclaim, question };

struct Arm {
    // Where the paw is, in frame units of the resting figure; null: resting at the side.
    QPointF paw;
    bool rests = true;
    Paw style = Paw::plain;
    double size = 1;  // a paw toward the viewer looks bigger
    double angle = 0;  // direction a pointing paw points to, degrees (0 = right, 90 = down)
};

struct Figure {
    Stance stance = Stance::sit;
    QPointF offset;        // the whole cat
    double squash = 1;     // body height; the feet stay on the ground
    double lean = 0;       // degrees about the feet
    QPointF head;          // head shift
    double tilt = 0;       // head rotation, degrees
    double turn = 0;       // face turned toward −1 (left) … 1 (right)
    double nod = 0;        // face tipped down, 0 … 1
    Eyes leftEye = Eyes::open, rightEye = Eyes::open;
    QPointF look;          // gaze, −1 … 1 each way
    Mouth mouth = Mouth::smile;
    double leftEar = 0, rightEar = 0;  // degrees; positive folds the ear outwards
    Arm left, right;
    double tail = 0;       // sway, degrees
    double step = 0;       // walk cycle, 0 … 1
    double breath = 0;     // sleep breathing, 0 … 1

    // Things around the cat.
    Mark mark = Mark::none;
    double markScale = 1;
    double markTilt = 0;
    int bubbles = 0;               // thought bubbles shown, 0 … 3
    bool keyboard = false;         // typing: a keyboard in front
    int pressedKey = -1;           // which key flashes
    double sparkle = -1;           // sparkle twinkle phase, 0 … 1; negative: none
    double confetti = -1;          // confetti fall, 0 … 1; negative: none
    bool impact = false;           // knock: impact lines at the right paw
    double swish = 0;              // motion arcs beside the right paw: −1 left, 1 right
    bool blush = true;
};

void drawCat(QPainter& painter, const Figure& figure);

}  // namespace tov
