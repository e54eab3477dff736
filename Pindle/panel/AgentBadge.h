#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include <QPointF>
#include <QString>

#include "RivirOzid/Agent.h"
#include "RivirOzid/SessionState.h"
#include "ui/DisplayList.h"

// The square mark of a session's agent: our mark of the agent, a corner mark for the
// session's state (a spinner while it works, an exclamation mark while it waits, a tick
// otherwise) and, for a session another agent started, that agent's small mark hanging over
// the top-left corner.
namespace pindle::AgentBadge {

inline constexpr double side = 26;

enum class Corner { none, spinner, waiting, done };
// The corner mark a state gets: none without a state.
Corner corner(std::optional<SessionState> state);

// The badge with its top-left corner at `at`; the spinner at `spinElapsed` seconds.
std::vector<PaintOp> ops(Agent agent, std::optional<SessionState> state, std::optional<Agent> launcher,
                         double spinElapsed, QPointF at);
// What a screen reader says for it: "Grok, Claude Code başlattı".
QString spokenLabel(Agent agent, std::optional<Agent> launcher);

}  // namespace pindle::AgentBadge
