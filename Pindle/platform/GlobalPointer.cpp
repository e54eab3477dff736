#include "platform/GlobalPointer.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include "platform/DisplaySession.h"

namespace pindle {

namespace {

// Raw events come from the devices themselves, so other clients' event masks and grabs do not
// hide them; they carry no position, which the caller asks for when it needs one.
class X11RawPointer final : public GlobalPointer {
public:
    explicit X11RawPointer(xcb_connection_t* connection) : connection_(connection) {
        opcode_ = xcb_get_extension_data(connection_, &xcb_input_id)->major_opcode;
        notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_),
                                        QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &X11RawPointer::drain);
    }
    ~X11RawPointer() override { xcb_disconnect(connection_); }
    X11RawPointer(const X11RawPointer&) = delete;
    X11RawPointer& operator=(const X11RawPointer&) = delete;

    bool seesEverywhere() const override { return true; }

private:
    void drain() {
        bool movedNow = false;
        std::vector<std::uint32_t> presses;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
                const auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
                if (generic->extension == opcode_) {
                    if (generic->event_type == XCB_INPUT_RAW_MOTION) movedNow = true;
                    if (generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS)
                        presses.push_back(reinterpret_cast<xcb_input_raw_button_press_event_t*>(event)->time);
                }
            }
            std::free(event);
        }
        if (xcb_connection_has_error(connection_) != 0) {
            // The server went away; the app ends with it.
            notifier_->setEnabled(false);
            return;
        }
        if (movedNow) emit moved();
        for (const std::uint32_t time : presses) emit pressed(time);
    }

    xcb_connection_t* connection_;
    std::uint8_t opcode_ = 0;
    QSocketNotifier* notifier_ = nullptr;
};

// Asks for raw motion and button presses of the master pointers on the root window; null when
// the server cannot give them.
xcb_connection_t* rawEventConnection() {
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c) != 0) {
        xcb_disconnect(c);
        return nullptr;
    }
    const auto* extension = xcb_get_extension_data(c, &xcb_input_id);
    // Raw events reach every client, grabs or not, from version 2.1 on.
    auto* version = extension && extension->present
                        ? xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2),
                                                           nullptr)
                        : nullptr;
    const bool usable =
        version && (version->major_version > 2 ||
                    (version->major_version == 2 && version->minor_version >= 1));
    std::free(version);
    if (!usable) {
        xcb_disconnect(c);
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem > 0 && i < screenNumber; ++i) xcb_screen_next(&it);
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } mask{};
    mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.head.mask_len = 1;
    mask.bits = XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS;
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_input_xi_select_events_checked(c, it.data->root, 1, &mask.head));
    if (error) {
        std::free(error);
        xcb_disconnect(c);
        return nullptr;
    }
    return c;
}

}  // namespace

std::unique_ptr<GlobalPointer> systemGlobalPointer() {
    if (DisplaySession::current() == DisplaySession::Kind::x11) {
        if (xcb_connection_t* c = rawEventConnection()) return std::make_unique<X11RawPointer>(c);
    }
    return std::make_unique<SilentGlobalPointer>();
}

}  // namespace pindle
