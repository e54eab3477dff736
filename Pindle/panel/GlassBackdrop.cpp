/*
 * Shrinks the shot to a quarter of its width and height, blurs it there and scales it back, so the
 * blur works on about a sixteenth of the pixels.
 */
#include "panel/GlassBackdrop.h"

#include <algorithm>

#include "ui/BoxBlur.h"

namespace pindle {

namespace {
constexpr double backdropResolution = 0.25;
}  // namespace

Backdrop blurredBackdrop(const QImage& shot, QPointF origin) {
    if (shot.isNull()) return {};
    const double ratio = shot.devicePixelRatio();
    const QSize full = shot.size();
    const QSize reduced(std::max(1, static_cast<int>(full.width() * backdropResolution)),
                        std::max(1, static_cast<int>(full.height() * backdropResolution)));
    QImage small = shot.scaled(reduced, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Sigma in the small picture's pixels: 12 logical at a ratio of 2 is 24 device pixels, or 6
    // here.
    boxBlur(small, glassBlur * ratio * backdropResolution);
    QImage blurred = small.scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    blurred.setDevicePixelRatio(ratio);
    return {std::move(blurred), origin};
}

}  // namespace pindle
