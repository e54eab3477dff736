#include "platform/X11Connection.h"

#include <cstdlib>

namespace pindle {

X11Connection::X11Connection(std::optional<std::string> display) : display_(std::move(display)) {}

X11Connection::~X11Connection() { drop(); }

void X11Connection::drop() {
    if (connection_) xcb_disconnect(connection_);
    connection_ = nullptr;
    root_ = 0;
}

xcb_connection_t* X11Connection::get() {
    if (connection_ && xcb_connection_has_error(connection_) == 0) return connection_;
    const auto now = std::chrono::steady_clock::now();
    if (connection_) {
        // The server went away; try again later rather than at every call.
        drop();
        failedAt_ = now;
        return nullptr;
    }
    if (failedAt_ && now - *failedAt_ < retryAfter) return nullptr;

    const char* name = display_ ? display_->c_str() : std::getenv("DISPLAY");
    if (!name || !*name) {
        failedAt_ = now;
        return nullptr;
    }
    int screen = 0;
    connection_ = xcb_connect(name, &screen);
    if (xcb_connection_has_error(connection_) != 0) {
        drop();
        failedAt_ = now;
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; it.rem > 0 && i < screen; ++i) xcb_screen_next(&it);
    if (it.rem <= 0) {
        drop();
        failedAt_ = now;
        return nullptr;
    }
    root_ = it.data->root;
    screen_ = screen;
    failedAt_.reset();
    return connection_;
}

}  // namespace pindle
