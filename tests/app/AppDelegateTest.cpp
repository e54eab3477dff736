// The delegate's launch in order, its menu actions and its quit path, on a store with fakes,
// rendered offscreen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <atomic>
#include <chrono>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QMenu>
#include <QMouseEvent>

#include <set>

#include <QThread>
#include <QThreadPool>

#include <poll.h>

#include "AnswerFakes.h"
#include "EventTestSupport.h"
#include "RivirOzid/SessionArchive.h"
#include "RivirOzid/Wire.h"
#include "ModelFakes.h"
#include "PackFixtures.h"
#include "onboarding/OnboardingWorld.h"
#include "app/AppDelegate.h"
#include "app/WindowPlacement.h"
#include "ui/WindowFit.h"
#include "app/UnopenedLink.h"
#include "app/StatusMenu.h"
#include "mascot/ArrivalWave.h"
#include "mascot/CharacterCache.h"
#include "panel/PanelClock.h"
#include "panel/PanelViews.h"
#include "panel/NotchPanel.h"
#include "panel/NotchView.h"
#include "panel/PanelSet.h"
#include "platform/DesktopEffects.h"
#include "platform/ShutdownWatch.h"
#include "settingsui/SettingsWindow.h"
#include "settings/UpdateCheck.h"
#include "bridge/BridgeServer.h"
#include "store/SessionStore.h"
#include "support/IdleCodexApproval.h"
#include "support/PlatformFakes.h"
#include "support/PrivateBus.h"
#include "support/AccountFiles.h"
#include "support/StandardError.h"

namespace pindle::test {
namespace {

class RecordingWave final : public ArrivalWave {
public:
    void play(QScreen* screen, QWidget* panel, QColor tint, std::optional<std::string> mode,
              double notchHeight, std::function<void()> completion) override {
        played.push_back({screen != nullptr, panel != nullptr, tint, mode, notchHeight});
        completion();
    }
    struct Play {
        bool screen;
        bool panel;
        QColor tint;
        std::optional<std::string> mode;
        double notchHeight;
    };
    std::vector<Play> played;
};

class AppDelegateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (QCoreApplication::instance()) return;
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "pindle-test";
        static char* argv[] = {name, nullptr};
        static QApplication* app = new QApplication(argc, argv);
        (void)app;
    }

    std::unique_ptr<AppDelegate> delegate(bool normal, std::vector<std::string> arguments = {"Pindle"},
                                          std::function<bool(std::function<void()>)> placement = {}) {
        return std::make_unique<AppDelegate>(AppDelegate::Services{
            harness.settings, harness.clock, *harness.store, harness.log, *harness.parts, approval, updates, wave, opener,
            pointer, notchViewFactory(panelClock, effects),
            hookSetup,
            std::move(placement), normal, std::move(arguments), {}, [this] { return onboardingWorld.services(); }, {}});
    }
    std::filesystem::path archive() const { return *harness.store->archiveURL(); }
    // Sends a prompt of each session over the bridge while this thread never turns the event
    // loop, as a busy main thread, and waits until the bridge holds them all for it.
    void sendWhileBusy(const std::vector<std::string>& sessions) {
        // A transcript typed at a terminal, so the bridge takes the sessions as interactive ones.
        const std::filesystem::path transcript = harness.dir / "typed.jsonl";
        writeFile(transcript, R"({"type":"user","entrypoint":"cli","isSidechain":false})" "\n");
        for (const std::string& session : sessions) {
            HookEvent event = hookEvent(Agent::claude, "UserPromptSubmit", session);
            event.transcript = transcript.string();
            const std::optional<int> fd = Wire::connect((harness.dir / "bridge.sock").string());
            ASSERT_TRUE(fd.has_value());
            ASSERT_TRUE(Wire::send(event, *fd, 5));
            // The bridge ends the connection once it has handed the event on.
            pollfd ended{*fd, POLLIN, 0};
            ::poll(&ended, 1, 20000);
            ::close(*fd);
        }
        QElapsedTimer waited;
        waited.start();
        while (harness.store->unsaved().received < sessions.size() && waited.elapsed() < 20000)
            QThread::msleep(5);
    }

