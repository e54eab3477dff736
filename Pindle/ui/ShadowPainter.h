#pragma once
#include <QImage>
#include <QPainterPath>
#include <QRectF>

#include "ui/DisplayList.h"

class QPainter;

// Paints a shadow op: the path's soft shadow, drawn only outside the path, so a translucent
// surface above it is not darkened. Shadows are blurred at a quarter of the device's
// resolution (a blur hides the difference). A notch outline's shadow is cut from the blurred
// shadow of a small outline with the same ears and corners: its middle column and (for a
// tall outline) its middle row lie on straight edges, where the shadow does not change along
// the cut, and are repeated to the outline's size. The panel's outline changes every frame
// while it opens; blurring only the small picture keeps each frame cheap.
namespace pindle {

class ShadowPainter {
public:
    void paint(QPainter& painter, const PaintOp& op);

    // A shadow's Gaussian sigma is half its blur radius; it is drawn out to three sigmas.
    static double sigma(double blur) { return blur / 2; }
    static constexpr double resolution = 0.25;

    // The small outline whose shadow is stretched for `shape`: the same ears and corners,
    // with three sigmas of straight edge (and a little more) between and beside the curves;
    // as high as `shape` when that is lower than such a template.
    static NotchShape sliceTemplate(const NotchShape& shape, double blur);

private:
    struct Key {
        QPainterPath path;
        QColor colour;
        double blur = 0;
        QPointF offset;
        double deviceScale = 0;
        bool operator==(const Key&) const = default;
    };
    // The blurred shadow of the key's path into image_, covering bounds_ (the op's units).
    void render(const Key& key);
    // image_ (the template's shadow) grown to `shape`'s size into stretched_.
    void stretch(const PaintOp& op, const NotchShape& shape, const NotchShape& small);

    Key key_;
    QImage image_;
    QRectF bounds_;
    QImage stretched_;
    QRectF stretchedBounds_;
};

}  // namespace pindle
