#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "RivirOzid/Date.h"
#include "RivirOzid/HookEvent.h"
#include "RivirOzid/Provider.h"
#include "bridge/BridgeInbox.h"

namespace pindle {

class SessionStore;

// The hook events the bridge hands over, turned into its store's records: each session's own
// card, the decision cards of held requests, finished turns with their held stop connections,
// and the background work that outlives a turn. Main thread, like its store.
class EventIntake {
public:
    explicit EventIntake(SessionStore& store) : store_(store) {}
    EventIntake(const EventIntake&) = delete;
    EventIntake& operator=(const EventIntake&) = delete;

    // The state machine for one hook event; `held` when the bridge keeps the hook's connection
    // open for an answer, until `heldUntil` (by default the window from now).
    void handle(const HookEvent& event, bool held, std::optional<Date> heldUntil = std::nullopt);
    // Marks the record at `index` as the finished run of a headless agent that another agent
    // started. Saves nothing.
    void endLaunchedRun(std::size_t index);
    // The ids of the jobs, in their order.
    static std::vector<std::string> jobIDs(const std::vector<BackgroundJob>& jobs);
    // Runs what the bridge has queued: events, printed answers and expired holds.
    void takeFromBridge();
    // Runs what the bridge has queued, without turning the event loop, slice after slice until
    // none is left or `within` has passed; the number of events among them. For the quit.
    std::size_t takeWithin(std::chrono::milliseconds within);
    // For the quit, once takeWithin() has run out of time: takes everything still queued and
    // applies of it only the prompts the user typed in sessions the list does not hold yet,
    // until `within` has passed; the number applied. Whatever else waited (requests whose hooks
    // the bridge lets go at the quit, their ends, the other events of sessions already listed) is
    // dropped, so a flood of them cannot keep a new session out of the save.
    std::size_t takeTypedSessions(std::chrono::milliseconds within);
    // A decision card of the session has gone. `answered`: the agent has the panel's answer
    // and goes on; otherwise it asks in its own window (the request expired, was handed back
    // or could no longer be answered). The session's own record says so once no other card of
    // the session waits.
    void decisionEnded(Agent agent, const std::string& sessionID, bool answered);

private:
    void takeItem(BridgeInbox::Item& item);
    void withdrawDecisionCards(Agent agent, const std::string& sessionID, const std::string& reason);
    void handleDecision(const HookEvent& event, const std::string& key, std::optional<Date> heldUntil);
    // `heldUntil` set while the bridge holds the stop for a reply.
    void handleStop(const HookEvent& event, std::optional<Date> heldUntil, const std::string& key,
                    std::size_t at);
    // A permission prompt that only repeats a request of the session already waiting as a card.
    bool repeatsWaitingRequest(const HookEvent& event) const;
    void handleNotification(const HookEvent& event, const std::string& key, std::size_t at);
    void handleActivity(const HookEvent& event, std::size_t at);
    void openHeldUp(Agent agent, const std::string& sessionID, const std::string& requestID,
                    std::int64_t collapses);
    void markPrinted(const std::string& requestID);
    void endHeld(const std::string& requestID);

    SessionStore& store_;
};

}  // namespace pindle
