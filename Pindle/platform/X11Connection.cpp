/*
 * Keeps a lazily opened X connection with a pause after failures, and offers helpers for atoms,
 * properties and round trips on whatever connection the caller passes. The root and screen number
 * are set together with the connection in get(), so callers ask for the connection first. The
 * helpers turn missing replies into empty results, and the larger ones build on the smaller:
 * activeWindow() reads through cardinals(), which reads through property().
 */
#include "platform/X11Connection.h"

#include <cstdlib>
#include <cstring>

#include <QGuiApplication>

namespace pindle {

X11Connection::X11Connection(std::optional<std::string> display) : display_(std::move(display)) {}

X11Connection::~X11Connection() { drop(); }

// Leaves the object as if never connected, apart from the screen number and the failure time,
// which get() looks after.
void X11Connection::drop() {
    if (connection_) xcb_disconnect(connection_);
    connection_ = nullptr;
    root_ = 0;
}

// May block while it connects. The pointer is good only until a later call finds the connection
// broken and frees it, so callers fetch it anew instead of keeping it.
xcb_connection_t* X11Connection::get() {
    if (connection_ && xcb_connection_has_error(connection_) == 0) return connection_;
    const auto now = std::chrono::steady_clock::now();
    if (connection_) {
        // The server went away; try again later rather than at every call.
        drop();
        failedAt_ = now;
        return nullptr;
    }
    // With a failure at second 100, calls before second 130 return at once and the first one from
    // then on tries again.
    if (failedAt_ && now - *failedAt_ < retryAfter) return nullptr;

    const char* name = display_ ? display_->c_str() : std::getenv("DISPLAY");
    if (!name || !*name) {
        failedAt_ = now;
        return nullptr;
    }
    int screen = 0;
    connection_ = xcb_connect(name, &screen);
    // xcb_connect gives an object even when it fails, and that object still has to be released,
    // which drop() does.
    if (xcb_connection_has_error(connection_) != 0) {
        drop();
        failedAt_ = now;
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // Steps to the screen the display name chose: for ":0.1" xcb sets `screen` to 1, so one step
    // is taken. Running out of screens counts as a failed attempt.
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

namespace X11 {

xcb_connection_t* appConnection() {
    // The platform is compared first, so that under another Qt platform plugin no X11 interface is
    // asked for.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

namespace {

std::optional<xcb_atom_t> internAtom(xcb_connection_t* c, const char* name, bool onlyIfExists) {
    XcbOwned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c,
        xcb_intern_atom(c, onlyIfExists ? 1 : 0, static_cast<std::uint16_t>(std::strlen(name)),
                        name),
        nullptr));
    if (!reply || reply->atom == XCB_ATOM_NONE) return std::nullopt;
    return reply->atom;
}

}  // namespace

std::optional<xcb_atom_t> existingAtom(xcb_connection_t* c, const char* name) {
    return internAtom(c, name, true);
}

std::optional<xcb_atom_t> atom(xcb_connection_t* c, const char* name) {
    return internAtom(c, name, false);
}

std::optional<std::string> property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name,
                                    xcb_atom_t type, std::uint8_t format, std::uint32_t longs) {
    xcb_generic_error_t* error = nullptr;
    XcbOwned<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, name, type, 0, longs), &error));
    XcbOwned<xcb_generic_error_t> failed(error);
    // A property that does not exist comes back with format 0 and so fails the comparison. One of
    // another type comes back without its value and ends at the length check, where an empty
    // property also reads as nothing.
    if (!reply || failed || reply->format != format) return std::nullopt;
    const int length = xcb_get_property_value_length(reply.get());
    if (length <= 0) return std::nullopt;
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(length));
}

std::vector<std::uint32_t> cardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name,
                                     xcb_atom_t type, std::uint32_t most) {
    std::vector<std::uint32_t> items;
    const auto value = property(c, window, name, type, 32, most);
    if (!value) return items;
    // xcb hands over format 32 items as four bytes each, so 8 bytes make two items.
    items.resize(value->size() / sizeof(std::uint32_t));
    std::memcpy(items.data(), value->data(), items.size() * sizeof(std::uint32_t));
    return items;
}

std::optional<xcb_window_t> activeWindow(xcb_connection_t* c, xcb_window_t root) {
    const auto active = existingAtom(c, "_NET_ACTIVE_WINDOW");
    if (!active) return std::nullopt;
    const auto items = cardinals(c, root, *active, XCB_ATOM_WINDOW, 1);
    // Window managers may set the property to None when no window is active.
    if (items.empty() || items[0] == XCB_WINDOW_NONE) return std::nullopt;
    return items[0];
}

void sync(xcb_connection_t* c) {
    // The server handles a connection's requests in order, so the answer to this cheap one proves
    // that the earlier ones are done. The answer itself is not used.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace X11

}  // namespace pindle
