#pragma once
// Only for the platform layer's X11 implementations.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <xcb/xcb.h>

namespace pindle {

// One connection to an X server, opened on first use and again after it broke. A failed
// attempt is not repeated for a while, so a missing server costs nothing per call.
class X11Connection {
public:
    // `display` as in DISPLAY; nothing: DISPLAY itself.
    explicit X11Connection(std::optional<std::string> display);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // The working connection, or null.
    xcb_connection_t* get();
    // The root window of the connection's default screen; valid after get() gave a connection.
    xcb_window_t root() const { return root_; }
    // The number of that default screen.
    int screen() const { return screen_; }

    static constexpr std::chrono::seconds retryAfter{30};

private:
    void drop();

    std::optional<std::string> display_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    int screen_ = 0;
    std::optional<std::chrono::steady_clock::time_point> failedAt_;
};

}  // namespace pindle
