#pragma once
#include <cstdint>
#include <memory>

#include <QObject>

namespace pindle {

// Pointer movements and button presses anywhere on the desktop, as they happen (no polling).
// Where the display server does not show them (XWayland shows the pointer only over X11
// windows; other platforms nothing), the signals stay silent and seesEverywhere() is false.
class GlobalPointer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // Whether moves and presses over every window arrive, not only over our own.
    virtual bool seesEverywhere() const = 0;

signals:
    // Once per burst of movements that reached the app together.
    void moved();
    // A press of any pointer button, with the display server's time of it in milliseconds: the
    // same press reaches the app's own window with the same time.
    void pressed(std::uint32_t serverTime);
};

// The X server's raw pointer events through its X Input extension, on a connection of its own
// to the display the app's windows are on. Falls back to a silent watcher when the app is not
// on an X server, the extension is missing, or the server is XWayland.
std::unique_ptr<GlobalPointer> systemGlobalPointer();

// Where nothing outside the app's own windows can be seen.
class SilentGlobalPointer final : public GlobalPointer {
    Q_OBJECT

public:
    using GlobalPointer::GlobalPointer;
    bool seesEverywhere() const override { return false; }
};

}  // namespace pindle
