#include "platform/Frontmost.h"

#include <cstdlib>
#include <cstring>

#include "platform/X11Connection.h"

namespace pindle {

namespace {

// Replies and errors of xcb are malloc'ed.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeDeleter>;

// The property's value, when it has the format (8, 16 or 32 bits per item) we expect.
std::optional<std::string> property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name,
                                    xcb_atom_t type, std::uint8_t format, std::uint32_t longs) {
    xcb_generic_error_t* error = nullptr;
    Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, name, type, 0, longs), &error));
    Owned<xcb_generic_error_t> failed(error);
    if (!reply || failed || reply->format != format) return std::nullopt;
    const int length = xcb_get_property_value_length(reply.get());
    if (length <= 0) return std::nullopt;
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(length));
}

std::optional<xcb_atom_t> existingAtom(xcb_connection_t* c, const char* name) {
    Owned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    if (!reply || reply->atom == XCB_ATOM_NONE) return std::nullopt;
    return reply->atom;
}

class X11Frontmost final : public Frontmost {
public:
    explicit X11Frontmost(std::optional<std::string> display) : connection_(std::move(display)) {}

    std::optional<FrontWindow> front() override {
        xcb_connection_t* c = connection_.get();
        if (!c) return std::nullopt;
        auto active = existingAtom(c, "_NET_ACTIVE_WINDOW");
        if (!active) return std::nullopt;
        auto value = property(c, connection_.root(), *active, XCB_ATOM_WINDOW, 32, 1);
        if (!value || value->size() < sizeof(xcb_window_t)) return std::nullopt;
        xcb_window_t window = 0;
        std::memcpy(&window, value->data(), sizeof window);
        if (window == XCB_WINDOW_NONE) return std::nullopt;
        // A window that vanished meanwhile answers with errors, read as nothing known.
        FrontWindow front;
        if (auto wmClass = property(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, 256))
            front.app = windowClassName(*wmClass);
        if (auto pidAtom = existingAtom(c, "_NET_WM_PID")) {
            auto pid = property(c, window, *pidAtom, XCB_ATOM_CARDINAL, 32, 1);
            std::uint32_t number = 0;
            if (pid && pid->size() >= sizeof number) {
                std::memcpy(&number, pid->data(), sizeof number);
                if (number > 0 && number <= 0x7FFFFFFF) front.pid = static_cast<std::int32_t>(number);
            }
        }
        if (!front.app && !front.pid) return std::nullopt;
        return front;
    }

private:
    X11Connection connection_;
};

}  // namespace

std::optional<std::string> windowClassName(std::string_view wmClass) {
    const std::size_t end = wmClass.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view name = wmClass.substr(end + 1);
    name = name.substr(0, name.find('\0'));
    if (name.empty()) return std::nullopt;
    return std::string(name);
}

std::unique_ptr<Frontmost> systemFrontmost(std::optional<std::string> display) {
    return std::make_unique<X11Frontmost>(std::move(display));
}

}  // namespace pindle
