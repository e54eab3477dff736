/*
 * Maps each agent to the fixed traits the interface needs: its name, its colour and whether a
 * reply can go through its hook.
 */
#include "store/AgentTraits.h"

#include "ui/SystemColours.h"

namespace pindle {

std::string_view displayName(Agent agent) {
    switch (agent) {
        case Agent::claude: return "Claude Code";
        case Agent::codex: return "Codex";
        case Agent::grok: return "Grok Build";
        case Agent::antigravity: return "Antigravity";
    }
    return {};
}

QColor tint(Agent agent) {
    switch (agent) {
        case Agent::claude: return SystemColours::orange();
        case Agent::codex: return QColor::fromRgbF(0.95f, 0.95f, 0.95f, 1.0f);
        case Agent::grok: return QColor::fromRgbF(0.66f, 0.40f, 1.0f, 1.0f);
        case Agent::antigravity: return QColor::fromRgbF(0.36f, 0.60f, 1.0f, 1.0f);
    }
    // A value outside the four cases gets an invalid QColor, just as displayName() gives it an
    // empty name.
    return {};
}

bool repliesThroughHook(Agent agent) { return agent == Agent::claude || agent == Agent::grok; }

}  // namespace pindle
