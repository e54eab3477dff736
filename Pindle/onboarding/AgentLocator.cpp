/*
 * Finds which agents are on this machine and hands the same lookups to the requirement status.
 * systemLocator fills an AgentLocator with the real lookups; detectAgents runs one and refreshes
 * the shared installed set; needSources wraps one as the questions the status asks. Since the
 * functions are passed in, detectAgents itself never touches the system directly.
 */
#include "onboarding/AgentLocator.h"

#include "RivirOzid/AppIdentity.h"
#include "RivirOzid/ProviderApps.h"
#include "RivirOzid/ToolLocation.h"
#include "limits/ProviderTable.h"
#include "limits/UsageMonitor.h"
#include "platform/Opener.h"

namespace pindle {

std::set<Agent> detectAgents(const AgentLocator& locator) {
    // The known install is checked first, and the tool is searched for only when that fails.
    std::set<Provider> found;
    for (Provider provider : allProviders)
        if (locator.hasKnownInstall(provider) || locator.tool(provider)) found.insert(provider);
    // Comes before the Antigravity app is considered, so an app without a tool never enters the
    // installed set.
    locator.replaceInstalled(found);
    std::set<Agent> agents;
    for (Provider provider : found) agents.insert(agent(provider));
    // The app alone is enough for news, not for limits: it joins the agents, not the set.
    if (locator.appURL(Provider::antigravity)) agents.insert(Agent::antigravity);
    return agents;
}

bool replyAppInstalled(Provider provider, const Opener& opener) {
    const AppIdentity::App* app = AppIdentity::replyApp(provider);
    // A provider with no reply app answers false without asking the opener.
    return app && opener.application(std::string(app->bundleID)).has_value();
}

std::optional<std::string> toolOf(Provider provider) {
    switch (provider) {
        case Provider::claude: return ToolLocation::claudeExecutable();
        case Provider::codex: return ToolLocation::codexExecutable();
        case Provider::antigravity:
        case Provider::grok: return ToolLocation::findExecutable(commands(provider));
    }
    return std::nullopt;
}

AgentLocator systemLocator() {
    AgentLocator locator;
    locator.tool = toolOf;
    locator.hasKnownInstall = [](Provider provider) {
        // Held in a local because the call below gets only a view of it. An unset variable is
        // passed on as none, not as an empty text.
        const std::optional<std::string> path = ToolLocation::pathVariable();
        return ProviderApps::hasKnownInstall(provider, ToolLocation::home(),
                                             path ? std::optional<std::string_view>(*path) : std::nullopt,
                                             AppIdentity::applicationFolders());
    };
    locator.appURL = [](Provider provider) {
        return ProviderApps::appLocation(provider, AppIdentity::applicationFolders());
    };
    // The limits look the set up by the same rules; they keep it for the views.
    locator.replaceInstalled = [](std::set<Provider>) { ProviderTable::rescanInstalled(); };
    // std::function needs a copyable callable, so the opener is shared: copies of the locator use
    // the same one and keep it alive.
    locator.replyApp = [opener = std::shared_ptr<Opener>(systemOpener())](Provider provider) {
        return replyAppInstalled(provider, *opener);
    };
    return locator;
}

AgentNeedStatus::Sources needSources(AgentLocator locator, const UsageMonitor* usage) {
    AgentNeedStatus::Sources sources;
    // The lambdas copy the locator's functions, so the sources work after the locator is gone.
    sources.toolFound = [tool = locator.tool](Provider provider) { return tool(provider).has_value(); };
    // Read from the shared table at each call, not from the locator, so a later rescan shows at
    // once.
    sources.installed = [](Provider provider) { return ProviderTable::installed().contains(provider); };
    sources.hasApp = [appURL = locator.appURL](Provider provider) { return appURL(provider).has_value(); };
    sources.replyApp = locator.replyApp;
    // Looked up at each call, so new readings are seen. No monitor and no entry for the provider
    // both answer none.
    sources.limits = [usage](Provider provider) -> std::optional<LimitReading> {
        if (!usage) return std::nullopt;
        const auto found = usage->limits().find(provider);
        if (found == usage->limits().end()) return std::nullopt;
        return LimitReading{found->second.asOf, found->second.problem};
    };
    return sources;
}

}  // namespace pindle