    // Launches with the home folder a user of a private group has under a umask of 002 (the
    // folders in it 0775, as the user's programs make them), the hook program to copy into it,
    // and the groups of `sharing`; what the launch said on standard error once the copy ended.
    std::string launchWithOpenHome(test::Sharing sharing) {
        const std::filesystem::path home = dir / "ayse";
        {
            const test::ScopedUmask umask(002);
            for (const std::filesystem::path& folder : {home, home / ".local", home / ".local/share"})
                EXPECT_EQ(::mkdir(folder.c_str(), 0777), 0) << folder;
        }
        writeFile(dir / "app/pindle-hook", "#!/bin/sh\nexit 0\n");
        const Accounts::Source accounts = test::accountFiles(dir / "accounts", sharing);
        hookSetup = [this, home, accounts] {
            HookSetup setup(home, helperIn(home), dir / "app/pindle-hook");
            setup.accounts = accounts;
            return setup;
        };
        auto app = delegate(false);
        const std::string said = standardError([&] {
            app->applicationDidFinishLaunching();
            // The copy runs in the background, and nobody waits for it.
            QThreadPool::globalInstance()->waitForDone(30000);
        });
        app->applicationWillTerminate();
        return said;
    }
    static std::filesystem::path helperIn(const std::filesystem::path& home) {
        return home / ".local/share/Pindle/bin/pindle-hook";
    }

    StoreHarness harness;
    TempDir dir;
    std::function<HookSetup()> hookSetup = [this] { return HookSetup(dir.path(), std::nullopt, dir / "missing-hook"); };
    OnboardingWorld onboardingWorld;
    IdleCodexApproval approval;
    // A build whose feed is never reached; releases are handed to it directly.
    UpdateCheck updates{1, harness.settings, harness.clock,
                        [](UpdateCheck::Done) {}};
    RecordingWave wave;
    FakeOpener opener;
    FakeGlobalPointer pointer;
    PanelClock panelClock;
    PlainDesktopEffects effects;
};

TEST_F(AppDelegateTest, APlacementOfferHoldsTheLaunchUntilTheUserStays) {
    std::function<void()> stay;
    auto app = delegate(true, {"Pindle"}, [&](std::function<void()> s) {
        stay = std::move(s);
        return true;
    });
    app->applicationDidFinishLaunching();
    EXPECT_EQ(AppDelegate::shared(), app.get());
    EXPECT_TRUE(app->placementShown());
    EXPECT_FALSE(app->launched());
    EXPECT_FALSE(harness.store->bridgeUp());
    EXPECT_TRUE(app->panels().panels().empty());
    EXPECT_FALSE(harness.settings.contains("v11Migrated"));

    stay();
    EXPECT_TRUE(app->launched());
    EXPECT_FALSE(app->placementShown());
    EXPECT_TRUE(harness.store->bridgeUp());
    EXPECT_EQ(app->panels().panels().size(), 1u);
    EXPECT_TRUE(harness.settings.object("v11Migrated").toBool());
    EXPECT_TRUE(updates.looping());
    EXPECT_NE(app->onboardingWindow(), nullptr);
}

TEST_F(AppDelegateTest, QuittingBeforeThePlacementIsAnsweredSavesNothing) {
    auto app = delegate(true, {"Pindle"}, [](std::function<void()>) { return true; });
    app->applicationDidFinishLaunching();
    app->applicationWillTerminate();
    EXPECT_FALSE(harness.store->archiveURL());
    EXPECT_FALSE(std::filesystem::exists(harness.dir / "bridge.sock"));
}

TEST_F(AppDelegateTest, OnlyALaunchByAPersonOffersPlacementAndOnboarding) {
    int offers = 0;
    auto app = delegate(false, {"Pindle", "--characters", "/tmp/x"}, [&](std::function<void()>) {
        ++offers;
        return true;
    });
    app->applicationDidFinishLaunching();
    EXPECT_EQ(offers, 0);
    EXPECT_TRUE(app->launched());
    EXPECT_EQ(app->onboardingWindow(), nullptr);
}

