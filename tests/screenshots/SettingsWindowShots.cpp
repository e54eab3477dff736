// The settings window on each of its panes, as the desktop's palette draws it.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QThread>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "RivirOzid/InstallerError.h"
#include "RivirOzid/Places.h"
#include "Shots.h"
#include "onboarding/CodexApproval.h"
#include "mascot/CharacterCache.h"
#include "onboarding/SetupCheck.h"
#include "platform/Opener.h"
#include "settings/BrandAssets.h"
#include "settings/Settings.h"
#include "settingsui/SettingsRoute.h"
#include "settingsui/SettingsServices.h"
#include "settingsui/PetPane.h"
#include "settingsui/AgentsPane.h"
#include "settingsui/SettingsWindow.h"
#include "settingsui/SetupViews.h"
#include "settings/UpdateCheck.h"
#include "platform/Clock.h"
#include "ui/PaintedControls.h"

namespace pindle {
namespace {

// Registers pictures of the settings window, each drawn from a real window fed with made-up
// machine state. A shot picks a pane and a variant; one function builds a throwaway folder,
// settings, checks and services from them, then constructs the window, applies late changes such
// as a failed save or a scroll, and grabs it. Order carries meaning: what the window should find
// at its start is prepared before it is built, and what should happen in front of the user comes
// after. The services answer from fixed values, so no browser, terminal or network is involved.
class NoOpener final : public Opener {
public:
    bool openURL(const std::string&) override { return true; }
    std::optional<std::string> application(const std::string&) const override { return std::nullopt; }
    void openApplication(const std::string&) override {}
};

// The temporary stream closes at the end of its statement, so the text is on disk before the
// caller changes permissions or lets the hook setup read the file. An existing file is replaced
// whole.
void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// Some shots fill this by position, so the order of the first five fields matters: {true, true,
// true, true} sets trusted and hooks, and a fifth true sets end. A field inserted among them would
// silently shift those shots to another state.
struct Variant {
    bool focusReadable = true;
    bool canCapture = true;
    // Feeds two answers at once, accessibility being enabled and synthetic keys being allowed, so
    // a shot cannot show one without the other.
    bool trusted = false;
    // Claude's hooks current, Codex's pointing at an old place of the hook executable.
    bool hooks = false;
    // Scrolled to the pane's end; to the hooks' buttons.
    bool end = false;
    // Finds the buttons by their text "Kaldır", so it has an effect only where the pane shows such
    // buttons, and it must follow that label if it changes.
    bool hookButtons = false;
    // The setup rows' first button reached with Tab, the pointer on their last one.
    bool buttons = false;
    // A change made in the pane that could not be saved.
    bool unsaved = false;
    // The same, for a settings folder others may write.
    bool openFolder = false;
    // The settings folder open to others already at the start: its file is left unread.
    bool unreadFolder = false;
    // The hook program's way goes through a folder others may write, while the hooks in place
    // still bring events.
    bool exposedWay = false;
    // Claude's and Codex's hooks current, two of them not yet trusted in Codex.
    bool codexWaiting = false;
    // The app's icon from the brand folder beside the mark of the chosen character.
    bool icon = false;
    // Codex's "Giriş yap" pressed on a desktop where no terminal starts.
    bool noTerminal = false;
    // A Wayland session; a compositing manager running.
    bool wayland = false;
    bool compositing = true;
    // Accessibility's "Aç" pressed where no session or accessibility bus answers.
    bool noAccessibilityBus = false;
    // As short as a 1024 × 600 screen leaves it below the strip; 0: its own height.
    int height = 0;
};

// Tab onto the rows' first button and the pointer on the last, once their light has eased in.
void pointAtButtons(QWidget& window) {
    // Without setup rows, or with rows that drew no targets, there is nothing to point at, and the
    // window is grabbed as it is. The check also keeps back() below from being called on an empty
    // list.
    auto* rows = window.findChild<SettingsSetupRows*>();
    if (!rows || rows->drawing().targets.empty()) return;
    // Activation comes from the window system some time later, and focus only takes visible effect
    // in an active window. The wait handles events for up to 2 seconds, then goes on regardless,
    // so a desktop that never activates the window cannot hang the run.
    window.activateWindow();
    QElapsedTimer waited;
    waited.start();
    while (!window.isActiveWindow() && waited.elapsed() < 2000) QCoreApplication::processEvents();
    // The reason given is Tab, not a plain focus call, because the rows can tell keyboard focus
    // from a mouse click by it.
    rows->setFocus(Qt::TabFocusReason);
    const QPointF at = rows->drawing().targets.back().rect.center();
    // A move with no button held is a plain hover. It is sent straight to the rows in their own
    // coordinates, so the real pointer stays where it is.
    QMouseEvent move(QEvent::MouseMove, at, rows->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(rows, &move);
    // Sleeps for the whole easing time plus 60 ms, so an ease of 0.2 s would give 260 ms. No
    // events are handled meanwhile; the grab that follows paints by the later time.
    QThread::msleep(static_cast<unsigned long>(PaintedControls::easeSeconds * 1000) + 60);
}

// Every call uses the same folder name, so calls must run one after another. The folder is emptied
// at the start too, since a run that stopped midway leaves its files behind.
QImage window(SettingsPane pane, Variant variant = {}) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "pindle-shots-settings";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "home");
    if (variant.unreadFolder) {
        // The file is written and the folder opened before Settings is constructed, because this
        // state is about what loading meets. The openFolder variant does the same to the folder
        // only after the window exists.
        write(folder / "settings.json", R"({"decisionWindow":{"real":290}})");
        std::filesystem::permissions(folder, std::filesystem::perms(0777));
    }
    {
        // The objects below hold references to one another, so they are declared in order of use:
        // the window comes last and is destroyed first.
        Settings settings(folder / "settings.json");
        SystemClock clock;
        NoOpener opener;
        SettingsRoute route(settings);
        // Chosen before the window is built, so the window starts on this pane and no switch
        // between panes is needed.
        route.setPane(pane);
        // Claude Code and Codex here, Claude logged in, Codex's tool signed out.
        SetupCheck::Services machine;
        machine.detect = [] { return std::set<Agent>{Agent::claude, Agent::codex}; };
        // This is only what the check is told; the files on disk are set up separately further
        // down and must agree with it. codexWaiting is tested first, so it gives "current" for
        // both agents even when hooks is false.
        machine.hooks = [variant](Agent agent) {
            if (variant.codexWaiting) return HookSetup::State::current;
            if (!variant.hooks) return HookSetup::State::none;
            return agent == Agent::codex ? HookSetup::State::outdated : HookSetup::State::current;
        };
        // Home, installed program and bundled program all lie inside the throwaway folder, so
        // connecting hooks here never touches the user's own agent files.
        const HookSetup setup(folder / "home", folder / "bin/pindle-hook", folder / "bundled-hook");
        // Asks at each call instead of keeping an answer, so a scan made after the program's
        // folder is opened to others can report it.
        machine.unsafeWay = [setup] { return setup.exposedFolder(); };
        // Never replies, so a connection started here would stay unfinished. The shots put hooks
        // in place through the setup itself.
        machine.connect = [](std::vector<Agent>, SetupCheck::Reply<std::vector<HookSetup::Outcome>>) {};
        // Replies before returning, like the probe and login below, so the results are there
        // without running the event loop. The count must match the one given to the approval
        // object.
        machine.codexWaiting = [variant](SetupCheck::Reply<std::optional<int>> reply) {
            reply(variant.codexWaiting ? 2 : 0);
        };
        machine.probe = [setup](SetupCheck::Reply<LinkState> reply) {
            if (auto exposed = setup.exposedFolder()) return reply(LinkState::failed(*exposed));
            reply(LinkState::ok());
        };
        machine.login = [](Agent agent, SetupCheck::Reply<LoginState> reply) {
            reply(agent == Agent::claude ? LoginState::ok() : LoginState::signedOut());
        };
        AgentActions actions;
        actions.tool = [](Agent agent) { return "/home/ayse/.local/bin/" + std::string(rawValue(agent)); };
        // Reports that no terminal could be started, which is what the noTerminal variant relies
        // on when it performs Codex's login.
        actions.openScript = [](const ScriptRequest&) { return false; };
        SetupCheck check(machine, actions, settings, clock);
        check.scan();
        check.checkLogin(Agent::claude);
        check.checkLogin(Agent::codex);
        if (variant.noTerminal) check.performAgentAction(SetupAction::login, Agent::codex);
        CodexApproval approval(CodexApproval::Services{[setup] { return setup; }, [variant](const std::atomic<bool>&) {
                                                           return std::optional<int>(variant.codexWaiting ? 2 : 0);
                                                       }});
        // The fetch never calls back, so a check that was started would stay pending and no update
        // result can reach the picture.
        UpdateCheck updates(120, settings, clock, [](UpdateCheck::Done) {});
        CharacterCache characters(CharacterCache::packsRoot({}, QCoreApplication::applicationDirPath().toStdString()),
                                  settings, clock);
        if (variant.codexWaiting) {
            // The bundled program must exist and be executable before the setup is changed, since
            // that is the program it puts in place.
            write(folder / "bundled-hook", "#!/bin/sh\n");
            std::filesystem::permissions(folder / "bundled-hook", std::filesystem::perms::owner_all);
            setup.change({Agent::claude, Agent::codex}, true);
        }
        if (variant.hooks) {
            write(folder / "bundled-hook", "#!/bin/sh\n");
            std::filesystem::permissions(folder / "bundled-hook", std::filesystem::perms::owner_all);
            // Only Claude goes through the setup. Codex's file is written by hand with a command
            // at another path, because the setup would write the present path and the hooks would
            // not look outdated.
            setup.change({Agent::claude}, true);
            write(folder / "home/.codex/hooks.json",
                  R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"'/old/pindle-hook' codex Stop"}]}]}})");
        }
        // Needs hooks or codexWaiting as well: nothing else here creates the bin folder, and
        // changing the permissions of a missing path throws.
        if (variant.exposedWay) {
            // The program's folder opened after the hooks went in.
            std::filesystem::permissions(folder / "bin", std::filesystem::perms(0777));
            // The first scan ran while the folder was still closed to others, so its result has to
            // be renewed before the test runs.
            check.scan();
            // Claude Code heard a moment ago through the program in place.
            HookEvent event;
            event.agent = Agent::claude;
            event.event = "Stop";
            event.sessionID = "s";
            check.heard(event, clock.now());
            check.runTest();
        }
        SettingsServices services(settings, route, check, approval, updates, &characters, clock, opener);
        // Permission answers come from the variant, not from the desktop, so a picture does not
        // depend on the machine that draws it.
        services.permissions.accessibilityBus = [variant] { return !variant.noAccessibilityBus; };
        services.permissions.accessibilityEnabled = [variant] { return variant.trusted; };
        services.permissions.syntheticKeys = [variant] { return variant.trusted; };
        services.permissions.focusReadable = [variant] { return variant.focusReadable; };
        services.permissions.wayland = [variant] { return variant.wayland; };
        services.permissions.canCapture = [variant] { return variant.canCapture; };
        services.permissions.compositing = [variant] { return variant.compositing; };
        if (variant.icon) services.icon = BrandAssets::icon();
        services.permissions.loginItem = [] { return true; };
        services.hookSetup = [setup] { return setup; };
        // Returns a new widget without a parent, so whoever calls this takes it over. The captured
        // check and route are declared before the window and outlive it.
        services.setupRows = [&check, &route] { return new SettingsSetupRows(check, route, true); };
        services.agentNeeds = [&check, &opener] {
            return new SettingsAgentNeeds(
                [](Provider provider) {
                    if (provider == Provider::claude) return AgentNeedStatus{true, true, std::nullopt, true};
                    if (provider == Provider::codex) return AgentNeedStatus{true, true, "Giriş yok.", false};
                    return AgentNeedStatus{};
                },
                check, opener);
        };
        SettingsWindow shown(services);
        if (variant.height) shown.setFixedHeight(variant.height);
        shown.ensurePolished();
        if (variant.unsaved) {
            // A folder where the settings file goes.
            std::filesystem::remove(settings.file());
            // With a folder inside it, the path is a directory that is not empty, so neither
            // writing the file nor renaming another onto it can succeed. The change after it then
            // fails to save with the window already built.
            std::filesystem::create_directories(settings.file() / "in-the-way");
            settings.set(SettingKey::tapEnabled, false);
        }
        if (variant.openFolder) {
            std::filesystem::permissions(folder, std::filesystem::perms(0777));
            settings.set(SettingKey::tapEnabled, false);
        }
        if (variant.buttons) {
            // Showing the window and handling events lays out the rows, so the target rectangles
            // are in their final places when the pointer is aimed at them.
            shown.show();
            QCoreApplication::processEvents();
            pointAtButtons(shown);
        }
        if (variant.hookButtons) {
            shown.show();
            QCoreApplication::processEvents();
            // An area that does not contain the button ignores the call, so all of them can be
            // asked. The margin of 260 keeps some of the surroundings above and below the button
            // in view.
            for (QPushButton* button : shown.findChildren<QPushButton*>())
                if (button->text() == "Kaldır")
                    for (QScrollArea* scroll : shown.findChildren<QScrollArea*>()) scroll->ensureWidgetVisible(button, 0, 260);
        }
        // Done before the scroll to the end, so that anything this adds to the pane is counted in
        // the scroll range.
        if (variant.noAccessibilityBus)
            for (AgentsPane* pane : shown.findChildren<AgentsPane*>()) pane->requestPermissions();
        if (variant.end) {
            // Setting a size explicitly, even the present one, keeps show() from adjusting the
            // window to its size hint.
            shown.resize(shown.size());
            shown.show();
            QCoreApplication::processEvents();
            // The maximum is right only after layout, hence the show and event handling before it.
            for (QScrollArea* scroll : shown.findChildren<QScrollArea*>())
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        }
        // The characters' pictures are read off the main thread; the picture shows them read.
        if (auto* pets = qobject_cast<PetPane*>(shown.paneContent())) {
            // Handling events lets finished pictures arrive from the other thread, and the 1 ms
            // sleep keeps the loop from spinning. After 10 seconds the pane is grabbed with
            // whatever has been read.
            QElapsedTimer waited;
            waited.start();
            while (pets->picturesLoading() && waited.elapsed() < 10000) {
                QCoreApplication::processEvents();
                QThread::msleep(1);
            }
        }
        // grab() also renders a window that was never shown, so most variants need no show(). The
        // image keeps its own pixels and outlives the window and the folder.
        QImage image = shown.grab().toImage();
        std::filesystem::remove_all(folder);
        return image;
    }
}

