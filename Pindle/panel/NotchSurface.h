#pragma once
#include <vector>

#include <QPointF>
#include <QRectF>

#include "ui/DisplayList.h"
#include "ui/NotchShape.h"

// The panel's body in its closed and open forms, the veil behind cards and rows, and the
// bounce the notch makes when a counter changes. Pure functions from their inputs to paint
// ops in the canvas's units.
namespace pindle {

// How the surface is drawn: black strip; translucent glass with shadow and rim; flat black
// with a rim (a surrounding view asked for a solid notch); flat black (no translucency).
enum class SurfaceForm { closed, glass, solid, reduced };

struct SurfaceLook {
    bool open = false;
    double topHeight = 0;  // the menu-bar strip inside the open panel, units
    double tint = 0.4;     // darkness of the open glass ("glassTint")
    bool reduceTransparency = false;
    bool solid = false;
};

// "glassTint" when nothing is stored.
inline constexpr double defaultGlassTint = 0.4;

SurfaceForm surfaceForm(const SurfaceLook& look);
// The layers of one surface, back to front, for a frame `frameWidth` wide.
std::vector<PaintOp> surfaceOps(const NotchShape& shape, double frameWidth,
                                const SurfaceLook& look);
// The glass pane: the body's width and height (at least 1 × 1), square at the top and rounded
// at the bottom a little inside the outline's corners.
QPainterPath glassBodyPath(double width, double height, double radius, double frameWidth);
// The black that keeps the strip around the physical notch solid and fades out below it.
VerticalGradient topFade(double topHeight, double height);

// The veil behind cards and rows: darker for a strong veil, lighter as the glass darkens.
double veilOpacity(double strength, double tint);
PaintOp veilOp(const QRectF& rect, double radius, double strength, double tint);

// The notch's bounce, `elapsed` seconds after the counter changed: horizontal and vertical
// scale about the top centre. 1 × 1 before it starts, after it ends and under Reduce Motion.
QPointF gulpScale(double elapsed, bool reduceMotion);
// Seconds from the trigger to the end of the bounce.
inline constexpr double gulpDuration = 0.36 + 0.12 + 0.45;

}  // namespace pindle