TEST_F(AppDelegateTest, TheHookProgramIsCopiedThroughFoldersOnlyAPrivateGroupMayWrite) {
    const std::string said = launchWithOpenHome(test::Sharing::alone);
    EXPECT_EQ(readFile(helperIn(dir / "ayse")), "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(said.find("hook program not copied"), std::string::npos) << said;
}

// Every folder at fault is named, as the onboarding and the settings name them.
TEST_F(AppDelegateTest, AHookProgramRefusedForFoldersOthersMayChangeIsToldOnStandardErrorNamingEach) {
    const std::string said = launchWithOpenHome(test::Sharing::listedMember);
    EXPECT_FALSE(std::filesystem::exists(helperIn(dir / "ayse")));
    const std::string home = (dir / "ayse").string();
    const std::string local = home + "/.local";
    const std::string share = home + "/.local/share";
    HookSetup setup = hookSetup();
    ASSERT_TRUE(setup.exposedFolder());
    const std::string told = "Bağlantı programı kopyalanamadı. " + *setup.exposedFolder();
    EXPECT_EQ(told, "Bağlantı programı kopyalanamadı. Pindle klasörüne giden yoldaki klasörler başkalarınca "
                    "yazılabilir: " + home + ", " + local + ", " + share + ". İzinlerini daralt: chmod go-w " +
                    home + " " + local + " " + share);
    EXPECT_NE(said.find("pindle: hook program not copied: " + told + "\n"), std::string::npos) << said;
}

// A link the desktop could not open is shown with its whole address, selected, and a button
// that puts it on the clipboard.
TEST_F(AppDelegateTest, AnUnopenedLinksDialogShowsTheAddressToCopy) {
    const std::string page = "https://pindle.app/pindle/yardim/?konu=baglanti#ilk-adim";
    QGuiApplication::clipboard()->setText("önceki");
    UnopenedLinkDialog dialog(page);
    EXPECT_EQ(dialog.address().toStdString(), page);
    auto* field = dialog.findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isReadOnly());
    EXPECT_EQ(field->selectedText().toStdString(), page);
    const QStringList labels = [&] {
        QStringList texts;
        for (QLabel* label : dialog.findChildren<QLabel*>()) texts << label->text();
        return texts;
    }();
    EXPECT_TRUE(labels.contains(UnopenedLinkDialog::title));
    EXPECT_TRUE(labels.contains(QString::fromUtf8(UnopenedLinkDialog::explanation)));
    dialog.copyButton().click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), page);
    EXPECT_EQ(dialog.copyButton().text().toStdString(), UnopenedLinkDialog::copiedTitle);
}

TEST_F(AppDelegateTest, QuittingSavesTheSessionsAndClosesTheBridgeOnce) {
    auto app = delegate(false);
    app->applicationDidFinishLaunching();
    ASSERT_TRUE(std::filesystem::exists(harness.dir / "bridge.sock"));
    harness.store->appendSession(makeSession(Agent::claude, "s1", SessionState::finished, harness.clock.now()));
    std::filesystem::remove(archive());
    app->applicationWillTerminate();
    EXPECT_TRUE(std::filesystem::exists(archive()));
    EXPECT_FALSE(std::filesystem::exists(harness.dir / "bridge.sock"));
    std::filesystem::remove(archive());
    app->applicationWillTerminate();
    EXPECT_FALSE(std::filesystem::exists(archive()));
}

