#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pindle {

// The window the user has in front: the application it belongs to and the process that owns it.
struct FrontWindow {
    // The application's name for itself (on X11 the class part of WM_CLASS, "XTerm").
    std::optional<std::string> app;
    // The process that drew the window (on X11 its _NET_WM_PID), when it says.
    std::optional<std::int32_t> pid;

    bool operator==(const FrontWindow&) const = default;
};

// Which window the user has in front.
class Frontmost {
public:
    virtual ~Frontmost() = default;
    // Nothing when there is no window in front or the desktop cannot tell.
    virtual std::optional<FrontWindow> front() = 0;
};

// The X server's active window (the window manager's _NET_ACTIVE_WINDOW). Talks to `display`,
// or to the one in DISPLAY when not given; without an X server, or under a window manager that
// does not publish the active window, it answers nothing.
std::unique_ptr<Frontmost> systemFrontmost(std::optional<std::string> display = std::nullopt);

// The class part of a WM_CLASS value ("instance\0class\0"), or nothing when it has none.
std::optional<std::string> windowClassName(std::string_view wmClass);

}  // namespace pindle
