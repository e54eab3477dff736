#include "app/AppDelegate.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <string_view>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QSignalBlocker>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include "RivirOzid/AppIdentity.h"
#include "RivirOzid/Files.h"
#include "RivirOzid/InstallerError.h"
#include "RivirOzid/ProviderApps.h"
#include "app/AppParts.h"
#include "app/StatusMenu.h"
#include "app/StoreTrace.h"
#include "app/WindowPlacement.h"
#include "ui/WindowFit.h"
#include "onboarding/CodexApproval.h"
#include "mascot/ArrivalWave.h"
#include "onboarding/AgentLocator.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/OnboardingServices.h"
#include "onboardingui/OnboardingWindow.h"
#include "onboarding/SetupCheck.h"
#include "panel/NotchPanel.h"
#include "panel/PanelSet.h"
#include "platform/Accessibility.h"
#include "platform/DisplaySession.h"
#include "platform/GlobalPointer.h"
#include "platform/Opener.h"
#include "settings/BrandAssets.h"
#include "sound/Caffeine.h"
#include "settings/Settings.h"
#include "settingsui/LimitSettingsSection.h"
#include "settingsui/SettingsRoute.h"
#include "settingsui/SettingsServices.h"
#include "settingsui/SettingsWindow.h"
#include "settingsui/SetupViews.h"
#include "settings/UpdateCheck.h"
#include "bridge/BridgeServer.h"
#include "store/SessionStore.h"