// Whether something accepts connections on the Unix socket at `path`.
bool accepts(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

TEST_F(AppDelegateTest, TheBridgeListensBeforeAnyCharacterPackIsRead) {
    const std::filesystem::path packs = dir / "packs";
    writePack(packs / "tov", "Tov", 64, {{"idle", 2, 8, {}}});
    writePack(packs / "other", "Başka", 64, {{"idle", 1, 8, {}}});
    std::vector<std::pair<std::filesystem::path, bool>> opened;  // file, bridge listening
    harness.rebuild({}, [&](AppParts& parts) {
        parts.mascot.characters = std::make_unique<CharacterCache>(
            packs, harness.settings, harness.clock, CharacterCache::Reading{true, false});
        parts.mascot.characters->reads().opening = [&](const std::filesystem::path& file) {
            opened.emplace_back(file, accepts(harness.dir / "bridge.sock"));
        };
    });
    EXPECT_TRUE(opened.empty());
    auto app = delegate(false);
    app->applicationDidFinishLaunching();
    ASSERT_FALSE(opened.empty());
    for (const auto& [file, listening] : opened) EXPECT_TRUE(listening) << file;
    ASSERT_TRUE(harness.parts->mascot.characters->pack());
    EXPECT_EQ(harness.parts->mascot.characters->packs().size(), 2u);
}

TEST_F(AppDelegateTest, AQuitWhoseSaveFailedSaysSoInsteadOfSaved) {
    auto app = delegate(false);
    app->applicationDidFinishLaunching();
    harness.store->appendSession(makeSession(Agent::claude, "s1", SessionState::finished, harness.clock.now()));
    // A folder where the list's file goes: the write cannot replace it.
    std::filesystem::remove(archive());
    std::filesystem::create_directories(archive() / "in-the-way");
    const std::string said = standardError([&] { app->applicationWillTerminate(); });
    EXPECT_EQ(said.find("sessions saved"), std::string::npos) << said;
    EXPECT_NE(said.find("sessions not saved (Liste kaydedilemedi: "), std::string::npos) << said;
    EXPECT_NE(said.find("bridge closed"), std::string::npos) << said;
}

// The list is on disk before the quit waits for anything. Here stopping the bridge waits for its
// accept thread, which a peer check holds until it sees the list saved (or gives up after a long
// while, as a thread stuck for good never would).
TEST_F(AppDelegateTest, QuittingWritesTheListBeforeWaitingForTheBridge) {
    std::filesystem::path list;
    std::atomic<bool> armed{false}, checking{false}, savedFirst{false};
    harness.parts->bridge->setPeerCheck([&](int) {
        if (!armed.load()) return true;
        checking = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!savedFirst && std::chrono::steady_clock::now() < until) {
            const std::vector<ArchivedSession> rows = SessionArchive::load(list);
            savedFirst = std::any_of(rows.begin(), rows.end(), [](const ArchivedSession& row) { return row.sessionID == "s1"; });
            if (!savedFirst) QThread::msleep(10);
        }
        return true;
    });
    auto app = delegate(false);
    app->applicationDidFinishLaunching();
    ASSERT_TRUE(harness.store->bridgeUp());
    harness.store->appendSession(makeSession(Agent::claude, "s1", SessionState::finished, harness.clock.now()));
    list = archive();
    std::filesystem::remove_all(list);
    armed = true;
    const std::optional<int> fd = Wire::connect((harness.dir / "bridge.sock").string());
    ASSERT_TRUE(fd.has_value());
    QElapsedTimer waited;
    waited.start();
    while (!checking && waited.elapsed() < 20000) QThread::msleep(5);
    ASSERT_TRUE(checking);

    app->applicationWillTerminate();
    EXPECT_TRUE(savedFirst);
    EXPECT_FALSE(std::filesystem::exists(harness.dir / "bridge.sock"));
    ::close(*fd);
}

// Events the bridge received while the main thread was busy are applied before the list is
// saved: a quit keeps them.
TEST_F(AppDelegateTest, QuittingAppliesWhatTheBridgeReceivedBeforeSaving) {
    auto app = delegate(false);
    app->applicationDidFinishLaunching();
    ASSERT_TRUE(harness.store->bridgeUp());
    // What an earlier case left where the list goes.
    std::filesystem::remove_all(archive());
    sendWhileBusy({"late-1", "late-2"});
    ASSERT_EQ(harness.store->unsaved().received, 2u);
    ASSERT_FALSE(harness.store->contains("claude:late-1"));

    // The views follow the list; the quit applies the events for the save alone, without them.
    int followed = 0;
    QObject::connect(harness.store.get(), &SessionModel::sessionsChanged, [&] { ++followed; });
    const std::string said = standardError([&] { app->applicationWillTerminate(); });
    EXPECT_EQ(followed, 0);
    std::set<std::string> saved;
    for (const ArchivedSession& row : SessionArchive::load(archive())) saved.insert(row.id());
    EXPECT_TRUE(saved.count("claude:late-1")) << said;
    EXPECT_TRUE(saved.count("claude:late-2")) << said;
    EXPECT_NE(said.find("2 received events applied before saving"), std::string::npos) << said;
    EXPECT_NE(said.find("sessions saved, bridge closed"), std::string::npos) << said;
    EXPECT_EQ(harness.store->unsaved().received, 0u);
}

