/*
 * Asks the desktop over D-Bus to hold off idling, and tracks whether there is a service to ask.
 * The constructor takes a first reading of the service's state, which the watcher's signals then
 * keep current as the service comes and goes. Taking an inhibition settles which object path
 * answers, and letting it go uses that same path, so a release belongs after a successful inhibit
 * on the same object.
 */
#include "platform/SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>

namespace pindle {

namespace {

const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
const QString interface = QStringLiteral("org.freedesktop.ScreenSaver");
// Where the desktops put the object: the freedesktop path first, the older short one after.
const QString paths[] = {QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("/ScreenSaver")};
// A switch in a menu waits no longer than this for the desktop's answer.
constexpr int answerWithinMs = 2000;

class ScreenSaverInhibitor final : public SleepInhibitor {
public:
    explicit ScreenSaverInhibitor(const QDBusConnection& bus)
        : bus_(bus),
          watcher_(service, bus_,
                   QDBusServiceWatcher::WatchForRegistration |
                       QDBusServiceWatcher::WatchForUnregistration) {
        if (!bus_.isConnected()) return;
        // Connected before the state is read below, so that a service appearing or leaving in
        // between is not missed.
        QObject::connect(&watcher_, &QDBusServiceWatcher::serviceRegistered, &watcher_,
                         [this] { running_ = true; });
        QObject::connect(&watcher_, &QDBusServiceWatcher::serviceUnregistered, &watcher_,
                         [this] { running_ = false; });
        running_ = bus_.interface() && bus_.interface()->isServiceRegistered(service).value();
        QDBusMessage list = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"));
        const QDBusReply<QStringList> names = bus_.call(list, QDBus::Block, answerWithinMs);
        // Asked once: a failed or late answer counts as not startable, and available() then rests
        // on running_ alone.
        startable_ = names.isValid() && names.value().contains(service);
    }

    bool available() const override { return bus_.isConnected() && (running_ || startable_); }

    std::optional<std::uint32_t> inhibit(const QString& application, const QString& reason) override {
        if (!bus_.isConnected()) return std::nullopt;
        for (const QString& path : paths) {
            QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface,
                                                               QStringLiteral("Inhibit"));
            call << application << reason;
            const QDBusReply<uint> reply = bus_.call(call, QDBus::Block, answerWithinMs);
            if (reply.isValid()) {
                // Kept for release(): the id means something only to the object that gave it.
                path_ = path;
                return reply.value();
            }
            // Only a missing object is worth asking at the other path.
            const QDBusError::ErrorType error = reply.error().type();
            // A refusal or a timeout ends the loop, so a silent service costs one wait of 2000 ms,
            // not two.
            if (error != QDBusError::UnknownObject && error != QDBusError::UnknownMethod &&
                error != QDBusError::UnknownInterface)
                break;
        }
        return std::nullopt;
    }

    // Blocks for the answer like inhibit() but drops it, so a failed release goes unnoticed by the
    // caller.
    void release(std::uint32_t id) override {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path_, interface,
                                                           QStringLiteral("UnInhibit"));
        call << uint(id);
        bus_.call(call, QDBus::Block, answerWithinMs);
    }

private:
    QDBusConnection bus_;
    QDBusServiceWatcher watcher_;
    QString path_ = paths[0];
    bool running_ = false;
    bool startable_ = false;
};

}  // namespace

std::unique_ptr<SleepInhibitor> screenSaverInhibitor(const QDBusConnection& bus) {
    return std::make_unique<ScreenSaverInhibitor>(bus);
}

std::unique_ptr<SleepInhibitor> systemSleepInhibitor() {
    return screenSaverInhibitor(QDBusConnection::sessionBus());
}

}  // namespace pindle
