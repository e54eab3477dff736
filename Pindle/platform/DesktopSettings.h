#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pindle {

// The desktop's own settings pages the app sends the user to.
enum class SettingsPage { accessibility, notifications, autostart };

// The command that opens the page on the desktop named by XDG_CURRENT_DESKTOP (a
// colon-separated list); nothing where that desktop has no such page.
std::optional<std::vector<std::string>> settingsCommand(std::string_view currentDesktop,
                                                        SettingsPage page);

// Opens the page on this desktop when it has one and its settings program is installed.
void openDesktopSettings(SettingsPage page);

// The names in XDG_CURRENT_DESKTOP include `name`.
bool desktopIs(std::string_view currentDesktop, std::string_view name);
// This session's XDG_CURRENT_DESKTOP; empty when unset.
std::string currentDesktop();

// This session runs on Wayland (the app itself then talks to XWayland).
bool waylandSession();

}  // namespace pindle
