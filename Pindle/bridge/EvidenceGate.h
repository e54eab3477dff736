#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "RivirOzid/DesktopFilter.h"
#include "RivirOzid/HookEvent.h"

namespace pindle {

// Decides when a hook event may reach the store. An agent writes the transcript that says
// whether a person types in a new session only after that session's first hooks have run
// (Claude Code once its prompt hooks have ended), so the first prompt, and a permission
// request, question or stop that follows it at once, come before anything can judge them.
// Such events wait here for the evidence, each until its own time, and pass in the order they
// came once the session is judged; a refused session's events, and those whose time runs out,
// go without reaching the store. Events of a judged session pass at once.
//
// Offering an event reads no file: what the session filter does not already know is judged on
// the gate's own thread (run()), so a connection's worker is free again at once whatever the
// transcript holds. A session with a held event waiting is judged before the others, then the
// newest arrivals: however many strangers wait, a new session whose evidence is at hand is judged
// next, also while the waiting ones are being judged again. So is a waiting session that sends
// another event: its agent has gone on, and may have written the evidence since its last look.
// A waiting session is judged again only when its evidence has changed (the filter's memo).
//
// A waiting prompt keeps only what judging it and the store need (a prompt's line may be as long
// as the wire allows); when the prompts that may wait are all taken, the oldest of a session
// already judged undecided gives way to the newcomer. Once a flood has passed, the memory it took
// is given back (afterFlood).
//
// Thread-safe. The gate's lock is held while events are handed on (so a session's events
// reach the store in the order they were offered) and never while the agents' files are read.
class EvidenceGate {
public:
    using Clock = std::chrono::steady_clock;
    // Hands an event on to the store, a held one with the time its connection is held until:
    // called under the gate's lock, so it must only queue the work and take no lock that is
    // held while the gate is called.
    using Deliver =
        std::function<void(const HookEvent& event, std::optional<Clock::time_point> heldUntil)>;

    // How often a waiting session's evidence is looked for again.
    static constexpr std::chrono::milliseconds recheckEvery{100};
    // How long the last look at quit may take (finish()).
    static constexpr std::chrono::milliseconds lastLook{1000};
    // How long a prompt waits (as long as an agent lets its other prompt hooks run).
    static constexpr std::chrono::seconds promptWait{60};
    // Prompts that may wait at once over every session: a prompt costs only memory while it
    // waits, so only memory bounds them. Beyond them the oldest gives way, never the newcomer.
    static constexpr std::size_t promptLimit = 1024;
    // Other events of sessions the filter does not know yet, each kept for its session's next
    // judgement only: bounded the same way.
    static constexpr std::size_t passingLimit = 1024;

    enum class Passage {
        shown,    // handed on
        refused,  // never shown
        waiting,  // waits for its session's judgement
    };

    // Events of this many bytes offered since the memory was last given back make a flood.
    static constexpr std::size_t floodBytes = std::size_t{16} << 20;

    EvidenceGate(FilterMemo& filter, Deliver deliver);
    // Called on the gate's thread, outside its lock, once a flood has passed: what waited is
    // mostly gone (at most a quarter of the most that waited during it).
    void setAfterFlood(std::function<void()> afterFlood);
    // The bytes that make a flood (floodBytes unless set; the bridge passes its settings').
    void setFloodBytes(std::size_t bytes);

    // The event as it arrives; a held event with the time its connection is held until, and a
    // request id no other waiting event has. Of a session the filter knows, it is handed on
    // (after every event of the session still waiting) or refused at once. Otherwise it waits
    // for its session to be judged: a prompt or a held event until the session is judged or its
    // time runs out, anything else only for the next judgement.
    Passage offer(const HookEvent& event, std::optional<Clock::time_point> heldUntil);
    // For a held event that was told to wait: blocks until it is handed on (true), or refused,
    // out of time or closed (false). Throws what the store threw when it was handed on.
    bool await(const std::string& requestID);
    // A held event whose connection ended while it waits: it leaves the gate unshown, and its
    // await() returns false at once. Nothing when it does not wait (any more).
    void drop(const std::string& requestID);

    // Judges every waiting session once, as at `now`, and lets go what ran out of time: those
    // never judged first, then the others; in each, sessions with a held event first, then the
    // newest.
    void recheck(Clock::time_point now);
    // Judges arrivals at once and rechecks every `recheckEvery` while anything waits, until
    // close(), which ends it after the session being judged. Sleeps otherwise.
    void run();
    // close() refuses everything that waits and every later offer, and ends run(); open()
    // lets events wait again.
    void close();
    // At quit: judges what waits once more, those judged before first (their look is cheap),
    // then the newest, until `until`, and hands on the
    // events of the sessions shown except held ones (their hooks are let go), then close().
    // Nothing waits for evidence still to come.
    void finish(Clock::time_point until);
    void open();

