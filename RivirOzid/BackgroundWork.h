#pragma once
#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "RivirOzid/HookEvent.h"

// What the background jobs an agent reports mean for its session: which keep it busy, which
// the store may stop waiting for, how long it may stay silent, and the caption shown under it.
namespace pindle::BackgroundWork {

// Job types that keep a session busy.
inline constexpr std::array<std::string_view, 7> waking{
    "subagent", "workflow", "shell", "monitor", "MCP task", "teammate", "cloud session"};
// Job types that run on their own, without the agent.
inline constexpr std::array<std::string_view, 2> shellLike{"shell", "monitor"};
// Silence allowed while some job is not shell-like, and while all are (seconds).
inline constexpr double agentIdle = 600;
inline constexpr double shellIdle = 300;
// Longest time background work may hold a session (seconds).
inline constexpr double cap = 10800;

bool isWaking(std::string_view type);
bool isShellLike(std::string_view type);

// The waking jobs that are "running" or "pending", in order; nothing for nothing.
std::optional<std::vector<BackgroundJob>> inFlight(const std::optional<std::vector<BackgroundJob>>& jobs);
// The jobs without the shell-like ones whose id is in `carried`.
std::vector<BackgroundJob> awaited(const std::vector<BackgroundJob>& jobs,
                                   const std::set<std::string>& carried);
double idleWindow(const std::vector<BackgroundJob>& jobs);
std::string label(const std::vector<BackgroundJob>& jobs);
// "type=count" per job type (spaces as "_"), sorted, joined with spaces.
std::string counts(const std::vector<BackgroundJob>& jobs);
// Whether the agent's reply asks the user something: a question mark that ends a sentence
// outside code, web addresses and the system's own status lines.
bool asksUser(std::string_view reply);

}  // namespace pindle::BackgroundWork
