#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pindle {

// Which application the user has in front.
class Frontmost {
public:
    virtual ~Frontmost() = default;
    // The identifier of the frontmost application, or nothing when there is none or the
    // desktop cannot tell.
    virtual std::optional<std::string> frontApp() = 0;
};

// The X server's active window (the window manager's _NET_ACTIVE_WINDOW) named by its window
// class, the second part of its WM_CLASS (for example "XTerm"). Talks to `display`, or to the
// one in DISPLAY when not given; without an X server, or under a window manager that does not
// publish the active window, it answers nothing.
std::unique_ptr<Frontmost> systemFrontmost(std::optional<std::string> display = std::nullopt);

// The class part of a WM_CLASS value ("instance\0class\0"), or nothing when it has none.
std::optional<std::string> windowClassName(std::string_view wmClass);

class FakeFrontmost final : public Frontmost {
public:
    std::optional<std::string> frontApp() override {
        ++asked;
        return app;
    }
    std::optional<std::string> app;
    int asked = 0;
};

}  // namespace pindle
