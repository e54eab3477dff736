#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "RivirOzid/Agent.h"
#include "RivirOzid/Date.h"

namespace pindle {

// decisions.jsonl: one compact JSON object per answered decision card ("request", "agent",
// "action", "timestamp"), each followed by a line feed. Only ever appended to; nothing in the
// app reads it back.
namespace DecisionLog {

// The line for one decision, with its line feed; nothing when the texts cannot be written as
// JSON (not UTF-8).
std::optional<std::string> line(std::string_view request, Agent agent, std::string_view action,
                                Date at);

// Appends `line` as the decisions log (Logs::decisions): a missing file is created with mode
// 0600, the folder is not created, and only a regular file is written. False on any failure,
// which leaves nothing else changed.
bool append(const std::filesystem::path& file, std::string_view line);

// 2026-05-04T09:30:12Z: UTC, whole seconds (the fraction is dropped).
std::string timestamp(Date at);

}  // namespace DecisionLog

}  // namespace pindle
