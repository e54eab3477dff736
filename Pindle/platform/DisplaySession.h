#pragma once
#include <optional>
#include <string>
#include <string_view>

// Which display server the app's windows live on. The panels need what only X11 gives an
// ordinary window (a place at the top of every screen, staying above others, an input region,
// the pointer anywhere), so in a Wayland session the app runs through XWayland.
namespace pindle::DisplaySession {

// What the environment says, before the app object exists.
struct Environment {
    std::optional<std::string> platform;  // QT_QPA_PLATFORM
    std::optional<std::string> display;   // DISPLAY

    static Environment current();
};

enum class Choice {
    // A platform the user chose that is not a display server of ours (offscreen, minimal).
    asGiven,
    // X11: the X server of the session, or XWayland's in a Wayland session.
    x11,
    // No display the app can use.
    none,
};

// `reachable` tells whether an X server answers on DISPLAY.
Choice choose(const Environment& environment, bool reachable);

// Applies the choice for this process (the Qt platform) and tells it; asks the X server only
// when the choice depends on it.
Choice prepare();

// The one line the app prints, in the user's language, when there is no display.
inline constexpr std::string_view noDisplayText =
    "Pindle bir grafik oturumunda çalışır (X11 ya da XWayland ile Wayland); bağlanılacak ekran "
    "bulunamadı.";

enum class Kind {
    x11,
    // An X server inside a Wayland session: it sees the pointer only over X11 windows.
    xwayland,
    // Not an X server (offscreen rendering, tests).
    other,
};

// Once the app object exists: the kind of server its windows are on.
Kind current();

}  // namespace pindle::DisplaySession