namespace pindle {

namespace {

QPointer<AppDelegate> running;

void assertMainThread() { assert(QThread::currentThread() == qApp->thread()); }

// How long a quit applies what the bridge received before it saves, and what the bridge's stop
// brought after that: together well within the time a quit has before it ends unsaved
// (SessionEnd::finishing), whatever the machine's load.
constexpr std::chrono::milliseconds applyBeforeSaving{3000};
constexpr std::chrono::milliseconds applyAfterClosing{1000};
// Seconds the panel stays open after onboarding finished, whatever the pointer does.
constexpr double holdAfterOnboarding = 8;
// How many presses in the app's own windows are remembered for the desktop-wide watcher that
// reports them too: it may lag behind the windows, a few presses at most.
constexpr std::size_t ownPressesKept = 8;
// A desktop-wide press this soon after a press in one of our own windows is that press too,
// whatever time the two reports carry.
constexpr double ownPressWindow = 0.5;

// In front of the other windows, yet below the panels.
void bringForward(QWidget* window, PanelSet& panels) {
    window->show();
    // Offscreen there is no stack to be on top of.
    if (DisplaySession::current() == DisplaySession::Kind::other) return;
    window->raise();
    window->activateWindow();
    panels.raise();
}

}  // namespace

AppDelegate::AppDelegate(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    panels_ = std::make_unique<PanelSet>(PanelSet::Services{
        services_.store, services_.autoOpenLog, services_.settings, services_.clock, services_.pointer,
        services_.makeView, services_.parts.panelServices(services_.settings)});
}

AppDelegate::~AppDelegate() {
    delete settings_;
    delete onboarding_.data();
}

AppDelegate* AppDelegate::shared() { return running.data(); }

AgentNeedStatus AppDelegate::needStatus(Provider provider) {
    const UsageMonitor* usage = running ? running->services_.parts.usage.get() : nullptr;
    return AgentNeedStatus::check(provider, needSources(systemLocator(), usage));
}

void AppDelegate::applicationDidFinishLaunching() {
    assertMainThread();
    // Linux has no dock: an app without a main window shows no taskbar entry of its own.
    running = this;
    if (services_.normalLaunch && services_.offerPlacement) {
        QPointer<AppDelegate> weak(this);
        const bool offered = services_.offerPlacement([weak] {
            if (weak) weak->finishLaunching();
        });
        if (offered) {
            placementShown_ = true;
            return;
        }
    }
    finishLaunching();
}

void AppDelegate::finishLaunching() {
    assertMainThread();
    if (launched()) return;
    placementShown_ = false;
    services_.settings.prepareForLaunch();

    QPointer<AppDelegate> weak(this);
    StatusMenu::Actions actions;
    actions.openUpdate = [weak] { if (weak) weak->openUpdate(); };
    actions.show = [weak] { if (weak) weak->show(); };
    actions.toggleCaffeine = [weak] { if (weak) weak->toggleCaffeine(); };
    actions.showSettings = [weak] { if (weak) weak->showSettings(); };
    actions.showOnboarding = [weak] { if (weak) weak->showOnboarding(); };
    actions.quit = [weak] { if (weak) weak->quit(); };
    actions.aboutToShow = [weak] { if (weak) weak->menuNeedsUpdate(); };
    status_ = std::make_unique<StatusMenu>(BrandAssets::menuBarImage(), std::move(actions));
    if (!status_->inTray())
        trace("no system tray on this desktop; a right-click on the strip opens the menu");

    installStoreCallbacks();
    connect(&services_.settings, &Settings::changed, this, &AppDelegate::preferences);
    connect(panels_.get(), &PanelSet::contextClicked, this, &AppDelegate::contextMenu);

    panels_->build();
    services_.parts.start();
    services_.store.start();
    services_.parts.loadCharacters();

    services_.approval.check(services_.hookSetup());
    services_.parts.setupCheck.scan();
    services_.updates.start();

    installMonitors();

    const auto& args = services_.arguments;
    if (std::find(args.begin(), args.end(), "--request-accessibility") != args.end()) {
        // The desktop's switch turns on without a prompt; apps started from now on publish
        // their windows.
        requestAccessibility();
        showSettings();
    }
    prepareHelperInBackground();

    if (services_.normalLaunch &&
        OnboardingModel::opensAtLaunch(
            services_.settings.integer(SettingKey::onboardingDone),
            OnboardingProgress::savedStep(services_.settings)))
        showOnboarding();
}

void AppDelegate::installStoreCallbacks() {
    SessionStore& store = services_.store;
    QPointer<AppDelegate> weak(this);
    store.setOpeningScreen([weak]() -> std::uint32_t {
        return weak ? weak->panels_->screenUnderPointer() : 0;
    });
    store.setResize([weak] {
        if (!weak) return;
        weak->services_.store.updateMascot();
        weak->panels_->pointerPass();
    });
    store.setWave([weak](QColor tint, std::function<void()> completion) {
        if (!weak) return;
        PanelSet& panels = *weak->panels_;
        const std::uint32_t id = weak->services_.store.activeScreen();
        NotchPanel* panel = panels.panel(id);
        QScreen* screen = panel ? panel->placedOn() : nullptr;
        if (!panel || !screen) {
            completion();
            return;
        }
        const double notchHeight = panels.compactSize(id).value_or(QSizeF(0, 32)).height();
        weak->services_.wave.play(screen, panel, tint, std::nullopt, notchHeight,
                                  std::move(completion));
    });
}

void AppDelegate::installMonitors() {
    GlobalPointer& pointer = services_.pointer;
    qApp->installEventFilter(this);
    connect(&pointer, &GlobalPointer::moved, panels_.get(), &PanelSet::pointerPass);
    // A press anywhere outside the open panel closes it.
    connect(&pointer, &GlobalPointer::pressed, this, [this](std::uint32_t serverTime) {
        QMetaObject::invokeMethod(
            this,
            [this, serverTime] {
                SessionStore& store = services_.store;
                // A press one of our windows had is recognised by its time, however late the
                // watcher reports it. One the windows have not had yet has moved nothing: the
                // pointer is still where it pressed.
                const auto own = std::find(ownPresses_.begin(), ownPresses_.end(), serverTime);
                if (own != ownPresses_.end()) {
                    ownPresses_.erase(own);
                    return;
                }
                if (ownPressAt_ && services_.clock.now() - *ownPressAt_ < ownPressWindow) return;
                if (store.expanded() && !store.pointerInside()) store.collapse();
            },
            Qt::QueuedConnection);
    });
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    // A window of ours brought forward (by us or by the window manager) would cover the panels,
    // and the clicks on the cards there would go to it.
    if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate)
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && PanelSet::liesBelow(*widget)) panels_->raise();
    // The second press of a double click comes to the widgets as the double click alone.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        if (auto* widget = qobject_cast<QWidget*>(watched)) {
            QWidget* window = widget->window();
            // A press on a panel is inside it, even when what it pressed takes its card away
            // and the panel shrinks from under the pointer before the press is looked at.
            if ((onboarding_ && window == onboarding_.data()) || (settings_ && window == settings_) ||
                qobject_cast<NotchPanel*>(window)) {
                ownPresses_.push_back(static_cast<std::uint32_t>(static_cast<QMouseEvent*>(event)->timestamp()));
                ownPressAt_ = services_.clock.now();
                if (ownPresses_.size() > ownPressesKept) ownPresses_.pop_front();
            }
        }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::prepareHelperInBackground() {
    if (!services_.hookSetup) return;
    // Nobody waits for it; a failure leaves the previous copy, which the setup check reports.
    (void)QtConcurrent::run([setup = services_.hookSetup(), before = startedAt_] {
        // A run killed while copying the hook leaves its temporary file beside the program.
        if (!setup.helper.empty()) Files::removeStaleTemporaries(setup.helper, before);
        try {
            setup.prepareHelper();
        } catch (const std::exception& error) {
            // The agents would run no program at all, or one someone else may have swapped:
            // say which folder is at fault and how to close it.
            if (installerError(error) == InstallerError::exposedFolder)
                trace("hook program not copied: " + setup.failedCopy(error));
        } catch (...) {
        }
    });
}

