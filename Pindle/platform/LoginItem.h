#pragma once
#include <filesystem>
#include <optional>
#include <string>

// Starting the app when the user logs in: an XDG autostart entry, which every desktop that
// follows the autostart rules reads at login.
namespace pindle::LoginItem {

// `executable` as the Exec value of a desktop entry (quoted and escaped as the entry rules
// ask); nothing for a path an entry cannot carry (one with a line break or another control
// character).
std::optional<std::string> execValue(const std::string& executable);

// The entry that starts `executable`; nothing for a path a desktop entry cannot carry (one
// with a line break or another control character).
std::optional<std::string> entryText(const std::string& executable);

// The entry at `entry` exists, is not hidden or switched off, and starts `executable`.
bool registered(const std::filesystem::path& entry, const std::string& executable);

// Writes the entry for `executable` (`on`) or removes it. Nothing on success, else the reason
// in the user's words (the system's own description goes to standard error).
std::optional<std::string> set(bool on, const std::filesystem::path& entry,
                               const std::string& executable);

// The program a desktop entry's Exec line starts: its first argument, unquoted; nothing when
// the line cannot be read.
std::optional<std::string> execProgram(const std::string& exec);

}  // namespace pindle::LoginItem
