#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "RivirOzid/BridgeProtocol.h"
#include "RivirOzid/DecisionOutput.h"
#include "RivirOzid/DesktopFilter.h"
#include "RivirOzid/HookEvent.h"
#include "bridge/Arrivals.h"
#include "bridge/DoorShare.h"
#include "bridge/EvidenceGate.h"
#include "bridge/HangUps.h"
#include "bridge/HeldPlaces.h"
#include "bridge/InstanceLock.h"
#include "bridge/ShownSessions.h"
#include "bridge/WorkerPool.h"

namespace pindle {

// What the bridge asks of the user's settings. Each provider is called on a connection thread
// for every event that needs it, so it must be cheap and thread-safe.
struct BridgeSettings {
    // How long a permission request or question is held (Bridge::decisionHold).
    std::function<double()> decisionWindow = [] { return Bridge::decisionHold.fallback; };
    // How long a stop event is held for a typed reply (clamped to 0.1 up to Bridge::stopHold's maximum).
    std::function<double()> window = [] { return Bridge::stopHold.fallback; };
    // The real-message setting (with the Claude desktop app there to take the replies) and the
    // accessibility trust: together they send Claude Code's stop replies through the app's own
    // message box instead of holding its stop hook.
    std::function<bool()> realMessage = [] { return false; };
    std::function<bool()> accessibilityTrusted = [] { return false; };
    // Gives the memory a flood of events took back to the system once it has passed (the
    // allocator keeps freed memory otherwise); called on the gate's thread.
    std::function<void()> afterFlood;
    // The bytes of events offered to the gate that make a flood.
    std::size_t floodBytes = EvidenceGate::floodBytes;
    // How long stopping may spend taking in what hooks delivered before the stop: a listener's
    // whole queue, read a line at a time on a busy machine, well within the quit's own bound.
    double quitDrain = 2.0;
};

// Where the bridge hands its work. Each is called on a connection thread, outside the lock;
// the store's versions only queue their work for the main thread and return.
struct BridgeCallbacks {
    // An event that passed the session filter; a held one, whose answer the bridge awaits, with
    // the time its hook is held until (its deadline, however long it waited for the filter).
    std::function<void(const HookEvent& event,
                       std::optional<std::chrono::steady_clock::time_point> heldUntil)>
        receive;
    // The hook printed the answer that came on its held connection.
    std::function<void(const std::string& requestID)> printed;
    // A held connection ended, for whatever reason; called once per held request.
    std::function<void(const std::string& requestID)> expired;
};

// The app's end of the bridge socket. One thread accepts; a pool of workers, some ready before
// any hook comes, reads each connection's event, answers probes and echoes, and holds
// permission requests, questions and stop events until the store answers, withdraws them, their
// deadline passes or the server stops. One lock (`lock()`) guards the listener, the connections
// and the held requests; it is never held across a read. The filter's and the gate's locks are
// never taken while it is held, nor it while they are.
//
// When an accepted event may reach the store is the gate's to decide (EvidenceGate): a new
// session's events wait there for the transcript that says who types in it. Those that wait
// hold no connection of their own, except a held request, whose hook waits for it anyway. The
// transcripts are read on the gate's thread: a worker only hands its event over, so no
// transcript keeps a worker from the next hook.
//
// Every connection costs a descriptor, and one whose first line is in a worker, so both are
// bounded (limits()). The listener's queue is short (listenQueue), so that no hook waits in it
// longer than it waits for "ready"; the accept thread takes in every connection queued there at
// once, a process's connections past its share of the door closed unread (DoorShare), and keeps
// up to `open` of them until their whole first line has come (Arrivals), making room by peer as
// they come: the one keeping the most connections without their line gives way first. As many
// more are served by workers; held requests have fewer places still (HeldPlaces), shared out by
// session and process: a request of a session the store does not show gives its place to one of
// a session it shows, and the session or process holding the most to one holding fewer. One
// that gives way ends at once, and so does one whose hook goes away while its session is judged
// (HangUps). A request to be held beyond its bound is refused as an unusable event is (the
// connection ends before "ready", so the hook prints nothing and the agent asks in its own
// window).
//
// The agent process an event names reaches the store only as far as this process can check it:
// the hook's own ancestors, as the connection's peer credentials show them here (PeerAgent).
//
// When the server stops, what hooks have already delivered is not lost: the connections still
// queued are taken in, whichever process made them, and the lines already sent handed on, within
// the settings' `quitDrain`, before the gate and the socket close.
class BridgeServer {
public:
    using Clock = std::chrono::steady_clock;

    struct Held {
        int fd;
        Clock::time_point deadline;
    };