    // Events waiting, of every kind.
    std::size_t waiting() const;
    // Bytes of text the waiting events keep, about.
    std::size_t keptBytes() const;

private:
    enum class Kind { prompt, held, passing };
    struct Waiting {
        HookEvent event;
        Kind kind;
        Clock::time_point until;
        // Offers so far when it came: a judgement begun after it covers it.
        std::uint64_t order;
    };
    struct Line {
        // The event that stands for the session when it is judged, shared so that a judgement
        // copies no payload.
        std::shared_ptr<const HookEvent> subject;
        std::deque<Waiting> events;
        // Judged since it came: only then do rechecks look at it.
        bool judged = false;
        // Offers before its latest judgement began; an event offered after that is news.
        std::uint64_t covered = 0;
        // Its key waits in arrivals_.
        bool arriving = false;
    };
    using Lines = std::map<std::string, Line>;

    // Judges one session's line as at `now` and settles it.
    void judge(const std::string& key, Clock::time_point now);
    // Judges once more, as at `now`, every waiting session judged before.
    void recheckJudged(Clock::time_point now);
    // Judges `keys` in order as at `now`, until closed; with `yielding`, the sessions that have
    // come meanwhile before each one.
    void judgeAll(const std::vector<std::string>& keys, Clock::time_point now, bool yielding = false);
    // Judges the sessions that have come and not been judged yet, until there are none.
    void judgeArrivals();
    // Under lock_: the oldest prompt of a session judged undecided, else the oldest prompt,
    // gives way. False when no prompt waits.
    bool makeRoomForPromptLocked();
    // Under lock_ (unlocked while it is called): gives the memory a flood took back once it passed.
    void afterFloodLocked(std::unique_lock<std::mutex>& guard);
    // Under lock_: the next session to judge on arrival, or nothing.
    std::optional<std::string> nextArrivalLocked();
    // Under lock_: the waiting sessions, those with a held event first, then the newest;
    // `judgedOnly` leaves out those never judged.
    std::vector<std::string> byUrgencyLocked(bool judgedOnly) const;
    // Under lock_: what the judgement means for the line's events.
    void settleLocked(Lines::iterator line, FilterMemo::Judgement judged, std::uint64_t covered,
                      Clock::time_point now);
    // Under lock_: hands on every event of the line and forgets it.
    void passLocked(Lines::iterator line);
    // Under lock_: an event leaves the gate, handed on (`shown`) or not.
    void endLocked(const Waiting& waiting, bool shown);
    // Under lock_: the line's session is judged next, as a newcomer's is.
    void arriveLocked(Lines::iterator line);
    // Under lock_: a prompt of the session `key` waits, offered as `order`.
    void addPromptLocked(std::uint64_t order, const std::string& key, bool judged);

    FilterMemo& filter_;
    Deliver deliver_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    // Guarded by lock_. Each session's waiting events in the order they came, by filter key.
    Lines lines_;
    // Guarded by lock_. Sessions not judged since they came or since their latest news, the
    // newest in front: those with a held event, then the others.
    std::deque<std::string> requests_;
    std::deque<std::string> arrivals_;
    // Guarded by lock_. The app quits: a held event of a session shown is let go, not handed on.
    bool finishing_ = false;
    std::uint64_t offered_ = 0;
    std::size_t prompts_ = 0;
    std::size_t passing_ = 0;
    // Waiting prompts, by their order, of sessions judged since they came and of the others.
    std::map<std::uint64_t, std::string> judgedPrompts_;
    std::map<std::uint64_t, std::string> unjudgedPrompts_;
    // Since the memory was last given back: bytes offered and the most events waiting at once.
    std::size_t offeredBytes_ = 0;
    std::size_t mostWaiting_ = 0;
    // Guarded by lock_.
    std::size_t floodBytes_ = floodBytes;
    std::function<void()> afterFlood_;
    // What became of each held event that waited.
    struct Fate {
        std::optional<bool> shown;  // absent while it still waits
        std::exception_ptr failure;  // what the store threw taking it in
    };
    std::map<std::string, Fate> fates_;
    // Written under lock_; read without it between two sessions' judgements.
    std::atomic<bool> closed_ = false;
};

}  // namespace pindle
