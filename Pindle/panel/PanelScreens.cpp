#include "panel/PanelScreens.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "RivirOzid/PetBox.h"
#include "RivirOzid/SessionPolicy.h"

namespace pindle::PanelScreens {

namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

bool keeps(std::string_view mode, const ScreenInfo& screen, bool internalIsAll) {
    if (mode == "main") return screen.primary;
    if (mode == "internal") return internalIsAll || isInternalOutput(screen.name);
    return true;
}

}  // namespace

PanelGeometry geometry(const ScreenInfo& screen) {
    PanelGeometry result;
    const bool notched = screen.safeAreaTop > 0;
    if (notched) {
        // A missing side area counts as the screen's centre line.
        const double middle = screen.frame.midX();
        result.notchWidth = PetBox::notchGap(screen.leftAreaMaxX.value_or(middle),
                                             screen.rightAreaMinX.value_or(middle));
    }
    const double width = PetBox::stripWidth(result.notchWidth > 0, result.notchWidth);
    const double height = notched ? screen.safeAreaTop
                                  : std::max(screen.available.minY() - screen.frame.minY(),
                                             minStripHeight);
    result.compact = {width, height};
    result.scale = SessionPolicy::scale(screen.frame.height);
    // The core's frame hangs from the top of a y-up screen; here the top edge is minY.
    Rect frame = PetBox::panelFrame(screen.frame, result.scale);
    frame.y = screen.frame.minY();
    result.frame = frame;
    return result;
}

bool isInternalOutput(std::string_view name) {
    for (std::string_view prefix : {"eDP", "LVDS", "DSI"})
        if (startsWithIgnoringCase(name, prefix)) return true;
    return false;
}

bool namesSayNothing(const std::vector<ScreenInfo>& screens) {
    return std::all_of(screens.begin(), screens.end(), [](const ScreenInfo& screen) {
        return screen.name.empty() || startsWithIgnoringCase(screen.name, "XWAYLAND");
    });
}

std::vector<ScreenInfo> chosen(std::string_view mode, const std::vector<ScreenInfo>& screens) {
    const bool internalIsAll = namesSayNothing(screens);
    std::vector<ScreenInfo> result;
    std::set<std::uint32_t> ids;
    for (const ScreenInfo& screen : screens) {
        if (!keeps(mode, screen, internalIsAll)) continue;
        if (!ids.insert(screen.id).second) continue;
        result.push_back(screen);
    }
    return result;
}

}  // namespace pindle::PanelScreens
