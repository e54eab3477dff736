/*
 * Fills the callback tables that the setup check and the agents' actions call with ones that work
 * on the real system. Slow work, such as installing hooks, probing the bridge and checking a
 * login, goes through inBackground: a worker runs it and the reply comes back on the main thread,
 * also when the work throws. Detection and reading hook states run directly on the caller's
 * thread. The callbacks own copies of what they need, except the opener and terminal, which are
 * held by reference and must outlive the actions.
 */
#include "onboarding/LiveSetupServices.h"

#include <sys/stat.h>
#include <unistd.h>

#include "RivirOzid/AppIdentity.h"
#include "RivirOzid/Places.h"
#include "RivirOzid/ProviderApps.h"
#include "onboarding/HookProbe.h"
#include "onboarding/InBackground.h"
#include "onboarding/TerminalScript.h"
#include "platform/FreeMemory.h"
#include "platform/Opener.h"

namespace pindle {

namespace {

// The regular-file test matters because a folder also passes X_OK, where it means the folder can
// be entered. stat follows symbolic links, so a link to an executable counts.
bool isExecutableFile(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

SetupCheck::Services liveSetupServices(LiveSetupParts parts) {
    SetupCheck::Services services;
    services.detect = [locator = parts.locator] { return detectAgents(locator); };
    // An agent's settings file is parsed whole; one of tens of megabytes must not leave the app
    // that much bigger for good.
    services.hooks = [setup = parts.setup](Agent agent) {
        const HookSetup::State state = setup.state(agent);
        giveBackFreeMemoryAfter({setup.config(agent)});
        return state;
    };
    // parts.setup is copied, not moved, because the callbacks built further down copy it again.
    services.connect = [setup = parts.setup, install = std::move(parts.install)](
                           std::vector<Agent> agents, SetupCheck::Reply<std::vector<HookSetup::Outcome>> reply) {
        // The installation reads and writes the agents' configuration files.
        inBackground(
            [setup, install, agents] {
                std::vector<HookSetup::Outcome> outcomes = install(setup, agents);
                giveBackFreeMemoryAfter(setup.configs(agents));
                return outcomes;
            },
            std::move(reply), [agents](std::exception_ptr failure) { return failedOutcomes(agents, failure); });
    };
    services.codexWaiting = std::move(parts.codexWaiting);
    services.probe = [setup = parts.setup, helper = parts.setup.helper, startBridge = std::move(parts.startBridge),
                      runProbe = std::move(parts.runProbe)](SetupCheck::Reply<LinkState> reply) {
        // Started first because the probe succeeds only once the bridge has received its session
        // id.
        if (startBridge) startBridge();
        // This refusal and the next call reply at once, before probe returns; only the real run
        // answers later. Callers must cope with both orders.
        if (auto exposed = setup.exposedFolder()) return reply(LinkState::failed(*exposed));
        if (!isExecutableFile(helper)) return reply(LinkState::failed(hookMissingText));
        inBackground([helper, runProbe] { return runProbe(helper, probeTimeout); }, std::move(reply),
                     [](const std::string&) { return LinkState::failed(unexpectedFailure); });
    };
    services.unsafeWay = [setup = parts.setup] { return setup.exposedFolder(); };
    services.login = std::move(parts.login);
    return services;
}

// The callback can be called repeatedly, so each background job gets its own copy of the tools.
std::function<void(Agent, SetupCheck::Reply<LoginState>)> liveLogin(LoginCheck::Tools tools) {
    return [tools = std::move(tools)](Agent agent, SetupCheck::Reply<LoginState> reply) {
        inBackground([tools, agent] { return LoginCheck::run(agent, tools); }, std::move(reply),
                     [](const std::string&) { return LoginState::failed(unexpectedFailure); });
    };
}

DesktopApps systemDesktopApps() {
    DesktopApps apps;
    // The application folders are asked for on each lookup rather than kept from when the table
    // was built.
    apps.resolve = [](std::string_view identity) {
        return AppIdentity::desktopEntry(identity, AppIdentity::applicationFolders());
    };
    apps.appURL = [](Provider provider) {
        return ProviderApps::appLocation(provider, AppIdentity::applicationFolders());
    };
    // Where the other system installs it; the same list the installed set is read from.
    apps.codexFixed = AgentNeed::codexAppPaths();
    apps.exists = [](const std::string& location) {
        // With an error code, exists does not throw on a path it cannot examine: it returns false,
        // so the app counts as absent.
        std::error_code error;
        return std::filesystem::exists(location, error);
    };
    return apps;
}

AgentActions liveAgentActions(AgentLocator locator, DesktopApps apps, Opener& opener,
                              Terminal& terminal, std::filesystem::path scriptFolder) {
    AgentActions actions;
    actions.tool = [tool = std::move(locator.tool)](Agent agent) { return tool(providerFromAgent(agent)); };
    actions.desktopApp = [apps](Agent agent) { return apps.of(agent); };
    // Captures a reference to the opener, so these actions must not be called after it is gone.
    actions.openApp = [&opener](const std::string& app) { opener.openApplication(app); };
    actions.openURL = [&opener](const std::string& url) { opener.openURL(url); };
    actions.openCodexApp = [apps, &opener] {
        if (auto app = apps.codexApp()) opener.openApplication(*app);
    };
    actions.openScript = [&terminal, folder = std::move(scriptFolder)](const ScriptRequest& request) {
        return TerminalScript::open(request, folder, terminal);
    };
    return actions;
}

AgentActions systemAgentActions(Opener& opener, Terminal& terminal) {
    const std::optional<std::filesystem::path> folder = Places::terminalFolder();
    // Without a folder the empty path is only a placeholder, since openScript is replaced before
    // the actions are returned.
    AgentActions actions = liveAgentActions(systemLocator(), systemDesktopApps(), opener, terminal,
                                            folder.value_or(std::filesystem::path()));
    // Without a home folder no script has a place (never the current folder).
    if (!folder) actions.openScript = [](const ScriptRequest&) { return false; };
    return actions;
}

}  // namespace pindle
