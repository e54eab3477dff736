#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RivirOzid/Geometry.h"

// Which screens get a panel and where each panel sits. Pure values and functions; coordinates
// are the desktop's global points with y growing downwards.
namespace pindle {

// What the panel building needs to know of one screen.
struct ScreenInfo {
    // The screen's RandR output id; 0 when the screen maps to no output.
    std::uint32_t id = 0;
    // The output name as the windowing system gives it ("eDP-1", "HDMI-1", "XWAYLAND0").
    std::string name;
    Rect frame;
    // The frame less the desktop's bars.
    Rect available;
    bool primary = false;
    // A notched screen reports its notch through the height of its top safe area and the room
    // left and right of the notch; Linux screens have none, only a test's fake screen does.
    double safeAreaTop = 0;
    std::optional<double> leftAreaMaxX;
    std::optional<double> rightAreaMinX;

    bool operator==(const ScreenInfo&) const = default;
};

// One screen's panel, in points.
struct PanelGeometry {
    double notchWidth = 0;
    // The closed strip, centred under the top edge.
    Size compact;
    double scale = 1;
    Rect frame;
    // How tall the open panel may grow: from the screen's top to the bottom of its work area.
    double room = 0;

    bool operator==(const PanelGeometry&) const = default;
};

namespace PanelScreens {

// The strip never gets lower than this, even on a screen whose top bar is thinner.
inline constexpr double minStripHeight = 24;

PanelGeometry geometry(const ScreenInfo& screen);

// The screen's work area: Qt's `available` geometry, cut further by the desktop's own work area
// of that monitor where it publishes one (`published`, in the server's pixels; Qt keeps a
// screen's top-left corner there and divides its size by `pixelRatio`).
Rect workArea(const Rect& frame, const Rect& available, double pixelRatio,
              const std::vector<Rect>& published);

// A laptop's own panel: eDP, LVDS or DSI outputs.
bool isInternalOutput(std::string_view name);
// Output names that tell nothing about the hardware, as XWayland's "XWAYLAND0…" do.
bool namesSayNothing(const std::vector<ScreenInfo>& screens);

// The screens that get a panel for the "screens" setting, in the given order: "main" only the
// primary screen, "internal" only laptop panels (every screen where the names say nothing),
// anything else every screen. A screen whose id an earlier screen already has is left out, so
// no two panels share an id.
std::vector<ScreenInfo> chosen(std::string_view mode, const std::vector<ScreenInfo>& screens);

}  // namespace PanelScreens
}  // namespace pindle
