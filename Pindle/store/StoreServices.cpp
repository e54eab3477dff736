#include "store/StoreServices.h"

#include "RivirOzid/Places.h"
#include "decisions/CodexApproval.h"
#include "decisions/RealMessageSender.h"
#include "limits/UsageMonitor.h"
#include "mascot/TapPlayer.h"
#include "mascot/TovDirector.h"
#include "onboarding/SetupCheck.h"
#include "platform/Frontmost.h"
#include "platform/ProcessProbe.h"
#include "platform/TerminalInput.h"
#include "platform/UserIdle.h"
#include "settings/Caffeine.h"
#include "store/BridgeServer.h"

namespace pindle {

StoreServices::StoreServices() = default;
StoreServices::StoreServices(StoreServices&&) noexcept = default;
StoreServices& StoreServices::operator=(StoreServices&&) noexcept = default;
StoreServices::~StoreServices() = default;

bool StoreServices::complete() const {
    return bridge && sounds && tov && realSender && usage && caffeine && codexApproval &&
           setupCheck && frontmost && keyboard && terminals && processes;
}

StoreServices standardServices(Clock& clock, Settings& settings, CodexApproval& codexApproval,
                               SetupCheck& setupCheck) {
    StoreServices services;
    services.bridge = std::make_unique<BridgeServer>(
        Places::socketPath().value_or(std::filesystem::path()).string());
    services.sounds = std::make_unique<SilentTapPlayer>();
    services.tov = std::make_unique<PlainTovDirector>(clock);
    services.realSender = std::make_unique<DesktopMessageSender>(
        clock, systemDesktopAccess(),
        RealMessageLog(Places::realMessageLog(), RealMessageLog::standardSystemLog(), clock));
    services.usage = standardUsageMonitor(clock, settings);
    services.caffeine = std::make_unique<PlainCaffeine>();
    services.codexApproval = &codexApproval;
    services.setupCheck = &setupCheck;
    services.frontmost = systemFrontmost();
    services.keyboard = systemUserIdle();
    services.terminals = systemTerminalInput();
    services.processes = systemProcessProbe();
    return services;
}

}  // namespace pindle
