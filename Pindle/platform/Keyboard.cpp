/*
 * Types a small set of keys into whichever window holds the X input focus, by faking key events
 * through XTEST. A press turns the requested key into symbols, looks up their key codes in the
 * server's map, then sends the downs and ups one by one, waiting for the server's answer to each.
 * The map is fetched anew for each lookup, so a layout changed between two presses is picked up.
 */
#include "platform/Keyboard.h"

#include <vector>

#include <xcb/xtest.h>

#include "platform/X11Connection.h"

namespace pindle {

namespace {

using Keysym = std::uint32_t;
constexpr Keysym controlKey = 0xffe3;  // Control_L

struct Chord {
    std::optional<Keysym> modifier;
    Keysym key;
};

Chord chordOf(Key key) {
    switch (key) {
        case Key::paste:
            return {controlKey, 0x0076};  // v
        case Key::selectAll:
            return {controlKey, 0x0061};  // a
        case Key::deleteBackward:
            return {std::nullopt, 0xff08};  // BackSpace
        case Key::enter:
            return {std::nullopt, 0xff0d};  // Return
    }
    return {std::nullopt, 0};
}

class XTestKeyboard final : public Keyboard {
public:
    explicit XTestKeyboard(std::optional<std::string> display) : connection_(std::move(display)) {}

    bool available() override { return connection() != nullptr; }

    bool press(Key key) override {
        xcb_connection_t* c = connection();
        if (!c) return false;
        const Chord chord = chordOf(key);
        const auto code = keycode(c, chord.key);
        const auto modifier = chord.modifier ? keycode(c, *chord.modifier) : std::nullopt;
        // Both codes are settled before anything is sent: without this, a missing Control would
        // turn paste into a plain v.
        if (!code || (chord.modifier && !modifier)) return false;
        // The modifier goes down first and up last: paste becomes Control down, v down, v up,
        // Control up, while enter is just down and up.
        std::vector<std::pair<std::uint8_t, xcb_keycode_t>> events;
        if (modifier) events.emplace_back(XCB_KEY_PRESS, *modifier);
        events.emplace_back(XCB_KEY_PRESS, *code);
        events.emplace_back(XCB_KEY_RELEASE, *code);
        if (modifier) events.emplace_back(XCB_KEY_RELEASE, *modifier);
        bool ok = true;
        for (const auto& [type, keycode] : events) {
            // The checked form lets xcb_request_check wait for the verdict on this event. Success
            // means the server took it, not that the window acted on it.
            const xcb_void_cookie_t cookie = xcb_test_fake_input_checked(
                c, type, keycode, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
            // Every release is still sent after a failure, so no key stays held down.
            if (XcbOwned<xcb_generic_error_t>(xcb_request_check(c, cookie))) ok = false;
        }
        return ok;
    }

private:
    // The connection when the server has XTEST.
    xcb_connection_t* connection() {
        xcb_connection_t* c = connection_.get();
        if (!c) return nullptr;
        // The reply is cached and owned by the connection, so it must not be freed here.
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_test_id);
        return extension && extension->present ? c : nullptr;
    }

    // The first key whose map holds the symbol, preferring the unshifted level of the first
    // group, so that no Shift is needed.
    static std::optional<xcb_keycode_t> keycode(xcb_connection_t* c, Keysym symbol) {
        const xcb_setup_t* setup = xcb_get_setup(c);
        const xcb_keycode_t first = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        XcbOwned<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, first, static_cast<std::uint8_t>(count)), nullptr));
        if (!map || map->keysyms_per_keycode == 0) return std::nullopt;
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(map.get());
        const int perKey = map->keysyms_per_keycode;
        // The table is flat, perKey symbols for each key. With first 8 and perKey 7, a match at
        // key 47, level 0 is symbols[329] and gives key code 55.
        for (int level = 0; level < perKey; ++level)
            for (int key = 0; key < count; ++key)
                if (symbols[key * perKey + level] == symbol)
                    return static_cast<xcb_keycode_t>(first + key);
        return std::nullopt;
    }

    X11Connection connection_;
};

}  // namespace

std::unique_ptr<Keyboard> systemKeyboard(std::optional<std::string> display) {
    return std::make_unique<XTestKeyboard>(std::move(display));
}

}  // namespace pindle
