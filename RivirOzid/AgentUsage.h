#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "RivirOzid/Limits.h"

// The answers of the Antigravity, Codex and Grok tools about their plan limits, and Codex's
// own session-log snapshots. JSON members are read strictly by type: a member of another type
// counts as missing.
namespace pindle::AgentUsage {

// --- Antigravity: `agy -p /usage --output-format json` ----------------------------------------

const std::vector<std::string>& antigravityArguments();
inline constexpr std::string_view antigravityMarker = "Authentication required";
inline constexpr double antigravityTimeout = 30;
inline constexpr std::string_view antigravitySource = "agy /usage";

// The last output line that is, whole, a JSON object; earlier ones never count.
std::optional<nlohmann::json> lastObjectLine(std::string_view output);
// The first model group's five-hour and weekly windows, and the other groups' as named extras;
// nothing without a session or weekly window.
std::optional<AgentLimits> antigravity(const nlohmann::json& answer, Date now);

// --- Codex: `codex app-server`, account/rateLimits/read -------------------------------------

// The three request lines; the version is inserted as it is.
std::vector<std::string> codexRequests(std::string_view appVersion);
inline constexpr double rpcTimeout = 12;
inline constexpr std::string_view codexSource = "codex app-server";
inline constexpr std::string_view codexLogSource = "Codex oturum kaydı";

// The rate-limit request's result object, read `now`; `zone` is the time zone of the credit
// expiry date (the system's when empty). Nothing without a session or weekly window.
std::optional<AgentLimits> codexRateLimits(const nlohmann::json& result, Date now, std::string_view zone = {});
// One session-log line holding "rate_limits" (a JSON object); windows whose reset has passed
// read 0 %. Nothing without a session or weekly window.
std::optional<AgentLimits> codexLogLimits(const nlohmann::json& line, Date now);

// --- Grok: `grok agent stdio`, the billing request ------------------------------------------

inline constexpr std::string_view grokBillingMethod = "_x.ai/billing";
std::vector<std::string> grokRequests();
// The billing result; nothing without "config" and its "creditUsagePercent".
std::optional<AgentLimits> grokBilling(const nlohmann::json& result, Date now);

}  // namespace pindle::AgentUsage
