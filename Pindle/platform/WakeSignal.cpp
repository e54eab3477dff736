#include "platform/WakeSignal.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace pindle {

namespace {

const QString logind = QStringLiteral("org.freedesktop.login1");

// Receives logind's signal; the bus delivers it on the thread that owns this object.
class LogindWake final : public QObject, public WakeSignal {
    Q_OBJECT

public:
    explicit LogindWake(QDBusConnection bus) : bus_(std::move(bus)) {
        // Naming logind's service makes the bus library accept the signal only from the
        // connection that owns that name, never from another peer sending the same signal.
        if (bus_.isConnected())
            bus_.connect(logind, QStringLiteral("/org/freedesktop/login1"),
                         QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                         this, SLOT(prepareForSleep(bool)));
    }

    void onWake(std::function<void()> woke) override { woke_ = std::move(woke); }

private slots:
    void prepareForSleep(bool goingToSleep) {
        if (!goingToSleep && woke_) woke_();
    }

private:
    QDBusConnection bus_;
    std::function<void()> woke_;
};

}  // namespace

std::unique_ptr<WakeSignal> systemWakeSignal(std::optional<std::string> address) {
    if (!address) return std::make_unique<LogindWake>(QDBusConnection::systemBus());
    return std::make_unique<LogindWake>(
        QDBusConnection::connectToBus(QString::fromStdString(*address), QStringLiteral("pindle-wake")));
}

}  // namespace pindle

#include "WakeSignal.moc"
