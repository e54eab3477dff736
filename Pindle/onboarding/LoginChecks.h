#pragma once
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "RivirOzid/Agent.h"
#include "RivirOzid/Limits.h"
#include "limits/Confinement.h"
#include "onboarding/SetupStates.h"

namespace pindle {

// Whether an agent's command-line tool is logged in, which only the usage limits need: each
// agent's own tool is asked (Claude Code's "auth status", Codex's app server, Grok's model list
// held away from the desktop, Antigravity's limits read) and its answer read here.
namespace LoginCheck {

// Seconds each tool may take.
inline constexpr double claudeTimeout = 20;
inline constexpr double codexTimeout = 12;
inline constexpr double grokTimeout = 20;

// What Claude Code's "auth status" printed (standard error included), and whether it was cut
// off at its time-out.
LoginState parseClaudeAuth(const std::string& output, bool timedOut);
// What Grok's model list printed, and whether it was cut off.
LoginState parseGrokModels(const std::string& output, bool timedOut);

// The app server's answer to "account/read": its result object or its error text.
using CodexAnswer = std::variant<nlohmann::json, std::string>;
// None when no answer came in time.
LoginState parseCodexAccount(const std::optional<CodexAnswer>& answer);

// Antigravity's limits read: none when the limits were read, else how it failed; a failure other
// than a missing login is shown in the usage monitor's words.
LoginState fromAntigravity(const std::optional<LimitError>& failure);

// The three request lines of the Codex exchange, for this app's version.
std::vector<std::string> codexRequests(const std::string& version);

// What a check runs against.
struct Tools {
    // The agent's command-line tool, or none.
    std::function<std::optional<std::string>(Agent)> find;
    // The app's version, which Codex is told.
    std::string version;
    // Grok's list is read held away from the desktop, so that the tool cannot open a browser;
    // none: the way this machine offers, found out on the first check that needs it.
    std::optional<Confinement> confinement;
    // Antigravity's limits read: none when it read them, else how it failed.
    std::function<std::optional<LimitError>()> antigravity;
    // Seconds Codex's app server may take to answer: a user's busy desktop answers well within
    // the usual time-out; a test of the real Codex beside a loaded build allows more.
    double codexSeconds = codexTimeout;
};

// The agent's login, asked of its own tool; blocks for the whole run, so callers run it as
// background work. A missing tool is `noTool`, and nothing is run.
LoginState run(Agent agent, const Tools& tools);

// This machine's tools, Grok's confinement and the limits' own Antigravity read.
Tools systemTools();

}  // namespace LoginCheck

}  // namespace pindle