    // How many connections workers serve at once, and how many of them they may hold for an
    // answer. As many again may wait on the accept thread for their first line.
    struct Limits {
        std::size_t open;
        std::size_t held;
    };
    // The limits in a process allowed `descriptors` open files: a quarter of them for the
    // workers and a quarter for the silent (the app needs the rest for its own files, the
    // display and the session bus), at least 8 and at most 1024 each; three quarters of the
    // workers may hold, the rest keep room for the hooks that only deliver an event.
    static Limits limitsFor(std::uint64_t descriptors);
    // What start() took from the process's descriptor limit.
    Limits limits() const { return limits_; }

    // The answer to a question must be written within this time.
    static constexpr double writeTimeout = 0.05;
    // How long an accepted connection may take to send its event. A hook sends it a few
    // milliseconds after connecting, but on a busy machine it can be kept off the processor for
    // longer than a tenth of a second in between; until its line is in, a connection costs only
    // a place in the accept thread's pool, which the crowd's connections give up first.
    static constexpr double eventTimeout = 1.0;
    // While the connections without their line fill their pool and each process keeps only one
    // of them, one here this long gives its place up to a newcomer. A hook that needs longer to
    // send keeps its place as long as another process keeps more connections here than it does.
    static constexpr double idleGrace = 0.05;
    // Connections one process may keep in the door, and so waiting for their first line; a
    // hook keeps one.
    static constexpr std::size_t perProcess = 4;
    // The listener's queue. A burst of hooks as large as agents start at once waits there while
    // the accept thread is busy, and the last of a full queue is still taken in well within the
    // 80 ms a hook waits for "ready"; a longer queue only keeps its last ones waiting past that.
    static constexpr int listenQueue = 256;
    // Workers started before any hook comes, and kept.
    static constexpr std::size_t readyWorkers = 8;

    // Idle; opens nothing. `grokSessions` is the folder the session filter reads Grok's session
    // summaries from (the home folder's ".grok/sessions" when not given).
    explicit BridgeServer(std::string path, std::optional<std::filesystem::path> grokSessions = {});
    // Stops the server and waits for every thread it started.
    ~BridgeServer();
    BridgeServer(const BridgeServer&) = delete;
    BridgeServer& operator=(const BridgeServer&) = delete;

    // Set these before start().
    void setSettings(BridgeSettings settings);
    void setCallbacks(BridgeCallbacks callbacks);
    // Whether an accepted connection's peer may talk to us (the same user by default).
    void setPeerCheck(std::function<bool(int fd)> check);
    // How long an accepted connection may take to send its event (eventTimeout by default).
    void setEventTimeout(double seconds) { eventTimeout_ = seconds; }

    // The app's own lock beside the socket, taken before anything else was touched; without
    // it start() takes the lock itself.
    void adoptInstanceLock(InstanceLock lock);
    // Lets an adopted lock go before the server ever started, so that a copy of the app
    // started next may take it. Main thread, before start().
    void releaseInstanceLock() { instanceLock_.reset(); }

    // Creates the folder (0700), takes the lock beside the socket (another app holding it:
    // InstallerError::concurrentChange, and nothing at the path is touched), binds a 0600
    // socket and starts accepting. Anything in the socket's place other than a socket of this
    // user is left alone and the start fails with InstallerError::unsafePath, as does any
    // failure to bind or listen. Folder and lock-file errors are thrown as
    // std::filesystem::filesystem_error. The lock stays with the server until stop().
    void start();

    // Closes the listener and every connection, waits for the server's threads to end (each
    // held request reports `expired` once), removes the socket file this server made and lets
    // the lock go. Must not be called from one of the callbacks.
    void stop();

    // The one lock. decide(), replyLocked(), withdrawLocked(), closeAll() and pendingLocked()
    // need the caller to hold it.
    std::mutex& lock() { return lock_; }

    // Sends the user's reply ("reply" with text and mode) on a held connection, or "close" and
    // a shutdown when `text` is absent. For Claude Code the text waits for its echo. True only
    // when the request was held, its deadline had not passed and the whole line was written.
    bool reply(const std::string& requestID, const std::optional<std::string>& text,
               const std::optional<std::string>& claudeMode);
    bool replyLocked(const std::string& requestID, const std::optional<std::string>& text,
                     const std::optional<std::string>& claudeMode);
    // Sends the decision ("output"), or "close" and a shutdown when `outputJSON` is absent.
    bool decide(const std::string& requestID, const std::optional<std::string>& outputJSON);
    // Ends a held request without an answer: "close" and a shutdown while its deadline has not
    // passed. True when it was held.
    bool withdrawLocked(const std::string& requestID);
    // The held requests that still await an answer.
    const std::map<std::string, Held>& pendingLocked() const { return pending_; }
    void closeAll();

    // The settings' values as the store reads them (unclamped).
    double decisionWindow() const;
    double window() const;
    bool realClaude() const;

    const std::string& path() const { return path_; }
    PendingEcho& echoes() { return echoes_; }
    FilterMemo& filter() { return filter_; }
    EvidenceGate& gate() { return gate_; }
    // The sessions the user is shown, kept by the store: their requests are held before those
    // of sessions not shown, which give their places up to them.
    ShownSessions& shown() { return shown_; }
    const HeldPlaces& places() const { return places_; }
    const DoorShare& door() const { return door_; }