// Runs during static initialization, before main, so it may only store functions. Calling window()
// here would create widgets before the application object exists.
const bool registered = [] {
    shots::add("settings-window-general", [] { return window(SettingsPane::general); });
    shots::add("settings-window-notifications", [] { return window(SettingsPane::notifications); });
    shots::add("settings-window-notifications-short", [] {
        Variant variant;
        variant.height = 519;
        return window(SettingsPane::notifications, variant);
    });
    shots::add("settings-window-notifications-no-focus",
               [] { return window(SettingsPane::notifications, {false, true, false, false}); });
    shots::add("settings-window-appearance", [] { return window(SettingsPane::appearance); });
    // Capture and compositing are both off here, while the Wayland shot below leaves compositing
    // on, so the two show different reasons for capture being unavailable.
    shots::add("settings-window-appearance-no-capture", [] {
        Variant variant;
        variant.canCapture = false;
        variant.compositing = false;
        return window(SettingsPane::appearance, variant);
    });
    shots::add("settings-window-appearance-wayland", [] {
        Variant variant;
        variant.canCapture = false;
        variant.wayland = true;
        return window(SettingsPane::appearance, variant);
    });
    shots::add("settings-window-pet", [] { return window(SettingsPane::pet); });
    shots::add("settings-window-limits", [] { return window(SettingsPane::limits); });
    shots::add("settings-window-agents", [] { return window(SettingsPane::agents); });
    shots::add("settings-window-agents-buttons", [] {
        Variant variant;
        variant.buttons = true;
        return window(SettingsPane::agents, variant);
    });
    shots::add("settings-window-agents-hooks",
               [] { return window(SettingsPane::agents, {true, true, true, true}); });
    shots::add("settings-window-agents-needs",
               [] { return window(SettingsPane::agents, {true, true, true, true, true}); });
    shots::add("settings-window-agents-no-terminal", [] {
        Variant variant;
        variant.noTerminal = true;
        return window(SettingsPane::agents, variant);
    });
    shots::add("settings-window-about", [] { return window(SettingsPane::about); });
    shots::add("settings-window-notifications-unsaved", [] {
        Variant variant;
        variant.unsaved = true;
        return window(SettingsPane::notifications, variant);
    });
    shots::add("settings-window-notifications-unsaved-open-folder", [] {
        Variant variant;
        variant.openFolder = true;
        return window(SettingsPane::notifications, variant);
    });
    shots::add("settings-window-notifications-unread-open-folder", [] {
        Variant variant;
        variant.unreadFolder = true;
        return window(SettingsPane::notifications, variant);
    });
    shots::add("settings-window-agents-exposed-way", [] {
        Variant variant;
        variant.hooks = true;
        variant.exposedWay = true;
        return window(SettingsPane::agents, variant);
    });
    shots::add("settings-window-agents-exposed-way-hooks", [] {
        Variant variant;
        variant.hooks = true;
        variant.exposedWay = true;
        variant.hookButtons = true;
        return window(SettingsPane::agents, variant);
    });
    // Does not set hooks: codexWaiting installs current hooks for both agents itself, and hooks
    // would replace Codex's with an outdated command.
    shots::add("settings-window-agents-codex-waiting", [] {
        Variant variant;
        variant.codexWaiting = true;
        variant.hookButtons = true;
        return window(SettingsPane::agents, variant);
    });
    shots::add("settings-window-agents-end-accessibility-off", [] {
        Variant variant;
        variant.end = true;
        return window(SettingsPane::agents, variant);
    });
    shots::add("settings-window-agents-end-accessibility-unreachable", [] {
        Variant variant;
        variant.end = true;
        variant.noAccessibilityBus = true;
        return window(SettingsPane::agents, variant);
    });
    shots::add("settings-window-agents-end-replies", [] {
        Variant variant;
        variant.trusted = true;
        variant.end = true;
        return window(SettingsPane::agents, variant);
    });
    shots::add("settings-window-about-icon", [] {
        Variant withIcon;
        withIcon.icon = true;
        return window(SettingsPane::about, withIcon);
    });
    return true;
}();

}  // namespace
}  // namespace pindle
