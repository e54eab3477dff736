// The arrival wave's four effects at three moments each, over a made-up screen with the
// closed notch strip on top, at display scale 2.
#include <QPainter>

#include "PanelScene.h"
#include "Shots.h"
#include "mascot/WaveViews.h"

namespace pindle {
namespace {

// Registers twelve pictures, four wave effects at three moments each, in the shared shot registry.
// Each effect function builds its view and the rectangle it covers, and shot() paints that view's
// display list over a fresh desktop and then lays the black strip on top. Layout is in points,
// while the pixel buffers are `scale` times larger. The static initialiser at the end only stores
// lambdas, so nothing is painted until a registered renderer is called.
constexpr double notchHeight = 32;
const QSize screenSize(900, 560);
const QColor tint(255, 140, 40);
constexpr double scale = 2;

// The buffer is 1800 by 1120 pixels, but its pixel ratio of 2 lets a painter on it work in the 900
// by 560 points of screenSize.
QImage screen() {
    const QImage points = shots::madeUpDesktop(screenSize);
    QImage picture = points.scaled(screenSize * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale);
    return picture;
}

// `view` drawn at `t` in an overlay at `frame` of the screen, and the strip above it.
QImage shot(const WaveView& view, const QRect& frame, double t, const QImage& band = {}) {
    QImage picture = screen();
    WaveCanvas canvas;
    canvas.deviceScale = scale;
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // The view draws from its own top left corner; the reset further down returns to screen
    // points, so the strip stays centred on the screen and not on the overlay.
    p.translate(frame.topLeft());
    paintDisplayList(p, waveFrame(view, t, canvas, band));
    p.resetTransform();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // Starting 10 points above the picture cuts off the upper rounded corners: 32 points stay
    // visible, from x 340 to 560.
    p.drawRoundedRect(QRectF(screenSize.width() / 2.0 - 110, -10, 220, notchHeight + 10), 10, 10);
    return picture;
}

QImage liveWarp(double t) {
    // At 900 points wide the band is 760, so the frame starts at x = (900 - 760) / 2 = 70.
    const int band = std::min(screenSize.width(), 760);
    const QRect frame((screenSize.width() - band) / 2, 0, band, 300);
    // The cut is made in pixels, here x 140, width 1520 and height 600. The copy inherits the
    // ratio of 2, so it is set back to 1 and the image then measures in plain pixels.
    QImage captured = screen().copy(QRect(frame.topLeft() * scale, frame.size() * scale));
    captured.setDevicePixelRatio(1);
    return shot(LiveWarp{QSizeF(frame.size()), QPointF(band / 2.0, notchHeight / 2), tint}, frame, t, captured);
}

QImage stillWarp(double t) {
    QImage still = screen();
    still.setDevicePixelRatio(1);
    const QSizeF size(screenSize);
    return shot(WarpWave{still, size, QPointF(size.width() / 2, notchHeight / 2),
                         QPointF(size.width() / 2, notchHeight + 6), tint, 2.4, 0.75, false},
                QRect(QPoint(0, 0), screenSize), t);
}

QImage glass(double t) {
    const QSizeF size(screenSize);
    return shot(GlassWave{size, QPointF(size.width() / 2, notchHeight / 2), tint},
                QRect(QPoint(0, 0), screenSize), t);
}

QImage light(double t) {
    return shot(LightWave{QSizeF(screenSize.width(), 90), notchHeight, tint},
                QRect(0, 0, screenSize.width(), 90), t);
}

const bool registered = [] {
    // The moment becomes part of the name in hundredths, so 0.3 gives "wave-live-warp-30". `t` is
    // captured by value because the renderer runs long after this loop has ended.
    for (const double t : {0.3, 0.6, 0.95})
        shots::add("wave-live-warp-" + std::to_string(static_cast<int>(t * 100)), [t] { return liveWarp(t); });
    for (const double t : {0.5, 0.95, 1.6})
        shots::add("wave-still-warp-" + std::to_string(static_cast<int>(t * 100)), [t] { return stillWarp(t); });
    for (const double t : {0.3, 0.9, 1.9})
        shots::add("wave-glass-" + std::to_string(static_cast<int>(t * 100)), [t] { return glass(t); });
    for (const double t : {0.1, 0.5, 1.0})
        shots::add("wave-light-" + std::to_string(static_cast<int>(t * 100)), [t] { return light(t); });
    return true;
}();

}  // namespace
}  // namespace pindle
