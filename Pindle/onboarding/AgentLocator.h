#pragma once
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "RivirOzid/Agent.h"
#include "RivirOzid/Provider.h"

namespace pindle {

// Where the agents' command-line tools and desktop apps are, as the usage limits find them.
struct AgentLocator {
    // The provider's command-line tool: Claude Code's and Codex's known places first, then the
    // search folders for the provider's command names.
    std::function<std::optional<std::string>(Provider)> tool;
    // The Claude or Codex tool or desktop app is here (never for the others).
    std::function<bool(Provider)> hasKnownInstall;
    // The provider's desktop app, for the providers that have one in the app table.
    std::function<std::optional<std::string>(Provider)> appURL;
    // Replaces the shared set of installed providers that the limit views read.
    std::function<void(std::set<Provider>)> replaceInstalled;
};

// The agents found on this machine: those whose provider has a known install or a tool in the
// search folders, plus Antigravity whenever its desktop app is there. The providers found
// (without that app) replace the installed set.
std::set<Agent> detectAgents(const AgentLocator& locator);

// Tools found by their command names on PATH; no known installs, no desktop apps and no
// installed set to replace.
AgentLocator pathLocator();

}  // namespace pindle
