#pragma once
#include <QImage>

// A fast near-Gaussian blur: three box passes each way over premultiplied pixels, linear in
// the image size whatever the radius. Used for the glass's backdrop and the panel's shadow.
namespace pindle {

// The box radii of three passes that together approximate a Gaussian of `sigma` pixels.
struct BoxRadii {
    int r[3] = {0, 0, 0};
};
BoxRadii boxRadiiForSigma(double sigma);

// Blurs in place; the image is converted to premultiplied ARGB32 first when it is not.
void boxBlur(QImage& image, double sigma);

}  // namespace pindle
