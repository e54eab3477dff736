// The keep-awake switch: one inhibition per switch-on, its release, its sounds, and the
// desktop's screen saver service on a private session bus, played by a stand-in.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QThread>

#include "ModelFakes.h"
#include "platform/FocusStatus.h"
#include "sound/Caffeine.h"
#include "settings/Settings.h"
#include "support/PlatformFakes.h"
#include "support/PrivateBus.h"
#include "support/TempDir.h"

namespace pindle::test {
namespace {

// Runs the event loop in slices of at most 20 ms until done() holds or ten seconds have passed.
// Bus signals are delivered through that loop, so sleeping instead would hold back the very news a
// test waits for. done() is asked repeatedly and once more at the end, so it should be a plain
// question without side effects.
bool waitUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A sound that only remembers what it was asked.
struct PlayedSound {
    std::filesystem::path file;
    // -1 stays here until setVolume is called, which tells an untouched sound from one set to
    // silence.
    double volume = -1;
};

class CaffeineTest : public ::testing::Test {
protected:
    CaffeineTest() { ensureQtApp(); }

    // Builds the switch over a fake inhibitor and a sound factory that records instead of playing.
    // The factory refers to this fixture, so the switch must not outlive it; a second call points
    // desk at the newer fake.
    std::unique_ptr<DesktopCaffeine> caffeine() {
        auto inhibitor = std::make_unique<FakeSleepInhibitor>();
        // Taken before the move below, which empties inhibitor. The switch owns the fake from then
        // on, so desk is good only while that switch lives.
        desk = inhibitor.get();
        return std::make_unique<DesktopCaffeine>(
            std::move(inhibitor), settings, focus, dir / "sounds",
            [this](const std::filesystem::path& file) -> std::unique_ptr<Sound> {
                // Stands for a sound file that is not installed. Such a request leaves no entry in
                // played, so an empty played means that no existing file was asked for.
                if (!std::filesystem::exists(file)) return nullptr;
                played.push_back({file, -1});
                return std::make_unique<Recorded>(played.back());
            });
    }

    // Answers as a sound that is loaded, idle and unbroken. play() does nothing, since the entry
    // in played was already made by the factory; the volume is the one thing passed on from here.
    struct Recorded final : Sound {
        explicit Recorded(PlayedSound& record) : record(record) {}
        void setVolume(double v) override { record.volume = v; }
        void play() override {}
        bool playing() const override { return false; }
        bool ready() const override { return true; }
        bool failed() const override { return false; }
        // Refers to the entry in played, so the volume can still be read there once this sound is
        // gone. The entry has to stay in place while the volume is being set.
        PlayedSound& record;
    };

