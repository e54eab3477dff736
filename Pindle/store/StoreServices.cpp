#include "store/StoreServices.h"

#include "RivirOzid/Places.h"
#include "decisions/RealMessageSender.h"
#include "limits/UsageMonitor.h"
#include "mascot/CharacterCache.h"
#include "mascot/MascotDirector.h"
#include "onboarding/CodexApproval.h"
#include "onboarding/SetupCheck.h"
#include "sound/TapPlayer.h"
#include <QCoreApplication>
#include <cstdlib>
#include "platform/Frontmost.h"
#include "platform/Opener.h"
#include "platform/Pasteboard.h"
#include "platform/ProcessProbe.h"
#include "platform/TerminalInput.h"
#include "platform/UserIdle.h"
#include "platform/FocusStatus.h"
#include "platform/SleepInhibitor.h"
#include "sound/Caffeine.h"
#include "store/BridgeServer.h"

namespace pindle {

StoreServices::StoreServices() = default;
StoreServices::StoreServices(StoreServices&&) noexcept = default;
StoreServices& StoreServices::operator=(StoreServices&&) noexcept = default;
StoreServices::~StoreServices() = default;

bool StoreServices::complete() const { return tov && frontmost && keyboard && terminals && processes; }

StoreServices desktopStoreServices() {
    StoreServices services;
    services.frontmost = systemFrontmost();
    services.keyboard = systemUserIdle();
    services.terminals = systemTerminalInput();
    services.processes = systemProcessProbe();
    return services;
}

}  // namespace pindle
