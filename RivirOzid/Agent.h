#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pindle {

// The supported agents, in their canonical order. The raw value is what every file, wire
// line, command line and setting stores.
enum class Agent { claude, codex, grok, antigravity };

inline constexpr std::array<Agent, 4> allAgents{Agent::claude, Agent::codex, Agent::grok,
                                                Agent::antigravity};

// Exact, case-sensitive match of the raw value; anything else is no agent.
std::optional<Agent> agentFromRaw(std::string_view raw);
std::string_view rawValue(Agent agent);

// The agent session that started this agent's run.
struct AgentLauncher {
    Agent agent = Agent::claude;
    std::optional<std::string> sessionID;

    bool operator==(const AgentLauncher&) const = default;
};

}  // namespace pindle
