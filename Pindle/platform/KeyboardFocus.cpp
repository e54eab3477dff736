/*
 * Moves the keyboard to a window and back again. On X11 the input focus is set directly and the
 * former holder is kept between the two calls; without an X connection the toolkit is asked to
 * activate the window, and giving back does nothing.
 */
#include "platform/KeyboardFocus.h"

#include <QWindow>

#include "platform/X11Connection.h"

namespace pindle {

namespace {

class X11KeyboardFocus : public KeyboardFocus {
public:
    explicit X11KeyboardFocus(xcb_connection_t* c) : c_(c) {}

    void take(QWindow* window) override {
        if (!window) return;
        const auto id = static_cast<xcb_window_t>(window->winId());
        const xcb_window_t current = focused();
        // A second take while the window already has the focus must not record the window as its
        // own predecessor.
        if (current != id) previous_ = current;
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
        xcb_flush(c_);
    }

    void giveBack(QWindow* window) override {
        if (!window || focused() != static_cast<xcb_window_t>(window->winId())) return;
        // Without a window to go back to, the keyboard follows the pointer again.
        constexpr auto pointerRoot = static_cast<xcb_window_t>(XCB_INPUT_FOCUS_POINTER_ROOT);
        // None is 0 and PointerRoot is 1, neither of them a real window, so only a larger id is
        // worth returning to.
        const xcb_window_t to = previous_ > pointerRoot ? previous_ : pointerRoot;
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, to, XCB_CURRENT_TIME);
        xcb_flush(c_);
        previous_ = XCB_NONE;
    }

private:
    xcb_window_t focused() const {
        const XcbOwned<xcb_get_input_focus_reply_t> reply(
            xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        // A failed query reads as no focus, so giveBack then leaves the keyboard alone.
        return reply ? reply->focus : XCB_NONE;
    }

    xcb_connection_t* c_;
    xcb_window_t previous_ = XCB_NONE;
};

// No server focus to move: the toolkit activates the window as well as it can.
class ToolkitKeyboardFocus : public KeyboardFocus {
public:
    void take(QWindow* window) override {
        if (window && !(window->flags() & Qt::WindowDoesNotAcceptFocus)) window->requestActivate();
    }
    void giveBack(QWindow*) override {}
};

}  // namespace

std::unique_ptr<KeyboardFocus> KeyboardFocus::make() {
    if (xcb_connection_t* c = X11::appConnection()) return std::make_unique<X11KeyboardFocus>(c);
    return std::make_unique<ToolkitKeyboardFocus>();
}

}  // namespace pindle
