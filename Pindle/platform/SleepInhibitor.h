#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include <QString>

class QDBusConnection;

namespace pindle {

// Keeps the screen from blanking and the computer from going to sleep while the user leaves
// it idle, for as long as the app holds an inhibition.
class SleepInhibitor {
public:
    virtual ~SleepInhibitor() = default;
    // Whether there is a service to ask at all.
    virtual bool available() const = 0;
    // Takes an inhibition and gives its id; nothing when the service refuses or cannot be
    // reached.
    virtual std::optional<std::uint32_t> inhibit(const QString& application,
                                                 const QString& reason) = 0;
    // Lets the inhibition go; nothing is reported.
    virtual void release(std::uint32_t id) = 0;
};

// The desktop's screen saver service (org.freedesktop.ScreenSaver) on `bus`: available while
// the service runs or can be started there. The service itself lets an inhibition go when
// the connection that took it closes, so one held by a process that ends never outlives it.
std::unique_ptr<SleepInhibitor> screenSaverInhibitor(const QDBusConnection& bus);
// The same on the session bus; unavailable without one.
std::unique_ptr<SleepInhibitor> systemSleepInhibitor();

}  // namespace pindle
