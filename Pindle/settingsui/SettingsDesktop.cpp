// The settings' desktop on this computer.
#include <QCoreApplication>

#include "RivirOzid/Places.h"
#include "limits/ProviderTable.h"
#include "onboarding/LiveSetupServices.h"
#include "onboarding/OnboardingServices.h"
#include "platform/FileManager.h"
#include "platform/LoginItem.h"
#include "platform/Opener.h"
#include "settings/BrandAssets.h"
#include "settingsui/SettingsServices.h"

namespace pindle {

// Fills the desktop-dependent members of services. The application object must exist by now, since
// Qt needs it to give the program's path.
void useSystemDesktop(SettingsServices& services) {
    const std::string executable = QCoreApplication::applicationFilePath().toStdString();
    const std::optional<std::filesystem::path> entry = Places::autostartEntry();
    // The focus pointer is handed over here, so services.focus has to be set before this call.
    services.permissions = systemPermissionSources(services.settings, entry, executable, services.focus);
    services.icon = BrandAssets::icon();
    // Holds its own copies of the entry and the path, and so does not depend on services.
    services.setLogin = [entry, executable](bool on) -> std::optional<std::string> {
        if (!entry) return std::string("Ev klasörü bulunamadı.");
        return LoginItem::set(on, *entry, executable);
    };
    // Binds to the Opener itself, not to services, so the Opener must live as long as this
    // function.
    services.reveal = [&opener = services.opener](const std::vector<std::filesystem::path>& items) {
        showInFileManager(items, opener);
    };
    services.scanInstalled = [] {
        ProviderTable::rescanInstalled();
        return ProviderTable::installed();
    };
}

}  // namespace pindle
