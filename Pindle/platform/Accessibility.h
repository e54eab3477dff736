#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pindle {

// Whether the app may drive other applications' windows (find and focus their text box): the
// desktop's accessibility switch (org.a11y.Status.IsEnabled of the session's accessibility
// bus). No session bus, or no accessibility bus on it, is no. Safe to call from any thread.
bool accessibilityTrusted();
// Whether the desktop runs an accessibility bus at all (through which the switch is asked).
bool accessibilityBusRunning();
// Turns the desktop's accessibility switch on, so that applications started from now on
// publish their windows. Does nothing without an accessibility bus.
void requestAccessibility();

struct ElementSize {
    double width = 0;
    double height = 0;
};

// One element of another application's window, as its accessibility interface shows it.
// Every read that fails gives the empty answer.
class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;
    // A box the user types a message into: an editable text of several lines.
    virtual bool isTextArea() = 0;
    // The address of the document the element shows; empty when it shows none.
    virtual std::string url() = 0;
    virtual std::vector<std::shared_ptr<AccessibleElement>> children() = 0;
    // Its size on screen.
    virtual std::optional<ElementSize> size() = 0;
    // Gives it the keyboard focus within its window; false when it refused.
    virtual bool focus() = 0;
    // Its text, or nothing when it holds no text that can be read.
    virtual std::optional<std::string> value() = 0;
};
using Element = std::shared_ptr<AccessibleElement>;

// Other applications' windows through the desktop's accessibility interface. Main thread.
class Accessibility {
public:
    virtual ~Accessibility() = default;
    // accessibilityTrusted(), for this object's user.
    virtual bool trusted() = 0;
    // The window of the application run by `pid` that has the focus, or its only window
    // when none has; null when the application publishes no window or is not reachable.
    virtual Element focusedWindow(std::int32_t pid) = 0;
};

// The desktop's accessibility bus (AT-SPI), found through the session bus. Each call waits at
// most `accessibilityCallTimeoutMs` for an answer, so a bus that is missing or hangs costs little.
std::unique_ptr<Accessibility> systemAccessibility();

inline constexpr int accessibilityCallTimeoutMs = 1000;

}  // namespace pindle
