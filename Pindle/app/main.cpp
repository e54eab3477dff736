// The Pindle app. Until the panel and the status menu exist it has no window: it loads the
// settings, builds and starts the session store (archive, bridge, tick) and tells on standard
// error what happens. On SIGINT, SIGTERM or quit it saves the sessions and closes the bridge.
#include <csignal>

#include <QApplication>

#include "app/SignalRelay.h"
#include "app/StoreTrace.h"
#include "decisions/CodexApproval.h"
#include "onboarding/LiveSetupServices.h"
#include "onboarding/OnboardingServices.h"
#include "onboarding/SetupCheck.h"
#include "settings/Settings.h"
#include "store/AutoOpenLog.h"
#include "store/BridgeServer.h"
#include "store/Clock.h"
#include "store/SessionStore.h"
#include "store/StoreServices.h"

int main(int argc, char** argv) {
    using namespace pindle;

    QApplication app(argc, argv);
    QApplication::setApplicationName("Pindle");
    QApplication::setQuitOnLastWindowClosed(false);

    SignalRelay relay;
    QObject::connect(&relay, &SignalRelay::received, &app, [](int signal) {
        trace(signal == SIGINT ? "SIGINT, quitting" : "SIGTERM, quitting");
        QCoreApplication::quit();
    });

    SystemClock clock;
    Settings settings(Settings::standardFile());
    settings.prepareForLaunch();
    trace("settings " + settings.file().string());

    AutoOpenLog log(AutoOpenLog::standardFile(), clock);
    IdleCodexApproval codexApproval;
    // The store and the setup check know each other: the check's probe first starts the
    // store's bridge, and the store tells the check every hook event.
    SessionStore* bridgeOwner = nullptr;
    LiveSetupParts setupParts{currentHookSetup(), pathLocator(), {}, {}, {}};
    setupParts.codexWaiting = [](SetupCheck::Reply<std::optional<int>> reply) { reply(std::nullopt); };
    setupParts.login = [](Agent, SetupCheck::Reply<LoginState> reply) { reply(LoginState::unknown()); };
    setupParts.startBridge = [&bridgeOwner] {
        if (bridgeOwner) bridgeOwner->startBridge();
    };
    SetupCheck setupCheck(liveSetupServices(std::move(setupParts)), {}, settings, clock);
    traceEvents(setupCheck);
    SessionStore store(standardServices(clock, settings, codexApproval, setupCheck), settings, clock, log);
    bridgeOwner = &store;
    StoreTrace storeTrace(store);

    store.start();
    setupCheck.scan();
    if (store.bridgeUp())
        trace("bridge listening on " + store.bridge().path());
    if (store.archiveURL())
        trace("sessions in " + store.archiveURL()->string() + ", " +
              std::to_string(store.sessions().size()) + " restored");

    // Only a start-up that ran to its end saves at quitting.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&store] {
        store.save();
        store.bridge().stop();
        trace("sessions saved, bridge closed");
    });
    return QApplication::exec();
}
