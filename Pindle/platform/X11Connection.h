#pragma once
// Only for the platform layer's X11 implementations.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// Replies and errors of xcb are malloc'ed.
struct XcbFree {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbOwned = std::unique_ptr<T, XcbFree>;

namespace X11 {

// The Qt application's own connection when it runs on X11; null otherwise.
xcb_connection_t* appConnection();

// The atom of a name the server already knows, or nothing (never creates one).
std::optional<xcb_atom_t> existingAtom(xcb_connection_t* c, const char* name);
// The atom of the name, created when needed; nothing when the server does not answer.
std::optional<xcb_atom_t> atom(xcb_connection_t* c, const char* name);
// The property's value, when it exists with the format (8, 16 or 32 bits per item) we expect;
// at most `longs` 32-bit units of it. A window that is gone reads as no value.
std::optional<std::string> property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name,
                                    xcb_atom_t type, std::uint8_t format, std::uint32_t longs);
// The 32-bit items of a property of format 32.
std::vector<std::uint32_t> cardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name,
                                     xcb_atom_t type, std::uint32_t most);
// The window manager's active window (_NET_ACTIVE_WINDOW of the root), or nothing.
std::optional<xcb_window_t> activeWindow(xcb_connection_t* c, xcb_window_t root);
// A round trip: every request sent before has been handled when it returns.
void sync(xcb_connection_t* c);

}  // namespace X11

}  // namespace pindle
