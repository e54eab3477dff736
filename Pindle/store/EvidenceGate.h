#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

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
// Thread-safe. The gate's lock is held while events are handed on (so a session's events
// reach the store in order) and never while the agents' files are read.
class EvidenceGate {
public:
    using Clock = std::chrono::steady_clock;
    // Hands an event on to the store: called under the gate's lock, so it must only queue the
    // work and take no lock that is held while the gate is called.
    using Deliver = std::function<void(const HookEvent& event, bool held)>;

    // How often a waiting session's evidence is looked for again.
    static constexpr std::chrono::milliseconds recheckEvery{100};
    // How long a prompt waits (as long as an agent lets its other prompt hooks run).
    static constexpr std::chrono::seconds promptWait{60};
    // Prompts that may wait at once over every session: a prompt costs only memory while it
    // waits, so only memory bounds them. A prompt beyond them is not shown.
    static constexpr std::size_t promptLimit = 1024;

    enum class Passage {
        shown,    // handed on
        refused,  // never shown
        waiting,  // waits for its session's evidence
    };

    EvidenceGate(FilterMemo& filter, Deliver deliver);

    // The event as it arrives; a held event with the time its connection is held until, and a
    // request id no other waiting event has. Of a judged session it is handed on, after every
    // event of the session still waiting. Of a session not judged yet, a prompt or a held event
    // waits; anything else is refused.
    Passage offer(const HookEvent& event, std::optional<Clock::time_point> heldUntil);
    // For a held event that was told to wait: blocks until it is handed on (true), or refused,
    // out of time or closed (false).
    bool await(const std::string& requestID);

    // Looks at every waiting session's evidence once, as at `now`.
    void recheck(Clock::time_point now);
    // Rechecks every `recheckEvery` while anything waits, until close(). Sleeps otherwise.
    void run();
    // close() refuses everything that waits and every later offer, and ends run(); open()
    // lets events wait again.
    void close();
    void open();

    // Events waiting, prompts and held events together.
    std::size_t waiting() const;

private:
    struct Waiting {
        HookEvent event;
        bool held;
        Clock::time_point until;
    };
    using Line = std::deque<Waiting>;

    // Under lock_: hands on, or drops, every event of the line and forgets it.
    void passLocked(std::map<std::string, Line>::iterator line);
    void dropLocked(Waiting& waiting);
    void endHeldLocked(const Waiting& waiting, bool shown);

    FilterMemo& filter_;
    Deliver deliver_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    // Guarded by lock_. Each session's waiting events in the order they came, by filter key.
    std::map<std::string, Line> lines_;
    std::size_t prompts_ = 0;
    // What became of each held event that waited: absent while it still waits.
    std::map<std::string, std::optional<bool>> fates_;
    bool closed_ = false;
};

}  // namespace pindle