void AppDelegate::applicationWillTerminate() {
    assertMainThread();
    if (terminated_) return;
    terminated_ = true;
    // A launch that stopped at the placement offer never started the store.
    if (!launched()) return;
    SessionStore& store = services_.store;
    // Sessions asking through a card go on asking in their terminals once the bridge lets go.
    store.archive().keepAsking();
    // The list is written before anything that may wait: stopping the bridge waits for its
    // threads, and a quit that outlasts its bound ends without saving. What the bridge received
    // before is applied first, within a bound of its own, so the save holds it.
    applyReceivedQuietly(applyBeforeSaving, "before saving");
    bool saved = store.archive().saveAndWait();
    if (services_.parts.bridge) services_.parts.bridge->stop();
    // An event the bridge handed over while it stopped changes the list once more.
    if (applyReceivedQuietly(applyAfterClosing, "after the bridge closed") > 0) saved = store.archive().saveAndWait();
    if (saved)
        trace("sessions saved, bridge closed");
    else if (!store.saveFault().empty())
        trace("sessions not saved (" + store.saveFault() + "), bridge closed");
    else
        trace("bridge closed");
}

std::size_t AppDelegate::applyReceivedQuietly(std::chrono::milliseconds within, std::string_view when) {
    SessionStore& store = services_.store;
    // The views go away with the app, so nothing follows these events: hundreds of held
    // requests ending at once would otherwise redraw the open panel once per event, and the
    // quit would outlast its bound and lose the save.
    const QSignalBlocker quiet(store);
    const std::size_t applied = store.applyReceived(within);
    if (applied > 0) trace(std::to_string(applied) + " received events applied " + std::string(when));
    std::size_t typed = 0;
    if (const std::size_t left = store.unsaved().received) {
        // Out of time: the sessions the user typed in still make it into the save, whatever
        // waited before them.
        typed = store.applyTypedSessions(within);
        trace(std::to_string(left) + " items from the bridge left unapplied " + std::string(when) + ", but " +
              std::to_string(typed) + " new typed sessions among them");
    }
    return applied + typed;
}

void AppDelegate::menuNeedsUpdate() {
    assertMainThread();
    if (!status_) return;
    const Caffeine& caffeine = *services_.parts.caffeine;
    status_->apply(StatusMenu::update(caffeine.on(), caffeine.available(), services_.updates.offer()));
}

void AppDelegate::show() {
    assertMainThread();
    panels_->showPanel();
}

void AppDelegate::showSettings() {
    assertMainThread();
    if (!settings_) {
        if (!route_) route_ = std::make_unique<SettingsRoute>(services_.settings);
        AppParts& parts = services_.parts;
        SettingsServices window{services_.settings, *route_, parts.setupCheck, services_.approval,
                                services_.updates, parts.mascot.characters.get(), services_.clock,
                                services_.opener};
        window.hookSetup = services_.hookSetup;
        Settings& settings = services_.settings;
        window.limitSection = [&settings](const std::set<Provider>& installed) -> QWidget* {
            LimitSettings::Facts facts;
            facts.installed = installed;
            if (const QScreen* screen = QGuiApplication::primaryScreen())
                facts.screenWidth = screen->geometry().width();
            facts.need = &AppDelegate::needStatus;
            facts.hasApp = [](Provider provider) {
                return ProviderApps::appLocation(provider, AppIdentity::applicationFolders()).has_value();
            };
            return new LimitSettingsSection(settings, std::move(facts));
        };
        SetupCheck& check = parts.setupCheck;
        SettingsRoute& route = *route_;
        window.setupRows = [&check, &route] {
            return new SettingsSetupRows(check, route, toolOf(Provider::codex).has_value());
        };
        Opener& opener = services_.opener;
        const UsageMonitor* usage = services_.parts.usage.get();
        window.agentNeeds = [&check, &opener, usage] {
            return new SettingsAgentNeeds(&AppDelegate::needStatus, check, opener, usage);
        };
        QPointer<AppDelegate> weak(this);
        window.showOnboarding = [weak] {
            if (weak) weak->showOnboarding();
        };
        window.focus = parts.mascot.focus.get();
        if (services_.settingsDesktop) services_.settingsDesktop(window);
        settings_ = new SettingsWindow(std::move(window));
    }
    if (!settings_->isVisible()) placeSettings();
    bringForward(settings_, *panels_);
}

