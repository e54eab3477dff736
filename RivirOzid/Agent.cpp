/*
 * Maps agents to their raw text and back; the way back searches allAgents through rawValue, so
 * both directions share one spelling.
 */
#include "RivirOzid/Agent.h"

namespace pindle {

std::string_view rawValue(Agent agent) {
    switch (agent) {
        case Agent::claude: return "claude";
        case Agent::codex: return "codex";
        case Agent::grok: return "grok";
        case Agent::antigravity: return "antigravity";
    }
    return "claude";
}

std::optional<Agent> agentFromRaw(std::string_view raw) {
    for (Agent agent : allAgents)
        if (rawValue(agent) == raw) return agent;
    return std::nullopt;
}

}  // namespace pindle
