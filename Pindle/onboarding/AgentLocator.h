#pragma once
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "RivirOzid/Agent.h"
#include "RivirOzid/AgentNeed.h"
#include "RivirOzid/Provider.h"

namespace pindle {

class Opener;
class UsageMonitor;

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
    // The app a reply to the provider's agent is typed into is installed; unset: none is.
    std::function<bool(Provider)> replyApp;
};

// The agents found on this machine: those whose provider has a known install or a tool in the
// search folders, plus Antigravity whenever its desktop app is there. The providers found
// (without that app) replace the installed set.
std::set<Agent> detectAgents(const AgentLocator& locator);

// The app a reply to the provider's agent is typed into is installed, as the real-message
// sender finds it.
bool replyAppInstalled(Provider provider, const Opener& opener);

// The tool of a provider as the usage limits look for it: Claude Code's and Codex's known
// places first, then the search folders for the provider's command names.
std::optional<std::string> toolOf(Provider provider);

// This machine's tools and apps, through the same lookups as the usage limits; the installed
// set the limit views read is the limits' own, looked up again.
AgentLocator systemLocator();

// What a provider's requirement status is read from: the locator's tools and apps, the limits'
// installed set, and the last limits read of `usage` (none without a monitor). The monitor
// must outlive the sources.
AgentNeedStatus::Sources needSources(AgentLocator locator, const UsageMonitor* usage);

}  // namespace pindle
