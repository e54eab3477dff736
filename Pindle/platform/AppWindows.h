#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pindle {

// A top-level window of an application and the process that owns it.
struct AppWindow {
    std::uint32_t window = 0;
    std::int32_t pid = 0;
    bool operator==(const AppWindow&) const = default;
};

// The applications' windows as the window manager sees them: which one is in front, which ones
// belong to an application, and bringing one forward.
class AppWindows {
public:
    virtual ~AppWindows() = default;
    // The window in front and its process; nothing when the desktop names no window in front or
    // the window does not say which process owns it.
    virtual std::optional<AppWindow> front() = 0;
    // The first window, in the window manager's order, whose class (the second part of
    // WM_CLASS) is `windowClass` and that names its process.
    virtual std::optional<AppWindow> find(std::string_view windowClass) = 0;
    // Asks the window manager to bring the window forward and give it the keyboard. Whether
    // it did shows in front() afterwards.
    virtual void activate(std::uint32_t window) = 0;
};

// The X server's windows: _NET_ACTIVE_WINDOW and _NET_CLIENT_LIST of the window manager (the
// root's mapped children when it keeps no list) with each window's _NET_WM_PID; activation is
// a _NET_ACTIVE_WINDOW request. Talks to `display`, or to the one in DISPLAY when not given;
// without an X server there is no window and activation does nothing.
std::unique_ptr<AppWindows> systemAppWindows(std::optional<std::string> display = std::nullopt);

}  // namespace pindle
