#pragma once
#include <vector>

#include <QColor>
#include <QPainterPath>
#include <QTransform>

#include "RivirOzid/Agent.h"
#include "ui/DisplayList.h"
#include "ui/NotchShape.h"

// The light that runs once round the outline when the panel opens for a card: two comets
// leave the top centre together, race down both sides with fading tails, meet at the bottom
// centre, and the outline flares and fades. Under Reduce Motion only a short glow of the
// outline remains. Every frame is a pure function of the run, the time and the outline, so
// an outline that grows during the run bends the comets with it.
namespace pindle {

// The outline light in flight.
struct BeamRun {
    Agent agent = Agent::claude;
    double start = 0;      // seconds on the panel's clock
    bool reduced = false;  // Reduce Motion was on when it began
    double end() const { return start + (reduced ? 1.0 : 1.6); }
    bool operator==(const BeamRun&) const = default;
};

namespace BeamPalette {

struct RGB {
    double r = 0, g = 0, b = 0;
    bool operator==(const RGB&) const = default;
};
struct Colours {
    RGB main, light, glow;
    bool operator==(const Colours&) const = default;
};

Colours colours(Agent agent);
QColor colour(const RGB& rgb, double opacity);
// From `from` towards `to` by `fraction`, evenly as the eye sees it (in the OKLab space).
RGB mix(const RGB& from, const RGB& to, double fraction);

}  // namespace BeamPalette

namespace PanelBeam {

struct Phase {
    double head = 0;       // u: how far the comets' heads are along each half, 0 … 1
    double tail = 0;       // v: the tails' length, as a share of a half
    double intensity = 0;  // w
    double flare = 0;      // A: the whole outline's glow
    bool done = true;

    bool operator==(const Phase&) const = default;
};

Phase phase(bool reduced, double elapsed);

// The beam's layers at `time`, over the outline `shape` in a frame `frameWidth` wide, moved
// by `transform` like the surface; nothing once the run is done.
std::vector<Layer> layers(const BeamRun& run, double time, const NotchShape& shape,
                          double frameWidth, const QTransform& transform);

// The part of `path` between two shares of its length, 0 … 1.
QPainterPath trimmed(const QPainterPath& path, double from, double to);

}  // namespace PanelBeam

}  // namespace pindle
