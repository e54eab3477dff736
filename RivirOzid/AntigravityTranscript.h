#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Read-only questions about Antigravity's own conversation records. Every failure reads as
// nothing or false; nothing is written, thrown, logged or cached (beyond the roots).
namespace pindle::AntigravityTranscript {

// The agent's last answer in the transcript's final 1,000,000 bytes, at most 8,000 characters.
std::optional<std::string> lastReply(std::string_view path);

// Whether the transcript's first 2,000,000 bytes hold the JSON string "USER_INPUT"; nothing
// when it cannot be read or is empty.
std::optional<bool> typedInput(std::string_view path);

// A readable, non-empty transcript without typed input belongs to a sub-agent.
bool isSubagent(std::string_view path);

// The desktop application's conversations folder, then the command-line tool's, under the
// home folder. Built once, on first use.
const std::vector<std::filesystem::path>& conversationRoots();

// Whether the conversation's database in the first root that holds a usable one marks it as a
// sub-agent's.
bool isSubagentConversation(std::string_view id, const std::vector<std::filesystem::path>& roots);

}  // namespace pindle::AntigravityTranscript
