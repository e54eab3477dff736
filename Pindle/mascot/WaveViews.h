#pragma once
#include <variant>

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>

#include "mascot/Warps.h"
#include "ui/DisplayList.h"

// The four arrival-wave effects as pure functions from their values and the time since they
// were first shown to what their overlay draws. Lengths are points of the overlay, y down.
namespace pindle {

// The live band under the notch, bent by notchWarp.
struct LiveWarp {
    QSizeF size;
    QPointF origin;
    QColor tint;
};

// A still picture of the screen, bent by airdropWarp, fading out over its last 0.15 s.
struct WarpWave {
    QImage image;
    QSizeF size;
    QPointF origin;
    QPointF glow;
    QColor tint;
    double duration = 2.4;
    double bang = 0.75;
    bool feather = false;
};

// A ring of glass growing from the notch over 2.4 s.
struct GlassWave {
    QSizeF size;
    QPointF origin;
    QColor tint;
};

// Two light streaks running from the notch along the top edge over 1.4 s.
struct LightWave {
    QSizeF size;
    double notchHeight = 32;
    QColor tint;
};

using WaveView = std::variant<LiveWarp, WarpWave, GlassWave, LightWave>;

inline constexpr double liveWarpDuration = 1.3;
inline constexpr double liveWarpBang = 0.45;
inline constexpr double glassWaveDuration = 2.4;
inline constexpr double lightWaveDuration = 1.4;

// A ring of width `thickness` whose middle line has radius `radius`; a full disc when the
// thickness reaches twice the radius.
QPainterPath ringShape(QPointF center, double radius, double thickness);

// The warps draw into a canvas kept from frame to frame, at the overlay's device pixels.
struct WaveCanvas {
    WarpCanvas pixels;
    double deviceScale = 1;
    // Pixels rewritten by the last frame, for the overlay to repaint only those.
    WarpCanvas::Box changed;
};

// What the overlay draws `t` seconds after it was first shown. A live warp draws nothing
// before its first picture (`band` null).
DisplayList waveFrame(const WaveView& view, double t, WaveCanvas& canvas, const QImage& band = {});

// The still warp's opacity: whole until 0.15 s before its end, then fading to nothing.
double warpWaveOpacity(double duration, double t);

// The glass ring's values at a time.
struct GlassRing {
    double fade = 1;
    double radius = 0;
    double thickness = 0;
};
GlassRing glassRing(const GlassWave& wave, double t);

// The light streaks' values at a time.
struct LightStreaks {
    double opacity = 1;
    double flash = 0;
    double head = 0;  // from the centre, each way
    double tail = 0;
};
LightStreaks lightStreaks(const LightWave& wave, double t);

}  // namespace pindle
