#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RivirOzid/Agent.h"
#include "RivirOzid/Provider.h"

namespace pindle {

enum class SetupAction;

// A terminal script to write and open: it runs `executable` with `arguments` after showing
// `message`; `name` names its file.
struct ScriptRequest {
    std::string executable;
    std::vector<std::string> arguments;
    std::string message;
    std::string name;
    bool operator==(const ScriptRequest&) const = default;
};

// What the fixes the app cannot make itself reach for: the agent's tool and desktop app, the
// desktop's opener and the terminal.
struct AgentActions {
    // The agent's command-line tool, or none.
    std::function<std::optional<std::string>(Agent)> tool;
    // The agent's desktop app (its desktop entry), or none.
    std::function<std::optional<std::string>(Agent)> desktopApp;
    std::function<void(const std::string& app)> openApp;
    std::function<void(const std::string& url)> openURL;
    // Opens the first Codex desktop app that exists; nothing when there is none.
    std::function<void()> openCodexApp;
    // Writes the script and hands it to a terminal; false when either failed.
    std::function<bool(const ScriptRequest&)> openScript;
};

// Where the agents' desktop apps are: app identities resolve to the desktop's application
// entries.
struct DesktopApps {
    std::function<std::optional<std::string>(std::string_view identity)> resolve;
    // The provider table's desktop app of a provider.
    std::function<std::optional<std::string>(Provider)> appURL;
    // Places the Codex desktop app may be besides its app identities.
    std::vector<std::string> codexFixed;
    std::function<bool(const std::string& location)> exists;

    // The first Codex app location that exists.
    std::optional<std::string> codexApp() const;
    // The app the try-it action opens: Claude's desktop app, the Codex app, Antigravity's app;
    // none for Grok, which is tried in its terminal tool.
    std::optional<std::string> of(Agent agent) const;
};

namespace AgentAction {

std::string tryMessage(Agent agent);
std::string loginMessage(Agent agent);
std::string_view codexApprovalMessage();

// The command a script runs, as the user would type it: each word as it is where the shell
// reads it so, single-quoted otherwise.
std::string commandLine(const std::string& executable, const std::vector<std::string>& arguments);

// Carries out one action for one agent. `connect` and `retest` do nothing here (the setup
// rows handle them). A script that could not be opened in a terminal leaves its command for
// the user to run (the answer); every other failure is silent, a later check shows what
// changed.
std::optional<std::string> perform(const AgentActions& actions, SetupAction action, Agent agent);

}  // namespace AgentAction

}  // namespace pindle
