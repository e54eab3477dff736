#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "RivirOzid/SessionMetadata.h"
#include "mascot/MascotSurroundings.h"
#include "store/HeldHooks.h"

namespace pindle {

class BridgeServer;
class Caffeine;
class CharacterCache;
class Clock;
class CodexApproval;
class Frontmost;
class ProcessProbe;
class FocusStatus;
class Opener;
class Pasteboard;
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

    // The seams with a standard of their own, taken when left empty: the bridge's held
    // connections, the desktop's clipboard and opener (made on first use), its accessibility
    // trust and the agents' decision documents.
    std::unique_ptr<HeldHooks> heldHooks;
    std::unique_ptr<Pasteboard> pasteboard;
    std::unique_ptr<Opener> opener;
    std::function<bool()> accessibilityTrusted;
    DecisionBuilders decisionBuilders;

    // Where the store reads and writes. `home`: whose agents' records are read (the user's
    // when unset). `archive`: sessions.json, taken at once and read by start() (unset: the
    // support folder's, from start() on). `decisions`: decisions.jsonl (unset: the support
    // folder's).
    std::optional<std::filesystem::path> home;
    std::optional<std::filesystem::path> archive;
    std::optional<std::filesystem::path> decisions;
    // Loads the agents' session metadata under a home folder and calls `done` with it on the
    // main thread (unset: a load on the shared thread pool).
    using Metadata = std::map<std::string, SessionMetadata>;
    std::function<void(std::filesystem::path home, std::function<void(Metadata)> done)> loadMetadata;

    // Every one of the objects above the seams set.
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
