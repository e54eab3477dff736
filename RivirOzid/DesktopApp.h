#pragma once
#include <array>
#include <optional>
#include <string_view>

namespace pindle {

// An application the system names by its bundle identifier, as it shows on a Linux desktop.
struct DesktopApp {
    std::string_view bundleID;
    // The class part of WM_CLASS on its windows.
    std::string_view windowClass;
};

// Every such application, in one place.
inline constexpr std::array<DesktopApp, 2> desktopApps{{
    {"com.anthropic.claudefordesktop", "Claude"},
    {"com.openai.codex", "Codex"},
}};

// The entry with this exact bundle identifier.
constexpr std::optional<DesktopApp> desktopApp(std::string_view bundleID) {
    for (const DesktopApp& app : desktopApps)
        if (app.bundleID == bundleID) return app;
    return std::nullopt;
}

}  // namespace pindle
