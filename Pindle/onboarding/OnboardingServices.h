#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "RivirOzid/Agent.h"
#include "RivirOzid/HookSetup.h"
#include "onboarding/AgentLocator.h"
#include "onboarding/Permissions.h"

namespace pindle {

class CodexApproval;
class FocusStatus;
class Settings;

// Everything the onboarding touches on the system: finding agents, reading and installing
// hook entries, reading and asking for permissions, the reply setting, the login item, the
// mascot, Codex's hook trust and the agents' tools. The two asynchronous ones answer through
// their callback on the main thread.
struct OnboardingServices {
    template <typename T>
    using Reply = std::function<void(T)>;

    std::function<std::set<Agent>()> detect;
    std::function<HookSetup::State(Agent)> hooks;
    std::function<void(std::vector<Agent>, Reply<std::vector<HookSetup::Outcome>>)> connect;
    std::function<PermissionStatus(OnboardingPermission)> permission;
    // The permission, and whether it was asked for before.
    std::function<void(OnboardingPermission, bool)> request;
    // Turns on replies through the agents' desktop apps ("claudeRealMessage").
    std::function<void()> enableReply;
    // Registers (true) or removes the login item; the failure's text, none on success.
    std::function<std::optional<std::string>(bool)> setLogin;
    // Chooses the mascot's character pack ("pet").
    std::function<void(const std::string&)> pickPet;
    std::function<void(Reply<std::optional<int>>)> codexWaiting;
    // The agent's command-line tool is found.
    std::function<bool(Agent)> tool;
};

// What the live onboarding services run against besides the hook setup and the settings.
struct OnboardingParts {
    AgentLocator locator;
    PermissionSources permissions;
    std::function<void(OnboardingServices::Reply<std::optional<int>>)> codexWaiting;
    // Our autostart entry and the program it starts.
    std::filesystem::path autostartEntry;
    std::string executable;
};

// The live services on `setup`, writing their settings into `settings`, which must outlive
// them.
OnboardingServices liveOnboardingServices(const HookSetup& setup, OnboardingParts parts,
                                          Settings& settings);

// This desktop's permissions: the accessibility bus and its switch, XTest, the session's kind,
// the screen capture and the compositing manager, whether Do Not Disturb can be read, our autostart entry for `executable`, and the desktop's
// settings pages. The reply setting is read from `settings`, Do Not Disturb from `focus` (the
// app's own status, which has followed the desktop since the start: a status made on the spot
// may not have its answer yet); both must outlive the sources. Without a status it cannot be
// read.
PermissionSources systemPermissionSources(Settings& settings,
                                          std::optional<std::filesystem::path> autostartEntry,
                                          std::string executable, const FocusStatus* focus);

// The parts of the running app: this machine's tools and apps, its permissions (Do Not Disturb
// from `focus`), the shared Codex approval check (which must outlive them) and this program's
// autostart entry.
OnboardingParts systemOnboardingParts(Settings& settings, CodexApproval& approval,
                                      const FocusStatus* focus);

// The hook setup of the running app: the user's home folder, the installed hook executable
// the agents' commands name, and the copy shipped beside the app's own executable.
HookSetup currentHookSetup();

}  // namespace pindle
