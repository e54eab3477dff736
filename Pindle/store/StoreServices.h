#pragma once
#include <memory>

#include "mascot/MascotSurroundings.h"

namespace pindle {

class BridgeServer;
class Caffeine;
class CharacterCache;
class Clock;
class CodexApproval;
class Frontmost;
class ProcessProbe;
class FocusStatus;
class RealMessageSender;
class Settings;
class SetupCheck;
class TapPlayer;
class TerminalInput;
class TovDirector;
class UsageMonitor;
class UserIdle;

// The objects of other subsystems that a session store works with. The store owns the first
// six and the desktop's sources for its whole life and never replaces them; the two pointers
// are the app's shared instances, which must outlive the store. Tests hand in fakes.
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

    // What the held-stop release and the liveness checks read of the desktop: the window in
    // front, the keyboard's idle time, the agents' terminals and their processes.
    std::unique_ptr<Frontmost> frontmost;
    std::unique_ptr<UserIdle> keyboard;
    std::unique_ptr<TerminalInput> terminals;
    std::unique_ptr<ProcessProbe> processes;

    // Every one set.
    bool complete() const;
};

// What a store of the running app gets: a bridge on the standard socket (not started), the
// desktop's own sources and the subsystems' own objects. The character packs and sounds are
// looked for beside the executable (packs also in the folder that "--characters" names among
// the arguments).
// `mascot` is what the mascot director reads of the panel (its clock, its opening delay).
StoreServices standardServices(Clock& clock, Settings& settings, CodexApproval& codexApproval,
                               SetupCheck& setupCheck,
                               MascotSurroundings mascot = standardMascotSurroundings());

}  // namespace pindle
