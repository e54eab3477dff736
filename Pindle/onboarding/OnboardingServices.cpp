#include "onboarding/OnboardingServices.h"

#include <QCoreApplication>

#include "RivirOzid/HelperInstall.h"
#include "RivirOzid/Places.h"
#include "onboarding/LiveSetupServices.h"
#include "platform/LoginItem.h"
#include "settings/Settings.h"

namespace pindle {

OnboardingServices liveOnboardingServices(const HookSetup& setup, OnboardingParts parts,
                                          Settings& settings) {
    // The same detection, hook reading and installation as the setup check's.
    const SetupCheck::Services shared = liveSetupServices({setup, parts.locator, {}, {}, {}});
    OnboardingServices services;
    services.detect = shared.detect;
    services.hooks = shared.hooks;
    services.connect = shared.connect;
    services.permission = [sources = parts.permissions](OnboardingPermission permission) {
        return Permissions::read(permission, sources);
    };
    services.request = [sources = parts.permissions](OnboardingPermission permission, bool again) {
        Permissions::ask(permission, again, sources);
    };
    services.enableReply = [&settings] { settings.set(SettingKey::claudeRealMessage, true); };
    services.setLogin = [entry = parts.autostartEntry, executable = parts.executable](bool on) {
        return LoginItem::set(on, entry, executable);
    };
    services.pickPet = [&settings](const std::string& id) {
        settings.set(SettingKey::pet, QString::fromStdString(id));
    };
    services.codexWaiting = std::move(parts.codexWaiting);
    services.tool = [tool = parts.locator.tool](Agent agent) {
        return tool(providerFromAgent(agent)).has_value();
    };
    return services;
}

HookSetup currentHookSetup() {
    const std::filesystem::path appFolder = QCoreApplication::applicationDirPath().toStdString();
    return HookSetup(Places::home().value_or(std::filesystem::path()), std::nullopt,
                     HelperInstall::bundledURL(appFolder));
}

}  // namespace pindle
