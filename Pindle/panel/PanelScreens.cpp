/*
 * Turns descriptions of the desktop's screens into the list of those that get a panel, and into
 * the sizes and position of each panel. chosen() filters the screens by mode and drops repeated
 * ids; geometry() then works on a single ScreenInfo, whose available rectangle is meant to come
 * from workArea(). The functions keep no state between calls.
 */
#include "panel/PanelScreens.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "RivirOzid/PetBox.h"
#include "RivirOzid/SessionPolicy.h"

namespace pindle::PanelScreens {

namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    // This check must come first: std::equal below reads prefix.size() characters of text without
    // looking at its end.
    if (text.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        // The casts matter because std::tolower is undefined for negative values, which a plain
        // char may hold.
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

bool keeps(std::string_view mode, const ScreenInfo& screen, bool internalIsAll) {
    if (mode == "main") return screen.primary;
    if (mode == "internal") return internalIsAll || isInternalOutput(screen.name);
    return true;
}

Rect intersection(const Rect& a, const Rect& b) {
    const double left = std::max(a.minX(), b.minX()), top = std::max(a.minY(), b.minY());
    const double right = std::min(a.maxX(), b.maxX()), bottom = std::min(a.maxY(), b.maxY());
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
}

double area(const Rect& r) { return r.width * r.height; }

}  // namespace

Rect workArea(const Rect& frame, const Rect& available, double pixelRatio,
              const std::vector<Rect>& published) {
    const double ratio = pixelRatio > 0 ? pixelRatio : 1;
    // The published area that covers most of this screen is its monitor's.
    Rect best;
    for (const Rect& native : published) {
        // Only the offset from the screen's corner is scaled: with frame.x 1920 and ratio 2, a
        // native x of 2000 becomes 1960 and a width of 3840 becomes 1920.
        const Rect logical{frame.x + (native.x - frame.x) / ratio, frame.y + (native.y - frame.y) / ratio,
                           native.width / ratio, native.height / ratio};
        const Rect on = intersection(logical, frame);
        if (area(on) > area(best)) best = on;
    }
    if (area(best) <= 0) return available;
    // If the two areas do not overlap, `available` is used alone.
    const Rect both = intersection(best, available);
    return area(both) > 0 ? both : available;
}

PanelGeometry geometry(const ScreenInfo& screen) {
    PanelGeometry result;
    const bool notched = screen.safeAreaTop > 0;
    if (notched) {
        // A missing side area counts as the screen's centre line.
        const double middle = screen.frame.midX();
        result.notchWidth = PetBox::notchGap(screen.leftAreaMaxX.value_or(middle),
                                             screen.rightAreaMinX.value_or(middle));
    }
    // Without a notch the strip is as tall as the bar at the top: a bar of 30 points gives 30, one
    // of 10 gives 24, and so does a bar at the bottom, which leaves a difference of 0.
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
    // The window may reach past the screen's edge, the open panel may not: what lies below the
    // work area (a dock, the screen's end) could not be clicked.
    const double bottom = screen.available.height > 0
                              ? std::min(screen.available.maxY(), screen.frame.maxY())
                              : screen.frame.maxY();
    result.room = std::max(bottom - screen.frame.minY(), 0.0);
    return result;
}

bool isInternalOutput(std::string_view name) {
    for (std::string_view prefix : {"eDP", "LVDS", "DSI"})
        if (startsWithIgnoringCase(name, prefix)) return true;
    return false;
}

bool namesSayNothing(const std::vector<ScreenInfo>& screens) {
    // A single telling name, such as "HDMI-1", makes this false, and "internal" then goes by the
    // names again.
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
        // Tested after the mode, so a screen the mode rejects does not use up its id. Screens
        // without an output share id 0, so only the first of them is kept.
        if (!ids.insert(screen.id).second) continue;
        result.push_back(screen);
    }
    return result;
}

}  // namespace pindle::PanelScreens
