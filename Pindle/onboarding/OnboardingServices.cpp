/*
 * Binds the slots of OnboardingServices to the running desktop. systemOnboardingParts gathers the
 * tool locator, permission probes, approval check and autostart details, with
 * systemPermissionSources supplying the probes; liveOnboardingServices then joins these parts with
 * a hook setup, which currentHookSetup builds for the running app. The closures own copies of
 * paths and probes but only refer to the settings, the approval check and the focus status.
 * Permission probes run when a slot is called, so each read reflects the desktop at that moment.
 */
#include "onboarding/OnboardingServices.h"

#include <QCoreApplication>

#include "RivirOzid/HelperInstall.h"
#include "RivirOzid/Places.h"
#include "onboarding/AgentLocator.h"
#include "onboarding/CodexApproval.h"
#include "onboarding/LiveSetupServices.h"
#include "platform/Accessibility.h"
#include "platform/DesktopEffects.h"
#include "platform/DesktopSettings.h"
#include "platform/FocusStatus.h"
#include "platform/Keyboard.h"
#include "platform/LoginItem.h"
#include "platform/Opener.h"
#include "platform/ScreenCapture.h"
#include "sound/TapPlayer.h"
#include "settings/Settings.h"

namespace pindle {

OnboardingServices liveOnboardingServices(const HookSetup& setup, OnboardingParts parts,
                                          Settings& settings) {
    // The same detection, hook reading and installation as the setup check's.
    const SetupCheck::Services shared = liveSetupServices({.setup = setup, .locator = parts.locator});
    OnboardingServices services;
    services.detect = shared.detect;
    services.hooks = shared.hooks;
    services.connect = shared.connect;
    // `parts` ends with this call, so the closure needs its own copy of the sources; `request`
    // takes a second one. Probes that hold a shared object still share it across both copies.
    services.permission = [sources = parts.permissions](OnboardingPermission permission) {
        return Permissions::read(permission, sources);
    };
    services.request = [sources = parts.permissions](OnboardingPermission permission, bool again) {
        Permissions::ask(permission, again, sources);
    };
    // This is the key `realMessage` reads below, so a reply permission that read as ready reads as
    // on once it is set.
    services.enableReply = [&settings] { settings.set(SettingKey::claudeRealMessage, true); };
    services.setLogin = [entry = parts.autostartEntry, executable = parts.executable](bool on) {
        return LoginItem::set(on, entry, executable);
    };
    services.pickPet = [&settings](const std::string& id) {
        settings.set(SettingKey::pet, QString::fromStdString(id));
    };
    services.codexWaiting = std::move(parts.codexWaiting);
    // Takes only the lookup out of the locator. The agent is mapped to its provider first, and
    // what the lookup finds is reduced to whether there was anything.
    services.tool = [tool = parts.locator.tool](Agent agent) {
        return tool(providerFromAgent(agent)).has_value();
    };
    return services;
}

PermissionSources systemPermissionSources(Settings& settings,
                                          std::optional<std::filesystem::path> autostartEntry,
                                          std::string executable, const FocusStatus* focus) {
    PermissionSources sources;
    // std::function accepts only copyable closures, hence the shared_ptr: every copy of the
    // sources then uses the same opener.
    sources.claudeApp = [opener = std::shared_ptr<Opener>(systemOpener())] {
        return replyAppInstalled(Provider::claude, *opener);
    };
    sources.accessibilityBus = accessibilityBusRunning;
    sources.accessibilityEnabled = accessibilityTrusted;
    sources.syntheticKeys = [] { return systemKeyboard()->available(); };
    sources.realMessage = [&settings] { return settings.flag(SettingKey::claudeRealMessage); };
    sources.enableAccessibility = requestAccessibility;
    sources.gnome = [] { return desktopIs(currentDesktop(), "GNOME"); };
    sources.wayland = waylandSession;
    // One connection each, kept: the permissions step reads them every second, and both ask the
    // X server anew each time (a compositing manager may start or stop).
    sources.canCapture = [capture = systemScreenCapture()] { return capture->permitted(); };
    sources.compositing = [effects = std::shared_ptr<DesktopEffects>(systemDesktopEffects())] {
        return effects->compositing();
    };
    sources.focusReadable = [focus] {
        // Elsewhere the status reads as off whatever the desktop does.
        const std::string desktop = currentDesktop();
        if (!desktopIs(desktop, "GNOME") && !desktopIs(desktop, "KDE")) return false;
        // A null status and an unknown state both give false. The state is looked up on each call,
        // so the answer can turn true later without rebuilding the sources.
        return focus && focus->state() != FocusState::unknown;
    };
    sources.soundOutput = soundOutputReachable;
    // Without an autostart location the optional is empty and the login item reads as off, without
    // `registered` being called.
    sources.loginItem = [entry = std::move(autostartEntry), executable = std::move(executable)] {
        return entry && LoginItem::registered(*entry, executable);
    };
    sources.openSettings = openDesktopSettings;
    return sources;
}

OnboardingParts systemOnboardingParts(Settings& settings, CodexApproval& approval,
                                      const FocusStatus* focus) {
    OnboardingParts parts;
    parts.locator = systemLocator();
    // The same path and entry go to the permission sources and to the parts, so the login item
    // that `setLogin` writes is the one `loginItem` looks for. Qt needs its application object to
    // exist before it can give this path.
    const std::string executable = QCoreApplication::applicationFilePath().toStdString();
    const std::optional<std::filesystem::path> entry = Places::autostartEntry();
    parts.permissions = systemPermissionSources(settings, entry, executable, focus);
    parts.codexWaiting = [&approval](OnboardingServices::Reply<std::optional<int>> reply) {
        approval.refresh(std::move(reply));
    };
    // The parts hold a plain path, so a missing autostart location becomes an empty one here,
    // while the sources above keep the optional.
    parts.autostartEntry = entry.value_or(std::filesystem::path());
    parts.executable = executable;
    return parts;
}

// Call it after the application object is created, since the bundled copy is located from the
// executable's folder. An unknown home folder is passed on as an empty path.
HookSetup currentHookSetup() {
    const std::filesystem::path appFolder = QCoreApplication::applicationDirPath().toStdString();
    return HookSetup(Places::home().value_or(std::filesystem::path()), std::nullopt,
                     HelperInstall::bundledURL(appFolder));
}

}  // namespace pindle
