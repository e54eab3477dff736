#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "RivirOzid/AppName.h"
#include "RivirOzid/HookSetup.h"
#include "onboarding/AgentActions.h"
#include "onboarding/AgentLocator.h"
#include "onboarding/HookProbe.h"
#include "onboarding/LoginChecks.h"
#include "onboarding/SetupCheck.h"

namespace pindle {

// What the app's setup check runs against besides the hook setup.
struct LiveSetupParts {
    HookSetup setup;
    AgentLocator locator = {};
    // The Codex approval check's query of Codex's hook list.
    std::function<void(SetupCheck::Reply<std::optional<int>>)> codexWaiting = {};
    // The per-agent login check.
    std::function<void(Agent, SetupCheck::Reply<LoginState>)> login = {};
    // Starts the session store's bridge unless it listens; unset when there is no store.
    std::function<void()> startBridge = {};
    // The blocking halves of connecting and of the link probe, run off the main thread.
    std::function<std::vector<HookSetup::Outcome>(const HookSetup&, const std::vector<Agent>&)> install =
        [](const HookSetup& setup, const std::vector<Agent>& agents) { return setup.change(agents, true); };
    std::function<LinkState(const std::filesystem::path& helper, double timeout)> runProbe = &HookProbe::probe;
};

// The setup check's services on the running system. Installing hooks and the link probe run
// on the thread pool; their answers come back on the main thread, a failed one for work that
// threw.
SetupCheck::Services liveSetupServices(LiveSetupParts parts);

// The login check of an agent, run as background work against `tools`; one that throws
// answers a failed login with the reason.
std::function<void(Agent, SetupCheck::Reply<LoginState>)> liveLogin(LoginCheck::Tools tools);

class Opener;
class Terminal;

// The agents' desktop apps as this desktop's application entries name them.
DesktopApps systemDesktopApps();

// The fixes on the running system: tools from the locator, apps opened through their desktop
// entries, scripts written into `scriptFolder` and opened in the terminal. The opener and the
// terminal must outlive the actions.
AgentActions liveAgentActions(AgentLocator locator, DesktopApps apps, Opener& opener,
                              Terminal& terminal, std::filesystem::path scriptFolder);
// The same on this machine's tools and apps, with the scripts in our support folder.
AgentActions systemAgentActions(Opener& opener, Terminal& terminal);

// The live probe's answer when the installed hook executable is missing or not executable.
inline const std::string hookMissingText =
    "Bağlantı programı yerinde değil. " + AppName::named(AppName::Case::accusative) + " kapatıp aç.";
// Seconds the live probe waits for its event.
inline constexpr double probeTimeout = 6;

}  // namespace pindle
