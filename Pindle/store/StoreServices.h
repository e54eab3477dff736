#pragma once
#include <memory>

#include "mascot/MascotSurroundings.h"

namespace pindle {

class BridgeServer;
class Caffeine;
class CharacterCache;
class Clock;
class CodexApproval;
class FocusStatus;
class RealMessageSender;
class SetupCheck;
class Settings;
class TapPlayer;
class TovDirector;
class UsageMonitor;

// The objects of other subsystems that a session store works with. The store owns the first
// six for its whole life and never replaces them; the last two are the app's shared
// instances, which must outlive the store. Tests hand in fakes.
struct StoreServices {
    StoreServices();
    StoreServices(StoreServices&&) noexcept;
    StoreServices& operator=(StoreServices&&) noexcept;
    ~StoreServices();

    std::unique_ptr<BridgeServer> bridge;
    // What the app's sound player and mascot director are built on; declared first so that
    // they go last. Tests of the store, whose fakes need neither, leave them empty.
    std::unique_ptr<FocusStatus> focus;
    std::unique_ptr<CharacterCache> characters;
    std::unique_ptr<TapPlayer> sounds;
    std::unique_ptr<TovDirector> tov;
    std::unique_ptr<RealMessageSender> realSender;
    std::unique_ptr<UsageMonitor> usage;
    std::unique_ptr<Caffeine> caffeine;
    CodexApproval* codexApproval = nullptr;
    SetupCheck* setupCheck = nullptr;

    // Every one set.
    bool complete() const;
};

// What a store of the running app gets: a bridge on the standard socket (not started) and
// the subsystems' own objects, or their plain stand-ins where those do not exist yet. The
// character packs and sounds are looked for beside the executable (packs also in the folder
// that "--characters" names among the arguments).
// `mascot` is what the mascot director reads of the panel (its clock, its opening delay).
StoreServices standardServices(Clock& clock, Settings& settings, CodexApproval& codexApproval,
                               SetupCheck& setupCheck,
                               MascotSurroundings mascot = standardMascotSurroundings());

}  // namespace pindle