// Events that reach the bridge together are applied as one batch: the panel reads the list once
// for all of them, where it would read it once per event, and shows every one.
TEST_F(AppDelegateTest, EventsArrivingTogetherAreReadByThePanelOnce) {
    // However slow this build runs, the events fill one slice: its clock stands still.
    harness.rebuild([](StoreServices& services) {
        services.sliceClock = [] { return BridgeInbox::Clock::time_point{}; };
    });
    auto app = delegate(false);
    app->applicationDidFinishLaunching();
    ASSERT_TRUE(harness.store->bridgeUp());
    ASSERT_FALSE(app->panels().panels().empty());
    auto* view = qobject_cast<NotchView*>(app->panels().panels().begin()->second->content());
    ASSERT_NE(view, nullptr);
    const std::vector<std::string> sessions = {"together-1", "together-2", "together-3",
                                               "together-4", "together-5", "together-6"};
    sendWhileBusy(sessions);
    ASSERT_EQ(harness.store->unsaved().received, sessions.size());

    int changes = 0;
    QObject::connect(harness.store.get(), &SessionModel::sessionsChanged, [&] { ++changes; });
    const std::uint64_t before = view->modelReads();
    QElapsedTimer waited;
    waited.start();
    while (harness.store->unsaved().received > 0 && waited.elapsed() < 20000)
        QCoreApplication::processEvents();
    for (const std::string& session : sessions) EXPECT_TRUE(harness.store->contains("claude:" + session));
    EXPECT_GE(changes, static_cast<int>(sessions.size()));
    EXPECT_EQ(view->modelReads(), before + 1);
}

TEST_F(AppDelegateTest, TheMenuFollowsKeepAwakeAndOffersAnUpdate) {
    auto app = delegate(false);
    app->applicationDidFinishLaunching();
    QMenu& menu = app->status()->menu();
    const auto items = menu.actions();
    ASSERT_EQ(items.size(), 7);
    std::vector<QString> titles;
    for (QAction* item : items) titles.push_back(item->isSeparator() ? "-" : item->text());
    EXPECT_EQ(titles, (std::vector<QString>{"", "Pindle’yi göster", "Kafein (bilgisayar uyumasın)",
                                            "Ayarlar…", "Kurulumu göster…", "-", "Çık"}));
    EXPECT_EQ(items[3]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(items[6]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    emit menu.aboutToShow();
    EXPECT_FALSE(items[0]->isVisible());
    EXPECT_FALSE(items[2]->isChecked());

    items[2]->trigger();  // keep-awake
    EXPECT_TRUE(harness.caffeine->on());
    updates.remember(Release{"2.0", 200, {}});
    emit menu.aboutToShow();
    EXPECT_TRUE(items[2]->isChecked());
    EXPECT_TRUE(items[0]->isVisible());
    EXPECT_EQ(items[0]->text(), "Pindle 2.0 çıktı, indir…");
    items[0]->trigger();
    EXPECT_EQ(opener.opened,
              (std::vector<std::string>{"url " + std::string(UpdateCheck::downloadPage)}));

    updates.skip();
    emit menu.aboutToShow();
    EXPECT_FALSE(items[0]->isVisible());
    EXPECT_EQ(items[0]->text(), "");

    items[1]->trigger();  // show
    EXPECT_TRUE(harness.store->expanded());
}

TEST_F(AppDelegateTest, SettingsAndOnboardingWindowsAreReused) {
    auto app = delegate(false, {"Pindle", "--request-accessibility"});
    app->applicationDidFinishLaunching();
    SettingsWindow* first = app->settingsWindow();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), "Pindle Ayarları");
    EXPECT_EQ(first->size(), QSize(720, 560));
    first->close();
    app->showSettings();
    EXPECT_EQ(app->settingsWindow(), first);
    EXPECT_TRUE(first->isVisible());

    app->showOnboarding();
    OnboardingWindow* onboarding = app->onboardingWindow();
    ASSERT_NE(onboarding, nullptr);
    // The test's screen is 800 wide: the window is shrunk, proportions kept, to show whole with
    // its frame.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LT(screen.width(), 920);
    EXPECT_EQ(onboarding->width(), screen.width() - WindowFit::assumedFrame.left() - WindowFit::assumedFrame.right());
    EXPECT_NEAR(onboarding->viewScale(), onboarding->width() / 920.0, 0.002);
    EXPECT_NEAR(onboarding->height(), 620 * onboarding->viewScale(), 1);
    EXPECT_TRUE(screen.contains(onboarding->geometry()));
    app->showOnboarding();
    EXPECT_EQ(app->onboardingWindow(), onboarding);
    // Closing lets it go on the next turn; the next one is new.
    onboarding->close();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(app->onboardingWindow(), nullptr);
}

