#include "onboarding/AgentActions.h"

#include "RivirOzid/AgentNeed.h"
#include "onboarding/SetupLine.h"
#include "store/AgentTraits.h"

namespace pindle {

std::optional<std::string> DesktopApps::codexApp() const {
    for (const std::string& location : AgentNeed::codexAppURLs(resolve, codexFixed))
        if (exists(location)) return location;
    return std::nullopt;
}

std::optional<std::string> DesktopApps::of(Agent agent) const {
    switch (agent) {
        case Agent::claude: return resolve("com.anthropic.claudefordesktop");
        case Agent::codex: return codexApp();
        case Agent::antigravity: return appURL(Provider::antigravity);
        case Agent::grok: return std::nullopt;
    }
    return std::nullopt;
}

namespace AgentAction {

std::string tryMessage(Agent agent) {
    return std::string(displayName(agent)) + ": “selam” yaz, sonra Pindle’e bak.";
}

std::string loginMessage(Agent agent) {
    return std::string(displayName(agent)) + " girişi. Tarayıcı açılınca hesabınla onayla.";
}

std::string_view codexApprovalMessage() {
    return "Codex şimdi hook’ları soracak. Yalnız Pindle’inkiler varsa “2. Trust all and "
           "continue” yeter; başka hook’ların da bekliyorsa “1. Review hooks” ile yalnız "
           "pindle-hook yazanları onayla. Sonra Codex’ten /quit ile çık.";
}

void perform(const AgentActions& actions, SetupAction action, Agent agent) {
    const AgentNeed& need = AgentNeed::of(providerFromAgent(agent));
    const std::optional<std::string> tool = actions.tool(agent);
    const std::string raw(rawValue(agent));
    switch (action) {
        case SetupAction::approveCodex:
            // Started without arguments, Codex asks about the hooks it does not trust yet.
            if (tool)
                actions.openScript({*tool, {}, std::string(codexApprovalMessage()), "codex-onay"});
            else
                actions.openCodexApp();
            return;
        case SetupAction::tryIt:
            if (auto app = actions.desktopApp(agent))
                actions.openApp(*app);
            else if (tool)
                actions.openScript({*tool, {}, tryMessage(agent), raw + "-deneme"});
            return;
        case SetupAction::login:
            if (tool)
                actions.openScript({*tool, need.loginArguments, loginMessage(agent), raw + "-giris"});
            else
                actions.openURL(need.page);
            return;
        case SetupAction::install:
        case SetupAction::none:
            actions.openURL(need.page);
            return;
        case SetupAction::connect:
        case SetupAction::retest:
            return;
    }
}

}  // namespace AgentAction

}  // namespace pindle
