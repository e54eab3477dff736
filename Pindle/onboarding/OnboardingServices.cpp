#include "onboarding/OnboardingServices.h"

#include <QCoreApplication>
#include <QDir>

#include "RivirOzid/HelperInstall.h"

namespace pindle {

HookSetup currentHookSetup() {
    const std::filesystem::path appFolder = QCoreApplication::applicationDirPath().toStdString();
    return HookSetup(QDir::homePath().toStdString(), std::nullopt,
                     HelperInstall::bundledURL(appFolder));
}

}  // namespace pindle
