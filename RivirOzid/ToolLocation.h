#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RivirOzid/Provider.h"

// Where the agents' command-line tools are on disk, and whether an agent is installed at all.
// Nothing is cached: every call looks at the file system again, so a tool installed while the
// app runs is found on the next call. Paths are plain strings; a path under the home folder
// is the home text with a suffix appended. Safe on any thread.
namespace pindle::ToolLocation {

// The user's home folder (empty when none is known).
std::string home();
// The entries of a PATH value, in order, empty ones left out.
std::vector<std::string> splitPath(std::string_view list);
// The process's own PATH, or nothing when it has none.
std::optional<std::string> pathVariable();

// Names compared with runs of digits read as numbers and everything else byte by byte, so
// that "22.3.0" > "20.11.1" and "10.0.0" > "9.9.9". Negative, zero or positive.
int numericCompare(std::string_view a, std::string_view b);
// The names, numerically greatest first; equal names keep their order.
void sortNumericDescending(std::vector<std::string>& names);
// The entry names of a folder, in listing order; nothing when it cannot be listed.
std::vector<std::string> entryNames(const std::string& folder);

// Something at the path that is not a folder and that this user may run.
bool isExecutable(const std::string& path);

// The folders searched for the tools, in order: the usual install folders under `home` and
// system-wide, the Node version folders (newest first), then the entries of `path`. No empty
// entries and no exact repeats (the first place wins); folders need not exist.
std::vector<std::string> searchDirectories(const std::string& home,
                                           std::optional<std::string_view> path);

// The first runnable `directory/name`: every directory for the first name, then the next name.
std::optional<std::string> findExecutable(const std::vector<std::string_view>& names,
                                          const std::string& home,
                                          std::optional<std::string_view> path);
// The same for the user's home and the process's PATH.
std::optional<std::string> findExecutable(const std::vector<std::string_view>& names);

// Where the Claude desktop application keeps its own copies of Claude Code: a folder per
// version, holding folders that each hold a `claude`.
std::string claudeDesktopCopies(const std::string& home);
// The Claude Code and Codex command-line tools: their usual install places first (for Codex,
// the copies the desktop apps carry, AppIdentity::carriedTools), then the search folders.
std::optional<std::string> claudeExecutable(const std::string& home,
                                            std::optional<std::string_view> path);
std::optional<std::string> claudeExecutable();
std::optional<std::string> codexExecutable(const std::string& home,
                                           std::optional<std::string_view> path);
std::optional<std::string> codexExecutable();

// The runnable Grok builds named "grok-1.…" in `folder`, newest version first.
std::vector<std::string> grokDownloads(const std::string& folder);

}  // namespace pindle::ToolLocation
