#pragma once
#include <cstddef>
#include <filesystem>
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
// The same snapshot read from the state file itself, which long use grows to hundreds of
// megabytes: only the snapshot and the signed-in account are kept of it, never the whole file.
std::optional<AgentLimits> cachedLimitsInFile(const std::filesystem::path& state, Date now);
// The most text kept of each of those two members; a bigger one counts as missing.
inline constexpr std::size_t stateMemberLimit = 1 << 20;

// What is kept of the tool's output before anything reads it: its last `outputKept` bytes,
// from the first whole line among them (from the first whole character when no line starts
// among them). The answer is at the end; whatever the tool printed before it may be endless.
std::string_view keptOutput(std::string_view output);
inline constexpr std::size_t outputKept = 1 << 20;
std::optional<LimitWindow> cachedWindow(std::string_view name, const nlohmann::json& object);

}  // namespace pindle::ClaudeUsage
