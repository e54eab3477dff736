#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RivirOzid/Agent.h"
#include "RivirOzid/ProcessAncestry.h"

// How an agent was started, read from the chain of its hook's ancestor processes.
namespace pindle::LaunchInspector {

// Set by the app on the agents' runs it starts itself, so hooks inside them stay silent.
inline constexpr std::string_view probeKey = "PINDLE_PROBE";

struct Result {
    // The other agent session that started this agent's run.
    std::optional<AgentLauncher> launcher;
    // The agent's own process runs with a one-shot flag.
    bool oneShot = false;
    // The agent's own process has the probe variable.
    bool probe = false;
    // The agent's own process id; 0 when it was not found.
    std::int32_t pid = 0;

    bool operator==(const Result&) const = default;
};

// The agent a program is, by the last path component of the first argument.
std::optional<Agent> agent(const std::vector<std::string>& arguments);

// The variable holding the session id of a run started from inside `launcher`.
std::string_view sessionVariable(Agent launcher);

// Whether the arguments after the program hold one of the agent's one-shot flags.
bool isOneShot(Agent agent, const std::vector<std::string>& arguments);

// Finds the agent's own process in the chain (nearest first) and reads how it was started.
Result inspect(Agent agent, std::string_view sessionID, const std::vector<ProcessFacts>& chain);

}  // namespace pindle::LaunchInspector
