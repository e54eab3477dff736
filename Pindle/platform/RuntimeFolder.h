#pragma once
#include <filesystem>
#include <optional>

namespace pindle {

// Gives the process an XDG_RUNTIME_DIR when the login set none (a plain ssh or su session):
// the user's /run/user folder when it is there and private, else a private folder of ours.
// Qt looks for one at start-up and otherwise warns on standard error and falls back to a
// folder at the root of the file system. Call it before the application object exists; with
// no usable folder nothing changes.
void useRuntimeFolder();

// The runtime folder to use: `session` when it is a folder of this user that nobody else may
// enter; else "pindle-runtime-<uid>" in `temporary`, else "runtime" in `support` (made 0700
// when missing; refused when someone else's folder or a wider one is in its place).
std::optional<std::filesystem::path> runtimeFolder(const std::filesystem::path& session,
                                                   const std::filesystem::path& temporary,
                                                   const std::optional<std::filesystem::path>& support);

}  // namespace pindle
