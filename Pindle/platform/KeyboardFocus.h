#pragma once
#include <memory>

class QWindow;

namespace pindle {

// The keyboard for a window that never takes it by itself (the panel): taken while its text
// box is in use and given back afterwards to whichever window had it, so the panel never
// keeps the typing meant for the user's terminal.
class KeyboardFocus {
public:
    virtual ~KeyboardFocus() = default;
    // Gives `window` the keyboard, remembering the window that had it.
    virtual void take(QWindow* window) = 0;
    // While `window` still has the keyboard, gives it back to the window that had it before.
    virtual void giveBack(QWindow* window) = 0;

    // The X server's input focus on X11; elsewhere the toolkit's own window activation.
    static std::unique_ptr<KeyboardFocus> make();
};

}  // namespace pindle
