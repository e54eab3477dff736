#include "onboarding/Permissions.h"

namespace pindle {

std::string_view rawValue(OnboardingPermission permission) {
    switch (permission) {
        case OnboardingPermission::reply: return "reply";
        case OnboardingPermission::screen: return "screen";
        case OnboardingPermission::focus: return "focus";
        case OnboardingPermission::login: return "login";
    }
    return "reply";
}

namespace Permissions {

PermissionStatus read(OnboardingPermission permission, const PermissionSources& sources) {
    switch (permission) {
        case OnboardingPermission::reply:
            // Both are asked on every read, the accessibility bus first.
            if (!sources.accessibilityBus())
                return PermissionStatus::unavailable("Masaüstünün erişilebilirlik hizmeti çalışmıyor.");
            if (!sources.syntheticKeys())
                return PermissionStatus::unavailable("Bu oturumda tuşlara basılamıyor (XTest yok).");
            if (!sources.accessibilityEnabled()) return PermissionStatus::off();
            return sources.realMessage() ? PermissionStatus::on() : PermissionStatus::ready();
        case OnboardingPermission::screen:
            // Under X11 any window may read the screen; a Wayland session gives no X11 client
            // the other windows.
            if (sources.wayland())
                return PermissionStatus::unavailable("Wayland oturumunda ekran yakalanamıyor.");
            return PermissionStatus::on();
        case OnboardingPermission::focus:
            if (!sources.focusReadable())
                return PermissionStatus::unavailable("Bu masaüstünde Rahatsız Etme durumu okunamıyor.");
            return PermissionStatus::on();
        case OnboardingPermission::login:
            return sources.loginItem() ? PermissionStatus::on() : PermissionStatus::off();
    }
    return PermissionStatus::off();
}

void ask(OnboardingPermission permission, bool again, const PermissionSources& sources) {
    switch (permission) {
        case OnboardingPermission::reply:
            if (again)
                sources.openSettings(SettingsPage::accessibility);
            else
                sources.enableAccessibility();
            return;
        case OnboardingPermission::screen:
            // Nothing to grant: the screen is readable under X11 and cannot be under Wayland.
            return;
        case OnboardingPermission::focus:
            sources.openSettings(SettingsPage::notifications);
            return;
        case OnboardingPermission::login:
            sources.openSettings(SettingsPage::autostart);
            return;
    }
}

}  // namespace Permissions

}  // namespace pindle
