#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QPointer>

#include "RivirOzid/AgentNeed.h"
#include "RivirOzid/Date.h"
#include "RivirOzid/HookSetup.h"
#include "onboardingui/OnboardingWindow.h"
#include "panel/PanelView.h"

namespace pindle {

class ArrivalWave;
class AutoOpenLog;
class Clock;
struct AppParts;
class OnboardingDemo;
class CodexApproval;
class GlobalPointer;
class OnboardingWindow;
class Opener;
class PanelSet;
class DesktopEffects;
class SessionStore;
class Settings;
class SettingsRoute;
class SettingsWindow;
struct SettingsServices;
class SetupCheck;
class StatusMenu;
class UpdateCheck;

// The app's delegate: brings every long-lived part up in order at launch, answers the status
// menu, opens the settings and onboarding windows, and saves the sessions and closes the
// bridge when the app quits. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    struct Services {
        Settings& settings;
        Clock& clock;
        SessionStore& store;
        // Where the panels note their openings by hover and menu.
        AutoOpenLog& autoOpenLog;
        // The subsystems the composition root built; they outlive the delegate.
        AppParts& parts;
        CodexApproval& approval;
        UpdateCheck& updates;
        ArrivalWave& wave;
        Opener& opener;
        GlobalPointer& pointer;
        PanelViewFactory makeView;
        std::function<HookSetup()> hookSetup;
        // Offers to move the app to where it belongs and later runs `stay` to go on with the
        // launch; false when there is nothing to offer. Unset: never offers.
        std::function<bool(std::function<void()> stay)> offerPlacement;
        // Asked once per launch: a person started the app, not a test or a script.
        bool normalLaunch = true;
        std::vector<std::string> arguments;
        // Gives the settings window the desktop's side (permissions, login item, file manager,
        // installed tools); unset, the window runs without them.
        std::function<void(SettingsServices&)> settingsDesktop = {};
        // What the onboarding window reaches the system through; unset: this machine's.
        std::function<OnboardingServices()> onboarding;
        // The welcome step's scene, built idle; unset: the welcome shows no scene.
        std::function<std::unique_ptr<OnboardingDemo>()> demo;
        // The desktop's switches the onboarding's motion follows; none: full motion.
        DesktopEffects* effects = nullptr;
    };

    explicit AppDelegate(Services services, QObject* parent = nullptr);
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The running delegate; null before the launch's second step and after it is gone.
    static AppDelegate* shared();
    // What a provider needs on this machine, with the running store's last limits read (none
    // without a running delegate).
    static AgentNeedStatus needStatus(Provider provider);

    // The launch, in order.
    void applicationDidFinishLaunching();
    // Quitting: saves the sessions, then closes the bridge, when the launch ran to its end.
    // Runs its body at most once, whatever reaches it.
    void applicationWillTerminate();

    // The menu's actions.
    void menuNeedsUpdate();
    void show();
    void showSettings();
    // The settings on the Agents pane, where the setup test runs.
    void showSetupTest();
    void showOnboarding();
    void quit();
    void toggleCaffeine();
    void openUpdate();
    // Screens or the "screens" setting changed.
    void rebuild();
    void preferences();

    bool launched() const { return status_ != nullptr; }
    PanelSet& panels() { return *panels_; }
    StatusMenu* status() const { return status_.get(); }
    SettingsWindow* settingsWindow() const { return settings_; }
    SettingsRoute* settingsRoute() const { return route_.get(); }
    OnboardingWindow* onboardingWindow() const { return onboarding_; }
    bool placementShown() const { return placementShown_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finishLaunching();
    void installStoreCallbacks();
    void installMonitors();
    void prepareHelperInBackground();
    // Applies what the bridge received, for the save alone, for at most `within`; says how many
    // events, and what is left, `when` (in the trace). The number of events applied.
    std::size_t applyReceivedQuietly(std::chrono::milliseconds within, std::string_view when);
    void contextMenu(QPoint at);
    // Puts the settings window where the panels leave its title bar free.
    void placeSettings();

    Services services_;
    std::unique_ptr<PanelSet> panels_;
    std::unique_ptr<StatusMenu> status_;
    // One per run, made with the window: the pane chosen survives closing it.
    std::unique_ptr<SettingsRoute> route_;
    SettingsWindow* settings_ = nullptr;
    QPointer<OnboardingWindow> onboarding_;
    bool placementShown_ = false;
    bool terminated_ = false;
    // A copy of the hook program begun before this moment belongs to a run that has ended.
    const std::filesystem::file_time_type startedAt_ = std::filesystem::file_time_type::clock::now();
    // The display server's times of the last presses in the app's own windows: the desktop-wide
    // watcher reports those presses too, maybe after the click took its card away from under
    // the pointer, and they must not close the panel.
    std::deque<std::uint32_t> ownPresses_;
    // When the last of them came: a watcher's report of it soon after counts as it whatever its time.
    std::optional<Date> ownPressAt_;
};

}  // namespace pindle