// However long the onboarding took, and the panel was left alone meanwhile: the store's closing
// of an idle panel counts from the opening, not from the launch.
TEST_F(AppDelegateTest, FinishingOnboardingOpensThePanelAndHoldsItOpen) {
    for (const double walked : {0.0, 45.0}) {
        SCOPED_TRACE(walked);
        auto app = delegate(false);
        app->applicationDidFinishLaunching();
        app->showOnboarding();
        harness.clock.advance(walked);
        ASSERT_FALSE(harness.store->expanded());
        app->onboardingWindow()->finish();
        EXPECT_TRUE(harness.store->expanded());
        // The pointer is nowhere near the strip, yet for 8 s leaving does not close it.
        pointer.move();
        harness.clock.advance(7.9);
        EXPECT_TRUE(harness.store->expanded());
        harness.clock.advance(0.2);
        pointer.move();
        harness.clock.advance(0.6);
        EXPECT_FALSE(harness.store->expanded());
        app.reset();
        QCoreApplication::processEvents();
    }
}

// The settings window opens with its title bar where it can be grabbed: never under the open
// panel or its strip, which take the pointer there. Below an open panel when the window fits
// under it; on a screen too low for that, the panel makes way.
TEST_F(AppDelegateTest, TheSettingsWindowOpensWithItsTitleBarClearOfThePanel) {
    struct Case {
        double openHeight;  // the open panel's surface, as its view reports it
        bool staysOpen;
    };
    for (const Case& c : {Case{150, true}, Case{360, false}}) {
        SCOPED_TRACE(c.openHeight);
        auto app = delegate(false);
        app->applicationDidFinishLaunching();
        app->show();
        QCoreApplication::processEvents();
        ASSERT_TRUE(harness.store->expanded());
        const std::uint32_t id = harness.store->activeScreen();
        app->panels().surfaceChanged(id, QSizeF(720, c.openHeight));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const auto under = [&](const QRect& bar) {
            for (const QRect& area : app->panels().pointerAreas())
                if (area.intersects(bar)) return true;
            return false;
        };
        // Centred, as it opened before, its title bar would lie under the open panel.
        QRect centred(QPoint(), QSize(720, 560));
        centred.moveCenter(screen.center());
        ASSERT_TRUE(under(QRect(centred.topLeft(), QSize(720, WindowPlacement::titleBar))));

        app->showSettings();
        SettingsWindow* window = app->settingsWindow();
        ASSERT_NE(window, nullptr);
        const QRect bar(window->frameGeometry().topLeft(), QSize(window->frameGeometry().width(), WindowPlacement::titleBar));
        EXPECT_FALSE(under(bar)) << bar.y();
        EXPECT_TRUE(screen.contains(bar)) << bar.y();
        EXPECT_EQ(harness.store->expanded(), c.staysOpen);
        window->close();
        app.reset();
    }
}

