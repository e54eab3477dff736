#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/DesktopSettings.h"

namespace pindle {

// The system permissions and switches the onboarding's permissions step shows, in the order
// of every refresh.
enum class OnboardingPermission { reply, screen, focus, login };

inline constexpr OnboardingPermission allPermissions[] = {
    OnboardingPermission::reply, OnboardingPermission::screen, OnboardingPermission::focus,
    OnboardingPermission::login};

std::string_view rawValue(OnboardingPermission permission);

// Where a permission stands. `waiting` and `unavailable` say why; `ready` (only for replies)
// means granted while the feature's own setting is off.
struct PermissionStatus {
    enum class Kind { waiting, unavailable, off, ready, on };

    Kind kind = Kind::off;
    std::string text;

    static PermissionStatus waiting(std::string why) { return {Kind::waiting, std::move(why)}; }
    static PermissionStatus unavailable(std::string why) { return {Kind::unavailable, std::move(why)}; }
    static PermissionStatus off() { return {Kind::off, {}}; }
    static PermissionStatus ready() { return {Kind::ready, {}}; }
    static PermissionStatus on() { return {Kind::on, {}}; }

    bool operator==(const PermissionStatus&) const = default;
};

// What the permissions are read from and asked through on this desktop.
struct PermissionSources {
    // Replies typed into an agent's app: the desktop's accessibility bus, its switch, synthetic
    // keys, and the reply setting "claudeRealMessage".
    std::function<bool()> accessibilityBus;
    std::function<bool()> accessibilityEnabled;
    std::function<bool()> syntheticKeys;
    std::function<bool()> realMessage;
    std::function<void()> enableAccessibility;
    // A Wayland session, where other windows cannot be captured.
    std::function<bool()> wayland;
    // The desktop's Do Not Disturb can be read here.
    std::function<bool()> focusReadable;
    // Our autostart entry exists and starts this copy of the app.
    std::function<bool()> loginItem;
    // Opens the desktop's settings page; nothing where the desktop has none.
    std::function<void(SettingsPage page)> openSettings;
};

namespace Permissions {

// The permission's current state. Never asks the user anything.
PermissionStatus read(OnboardingPermission permission, const PermissionSources& sources);
// Asks for the permission: the first time (`again` false) the system's own way where there is
// one, later the desktop's matching settings page.
void ask(OnboardingPermission permission, bool again, const PermissionSources& sources);

}  // namespace Permissions

}  // namespace pindle
