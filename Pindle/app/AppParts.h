#pragma once
#include <memory>

#include "mascot/MascotParts.h"
#include "panel/PanelServices.h"
#include "sound/Caffeine.h"
#include "store/StoreServices.h"

namespace pindle {

class BridgeServer;
class CodexApproval;
class RealMessageSender;
class SessionStore;
class SetupCheck;
class UsageMonitor;

// The composition root's subsystems: built once by main() (tests build them from fakes), they
// outlive the session store and the views, which get references to them. The Codex check's
// count reaches the setup check from construction on; the store is wired to them through
// storeServices(); start() connects the rest to each other.
struct AppParts {
    AppParts(Clock& clock, CodexApproval& codexApproval, SetupCheck& setupCheck);
    AppParts(AppParts&&) = delete;
    ~AppParts();

    Clock& clock;
    CodexApproval& codexApproval;
    SetupCheck& setupCheck;
    std::unique_ptr<BridgeServer> bridge;
    MascotParts mascot;
    std::unique_ptr<RealMessageSender> realSender;
    std::unique_ptr<UsageMonitor> usage;
    std::unique_ptr<Caffeine> caffeine;
    KeepAwakeNews keepAwake;

    // `desktop`'s seams and places, with the references and callbacks that reach these parts:
    // every hook event tells the setup check, an agent's event refreshes its provider's
    // limits, a Codex event or an open panel's tick refreshes the Codex approval, the open
    // panel's tick rescans the setup check when due.
    StoreServices storeServices(StoreServices desktop);
    // Once, before the store starts: the mascot plays through the sounds, the limits start,
    // and the keep-awake switch makes the mascot react, plays its sound and tells the views.
    void start();
    // The mascot's character packs are read; once, after the bridge listens, so that no pack
    // holds the socket closed.
    void loadCharacters();
    // What the panel's views get.
    PanelServices panelServices(Settings& settings);
};

// The running app's parts: a bridge on the standard socket (not started), the mascot, the
// desktop-app sender, the limits and the keep-awake switch.
void useStandardParts(AppParts& parts, Settings& settings,
                      MascotSurroundings mascot = standardMascotSurroundings());
// The desktop's keep-awake switch, its sounds beside the executable.
std::unique_ptr<Caffeine> standardCaffeine(Settings& settings, FocusStatus& focus);

}  // namespace pindle
