/*
 * Wires the app's subsystems together, deciding which event in one part reaches which other part.
 * useStandardParts() fills the owned pointers, storeServices() and panelServices() then hand the
 * store and the views raw pointers into the same objects, and start() links the keep-awake switch
 * to the mascot. The parts have to be filled first: those pointers are copied as they stand at the
 * call, and the callbacks need usage and mascot.tov to be set.
 */
#include "app/AppParts.h"

#include <QCoreApplication>

#include "RivirOzid/Places.h"
#include "onboarding/CodexApproval.h"
#include "decisions/RealMessageSender.h"
#include "limits/UsageMonitor.h"
#include "mascot/CharacterCache.h"
#include "mascot/MascotDirector.h"
#include "sound/TapPlayer.h"
#include "onboarding/SetupCheck.h"
#include "platform/SleepInhibitor.h"
#include "bridge/BridgeServer.h"
#include "store/TovDirector.h"

namespace pindle {

// With setupCheck as the connection's context, Qt drops the connection when either object is
// destroyed, so the captured reference is not used after its object has gone.
AppParts::AppParts(Clock& clock, CodexApproval& codexApproval, SetupCheck& setupCheck)
    : clock(clock), codexApproval(codexApproval), setupCheck(setupCheck) {
    // Every count Codex's check learns, however it was asked, is the setup check's too: the
    // panel, the settings and the onboarding then all say the same.
    QObject::connect(&codexApproval, &CodexApproval::waitingChanged, &setupCheck,
                     [&setupCheck](int waiting) { setupCheck.codexAnswered(waiting); });
}

// Members are destroyed in reverse order of declaration, which would leave the bridge until after
// the mascot, sender, limits and keep-awake switch; hence the explicit stop first.
AppParts::~AppParts() {
    // The bridge's threads end before anything they hand work to goes.
    if (bridge) bridge->stop();
}

StoreServices AppParts::storeServices(StoreServices desktop) {
    // Seven fields are overwritten below and the rest of what the desktop supplied passes through.
    // The lambdas hold this, so the parts must stay at one address and outlive the store.
    StoreServices services = std::move(desktop);
    services.bridge = bridge.get();
    services.tov = mascot.tov.get();
    services.realSender = realSender.get();
    services.heard = [this](const HookEvent& event) { setupCheck.heard(event, clock.now()); };
    services.usageActivity = [this](Provider provider) { usage->refresh(false, provider); };
    services.codexActivity = [this] {
        // Codex runs only hooks it trusts: once an event shows that, every view says so.
        if (codexApproval.heard(clock.now())) setupCheck.codexAnswered(0);
        codexApproval.tick();
    };
    services.openTick = [this] {
        codexApproval.tick();
        setupCheck.rescanIfDue(clock.now());
    };
    return services;
}

void AppParts::start() {
    // The director may be missing and is then skipped; usage and caffeine must exist by now.
    if (MascotDirector* director = mascot.director()) director->setSounds(mascot.sounds.get());
    usage->start();
    caffeine->setChanged([this](bool on) {
        mascot.tov->wake();
        mascot.tov->play(4, TovReaction::keepAwake(on));
        caffeine->playToggleSound(on);
        emit keepAwake.changed(on);
    });
}

void AppParts::loadCharacters() {
    if (mascot.characters) mascot.characters->load();
}

PanelServices AppParts::panelServices(Settings& settings) {
    PanelServices services;
    services.settings = &settings;
    services.usage = usage.get();
    services.approval = &codexApproval;
    services.setup = &setupCheck;
    services.caffeine = caffeine.get();
    services.keepAwake = &keepAwake;
    services.mascot = mascot.director();
    services.characters = mascot.characters.get();
    services.focus = mascot.focus.get();
    return services;
}

void useStandardParts(AppParts& parts, Settings& settings, MascotSurroundings mascot) {
    parts.bridge = std::make_unique<BridgeServer>(
        Places::socketPath().value_or(std::filesystem::path()).string());
    parts.mascot = standardMascotParts(parts.clock, settings, std::move(mascot));
    parts.realSender = std::make_unique<DesktopMessageSender>(
        parts.clock, systemDesktopAccess(),
        RealMessageLog(Places::realMessageLog(), RealMessageLog::standardSystemLog(), parts.clock));
    parts.usage = standardUsageMonitor(parts.clock, settings);
    // Has to follow the mascot parts, whose focus it dereferences.
    parts.caffeine = standardCaffeine(settings, *parts.mascot.focus);
}

std::unique_ptr<Caffeine> standardCaffeine(Settings& settings, FocusStatus& focus) {
    // Qt knows this folder only once the application object exists.
    const std::filesystem::path executableFolder =
        QCoreApplication::applicationDirPath().toStdString();
    return std::make_unique<DesktopCaffeine>(systemSleepInhibitor(), settings, focus,
                                             SoundTapPlayer::standardFolder(executableFolder));
}

}  // namespace pindle
