#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>

#include "platform/WakeSignal.h"
#include "support/PrivateBus.h"
#include "support/TempDir.h"

using namespace pindle;

namespace {

// Sends PrepareForSleep from the named connection.
void send(const std::string& address, const QString& connectionName, bool goingToSleep) {
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), connectionName);
    ASSERT_TRUE(bus.isConnected());
    QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                                     "PrepareForSleep");
    signal << goingToSleep;
    ASSERT_TRUE(bus.send(signal));
}

// Turns the event loop until `done` or `ms` have passed.
template <typename Done>
void spin(Done done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

TEST(WakeSignalTest, OnlyLogindsWakeUpCounts) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name};
    QCoreApplication app(argc, argv);
    test::TempDir dir;
    test::PrivateBus bus(dir / "bus", dir / "services");
    ASSERT_TRUE(bus.running());

    std::unique_ptr<WakeSignal> wake = systemWakeSignal(bus.address());
    int wakes = 0;
    wake->onWake([&] { ++wakes; });

    // Someone else sending logind's signal, while logind is there, is not listened to.
    QDBusConnection logind = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "logind");
    ASSERT_TRUE(logind.registerService("org.freedesktop.login1"));
    send(bus.address(), "impostor", false);
    spin([&] { return wakes > 0; }, 2000);
    EXPECT_EQ(wakes, 0);

    send(bus.address(), "logind", true);
    send(bus.address(), "logind", false);
    // Waits for the wake-up, as long as a loaded machine may need.
    spin([&] { return wakes > 0; }, 90000);
    EXPECT_EQ(wakes, 1) << "going to sleep is not a wake-up";
}
