#include "onboarding/AgentLocator.h"

#include <QStandardPaths>
#include <QString>

namespace pindle {

std::set<Agent> detectAgents(const AgentLocator& locator) {
    std::set<Provider> found;
    for (Provider provider : allProviders)
        if (locator.hasKnownInstall(provider) || locator.tool(provider)) found.insert(provider);
    locator.replaceInstalled(found);
    std::set<Agent> agents;
    for (Provider provider : found) agents.insert(agent(provider));
    // The app alone is enough for news, not for limits: it joins the agents, not the set.
    if (locator.appURL(Provider::antigravity)) agents.insert(Agent::antigravity);
    return agents;
}

AgentLocator pathLocator() {
    AgentLocator locator;
    locator.tool = [](Provider provider) -> std::optional<std::string> {
        for (std::string_view name : commands(provider)) {
            const QString found = QStandardPaths::findExecutable(
                QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
            if (!found.isEmpty()) return found.toStdString();
        }
        return std::nullopt;
    };
    locator.hasKnownInstall = [](Provider) { return false; };
    locator.appURL = [](Provider) { return std::optional<std::string>(); };
    locator.replaceInstalled = [](std::set<Provider>) {};
    return locator;
}

}  // namespace pindle
