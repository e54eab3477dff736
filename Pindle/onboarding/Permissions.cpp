/*
 * Turns the desktop's probes into a status for each onboarding permission, and asks for the two
 * that can be changed. `read` checks a permission's conditions in order and returns at the first
 * one that fails, with the text the user sees; the helpers above it choose the capture reason and
 * the wording. `ask` only starts a request, so its effect shows at a later `read`. No state is
 * kept between calls. Probes tested before use may be unset; the others are called directly, and
 * an empty one would throw std::bad_function_call.
 */
#include "onboarding/Permissions.h"

namespace pindle {

std::string_view rawValue(OnboardingPermission permission) {
    switch (permission) {
        case OnboardingPermission::reply: return "reply";
        case OnboardingPermission::screen: return "screen";
        case OnboardingPermission::focus: return "focus";
        case OnboardingPermission::login: return "login";
    }
    // Reached only by a value outside the enumerators, for example one cast from an integer.
    return "reply";
}

namespace Permissions {

// The order picks the reason. A working capture wins over everything else, and Wayland comes
// before the compositor: on Wayland with no compositing manager the answer is `wayland`. With all
// three probes unset it is `unavailable`.
CaptureBlock captureBlock(const PermissionSources& sources) {
    if (sources.canCapture && sources.canCapture()) return CaptureBlock::none;
    if (sources.wayland && sources.wayland()) return CaptureBlock::wayland;
    if (sources.compositing && !sources.compositing()) return CaptureBlock::noCompositor;
    return CaptureBlock::unavailable;
}

bool claudeAppHere(const PermissionSources& sources) { return !sources.claudeApp || sources.claudeApp(); }

bool askable(OnboardingPermission permission) {
    return permission == OnboardingPermission::reply || permission == OnboardingPermission::login;
}

std::string accessibilityHint(bool gnome) {
    if (gnome) return "gsettings set org.gnome.desktop.interface toolkit-accessibility true komutu da açar.";
    return "Masaüstü ayarlarında yardımcı teknolojileri (erişilebilirlik) aç, burası güncellenir.";
}

// Readable with output gives an empty text, readable without output only the sound warning.
// Unreadable always says so, and adds the warning when there is no output either.
std::string soundNote(bool focusReadable, bool soundOutput) {
    if (focusReadable)
        return soundOutput ? std::string() : "Ses çıkışına ulaşılamıyor; Pindle şu an ses çalamaz.";
    if (soundOutput) return "Bu masaüstünde Odak durumu okunamıyor; Pindle sesleri çalmaya devam eder.";
    return "Bu masaüstünde Odak durumu okunamıyor. Ses çıkışına da ulaşılamıyor; Pindle şu an ses çalamaz.";
}

PermissionStatus read(OnboardingPermission permission, const PermissionSources& sources) {
    switch (permission) {
        // The first obstacle decides the text: with neither the bus nor synthetic keys available,
        // the user is told about the bus alone.
        case OnboardingPermission::reply:
            // Without the app nothing here matters: there is no switch to offer.
            if (!claudeAppHere(sources)) return PermissionStatus::unavailable(noClaudeAppText);
            // Both are asked on every read, the accessibility bus first.
            if (!sources.accessibilityBus())
                return PermissionStatus::unavailable("Masaüstünün erişilebilirlik hizmeti çalışmıyor.");
            // Comes before the accessibility switch, because turning that on would achieve nothing
            // in a session where keys cannot be pressed.
            if (!sources.syntheticKeys())
                return PermissionStatus::unavailable("Bu oturumda tuşlara basılamıyor (XTest yok).");
            // Off carries what turns it on here, said once the user has asked.
            if (!sources.accessibilityEnabled())
                return {PermissionStatus::Kind::off, accessibilityHint(sources.gnome && sources.gnome())};
            // Everything the desktop controls has passed by now, so only the app's own reply
            // setting separates on from ready.
            return sources.realMessage() ? PermissionStatus::on() : PermissionStatus::ready();
        case OnboardingPermission::screen:
            // The same answer as the arrival effect's: nothing to grant, only what the
            // session allows.
            switch (captureBlock(sources)) {
                case CaptureBlock::none: return PermissionStatus::on();
                case CaptureBlock::wayland:
                    return PermissionStatus::unavailable(
                        "Wayland oturumunda ekran yakalanamıyor; bükülme yerine daha hafif bir efekt oynar.");
                case CaptureBlock::noCompositor: return PermissionStatus::unavailable(noCompositorText);
                case CaptureBlock::unavailable:
                    return PermissionStatus::unavailable(
                        "Bu masaüstünde ekran yakalanamıyor; bükülme yerine daha hafif bir efekt oynar.");
            }
            return PermissionStatus::off();
        case OnboardingPermission::focus: {
            const bool readable = sources.focusReadable();
            // Built before the branch because both results carry it. Readable focus with no sound
            // output is therefore still on, but with the warning as its text.
            const std::string note = soundNote(readable, !sources.soundOutput || sources.soundOutput());
            if (!readable) return PermissionStatus::unavailable(note);
            return {PermissionStatus::Kind::on, note};
        }
        case OnboardingPermission::login:
            return sources.loginItem() ? PermissionStatus::on() : PermissionStatus::off();
    }
    return PermissionStatus::off();
}

void ask(OnboardingPermission permission, bool again, const PermissionSources& sources) {
    switch (permission) {
        case OnboardingPermission::reply:
            // `again` comes from the caller, as nothing here remembers an earlier request.
            if (again)
                sources.openSettings(SettingsPage::accessibility);
            else
                sources.enableAccessibility();
            return;
        case OnboardingPermission::screen:
        case OnboardingPermission::focus:
            // Not askable.
            return;
        // Opens the autostart page on the first request too, ignoring `again`. Writing the entry
        // itself is the job of the separate `setLogin` service.
        case OnboardingPermission::login:
            sources.openSettings(SettingsPage::autostart);
            return;
    }
}

}  // namespace Permissions

}  // namespace pindle
