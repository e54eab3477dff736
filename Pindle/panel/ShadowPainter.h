#pragma once
#include <QImage>
#include <QPainterPath>
#include <QRectF>

#include "panel/DisplayList.h"

class QPainter;

// Paints a shadow op: the path's soft shadow, blurred at a quarter of the device's resolution
// (a blur hides the difference) and drawn only outside the path, so a translucent surface
// above it is not darkened. Keeps the last shadow it drew, since a resting panel draws the
// same one every frame.
namespace pindle {

class ShadowPainter {
public:
    void paint(QPainter& painter, const PaintOp& op);

    // A shadow's Gaussian sigma is half its blur radius; it is drawn out to three sigmas.
    static double sigma(double blur) { return blur / 2; }
    static constexpr double resolution = 0.25;

private:
    struct Key {
        QPainterPath path;
        QColor colour;
        double blur = 0;
        QPointF offset;
        double deviceScale = 0;
        bool operator==(const Key&) const = default;
    };
    Key key_;
    QImage image_;
    QRectF bounds_;  // where image_ goes, in the op's units
};

}  // namespace pindle