    // Must be declared before settings, whose path is made from it: members are built in the order
    // of their declaration.
    TempDir dir;
    Settings settings{dir / "settings.json"};
    FixedFocusStatus focus{FocusState::off};
    FakeSleepInhibitor* desk = nullptr;
    std::vector<PlayedSound> played;
};

// Every change is asked for twice. The second call finds the switch already there and must neither
// reach the desktop nor tell the listener again.
TEST_F(CaffeineTest, EachRealChangeTakesOrReleasesOneInhibitionAndIsToldOnce) {
    auto keep = caffeine();
    std::vector<bool> told;
    keep->setChanged([&](bool on) { told.push_back(on); });
    EXPECT_FALSE(keep->on());
    // Zero means that no inhibition is held.
    EXPECT_EQ(keep->assertion(), 0u);

    keep->set(true);
    keep->set(true);
    EXPECT_TRUE(keep->on());
    // 41 is the number the fake hands out; the same number has to come back in released when the
    // switch goes off.
    EXPECT_EQ(keep->assertion(), 41u);
    EXPECT_EQ(desk->reasons, (std::vector<QString>{"Pindle kafein kipi"}));
    EXPECT_EQ(told, (std::vector<bool>{true}));

    keep->set(false);
    keep->set(false);
    EXPECT_FALSE(keep->on());
    EXPECT_EQ(keep->assertion(), 0u);
    // One entry after two set(false) calls: the number is given back once and then forgotten.
    EXPECT_EQ(desk->released, (std::vector<std::uint32_t>{41}));
    EXPECT_EQ(told, (std::vector<bool>{true, false}));

}

TEST_F(CaffeineTest, ARefusedInhibitionLeavesTheSwitchOffSilently) {
    auto keep = caffeine();
    int told = 0;
    keep->setChanged([&](bool) { ++told; });
    // Set before the switch is touched, so that the first request already fails. With no number
    // received there is nothing to release, and since on() did not change nobody is told.
    desk->refuse = true;
    keep->set(true);
    EXPECT_FALSE(keep->on());
    EXPECT_EQ(keep->assertion(), 0u);
    EXPECT_EQ(told, 0);
    EXPECT_TRUE(desk->released.empty());
    // Changed after the switch was built, so available() has to report the desktop as it is now.
    desk->present = false;
    EXPECT_FALSE(keep->available());
}

TEST_F(CaffeineTest, SoundsPlayOnlyWithSoundsOnAndDoNotDisturbKnownOff) {
    // Four letters are enough: the factory asks whether the file exists and does not read it.
    writeFile(dir / "sounds/caffeine-on.wav", "RIFF");
    writeFile(dir / "sounds/caffeine-off.wav", "RIFF");
    settings.set("tapVolume", 0.3);
    auto keep = caffeine();
    // Silence is the rule when in doubt: an unknown Do Not Disturb state counts like one that is
    // on. Three of the four rows are silent, each for a single reason.
    const struct {
        const char* why;
        bool soundsOn;
        FocusState focus;
        bool plays;
    } cases[] = {
        {"sounds off", false, FocusState::off, false},
        {"Do Not Disturb on", true, FocusState::on, false},
        {"Do Not Disturb unknown", true, FocusState::unknown, false},
        {"all clear", true, FocusState::off, true},
    };
    for (const auto& c : cases) {
        // One switch and one record serve all rows, so the sounds of the row before must go first.
        played.clear();
        // Settings and focus change under a living switch, so playToggleSound has to read both at
        // the time of the call.
        settings.set("tapEnabled", c.soundsOn);
        focus.value = c.focus;
        keep->playToggleSound(true);
        keep->playToggleSound(false);
        if (!c.plays) {
            EXPECT_TRUE(played.empty()) << c.why;
            continue;
        }
        // Fatal, because the lines below index both entries.
        ASSERT_EQ(played.size(), 2u) << c.why;
        EXPECT_EQ(played[0].file, dir / "sounds/caffeine-on.wav");
        EXPECT_EQ(played[1].file, dir / "sounds/caffeine-off.wav");
        EXPECT_DOUBLE_EQ(played[0].volume, 0.3);
    }
    // A missing file plays nothing and says nothing.
    std::filesystem::remove(dir / "sounds/caffeine-on.wav");
    // The last row left sounds on and Do Not Disturb off, so the missing file alone can explain
    // the silence.
    played.clear();
    keep->playToggleSound(true);
    EXPECT_TRUE(played.empty());
}

// --- The desktop's screen saver service -----------------------------------------------------

// What a desktop's screen saver service answers, on a thread of its own so that the app's
// blocking calls find it listening.
class ScreenSaverStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    // Gives a copy made under the lock, because the slots append on the service's thread while the
    // test reads on its own.
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

public slots:
    // The slot's name and types are the bus method itself: two strings in, one unsigned number
    // out. Renaming it or changing a type would make callers miss it.
    uint Inhibit(const QString& application, const QString& reason) {
        std::lock_guard lock(mutex_);
        calls_.push_back("Inhibit " + application.toStdString() + " / " + reason.toStdString() +
                         " = " + std::to_string(next_));
        return next_++;
    }
    void UnInhibit(uint cookie) {
        std::lock_guard lock(mutex_);
        // The cookie is written down without a check, so a wrong or repeated release shows up in
        // the log.
        calls_.push_back("UnInhibit " + std::to_string(cookie));
    }

private:
    std::mutex mutex_;
    std::vector<std::string> calls_;
    // Counts up with each inhibition, 7001 and then 7002, so the log tells which one was released.
    uint next_ = 7001;
};

class ScreenSaverBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        ASSERT_TRUE(bus.running());
        address = QString::fromStdString(bus.address());
    }
    void TearDown() override {
        // Qt keeps connections by name for the whole process. Left open, "app" would lead the next
        // test to this test's bus.
        for (const QString& name : names) QDBusConnection::disconnectFromBus(name);
        if (thread.isRunning()) {
            thread.quit();
            // A QThread must have finished before it is destroyed, so quit() alone is not enough.
            thread.wait();
        }
    }
    QDBusConnection connection(const QString& name) {
        names.push_back(name);
        return QDBusConnection::connectToBus(address, name);
    }
    // Puts the service on the bus at the given path. A failed ASSERT here leaves this helper but
    // not the test that called it.
    void serve(ScreenSaverStandIn& standIn, const QString& path = "/org/freedesktop/ScreenSaver") {
        standIn.moveToThread(&thread);
        thread.start();
        QDBusConnection server = connection("screensaver");
        // The object is registered before the name is claimed, so whoever sees the name finds
        // something to call.
        ASSERT_TRUE(server.registerObject(path, &standIn, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(server.registerService("org.freedesktop.ScreenSaver"));
    }

    TempDir dir;
    PrivateBus bus{dir / "bus", dir / "services"};
    QString address;
    std::vector<QString> names;
    QThread thread;
    Settings settings{dir / "settings.json"};
    FixedFocusStatus focus;
};

TEST_F(ScreenSaverBusTest, InhibitsOnSwitchOnAndLetsGoOnSwitchOffAndWhenTheAppGoes) {
    ScreenSaverStandIn standIn;
    serve(standIn);
    // Sent as the application in the Inhibit call, and expected again in the log below.
    QCoreApplication::setApplicationName("Pindle");
    auto keep = std::make_unique<DesktopCaffeine>(screenSaverInhibitor(connection("app")), settings,
                                                  focus, dir / "sounds");
    EXPECT_TRUE(keep->available());

    keep->set(true);
    EXPECT_TRUE(keep->on());
    EXPECT_EQ(keep->assertion(), 7001u);
    keep->set(false);
    // Read without waiting, so the release must have reached the service by the time set(false)
    // returns.
    EXPECT_EQ(standIn.calls(), (std::vector<std::string>{"Inhibit Pindle / Pindle kafein kipi = 7001",
                                                         "UnInhibit 7001"}));
    keep->set(true);
    keep.reset();  // quitting
    EXPECT_EQ(standIn.calls(), (std::vector<std::string>{"Inhibit Pindle / Pindle kafein kipi = 7001",
                                                         "UnInhibit 7001",
                                                         "Inhibit Pindle / Pindle kafein kipi = 7002",
                                                         "UnInhibit 7002"}));
}

// The service's name is on the bus but no object sits at the long path, so the first attempt fails
// there and must be followed by the short one.
TEST_F(ScreenSaverBusTest, TheOlderShortPathIsAskedWhenTheLongOneIsMissing) {
    ScreenSaverStandIn standIn;
    serve(standIn, "/ScreenSaver");
    DesktopCaffeine keep(screenSaverInhibitor(connection("app")), settings, focus, dir / "sounds");
    keep.set(true);
    EXPECT_TRUE(keep.on());
    keep.set(false);
    // Two entries, one Inhibit and one UnInhibit: the failed attempt left no trace, and the
    // release went to the path that had answered.
    ASSERT_EQ(standIn.calls().size(), 2u);
    EXPECT_EQ(standIn.calls()[1], "UnInhibit 7001");
}

TEST_F(ScreenSaverBusTest, AvailableWhileTheServiceRunsOrCanBeStarted) {
    auto inhibitor = screenSaverInhibitor(connection("app"));
    // Nobody owns the name yet and the services folder offers nothing to start.
    EXPECT_FALSE(inhibitor->available());
    DesktopCaffeine keep(screenSaverInhibitor(connection("app2")), settings, focus, dir / "sounds");
    keep.set(true);  // nobody to ask: stays off
    EXPECT_FALSE(keep.on());

    // The service comes up later.
    ScreenSaverStandIn standIn;
    serve(standIn);
    EXPECT_TRUE(waitUntil([&] { return inhibitor->available(); }));

    // One the bus can start on demand counts too.
    writeFile(dir / "services/screensaver.service",
              "[D-BUS Service]\nName=org.freedesktop.ScreenSaver\nExec=/bin/false\n");
    // Closing this connection makes the bus drop the service's name, the opposite of what serve()
    // did.
    QDBusConnection::disconnectFromBus("screensaver");
    EXPECT_TRUE(waitUntil([&] { return !inhibitor->available(); }));
    QDBusMessage reload = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                         "org.freedesktop.DBus", "ReloadConfig");
    // call() waits for the answer, so the bus has read the services folder again before the next
    // line asks. The program named in the file is not needed for that: being startable is enough.
    connection("admin").call(reload);
    EXPECT_TRUE(screenSaverInhibitor(connection("app3"))->available());
}

TEST(NoSessionBusTest, TheSwitchIsUnavailableAndStaysOff) {
    ensureQtApp();
    TempDir dir;
    Settings settings(dir / "settings.json");
    FixedFocusStatus focus;
    // The socket path lies in a fresh folder where nothing listens, so the connection is never
    // made.
    DesktopCaffeine keep(screenSaverInhibitor(QDBusConnection::connectToBus(
                             QStringLiteral("unix:path=") + QString::fromStdString((dir / "none").string()),
                             "nobody")),
                         settings, focus, dir / "sounds");
    EXPECT_FALSE(keep.available());
    keep.set(true);
    EXPECT_FALSE(keep.on());
    QDBusConnection::disconnectFromBus("nobody");
}

}  // namespace
}  // namespace pindle::test

#include "CaffeineTest.moc"
