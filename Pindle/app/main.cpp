// The Pindle app: a status menu, a panel at the top of every chosen screen, and the session
// store behind them, fed by the agents' hooks through the bridge's socket.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

#include "RivirOzid/Files.h"
#include "RivirOzid/Places.h"
#include "app/AppDelegate.h"
#include "app/AppParts.h"
#include "app/SessionEnd.h"
#include "app/StoreTrace.h"
#include "app/UnopenedLink.h"
#include "onboarding/CodexApproval.h"
#include "mascot/ArrivalWave.h"
#include "onboarding/LiveSetupServices.h"
#include "onboardingui/OnboardingDemo.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/OnboardingServices.h"
#include "onboarding/SetupCheck.h"
#include "platform/RuntimeFolder.h"
#include "platform/SessionBus.h"
#include "panel/PanelClock.h"
#include "panel/PanelViews.h"
#include "platform/DesktopEffects.h"
#include "platform/DisplaySession.h"
#include "platform/GlobalPointer.h"
#include "platform/Opener.h"
#include "platform/ScreenCapture.h"
#include "platform/Terminal.h"
#include "settings/AppPlacement.h"
#include "settings/AppVersion.h"
#include "settingsui/PlacementWindow.h"
#include "settings/Settings.h"
#include "settingsui/SettingsServices.h"
#include "settings/UpdateCheck.h"
#include "store/AutoOpenLog.h"
#include "bridge/BridgeServer.h"
#include "platform/Clock.h"
#include "bridge/InstanceLock.h"
#include "store/SessionStore.h"
#include "store/StoreServices.h"

namespace {

std::map<std::string, std::string> environment() {
    std::map<std::string, std::string> result;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& name : system.keys())
        result.emplace(name.toStdString(), system.value(name).toStdString());
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace pindle;

    // Without a home folder none of our files has a place: say so and write nothing.
    const std::optional<std::filesystem::path> settingsFile = Places::settingsFile();
    if (!Places::home() || !settingsFile) {
        trace("ev klasörü bulunamadı (HOME tanımsız, kullanıcı kaydı da yok); Pindle kapanıyor.");
        return 1;
    }
    useRuntimeFolder();

    if (DisplaySession::prepare() == DisplaySession::Choice::none) {
        std::fprintf(stderr, "%.*s\n", int(DisplaySession::noDisplayText.size()),
                     DisplaySession::noDisplayText.data());
        return 1;
    }
    // Before any D-Bus client can start a bus of its own that would outlive the app.
    SessionBus::prepare();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Pindle");
    QApplication::setQuitOnLastWindowClosed(false);
    const std::vector<std::string> arguments(argv, argv + argc);

    // One app per user: a second one started by accident leaves every file of the first alone.
    std::optional<InstanceLock> instance;
    if (const std::optional<std::filesystem::path> socket = Places::socketPath()) {
        try {
            if (!socket->parent_path().empty())
                Files::check(Files::makePrivateFolder(socket->parent_path()));
            instance = InstanceLock::take(InstanceLock::beside(*socket));
            if (!instance) {
                trace("Pindle zaten çalışıyor; bu kopya kapanıyor.");
                return 0;
            }
        } catch (const std::exception& error) {
            // The bridge's start meets the same failure and tells it as the store's fault.
            trace(std::string("lock not taken: ") + error.what());
        }
    }

    // A move cut short (the app killed mid-copy) leaves its copy behind; with the lock held no
    // other move is under way, so what is older than this start is nobody's.
    if (instance) {
        const auto started = std::filesystem::file_time_type::clock::now();
        for (const std::filesystem::path& folder : {std::filesystem::path("/opt"), *Places::home() / "Applications"})
            AppPlacement::removeStaleCopies(folder, started);
    }

    SystemClock clock;
    Settings settings(*settingsFile);
    trace("settings " + settings.file().string());

    AutoOpenLog log(Places::autoOpenLog(), clock, AutoOpenLog::Writing::inBatches);
    CodexApproval approval(settings);
    // Every link the app opens goes through this opener; one the desktop cannot open is shown.
    const auto opener = systemOpener(showUnopenedLink);
    const auto terminal = systemTerminal();
    // The store and the setup check know each other: the check's probe first starts the
    // store's bridge, and the store tells the check every hook event.
    SessionStore* bridgeOwner = nullptr;
    LiveSetupParts setupParts{.setup = currentHookSetup(), .locator = systemLocator()};
    setupParts.codexWaiting = [&approval](SetupCheck::Reply<std::optional<int>> reply) {
        approval.refresh(std::move(reply));
    };
    setupParts.login = liveLogin(LoginCheck::systemTools());
    setupParts.startBridge = [&bridgeOwner] {
        if (bridgeOwner) bridgeOwner->startBridge();
    };
    SetupCheck setupCheck(liveSetupServices(std::move(setupParts)),
                          systemAgentActions(*opener, *terminal), settings, clock);
    traceEvents(setupCheck);
    // The composition root: the subsystems are built here, once, and the store and the views
    // get references to them.
    AppParts parts(clock, approval, setupCheck);
    useStandardParts(parts, settings, panelMascotSurroundings(PanelClock::shared()));
    StoreServices desktop = desktopStoreServices();
    desktop.opener = systemOpener(showUnopenedLink);
    SessionStore store(parts.storeServices(std::move(desktop)), settings, clock, log);
    bridgeOwner = &store;
    StoreTrace storeTrace(store);

