/*
 * Finds and raises other applications' windows by reading the properties that the window manager
 * and the applications keep on the X server. The methods share one connection and fetch it at the
 * start of each call, giving up quietly when there is none. Both lookups end in the window's
 * process id, without which a window is not reported.
 */
#include "platform/AppWindows.h"

#include <vector>

#include "platform/Frontmost.h"
#include "platform/X11Connection.h"

namespace pindle {

namespace {

class X11AppWindows final : public AppWindows {
public:
    explicit X11AppWindows(std::optional<std::string> display) : connection_(std::move(display)) {}

    std::optional<AppWindow> front() override {
        xcb_connection_t* c = connection_.get();
        if (!c) return std::nullopt;
        const auto window = X11::activeWindow(c, connection_.root());
        if (!window) return std::nullopt;
        const auto pid = processOf(c, *window);
        if (!pid) return std::nullopt;
        return AppWindow{*window, *pid};
    }

    std::optional<AppWindow> find(std::string_view windowClass) override {
        xcb_connection_t* c = connection_.get();
        if (!c) return std::nullopt;
        for (const xcb_window_t window : clientWindows(c)) {
            const auto wmClass =
                X11::property(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, 256);
            if (!wmClass || windowClassName(*wmClass) != windowClass) continue;
            // A window of the right class that names no process does not end the search; a later
            // one of the same class may still match.
            if (const auto pid = processOf(c, window)) return AppWindow{window, *pid};
        }
        return std::nullopt;
    }

    void activate(std::uint32_t window) override {
        xcb_connection_t* c = connection_.get();
        if (!c) return;
        const auto active = X11::atom(c, "_NET_ACTIVE_WINDOW");
        if (!active) return;
        // Zeroed, so the third data word, the requester's own active window, reads as none.
        xcb_client_message_event_t request{};
        request.response_type = XCB_CLIENT_MESSAGE;
        request.format = 32;
        request.window = window;
        request.type = *active;
        // Source 2: a request on the user's behalf, which window managers do not hold back
        // as they may hold back an application raising itself.
        request.data.data32[0] = 2;
        request.data.data32[1] = XCB_CURRENT_TIME;
        // The message goes to the root window with these two masks because that is where a window
        // manager listens for requests about its clients.
        xcb_send_event(c, 0, connection_.root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&request));
        // XCB buffers requests and no reply is awaited here, so without the flush the message
        // could stay unsent.
        xcb_flush(c);
    }

private:
    std::optional<std::int32_t> processOf(xcb_connection_t* c, xcb_window_t window) {
        const auto name = X11::existingAtom(c, "_NET_WM_PID");
        if (!name) return std::nullopt;
        const auto items = X11::cardinals(c, window, *name, XCB_ATOM_CARDINAL, 1);
        // Zero counts as no process, and a value above INT32_MAX would turn negative in the cast:
        // 4294967295 would become -1.
        if (items.empty() || items[0] == 0 || items[0] > INT32_MAX) return std::nullopt;
        return static_cast<std::int32_t>(items[0]);
    }

    // The window manager's list of application windows; without one, the root's mapped
    // children (where applications' windows sit when nobody reparents them).
    std::vector<xcb_window_t> clientWindows(xcb_connection_t* c) {
        if (const auto list = X11::existingAtom(c, "_NET_CLIENT_LIST")) {
            auto windows = X11::cardinals(c, connection_.root(), *list, XCB_ATOM_WINDOW, 4096);
            // An empty list is treated like a missing one and falls through to the root's
            // children.
            if (!windows.empty()) return {windows.begin(), windows.end()};
        }
        std::vector<xcb_window_t> mapped;
        XcbOwned<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, connection_.root()), nullptr));
        if (!tree) return mapped;
        // The array lies inside the reply, so the tree must stay alive until the loop is done.
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        for (int i = 0; i < count; ++i) {
            // This waits for the server once per child, which is why the window manager's list is
            // tried first.
            XcbOwned<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
                c, xcb_get_window_attributes(c, children[i]), nullptr));
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                mapped.push_back(children[i]);
        }
        return mapped;
    }

    X11Connection connection_;
};

}  // namespace

std::unique_ptr<AppWindows> systemAppWindows(std::optional<std::string> display) {
    return std::make_unique<X11AppWindows>(std::move(display));
}

}  // namespace pindle
