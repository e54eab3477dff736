#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QImage>
#include <QWidget>

#include "RivirOzid/HookSetup.h"
#include "RivirOzid/Provider.h"
#include "onboarding/Permissions.h"

namespace pindle {

class CharacterCache;
class Clock;
class FocusStatus;
class CodexApproval;
class Opener;
class SettingsWindow;
class Settings;
class SettingsRoute;
class SetupCheck;
class UpdateCheck;

// What the settings window and its panes read and change. The references must outlive the
// window; the functions stand in for the desktop so the panes run against fakes in tests.
struct SettingsServices {
    SettingsServices(Settings& settings, SettingsRoute& route, SetupCheck& check, CodexApproval& approval,
                     UpdateCheck& updates, const CharacterCache* characters, Clock& clock, Opener& opener)
        : settings(settings), route(route), check(check), approval(approval), updates(updates),
          characters(characters), clock(clock), opener(opener) {}

    Settings& settings;
    SettingsRoute& route;
    SetupCheck& check;
    CodexApproval& approval;
    UpdateCheck& updates;
    // The character packs; none when the app runs without a mascot.
    const CharacterCache* characters;
    Clock& clock;
    Opener& opener;
    // The app's own Do Not Disturb status, followed since the start; none without one.
    const FocusStatus* focus = nullptr;
    // The app's icon beside its name; without one, the chosen character's drawn mark.
    QImage icon;

    // The login item, screen capture and compositing, Focus status and the reply permissions.
    PermissionSources permissions;
    // Registers (true) or removes the login item; the failure's text, none on success.
    std::function<std::optional<std::string>(bool)> setLogin;
    // The hook setup of the running app, built anew for each use.
    std::function<HookSetup()> hookSetup;
    // Installs (true) or removes the hooks of the setup's default agents; runs off the main
    // thread. Unset: the setup's own change.
    std::function<std::vector<HookSetup::Outcome>(const HookSetup&, bool install)> changeHooks;
    // Shows these files in the desktop's file manager.
    std::function<void(const std::vector<std::filesystem::path>&)> reveal;
    // The providers whose tools or apps are on this computer now; also updates the app's own
    // table of them.
    std::function<std::set<Provider>()> scanInstalled;
    std::function<void()> showOnboarding;

    // Views other parts of the app provide; a pane shows a short note in their place until
    // they are given.
    std::function<QWidget*(const std::set<Provider>& installed)> limitSection;
    std::function<QWidget*()> setupRows;
    std::function<QWidget*()> agentNeeds;
};

// The desktop's side of the settings on this computer: its permissions (Do Not Disturb read
// from services.focus), our autostart entry for this program, the file manager, the Codex app
// and the installed tools.
void useSystemDesktop(SettingsServices& services);

}  // namespace pindle
