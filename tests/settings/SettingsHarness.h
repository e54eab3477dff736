/*
 * Builds the services the settings panes need over state a test can change at will. A test fills
 * in the plain fields, calls services(), and hands the result to a pane or window. Callbacks such
 * as the permission ones read their fields when called, so a later change is seen at the next
 * question, while the icon and the character cache are taken once. Requests to the desktop are
 * counted or appended to lists for the test to check. The callbacks hold the harness's address, so
 * it must stay in place and outlive whatever was built from it.
 */
#pragma once
// The settings window's world for tests: private settings, a manual clock, a setup check and a
// Codex check on fakes, an update check that never fetches, a home folder of the test's own,
// and the desktop's side as recorded fakes.
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ModelFakes.h"
#include "support/TempDir.h"
#include "onboarding/CodexApproval.h"
#include "mascot/CharacterCache.h"
#include "onboarding/SetupCheck.h"
#include "platform/Opener.h"
#include "settings/Settings.h"
#include "settingsui/SettingsRoute.h"
#include "settingsui/SettingsServices.h"
#include "settings/UpdateCheck.h"

namespace pindle::test {

// Keeps links and application locations in one list, in call order, and starts nothing.
// application() answers nullopt for whatever it is asked about.
class NoOpener final : public Opener {
public:
    bool openURL(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    std::optional<std::string> application(const std::string&) const override { return std::nullopt; }
    void openApplication(const std::string& location) override { opened.push_back(location); }
    std::vector<std::string> opened;
};

// The order of the fields matters: home_ may be derived from dir, route is built from settings,
// and check and approval use fields above them. Moving one up can read a member that is not built
// yet.
struct SettingsHarness {
    // The agents' home; the hook executable to install sits beside it.
    explicit SettingsHarness(std::filesystem::path home = {})
        : home_(home.empty() ? dir.path() / "home" : std::move(home)) {
        std::filesystem::create_directories(home_);
        writeFile(dir / "bundled-hook", "#!/bin/sh\nexit 0\n");
        // The default option replaces the mode, so it ends as 0700: executable for the owner,
        // closed to others.
        std::filesystem::permissions(dir / "bundled-hook", std::filesystem::perms::owner_all);
    }

    HookSetup setup() const { return HookSetup(home_, dir / "support/bin/pindle-hook", dir / "bundled-hook"); }

    // The braces fill SettingsServices by position. characters is null until a test makes a cache,
    // so make it before this call.
    SettingsServices services() {
        SettingsServices made{settings, route, check, approval, updates, characters.get(), clock, opener};
        made.permissions.accessibilityBus = [] { return true; };
        made.permissions.accessibilityEnabled = [this] { return trusted; };
        made.permissions.syntheticKeys = [this] { return canPost; };
        made.permissions.realMessage = [this] { return settings.flag(SettingKey::claudeRealMessage); };
        made.permissions.enableAccessibility = [this] { ++accessibilityAsked; };
        made.permissions.wayland = [this] { return wayland; };
        made.permissions.focusReadable = [this] { return focusReadable; };
        made.permissions.soundOutput = [this] { return soundOutput; };
        made.permissions.loginItem = [this] { return loginOn; };
        made.permissions.openSettings = [this](SettingsPage page) { pages.push_back(page); };
        made.permissions.canCapture = [this] { return canCapture; };
        made.permissions.compositing = [this] { return compositing; };
        made.icon = icon;
        // The request is logged before the refusal is looked at, so logins also holds refused
        // ones; loginOn changes on success alone, and nullopt means success.
        made.setLogin = [this](bool on) -> std::optional<std::string> {
            logins.push_back(on);
            if (loginRefusal) return loginRefusal;
            loginOn = on;
            return std::nullopt;
        };
        made.hookSetup = [this] { return setup(); };
        made.reveal = [this](const std::vector<std::filesystem::path>& items) { revealed.push_back(items); };
        made.scanInstalled = [this] {
            ++scans;
            return installed;
        };
        made.showOnboarding = [this] { ++onboardings; };
        return made;
    }

    TempDir dir;
    std::filesystem::path home_;
    ManualClock clock;
    Settings settings{dir / "settings.json"};
    SettingsRoute route{settings};
    FakeSetupWorld world;
    // Codex's approval opens its terminal where the tool is found, else its desktop app.
    SetupCheck check{world.services(),
                     AgentActions{.tool = [this](Agent agent) { return agent == Agent::codex ? codexTool : std::nullopt; },
                                  .desktopApp = [](Agent) { return std::nullopt; },
                                  .openApp = [](const std::string&) {},
                                  .openURL = [](const std::string&) {},
                                  .openCodexApp = [this] { ++codexAppOpened; },
                                  .openScript =
                                      [this](const ScriptRequest& request) {
                                          scripts.push_back(request);
                                          return true;
                                      }},
                     settings, clock};
    // Atomic, so a test may change it while the approval reads it on another thread.
    std::atomic<int> codexAnswer{0};
    CodexApproval approval{CodexApproval::Services{
        [this] { return setup(); }, [this](const std::atomic<bool>&) -> std::optional<int> { return codexAnswer.load(); },
        [this] { return clock.now(); }}};
    // The fetch never calls Done, so a release reaches the panes through remember().
    UpdateCheck updates{1, settings, clock, [](UpdateCheck::Done) {}};
    std::unique_ptr<CharacterCache> characters;
    NoOpener opener;

    bool trusted = false;
    bool canPost = false;
    int accessibilityAsked = 0;
    bool wayland = false;
    bool canCapture = true;
    bool compositing = true;
    QImage icon;
    bool focusReadable = true;
    bool soundOutput = true;
    bool loginOn = false;
    std::optional<std::string> loginRefusal;
    std::vector<bool> logins;
    std::vector<SettingsPage> pages;
    std::vector<std::vector<std::filesystem::path>> revealed;
    int codexAppOpened = 0;
    // Left empty, the approval goes to openCodexApp; with a path it goes to openScript and lands
    // in scripts.
    std::optional<std::string> codexTool;
    std::vector<ScriptRequest> scripts;
    std::set<Provider> installed;
    int scans = 0;
    int onboardings = 0;
};

}  // namespace pindle::test