    // The wait of a held event: the decision window, or the stop window clamped to 0.1...120.
    static double stopWait(double seconds);

private:
    void acceptLoop(int listener);
    // Accepts what the listener has queued (at most a turn's worth), making room by peer; a
    // process's connections past its share of the door are closed unread unless `whole`.
    void acceptQueued(int listener, Arrivals& arrivals, std::size_t most, double& pause, bool whole = false);
    // Hands connections whose line is in to workers, while workers are free or `all`; false
    // when the listener is no longer `listener`.
    bool handOut(int listener, Arrivals& arrivals, bool all, double& pause);
    // At stop: takes in what is queued and read so far, hands every whole line to a worker.
    void drain(int listener, Arrivals& arrivals);
    // What one connection has taken, so that a worker that throws can give it back.
    struct Taken {
        int fd = -1;
        pid_t peer = 0;
        bool place = false;    // one of the held places
        bool entered = false;  // `requestID` in pending_ and events_
        bool shown = false;    // handed to the store as held
        std::string requestID = {};
        bool serving = true;    // counted in serving_
        bool inDoor = true;     // counted in door_
        bool finished = false;  // the descriptor is closed
    };
    // A worker's whole run with the connection's first line: a throw anywhere ends the
    // connection and frees what it held.
    void serve(int fd, pid_t peer, const std::string& line);
    void serveConnection(Taken& taken, const std::string& line);
    void serveEvent(Taken& taken, const HookEvent& event);
    // A held event from "ready" on: recorded, let through the gate, then its answer awaited.
    void holdEvent(Taken& taken, const HookEvent& event, Clock::time_point deadline);
    // Waits for the gate's judgement of a held request (EvidenceGate::await) while its hook stays.
    bool awaitJudgement(int fd, const std::string& requestID);
    void giveBack(Taken& taken, std::exception_ptr failure);
    void finish(Taken& taken);
    void finish(int fd);
    // The connection no longer keeps a stop waiting: it ended, or it waits as a held request.
    void settled(Taken& taken);
    // The connection no longer counts in its process's share of the door.
    void leftDoor(Taken& taken);
    // Removes the request from `pending`; the entry when its deadline has not passed.
    std::optional<Held> takeLocked(const std::string& requestID);
    bool closeLocked(Held held);
    // False when no worker could take it (the connection is then finished).
    bool submit(int fd, pid_t peer, std::string line);
    // Takes one of the held places for the request; false when none is left for it. A request
    // that gave its place up to it is ended here.
    bool reserveHeld(Taken& taken, const HookEvent& event);
    // Waits until a connection ends, the server stops or `seconds` pass. Accept thread only.
    void waitForRoom(int listener, double seconds);
    // Wakes the accept thread's poll.
    void wakeAcceptor();

    std::mutex lock_;
    // Guarded by lock_:
    int listener_ = -1;
    std::set<int> clients_;
    std::map<std::string, Held> pending_;
    std::map<std::string, HookEvent> events_;
    // A listener closeAll() retired: stop() closes it once the accept thread has left it, so
    // its number cannot be reused under a thread still polling it.
    int retiredListener_ = -1;
    // Signalled when a connection ends, when the listener is retired and when a stop begins.
    std::condition_variable room_;
    // Set by stop(): the accept thread takes in what is queued, then ends.
    bool draining_ = false;
    Clock::time_point drainUntil_{};
    // Connections handed to a worker that have neither ended nor begun to wait as held.
    std::size_t serving_ = 0;
    // Read without the lock by workers: held requests are no longer taken.
    std::atomic<bool> quitting_ = false;

    // Set by start() before the accept thread starts; read-only while it runs.
    Limits limits_{256, 192};
    // Set before start().
    double eventTimeout_ = eventTimeout;

    // Main thread only (start, stop).
    std::optional<InstanceLock> instanceLock_;
    bool ownsSocket_ = false;
    dev_t socketDevice_ = 0;
    ino_t socketInode_ = 0;
    std::thread acceptor_;
    // Wakes the accept thread's poll (an eventfd).
    int wake_ = -1;
    // Runs the gate's judgements.
    std::thread evidence_;
    WorkerPool pool_;
    // The places of held requests, and who gives way to whom.
    HeldPlaces places_;
    // Each process's connections in the door.
    DoorShare door_{perProcess};
    ShownSessions shown_;
    // Held requests waiting for their session's judgement, whose hooks the accept thread watches.
    HangUps hangUps_;

    const std::string path_;
    PendingEcho echoes_;
    FilterMemo filter_;
    BridgeSettings settings_;
    BridgeCallbacks callbacks_;
    // Decides when an accepted event reaches the store (after filter_, before callbacks_).
    EvidenceGate gate_;
    std::function<bool(int fd)> peerCheck_;
};

}  // namespace pindle
