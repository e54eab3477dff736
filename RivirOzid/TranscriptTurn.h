#pragma once
#include <cstddef>
#include <string_view>

#include "RivirOzid/Agent.h"

// Where the agent's current turn stands, read from the end of its transcript: whether it still
// waits on a tool call, or the user stopped it in the agent's own window. The hooks say neither:
// Claude Code sends no event when its permission dialog is declined with Escape, and the app
// hears nothing while it is not running. Stateless; `tail` may start inside a line.
namespace pindle::TranscriptTurn {

// Lines looked at from the tail's end, blank ones aside. After a turn's last entry an agent
// writes a few lines of its own bookkeeping, never hundreds; past these the turn counts as not
// found, so that a tail of thousands of short lines costs what a few do.
inline constexpr std::size_t linesLooked = 256;

// The last entry of the conversation is a tool call without its result: Claude Code's last user
// or assistant entry is an assistant message holding a "tool_use", Codex's last response item a
// call. Other agents, and a tail without such entries, give false.
bool awaitsToolResult(Agent agent, std::string_view tail);

// Claude Code's last user or assistant entry is its note that the user interrupted the turn
// ("[Request interrupted by user…"), which it writes when its permission dialog is declined with
// Escape. Other agents say so with a hook event of their own: false.
bool interrupted(Agent agent, std::string_view tail);

}  // namespace pindle::TranscriptTurn
