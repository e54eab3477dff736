#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "RivirOzid/HookEvent.h"
#include "RivirOzid/Provider.h"
#include "RivirOzid/SessionArchive.h"
#include "RivirOzid/SessionMetadata.h"
#include "bridge/BridgeInbox.h"
#include "bridge/HeldHooks.h"

namespace pindle {

class BridgeServer;
class Frontmost;
class Opener;
class Pasteboard;
class ProcessProbe;
class RealMessageSender;
class TerminalInput;
class TovDirector;
class UserIdle;

// What a session store works with. The app's composition root builds the other subsystems and
// hands the store only references to them and the callbacks through which the store's rules
// reach them; the store owns none of them and hands none of them out. Tests hand in fakes.
struct StoreServices {
    StoreServices();
    StoreServices(StoreServices&&) noexcept;
    StoreServices& operator=(StoreServices&&) noexcept;
    ~StoreServices();

    // The app's bridge, which must outlive the store; none for a store that never listens
    // (the onboarding demo's).
    BridgeServer* bridge = nullptr;
    // The mascot the store's rules drive, and the desktop-app sender the replies may take; both
    // must outlive the store. Without a sender no reply takes the desktop app's road.
    TovDirector* tov = nullptr;
    RealMessageSender* realSender = nullptr;
    // What the store tells the other subsystems; each may be unset. `heard`: every hook event
    // the bridge hands over (the setup check's link). `usageActivity`: an agent's event that
    // may have moved its provider's limits. `codexActivity`: a Codex event (its approval state
    // may have changed). `openTick`: each tick while the panel is open.
    std::function<void(const HookEvent&)> heard;
    std::function<void(Provider)> usageActivity;
    std::function<void()> codexActivity;
    std::function<void()> openTick;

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
    // The clock that ends a slice of the bridge's inbox (unset: the steady clock).
    std::function<BridgeInbox::Clock::time_point()> sliceClock;

    // Where the store reads and writes. `home`: whose agents' records are read (the user's
    // when unset). `archive`: sessions.json, taken at once and read by start() (unset: the
    // support folder's, from start() on). `decisions`: decisions.jsonl (unset: the support
    // folder's).
    std::optional<std::filesystem::path> home;
    std::optional<std::filesystem::path> archive;
    std::optional<std::filesystem::path> decisions;
    // What sessions.json may hold and still be read; smaller in tests of what gives way at it.
    SessionArchive::Limits archiveLimits;
    // Writes sessions.json on a thread of its own, so that a long list costs the main thread only
    // a copy of its rows (unset: at once, on the main thread).
    bool archiveInBackground = false;
    // Loads the agents' session metadata under a home folder and calls `done` with it on the
    // main thread (unset: a load on the shared thread pool).
    using Metadata = std::map<std::string, SessionMetadata>;
    std::function<void(std::filesystem::path home, std::function<void(Metadata)> done)> loadMetadata;
    // The blocking read behind that load on the thread pool (unset: the agents' own files).
    std::function<Metadata(const std::filesystem::path& home)> readMetadata;

    // The mascot and the desktop's sources are set.
    bool complete() const;
};

// The desktop's own sources of a running app's store (the window in front, the keyboard, the
// terminals, the processes); the rest is left for the composition root.
StoreServices desktopStoreServices();

}  // namespace pindle
