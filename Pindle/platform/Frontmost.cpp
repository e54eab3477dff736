/*
 * Finds the active window through an X connection and describes it by its class name and process
 * id. The two are read separately and either may be missing; only when both are is there no
 * answer. The class name parser needs no X server and works on the raw property bytes.
 */
#include "platform/Frontmost.h"

#include <cstring>

#include "platform/X11Connection.h"

namespace pindle {

namespace {

class X11Frontmost final : public Frontmost {
public:
    explicit X11Frontmost(std::optional<std::string> display) : connection_(std::move(display)) {}

    std::optional<FrontWindow> front() override {
        xcb_connection_t* c = connection_.get();
        if (!c) return std::nullopt;
        const auto window = X11::activeWindow(c, connection_.root());
        if (!window) return std::nullopt;
        // A window that vanished meanwhile answers with errors, read as nothing known.
        FrontWindow front;
        if (auto wmClass = X11::property(c, *window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, 256))
            front.app = windowClassName(*wmClass);
        if (auto pidAtom = X11::existingAtom(c, "_NET_WM_PID")) {
            auto pid = X11::property(c, *window, *pidAtom, XCB_ATOM_CARDINAL, 32, 1);
            std::uint32_t number = 0;
            // The property arrives as raw bytes, so its length is checked and the number copied
            // out rather than read through a cast pointer.
            if (pid && pid->size() >= sizeof number) {
                std::memcpy(&number, pid->data(), sizeof number);
                // Zero names no process, and anything above 0x7FFFFFFF would not fit the signed
                // 32-bit field.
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

// WM_CLASS holds two null-terminated strings, the instance and then the class, and the second is
// wanted. For "xterm\0XTerm\0" the first null is at 5, the rest starts at 6 and is cut at its own
// null, giving "XTerm". A missing final null is accepted; a missing first one, or an empty class,
// gives nothing.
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
