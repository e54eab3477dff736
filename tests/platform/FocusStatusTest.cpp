// The desktop's Do Not Disturb: GNOME's notification setting through GSettings (a schema of
// our own in a private folder, the in-memory backend) and KDE's notification server on a
// private session bus of our own.
#include <gio/gio.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>

#include "platform/FocusStatus.h"
#include "support/TempDir.h"

namespace pindle {
namespace {

// QCoreApplication keeps references to argc and argv for its whole life, so these have to be
// static. The instance is created on the first call and never deleted.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "pindle-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = new QCoreApplication(argc, argv);
    return *instance;
}

// Answers and signals from the bus are delivered by the event loop, so waiting has to process
// events rather than sleep. Gives up after ten seconds.
bool waitUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// --- GNOME -------------------------------------------------------------------------------

constexpr const char* notificationsSchema = R"(<?xml version="1.0" encoding="UTF-8"?>
<schemalist>
  <schema id="org.gnome.desktop.notifications" path="/org/gnome/desktop/notifications/">
    <key name="show-banners" type="b"><default>true</default></key>
  </schema>
</schemalist>
)";

// The schema folder and backend are chosen once per process, before GSettings is first used.
void privateGSettings(const std::filesystem::path& schemas) {
    // GSettings reads only compiled schemas, so the XML is written out and compiled before the
    // environment points at the folder.
    test::writeFile(schemas / "org.gnome.desktop.notifications.gschema.xml", notificationsSchema);
    const std::string compile = "glib-compile-schemas " + schemas.string();
    ASSERT_EQ(std::system(compile.c_str()), 0);
    setenv("GSETTINGS_SCHEMA_DIR", schemas.c_str(), 1);
    // The memory backend is shared within the process, so a value the test writes reaches the
    // reader, and the user's real settings are neither read nor changed.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    // Points at a folder that does not exist, so schemas installed on the machine are not picked
    // up.
    setenv("XDG_DATA_DIRS", (schemas / "none").c_str(), 1);
}

TEST(GnomeFocusStatus, FollowsShowBanners) {
    test::TempDir dir;
    privateGSettings(dir / "schemas");
    const auto focus = gnomeFocusStatus();
    // The setting and the state run opposite ways: banners shown, the schema's default, means off.
    EXPECT_EQ(focus->state(), FocusState::off);

    GSettings* settings = g_settings_new("org.gnome.desktop.notifications");
    g_settings_set_boolean(settings, "show-banners", FALSE);
    // No events are processed between the change and the question, so the reader has to show the
    // new value at once.
    EXPECT_EQ(focus->state(), FocusState::on);
    g_settings_set_boolean(settings, "show-banners", TRUE);
    EXPECT_EQ(focus->state(), FocusState::off);
    g_object_unref(settings);
}

