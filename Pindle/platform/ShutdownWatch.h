#pragma once
#include <QDBusConnection>
#include <QObject>

namespace pindle {

// Tells when the machine is about to shut down or restart: logind's PrepareForShutdown(true)
// on the system bus. Silent where there is no system bus or no logind.
class ShutdownWatch : public QObject {
    Q_OBJECT

public:
    // On the given bus; the system bus by default.
    explicit ShutdownWatch(QDBusConnection bus = QDBusConnection::systemBus(),
                           QObject* parent = nullptr);
    bool watching() const { return watching_; }

signals:
    void shuttingDown();

private slots:
    void prepareForShutdown(bool starting);

private:
    bool watching_ = false;
};

}  // namespace pindle
