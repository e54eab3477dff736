#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "RivirOzid/HookEvent.h"
#include "RivirOzid/Date.h"
#include "platform/Clock.h"
#include "store/DeclineWatch.h"
#include "store/Session.h"

namespace pindle {

class SessionStore;

// The store's periodic upkeep: everything that follows from the passing of time rather than
// from a hook event or a click. It owns the one-shot tick timer and the spacing of its checks,
// and works on its store's sessions (main thread, like the store).
class StoreUpkeep {
public:
    explicit StoreUpkeep(SessionStore& store) : store_(store) {}
    StoreUpkeep(const StoreUpkeep&) = delete;
    StoreUpkeep& operator=(const StoreUpkeep&) = delete;

    // Arms the one-shot tick timer: 1 s while the panel is open or a card is visible, else
    // 5 s. Each tick arms the next one.
    void scheduleTick();
    // The upkeep for the time `now`, run by the tick timer.
    void tick(Date now);
    std::optional<Clock::TimerID> timer() const { return timer_; }

    // A working session whose process is gone and whose transcript is quiet falls idle. (A row
    // whose agent is known to be gone rests at once: endDeadAgents().)
    void checkLiveness(Date now);
    // A session whose permission is asked in its own terminal (it waits, or its card went with
    // the card's hook), whose transcript shows the request declined there (Claude Code sends no
    // event for that), rests again.
    void checkDeclined();
    // Background work that went silent, or ran too long, turns its session into a late card.
    void checkInterims(Date now);
    Date lastLivenessCheck() const { return lastLivenessCheck_; }
    Date lastInterimCheck() const { return lastInterimCheck_; }
    // The latest sign of life of the session and its jobs' transcripts and outputs.
    Date lastActivity(const Session& session, const std::vector<BackgroundJob>& jobs) const;
    void markLate(std::size_t index, const std::string& reason, const std::string& detail);
    // Removes the records of Antigravity conversations that belong to sub-agents.
    void dropSubagentSessions(Date now);
    // Lets a held stop go once the user has turned to the agent's terminal (a tick's step).
    void releaseHeldStops(Date now);
    // Confirms, or reports as unconfirmed, the replies that went through a held stop hook.
    void proveDelivery(Date now);
    // Whether the process with this id is known to be gone.
    bool processGone(std::int32_t pid) const;
    // Whether the session's agent is known to be gone: its own process when an event named it,
    // else a launched run's process id.
    bool agentGone(const Session& record) const;
    // An agent whose process is known to be gone: its held requests are withdrawn and its
    // working or waiting row rests, however quiet or busy its transcript (a tick's step). A row
    // waiting behind a request that stands as a card is the card's to end.
    void endDeadAgents();
    // When the card's agent is known to be gone, withdraws the card as endDeadAgents() does
    // and answers true: a click on it is no decision.
    bool withdrawIfAgentGone(const Session& card);
    // Bytes of a transcript the delivery proof reads at most.
    static constexpr std::size_t proofReadLimit = 1048576;

private:
    void expireAndDemote(Date now);
    void closeCompactPanel();
    void autoCollapse(Date now);
    void dropStale(Date now);
    bool transcriptShowsAnswer(std::size_t index) const;
    // The record falls idle (the liveness check's verdict).
    void rest(std::size_t index);
    // The card leaves as withdrawn, and the session's row rests when it waited on that agent.
    void withdrawDeadRequest(const Session& card);
    // The row of a dead agent falls idle, with nothing left that would wake it.
    void restDead(std::size_t index);

    SessionStore& store_;
    std::optional<Clock::TimerID> timer_;
    Date lastLivenessCheck_ = distantPast;
    Date lastInterimCheck_ = distantPast;
    DeclineWatch declines_;
};

}  // namespace pindle
