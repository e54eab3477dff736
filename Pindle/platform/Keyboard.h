#pragma once
#include <memory>
#include <optional>
#include <string>

namespace pindle {

// The key presses the app types into another application's window.
enum class Key {
    paste,           // Ctrl-V
    selectAll,       // Ctrl-A
    deleteBackward,  // BackSpace
    enter,           // Return
};

// Synthetic key presses. They go to whatever window has the keyboard at that moment, so callers
// check the window in front first.
class Keyboard {
public:
    virtual ~Keyboard() = default;
    // Whether keys can be posted at all.
    virtual bool available() = 0;
    // Presses and releases the key (with its modifier); true when the server took all of it.
    virtual bool press(Key key) = 0;
};

// The X server's XTEST extension, on `display` or the one in DISPLAY. Keys are found by their
// symbol in the server's current keyboard map, so they follow the user's layout.
std::unique_ptr<Keyboard> systemKeyboard(std::optional<std::string> display = std::nullopt);

}  // namespace pindle