    if (instance) parts.bridge->adoptInstanceLock(std::move(*instance));

    const auto pointer = systemGlobalPointer();
    if (!pointer->seesEverywhere())
        trace("the pointer is seen only over the panels; hovering the strip opens it");
    UpdateCheck updates(appBuild(), settings, clock);
    OverlayArrivalWave wave(settings, clock, systemScreenCapture(), standardWaveSurroundings());
    const auto effects = systemDesktopEffects();

    // Moving the app: the new copy needs the one-app lock this process holds until it quits.
    AppPlacement::Relaunch relaunch;
    relaunch.bundle = QCoreApplication::applicationDirPath().toStdString();
    relaunch.home = *Places::home();
    relaunch.entry = Places::applicationEntry().value_or(std::filesystem::path());
    relaunch.self = ::getpid();
    relaunch.files = AppPlacement::systemFiles();
    relaunch.running = RunningPrograms::all;
    relaunch.launch = [home = relaunch.home](const std::filesystem::path& executable) {
        trace("starting the moved copy " + executable.string());
        return QProcess::startDetached(QString::fromStdString(executable.string()), {},
                                       QString::fromStdString(home.string()));
    };
    relaunch.letGo = [&parts] { parts.bridge->releaseInstanceLock(); };
    relaunch.takeBack = [&parts] {
        try {
            if (const auto socket = Places::socketPath())
                if (auto lock = InstanceLock::take(InstanceLock::beside(*socket)))
                    parts.bridge->adoptInstanceLock(std::move(*lock));
        } catch (const std::exception& error) {
            trace(std::string("lock not taken back: ") + error.what());
        }
    };
    relaunch.quit = [] { QCoreApplication::quit(); };

    AppDelegate delegate({settings, clock, store, log, parts, approval, updates, wave, *opener, *pointer,
                          notchViewFactory(PanelClock::shared(), *effects,
                                           [] {
                                               if (AppDelegate* app = AppDelegate::shared())
                                                   app->showSetupTest();
                                           },
                                           &updates,
                                           [] {
                                               if (AppDelegate* app = AppDelegate::shared())
                                                   app->openUpdate();
                                           }),
                          [] { return currentHookSetup(); }, placementOffer(settings, relaunch),
                          OnboardingModel::isNormalLaunch(arguments, environment()), arguments,
                          useSystemDesktop, {},
                          [&]() -> std::unique_ptr<OnboardingDemo> {
                              // Never started; it reads and probes no limits.
                              OnboardingDemo::Parts demo;
                              demo.mascot = standardMascotParts(
                                  clock, settings, panelMascotSurroundings(PanelClock::shared()));
                              demo.caffeine = standardCaffeine(settings, *demo.mascot.focus);
                              return std::make_unique<OnboardingDemo>(std::move(demo), settings,
                                                                      clock, log);
                          },
                          effects.get()});

    SessionEnd end([&delegate] { delegate.applicationWillTerminate(); });
    QObject::connect(&end, &SessionEnd::quitRequested, &app, [&end](const QString& why) {
        trace(why.toStdString() + ", quitting");
        end.answering();
        QCoreApplication::quit();
    });
    // The list is written within a second of every change, atomically, so the file on disk is
    // always a consistent list. A main thread that cannot answer a signal is in the middle of
    // some job, and what it holds then is not: the process ends at once and says what the
    // file lacks rather than writing a half-made state or waiting for the job.
    end.setStuckPath([&store, &clock](const QString& why) {
        trace(unsavedLine(why.toStdString(), store.unsaved(), clock.now()));
        std::_Exit(0);
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate, &end] {
        delegate.applicationWillTerminate();
        end.settled();
    });

    delegate.applicationDidFinishLaunching();
    if (store.bridgeUp()) trace("bridge listening on " + parts.bridge->path());
    if (store.archiveURL())
        trace("sessions in " + store.archiveURL()->string() + ", " +
              std::to_string(store.sessions().size()) + " restored");
    return QApplication::exec();
}
