#include "platform/ShutdownWatch.h"

namespace pindle {

ShutdownWatch::ShutdownWatch(QDBusConnection bus, QObject* parent) : QObject(parent) {
    if (!bus.isConnected()) return;
    // Only the owner of logind's name is heard, not any client of the bus.
    watching_ = bus.connect(QStringLiteral("org.freedesktop.login1"),
                            QStringLiteral("/org/freedesktop/login1"),
                            QStringLiteral("org.freedesktop.login1.Manager"),
                            QStringLiteral("PrepareForShutdown"), this,
                            SLOT(prepareForShutdown(bool)));
}

void ShutdownWatch::prepareForShutdown(bool starting) {
    if (starting) emit shuttingDown();
}

}  // namespace pindle
