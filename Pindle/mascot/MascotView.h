#pragma once
#include <optional>
#include <string>

#include <QRectF>

#include "ui/DisplayList.h"

// The mascot as the panel draws it: the director's current frame in a square box, mirrored,
// walked, peeking and bouncing as the director says, with a rising "z" while it sleeps. A
// pure function from the director's state at a moment to a layer of the panel's display list.
namespace pindle {

class CharacterCache;
class MascotDirector;

// What the mascot view reads of the director, with its animations evaluated at one time.
struct MascotLook {
    std::string clip = "idle";
    int frame = 0;
    bool mirrored = false;
    double x = 0;       // walk offset, units
    double peek = 0;    // down from the notch, units
    double bounce = 1;  // 1, or up to 1.04 just after waking
    bool operator==(const MascotLook&) const = default;
};
MascotLook mascotLook(const MascotDirector& director, double t);

// How the embedding view places the mascot.
struct MascotPlacement {
    QRectF box;          // the square box, in the layer's units
    bool open = false;   // the panel is open
    double scale = 1;    // the panel's layout scale
    double travel = 0;   // how far it may walk in the open panel, units
    bool operator==(const MascotPlacement&) const = default;
};

// The clips the closed strip may show; anything else shows as "idle" there.
bool closedStripClip(const std::string& clip);
// The clip and frame the view shows for the director's.
std::pair<std::string, int> shownFrame(const MascotLook& look, bool open);
// The frame size in pixels the view asks the cache for: the box at twice its points.
long long mascotPixels(double side, double scale);
// The view's accessible label: the pack's name (or "Tovie" without one), ": " and the clip.
std::string mascotLabel(const CharacterCache& characters, const std::string& clip);

// A bounce scales the picture up to this much; the picture sits this much smaller in its box
// so a full bounce fills the box exactly.
inline constexpr double bounceScale = 1.04;
// The sleep mark rises this far over this many seconds while it fades, again and again.
inline constexpr double sleepMarkRise = 12;
inline constexpr double sleepMarkPeriod = 3;

// The mascot's layers: "mascot" (the frame, or the sleeping-moon mark when the pack has no
// picture for it) and, while the clip is "sleep", "mascot-z" (the mark that has been rising
// since `sleepingSince`).
std::vector<Layer> mascotLayers(const MascotPlacement& placement, const MascotLook& look,
                                CharacterCache& characters, double t,
                                std::optional<double> sleepingSince);

// The sleeping-moon mark drawn without a picture, filling `box`.
std::vector<PaintOp> sleepingMoon(const QRectF& box);

}  // namespace pindle
