#include "store/StoreServices.h"

#include <cstdlib>

#include <QCoreApplication>

#include "RivirOzid/Places.h"
#include "onboarding/CodexApproval.h"
#include "decisions/RealMessageSender.h"
#include "limits/UsageMonitor.h"
#include "mascot/CharacterCache.h"
#include "mascot/MascotDirector.h"
#include "sound/TapPlayer.h"
#include "onboarding/SetupCheck.h"
#include "platform/Frontmost.h"
#include "platform/ProcessProbe.h"
#include "platform/TerminalInput.h"
#include "platform/UserIdle.h"
#include "platform/FocusStatus.h"
#include "platform/Opener.h"
#include "platform/Pasteboard.h"
#include "platform/SleepInhibitor.h"
#include "sound/Caffeine.h"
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
                               SetupCheck& setupCheck, MascotSurroundings mascot) {
    StoreServices services;
    services.bridge = std::make_unique<BridgeServer>(
        Places::socketPath().value_or(std::filesystem::path()).string());
    const std::filesystem::path executableFolder =
        QCoreApplication::applicationDirPath().toStdString();
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    services.focus = systemFocusStatus(desktop ? desktop : "");
    services.characters = std::make_unique<CharacterCache>(
        CharacterCache::packsRoot(QCoreApplication::arguments(), executableFolder), settings, clock);
    services.sounds = std::make_unique<SoundTapPlayer>(SoundTapPlayer::standardFolder(executableFolder),
                                                       settings, *services.focus, clock);
    services.tov = std::make_unique<MascotDirector>(*services.characters, settings, clock, std::move(mascot));
    services.realSender = std::make_unique<DesktopMessageSender>(
        clock, systemDesktopAccess(),
        RealMessageLog(Places::realMessageLog(), RealMessageLog::standardSystemLog(), clock));
    services.usage = standardUsageMonitor(clock, settings);
    services.caffeine = std::make_unique<DesktopCaffeine>(
        systemSleepInhibitor(), settings, *services.focus,
        SoundTapPlayer::standardFolder(executableFolder));
    services.codexApproval = &codexApproval;
    services.setupCheck = &setupCheck;
    services.frontmost = systemFrontmost();
    services.keyboard = systemUserIdle();
    services.terminals = systemTerminalInput();
    services.processes = systemProcessProbe();
    return services;
}

}  // namespace pindle
