#pragma once
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace pindle::AntigravityHooks {

// Antigravity's hook file is rewritten whole (sorted keys, indented); this system owns only
// its top-level group under this key and never looks inside the others.
inline constexpr std::string_view name = "pindle";

// "$HOME/.gemini/config/hooks.json" of the current user; nothing when no home folder is known.
std::optional<std::filesystem::path> configURL();

// The group: SessionStart, PreInvocation and Stop, each one command hook.
nlohmann::json entry(const std::string& helper);

// Failures are thrown as for HookInstaller: a top level that is not an object is
// InstallerError::invalidConfig; empty or whitespace-only bytes count as an empty object.
std::string installing(std::string_view bytes, const std::string& helper);
std::string removing(std::string_view bytes);
bool isInstalled(const std::filesystem::path& file);

// Returns the backup's path when an existing file changed, the file's own path when it was
// created, and nothing when there was nothing to change. Refuses a symbolic link and a file
// changed by someone else meanwhile.
std::optional<std::filesystem::path> apply(const std::filesystem::path& file, const std::string& helper,
                                           bool install);

}  // namespace pindle::AntigravityHooks
