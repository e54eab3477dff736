#pragma once
// A private X server for one test, with the test's own connection to look at windows the way
// the server sees them, to give it monitors, and to move and click the pointer through XTest.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/types.h>
#include <xcb/xcb.h>

#include "support/PrivateXServer.h"

namespace pindle::test {

struct XRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool contains(int px, int py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
    bool operator==(const XRect&) const = default;
};

class PrivateX {
public:
    // A monitor of the one X screen; with `output` it takes over the server's single RandR
    // output (a screen with an output id), else it has none.
    struct Monitor {
        std::string name;
        XRect frame;
        bool output = false;
        bool primary = false;
    };

    // A screen of width × height; the monitors last as long as this object.
    PrivateX(int width, int height, const std::vector<Monitor>& monitors = {});
    ~PrivateX();
    PrivateX(const PrivateX&) = delete;
    PrivateX& operator=(const PrivateX&) = delete;

    // Empty when the server could not be started.
    const std::string& display() const { return display_; }
    xcb_connection_t* connection() const { return c_; }
    xcb_window_t root() const { return root_; }
    // The RandR output the monitor with `output` took over.
    std::uint32_t outputID() const { return output_; }

    // Monitors come and go as when a screen is plugged in or out.
    void addMonitor(const Monitor& monitor);
    void removeMonitor(const std::string& name);

    // Real pointer movements and clicks, as a device would make them.
    void moveTo(int x, int y);
    void click(int button = 1);
    // A button held down and let go apart, for drags.
    void press(int button = 1);
    void release(int button = 1);
    // The pointer as the server sees it.
    std::pair<int, int> pointer();
    // Asks the program owning `window` to answer a ping (_NET_WM_PING, which toolkits answer
    // from their event loop) and waits for its answer: true once it came, so the program has
    // taken every event the server gave it before, pointer moves included, one by one.
    bool roundTrip(xcb_window_t window, std::chrono::milliseconds limit = std::chrono::seconds(90));

    struct Window {
        xcb_window_t id = 0;
        std::string name;
        XRect frame;
        bool overrideRedirect = false;
        bool viewable = false;
    };
    // The root's children, bottom of the stack first.
    std::vector<Window> topLevels();
    std::vector<Window> viewableNamed(const std::string& name);
    // Where the window takes the pointer and what of it is shown, in its own coordinates.
    std::vector<XRect> inputShape(xcb_window_t window);
    std::vector<XRect> visibleShape(xcb_window_t window);
    // A plain window of the test's own, mapped, that records the presses it receives.
    xcb_window_t makeWindow(const XRect& frame);
    // Presses that reached `window` since the last call.
    int pressesOn(xcb_window_t window);
    // For a window manager: a window that asks to be maximised, and the workspace switch a
    // pager would ask for.
    xcb_window_t makeMaximisedWindow();
    void switchDesktop(int number);
    // Sets a CARDINAL property of the root, as a window manager publishes its work areas.
    void publish(const std::string& property, const std::vector<std::uint32_t>& values);
    // The manager's answers, once one runs.
    bool managerRunning();
    std::optional<int> currentDesktop();
    // Starts `program` with DISPLAY set to this server; killed on destruction.
    pid_t spawn(const std::vector<std::string>& argv);

private:
    xcb_atom_t atom(const std::string& name);
    void drain();

    PrivateXServer server_;
    std::vector<pid_t> children_;
    std::string display_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    std::uint32_t output_ = 0;
    std::vector<std::pair<xcb_window_t, int>> presses_;
    std::set<std::uint32_t> pings_;  // the stamps of the pings answered, not yet waited for
};

// Polls `condition` until it holds or `limit` passes; true when it held.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(90));

}  // namespace pindle::test
