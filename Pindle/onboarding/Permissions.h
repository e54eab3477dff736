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
    // Replies typed into an agent's app: Claude's desktop app that takes them (unset: it is
    // installed), the desktop's accessibility bus, its switch, synthetic keys, and the reply
    // setting "claudeRealMessage".
    std::function<bool()> claudeApp;
    std::function<bool()> accessibilityBus;
    std::function<bool()> accessibilityEnabled;
    std::function<bool()> syntheticKeys;
    std::function<bool()> realMessage;
    std::function<void()> enableAccessibility;
    // A GNOME session, whose accessibility switch is a setting of its own with no place in
    // its settings window; unset: not GNOME.
    std::function<bool()> gnome;
    // A Wayland session, where other windows cannot be captured.
    std::function<bool()> wayland;
    // Pictures of the screen can be had (a compositing manager and the Composite extension);
    // unset: they cannot.
    std::function<bool()> canCapture;
    // A compositing manager runs (without one no arrival effect plays); unset: one runs.
    std::function<bool()> compositing;
    // The desktop's Do Not Disturb can be read here.
    std::function<bool()> focusReadable;
    // A sound output the app can play through is reachable now; unset: one is.
    std::function<bool()> soundOutput;
    // Our autostart entry exists and starts this copy of the app.
    std::function<bool()> loginItem;
    // Opens the desktop's settings page; nothing where the desktop has none.
    std::function<void(SettingsPage page)> openSettings;
};

// Why pictures of the screen cannot be had: none, a Wayland session (which gives an X11
// client no other window), no compositing manager (then no effect plays at all), or the
// display server lacks what the capture needs.
enum class CaptureBlock { none, wayland, noCompositor, unavailable };

namespace Permissions {

CaptureBlock captureBlock(const PermissionSources& sources);
// Replies typed into Claude's desktop app, where it is not installed: the switch would change
// nothing, and the reply goes through the hook as with it off.
inline constexpr const char* noClaudeAppText =
    "Claude masaüstü uygulaması bu bilgisayarda yok; cevabın hook’la gider.";
// Claude's desktop app is there to take replies.
bool claudeAppHere(const PermissionSources& sources);
inline constexpr const char* noCompositorText =
    "Pencere birleştirici (compositor) çalışmadığı için mesaj gelince efekt oynamıyor.";

// Whether asking can change the permission on this desktop. The screen and Do Not Disturb
// are only read: X11 gives every client the screen and Wayland none, and nothing of ours makes
// Do Not Disturb readable.
bool askable(OnboardingPermission permission);

// What turns the desktop's accessibility switch on by hand, where asking did not.
std::string accessibilityHint(bool gnome);

// What the event sounds do on this desktop, said under Do Not Disturb here and in the
// settings: whether Do Not Disturb can silence them and whether they can be heard at all. Empty
// when both hold.
std::string soundNote(bool focusReadable, bool soundOutput);

// The permission's current state. Never asks the user anything.
PermissionStatus read(OnboardingPermission permission, const PermissionSources& sources);
// Asks for an askable permission: the first time (`again` false) the system's own way where
// there is one, later the desktop's matching settings page. Others are left alone.
void ask(OnboardingPermission permission, bool again, const PermissionSources& sources);

}  // namespace Permissions

}  // namespace pindle