void AppDelegate::placeSettings() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    const QMargins frame = WindowFit::frameOf(*settings_);
    const QSize natural = SettingsWindow::defaultSize;
    // Its title bar where it can be grabbed: below the open panel, else below the closed strip
    // once the panel has made way; still too tall there, it ends at the screen's foot and its
    // pane scrolls.
    const QSize room = natural.boundedTo(WindowFit::room(available, frame));
    if (!WindowPlacement::clearOf(available, room, panels_->pointerAreas()).fits && services_.store.expanded())
        services_.store.collapse();
    const WindowPlacement::Fitted place = WindowPlacement::fitted(available, natural, frame, panels_->pointerAreas());
    settings_->setFixedSize(place.size);
    settings_->move(place.at);
}

void AppDelegate::showSetupTest() {
    assertMainThread();
    if (!route_) route_ = std::make_unique<SettingsRoute>(services_.settings);
    route_->setPane(SettingsPane::agents);
    showSettings();
}

void AppDelegate::showOnboarding() {
    assertMainThread();
    if (!onboarding_) {
        QPointer<AppDelegate> weak(this);
        auto finished = [weak] {
            if (!weak) return;
            weak->panels_->setHoldOpen(weak->services_.clock.now() + holdAfterOnboarding);
            weak->show();
        };
        auto closed = [weak] {
            // Not inside the window's own close handling.
            QMetaObject::invokeMethod(
                qApp,
                [weak] {
                    if (!weak || !weak->onboarding_) return;
                    weak->onboarding_->deleteLater();
                    weak->onboarding_ = nullptr;
                },
                Qt::QueuedConnection);
        };
        OnboardingServices live =
            services_.onboarding
                ? services_.onboarding()
                : liveOnboardingServices(services_.hookSetup ? services_.hookSetup() : currentHookSetup(),
                                         systemOnboardingParts(services_.settings, services_.approval,
                                                               services_.parts.mascot.focus.get()),
                                         services_.settings);
        AppParts& parts = services_.parts;
        OnboardingWindow::Services window{std::move(live), services_.settings, parts.setupCheck, services_.opener,
                                          parts.mascot.characters.get(), parts.mascot.director(),
                                          &AppDelegate::needStatus,
                                          [] { return toolOf(Provider::codex).has_value(); }, services_.demo,
                                          services_.makeView, &services_.approval, services_.effects};
        window.menuInTray = !status_ || status_->inTray();
        window.usage = parts.usage.get();
        onboarding_ = new OnboardingWindow(std::move(window), finished, closed);
        // Whole on the screen, title bar included, however small the screen.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            WindowFit::fitDrawing(*onboarding_, OnboardingWindow::defaultSize, screen->availableGeometry());
    }
    bringForward(onboarding_, *panels_);
}

void AppDelegate::quit() {
    assertMainThread();
    QCoreApplication::quit();
}

void AppDelegate::toggleCaffeine() {
    assertMainThread();
    Caffeine& caffeine = *services_.parts.caffeine;
    caffeine.set(!caffeine.on());
}

void AppDelegate::openUpdate() {
    assertMainThread();
    services_.opener.openURL(std::string(UpdateCheck::downloadPage));
}

void AppDelegate::rebuild() {
    assertMainThread();
    panels_->build();
}

void AppDelegate::preferences() {
    assertMainThread();
    panels_->preferences();
}

void AppDelegate::contextMenu(QPoint at) {
    // With a system tray the menu lives there; without one the strip is the way to it.
    if (status_ && !status_->inTray()) status_->popup(at);
}

}  // namespace pindle