TEST_F(AppDelegateTest, TheStoresCallbacksReachThePanels) {
    auto app = delegate(false);
    app->applicationDidFinishLaunching();
    SessionStore& store = *harness.store;
    const std::uint32_t screen = app->panels().panels().begin()->first;
    EXPECT_EQ(store.openingScreen()(), screen);

    store.setActiveScreen(screen);
    bool done = false;
    store.wave()(QColor(Qt::red), [&] { done = true; });
    EXPECT_TRUE(done);
    ASSERT_EQ(wave.played.size(), 1u);
    EXPECT_TRUE(wave.played[0].screen && wave.played[0].panel);
    EXPECT_EQ(wave.played[0].tint, QColor(Qt::red));
    EXPECT_EQ(wave.played[0].mode, std::nullopt);
    EXPECT_EQ(wave.played[0].notchHeight, 24);

    // No panel on the active screen: no wave, but the opening goes on.
    store.setActiveScreen(screen + 1);
    done = false;
    store.wave()(QColor(Qt::red), [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(wave.played.size(), 1u);
}

TEST_F(AppDelegateTest, AClickOutsideClosesTheOpenPanel) {
    auto app = delegate(false);
    app->applicationDidFinishLaunching();
    QCoreApplication::processEvents();
    // A press on the strip keeps it open.
    const QRect frame = app->panels().panels().begin()->second->geometry();
    QCursor::setPos(frame.center().x(), frame.top() + 5);
    pointer.move();
    ASSERT_TRUE(harness.store->expanded());
    ASSERT_TRUE(harness.store->pointerInside());
    pointer.press();
    QCoreApplication::processEvents();
    EXPECT_TRUE(harness.store->expanded());
    QCursor::setPos(frame.center().x(), frame.bottom() - 5);
    pointer.move();
    pointer.press();
    EXPECT_TRUE(harness.store->expanded()) << "on the next turn, not inside the press";
    QCoreApplication::processEvents();
    EXPECT_FALSE(harness.store->expanded());
}

// A click on the panel that takes its card away leaves the pointer outside the smaller panel;
// the desktop-wide watcher reports the same press (the same server time) only then, however
// late. It is the panel's own press and closes nothing; another press there does. (A reply
// being typed keeps the panel open meanwhile with the pointer gone.) The second press of a
// double click reaches the panel as the double click alone.
TEST_F(AppDelegateTest, ThePanelsOwnPressReportedLateByTheWatcherKeepsItOpen) {
    Session replying = makeSession(Agent::claude, "s1", SessionState::finished, harness.clock.now());
    replying.draft = "yarım";
    harness.store->appendSession(replying);
    auto app = delegate(false);
    app->applicationDidFinishLaunching();
    QCoreApplication::processEvents();
    NotchPanel* panel = app->panels().panels().begin()->second;
    const QRect frame = panel->geometry();
    std::uint32_t time = 4242;
    for (const QEvent::Type kind : {QEvent::MouseButtonPress, QEvent::MouseButtonDblClick}) {
        SCOPED_TRACE(kind);
        QCursor::setPos(frame.center().x(), frame.top() + 5);
        pointer.move();
        ASSERT_TRUE(harness.store->expanded());
        const QPointF at(frame.width() / 2.0, 5);
        QMouseEvent press(kind, at, panel->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        press.setTimestamp(time);
        QCoreApplication::sendEvent(panel, &press);
        QCursor::setPos(frame.center().x(), frame.bottom() + 40);
        pointer.move();
        ASSERT_TRUE(harness.store->expanded());
        ASSERT_FALSE(harness.store->pointerInside());
        harness.clock.advance(3);

        pointer.press(time);
        QCoreApplication::processEvents();
        EXPECT_TRUE(harness.store->expanded());
        pointer.press(time + 1);
        QCoreApplication::processEvents();
        EXPECT_FALSE(harness.store->expanded());
        time += 10;
    }
}

// The machine announces its shutdown on the system bus; only logind's word counts.
TEST_F(AppDelegateTest, OnlyLogindAnnouncesAShutdown) {
    PrivateBus bus(dir / "bus", dir / "services");
    ASSERT_TRUE(bus.running());
    const QString address = QString::fromStdString(bus.address());
    ShutdownWatch watch(QDBusConnection::connectToBus(address, "app"));
    ASSERT_TRUE(watch.watching());
    int announced = 0;
    QObject::connect(&watch, &ShutdownWatch::shuttingDown, [&] { ++announced; });

    QDBusConnection logind = QDBusConnection::connectToBus(address, "logind");
    ASSERT_TRUE(logind.registerService("org.freedesktop.login1"));
    QDBusConnection impostor = QDBusConnection::connectToBus(address, "impostor");
    auto announce = [](QDBusConnection& from, bool starting) {
        QDBusMessage signal = QDBusMessage::createSignal(
            "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForShutdown");
        signal << starting;
        ASSERT_TRUE(from.send(signal));
    };
    auto spin = [](int milliseconds, const std::function<bool()>& done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < milliseconds)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    announce(impostor, true);
    announce(logind, false);  // a shutdown called off
    announce(logind, true);
    spin(2000, [&] { return announced > 0; });
    // Whatever else was on its way has arrived by now.
    spin(300, [] { return false; });
    EXPECT_EQ(announced, 1);
}

// What a provider needs is read with the running store's limits, and without them once no
// delegate runs.
TEST_F(AppDelegateTest, NeedsReadTheRunningStoresLimits) {
    AgentLimits read;
    read.asOf = Date(1000);
    harness.usage->publish({{Provider::claude, read}});
    EXPECT_FALSE(AppDelegate::needStatus(Provider::claude).read);
    {
        auto app = delegate(false);
        app->applicationDidFinishLaunching();
        EXPECT_TRUE(AppDelegate::needStatus(Provider::claude).read);
    }
    EXPECT_FALSE(AppDelegate::needStatus(Provider::claude).read);
}

}  // namespace
}  // namespace pindle::test
