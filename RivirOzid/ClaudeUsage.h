#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "RivirOzid/Limits.h"

// Claude Code's answer to its own /usage command, and the usage snapshot it keeps in its state
// file. JSON members are read strictly by type: a member of another type counts as missing.
namespace pindle::ClaudeUsage {

using Result = ProbeResult;

// The run: print mode with streamed JSON, every hook off, no MCP server, no saved session.
const std::vector<std::string>& arguments();
inline constexpr double timeout = 25;
inline constexpr std::string_view liveSource = "claude /usage";
inline constexpr std::string_view cacheSource = "Claude Code önbelleği";

// The tool's whole output: its structured rate-limit report when it has one that gives a
// session or weekly window, else its usage text; else why it cannot be read. `zone` is the
// time zone reset times are read in when they name none (the system's when empty).
Result parse(std::string_view output, Date now, std::string_view zone = {});

// Rate-limit report items (every element an object); nothing without a session or weekly
// window.
std::optional<AgentLimits> rateLimits(const nlohmann::json& items);

// The usage text's "Current …: N% used · resets …" lines; nothing without a session or weekly
// window.
std::optional<AgentLimits> parseText(std::string_view text, Date now, std::string_view zone = {});

// A reset time as the tool words it ("3pm (Europe/Istanbul)", "Jan 5 at 10am", "Jan 5 2026
// 3pm"): the next such time, in the zone the text names or else in `zone`.
std::optional<Date> parseResetTime(std::string_view text, Date now, std::string_view zone = {});

// The snapshot in Claude Code's state file (its top-level object), when it belongs to the
// account signed in there; windows whose reset has passed start afresh.
std::optional<AgentLimits> cachedLimits(const nlohmann::json& state, Date now);
std::optional<LimitWindow> cachedWindow(std::string_view name, const nlohmann::json& object);

}  // namespace pindle::ClaudeUsage