TEST(GnomeFocusStatus, IsUnknownWithoutTheSchema) {
    // GSettings loads its schemas once per process. This style runs the test program anew for the
    // statement below instead of only forking, so nothing the previous test loaded is inherited.
    // The result comes back as the exit code.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process, whose GSettings finds no schema at all.
    EXPECT_EXIT(
        {
            unsetenv("GSETTINGS_SCHEMA_DIR");
            setenv("XDG_DATA_DIRS", "/nonexistent", 1);
            setenv("GSETTINGS_BACKEND", "memory", 1);
            std::exit(gnomeFocusStatus()->state() == FocusState::unknown ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// --- KDE ---------------------------------------------------------------------------------

// The part of a notification server that tells whether notifications are held back.
class FakeNotifications : public QObject {
    Q_OBJECT

public:
    // Setting this changes only what a later read of the property returns; readers hear about a
    // change through announce.
    bool inhibited = false;
};

// Offers the flag as a D-Bus property under the standard interface name. It is read from the
// server object each time, so the adaptor holds no state that could fall out of step.
class NotificationsAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
    Q_PROPERTY(bool Inhibited READ inhibited)

public:
    explicit NotificationsAdaptor(FakeNotifications* parent) : QDBusAbstractAdaptor(parent), server_(parent) {}
    bool inhibited() const { return server_->inhibited; }

private:
    FakeNotifications* server_;
};

// Runs a dbus-daemon of its own for each test, with named connections for the server's and the
// reader's side.
class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        // The daemon prints its address on standard output, here the QProcess pipe. That line also
        // means that the bus is ready, so it is awaited before anyone connects.
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(daemon_.waitForStarted());
        ASSERT_TRUE(waitUntil([this] { return daemon_.canReadLine(); }));
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        ASSERT_FALSE(address_.isEmpty());
        // Code that looks up the session bus by itself, without being handed a connection, now
        // finds this one.
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8().constData(), 1);
    }
    void TearDown() override {
        // The connections are closed while the daemon still runs, and their names become free for
        // the next test.
        for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
        daemon_.kill();
        daemon_.waitForFinished();
    }
    QDBusConnection connection(const QString& name) {
        names_.push_back(name);
        return QDBusConnection::connectToBus(address_, name);
    }
    void serve(FakeNotifications& server) {
        QDBusConnection bus = connection("server");
        new NotificationsAdaptor(&server);
        // Exported before the service name is claimed, so a reader that finds the name can read
        // the property straight away.
        ASSERT_TRUE(bus.registerObject("/org/freedesktop/Notifications", &server));
        ASSERT_TRUE(bus.registerService("org.freedesktop.Notifications"));
    }
    void announce(FakeNotifications& server) {
        QDBusMessage changed = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                          "org.freedesktop.DBus.Properties", "PropertiesChanged");
        // The signal carries the interface, the changed values and the names of values that became
        // invalid, here none. The new value travels in the signal itself, so inhibited has to be
        // set before this is called.
        changed << QString("org.freedesktop.Notifications") << QVariantMap{{"Inhibited", server.inhibited}}
                << QStringList();
        // Looks up the existing connection by its name, so serve must have run first. The signal
        // then comes from the same bus client that owns the service name.
        ASSERT_TRUE(QDBusConnection(QStringLiteral("server")).send(changed));
    }

    QProcess daemon_;
    QString address_;
    std::vector<QString> names_;
};

TEST_F(PrivateBus, KdeFocusStatusReadsInhibitedAndFollowsItsChanges) {
    FakeNotifications server;
    serve(server);
    const auto focus = kdeFocusStatus(connection("client"));
    EXPECT_EQ(focus->state(), FocusState::unknown);  // until the server answers
    EXPECT_TRUE(waitUntil([&] { return focus->state() == FocusState::off; }));
    server.inhibited = true;
    // Nothing about the reader is renewed here: the same object has to follow the signal in both
    // directions.
    announce(server);
    EXPECT_TRUE(waitUntil([&] { return focus->state() == FocusState::on; }));
    server.inhibited = false;
    announce(server);
    EXPECT_TRUE(waitUntil([&] { return focus->state() == FocusState::off; }));
}

TEST_F(PrivateBus, WithoutANotificationServerKdeFocusStaysUnknown) {
    const auto focus = kdeFocusStatus(connection("client"));
    // Events are processed for the full 300 ms, so a late reply or error would have had its chance
    // to change the state.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(focus->state(), FocusState::unknown);
    // The desktop names the reader: KDE's stays unknown here, others are known and off.
    EXPECT_EQ(systemFocusStatus("KDE")->state(), FocusState::unknown);
    // The last name only begins like that of a known desktop, and is held to the same answer as
    // the unrelated ones.
    for (const char* desktop : {"", "XFCE", "X-Cinnamon", "sway", "GNOMEISH"})
        EXPECT_EQ(systemFocusStatus(desktop)->state(), FocusState::off) << desktop;
}

}  // namespace
}  // namespace pindle

#include "FocusStatusTest.moc"
