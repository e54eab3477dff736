/*
 * Writes the log lines for verdicts and openings, captures what an opening needs later, and asks
 * the shell for a screen.
 */
#include "store/AutoOpener.h"

#include "store/AgentTraits.h"
#include "store/AutoOpenLog.h"
#include "store/Session.h"

namespace pindle {

// The turn logged is the reply turn even where the gate judged by activity turn, and 0 before any
// typed prompt.
void AutoOpener::logEvent(std::string_view action, std::string_view reason,
                          const HookEvent& event, std::optional<std::string_view> message,
                          std::string_view extra) const {
    const std::string key = sessionKey(event.agent, event.sessionID);
    log_.write(action, reason, event.agent, event.sessionID, event.event,
               AutoOpenGate::turn(gate_.replyTurn, key), message, extra);
}

void AutoOpener::logOpen(std::string_view reason, Agent agent, std::string_view sessionID,
                         std::string_view event, std::uint32_t screen, bool compact) const {
    log_.write("open", reason, agent, sessionID, event, std::nullopt, std::nullopt,
               "screen=" + std::to_string(screen) + (compact ? " compact" : ""));
}

AutoOpening AutoOpener::opening(Agent agent, std::string sessionID, std::string event,
                                std::string reason, std::string target, std::int64_t collapses) {
    // Filled by position: the last four fields are all strings, so a change of their order in
    // AutoOpening would still compile.
    return {tint(agent),         collapses,        agent,
            std::move(sessionID), std::move(event), std::move(reason),
            std::move(target)};
}

// An unset callback gives nothing, which stays distinct from screen 0.
std::optional<std::uint32_t> AutoOpener::askScreen() const {
    if (openingScreen_) return openingScreen_();
    return std::nullopt;
}

}  // namespace pindle
