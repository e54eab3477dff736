/*
 * Carries out the setup steps that happen outside the app, by opening a terminal script, a desktop
 * app or a web page. perform looks up the agent's needs and tool, picks the route for the action
 * and reaches the system only through the functions in AgentActions. Its answer is empty unless a
 * script could not be opened; then it is the command line built by commandLine. DesktopApps
 * separately works out which desktop app belongs to an agent.
 */
#include "onboarding/AgentActions.h"

#include "RivirOzid/AgentNeed.h"
#include "RivirOzid/AppIdentity.h"
#include "RivirOzid/AppName.h"
#include "RivirOzid/HookInstaller.h"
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
        // Only the first identity is tried, and front() needs the list to hold at least one.
        case Agent::claude: return resolve(AppIdentity::bundleIDs(Provider::claude).front());
        case Agent::codex: return codexApp();
        case Agent::antigravity: return appURL(Provider::antigravity);
        case Agent::grok: return std::nullopt;
    }
    return std::nullopt;
}

namespace AgentAction {

std::string tryMessage(Agent agent) {
    return std::string(displayName(agent)) + ": “selam” yaz, sonra " + AppName::named(AppName::Case::dative) + " bak.";
}

std::string loginMessage(Agent agent) {
    return std::string(displayName(agent)) + " girişi. Tarayıcı açılınca hesabınla onayla.";
}

std::string_view codexApprovalMessage() {
    // Static because the function returns a view: the text must outlive the call. It is built
    // once, on first use.
    static const std::string message =
        "Codex şimdi hook’ları soracak. Yalnız " + AppName::named(AppName::Case::genitive) +
        "kiler varsa “2. Trust all and continue” yeter; başka hook’ların da bekliyorsa “1. Review "
        "hooks” ile yalnız pindle-hook yazanları onayla. Sonra Codex’ten /quit ile çık.";
    return message;
}

std::string commandLine(const std::string& executable, const std::vector<std::string>& arguments) {
    // Words made only of characters no shell treats specially stay bare.
    auto word = [](const std::string& text) {
        // An empty argument is quoted too, since left bare it would vanish from the line. A path
        // such as /usr/bin/codex stays as it is, while one with a space or a ~ is quoted.
        const bool plain = !text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                                                   "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                                   "0123456789_-./=:@%+,") == std::string::npos;
        return plain ? text : HookInstaller::quote(text);
    };
    std::string line = word(executable);
    for (const std::string& argument : arguments) line += " " + word(argument);
    return line;
}

std::optional<std::string> perform(const AgentActions& actions, SetupAction action, Agent agent) {
    const AgentNeed& need = AgentNeed::of(providerFromAgent(agent));
    // Asked for every action, even those that do nothing here, so the tool function must be set.
    const std::optional<std::string> tool = actions.tool(agent);
    const std::string raw(rawValue(agent));
    // The script's command stays with the user when no terminal took it.
    auto script = [&actions](ScriptRequest request) -> std::optional<std::string> {
        if (actions.openScript(request)) return std::nullopt;
        return commandLine(request.executable, request.arguments);
    };
    switch (action) {
        case SetupAction::approveCodex:
            // Started without arguments, Codex asks about the hooks it does not trust yet.
            if (tool) return script({*tool, {}, std::string(codexApprovalMessage()), "codex-onay"});
            actions.openCodexApp();
            return std::nullopt;
        case SetupAction::tryIt:
            // The desktop app wins over the tool; with neither, nothing happens and the answer is
            // empty.
            if (auto app = actions.desktopApp(agent))
                actions.openApp(*app);
            else if (tool)
                return script({*tool, {}, tryMessage(agent), raw + "-deneme"});
            return std::nullopt;
        case SetupAction::login:
            // Without a tool there is nothing to log in with, so the provider's page opens
            // instead.
            if (tool) return script({*tool, need.loginArguments, loginMessage(agent), raw + "-giris"});
            actions.openURL(need.page);
            return std::nullopt;
        case SetupAction::install:
        case SetupAction::none:
            actions.openURL(need.page);
            return std::nullopt;
        case SetupAction::connect:
        case SetupAction::retest:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace AgentAction

}  // namespace pindle
