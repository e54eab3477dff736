// A held request or a busy row whose agent has died is withdrawn or rests at the next tick,
// and a click on such a request is no decision. This is the one place where a row rests because
// its agent's process is gone.
#include "store/DeadAgents.h"

#include <algorithm>
#include <unordered_set>

#include "platform/ProcessProbe.h"
#include "store/SessionStore.h"

namespace pindle {

bool DeadAgents::movedOnByItsAgent(const Session& row) {
    // A reply on its way keeps waiting for its proof, which fails by itself.
    return (row.state == SessionState::working || row.state == SessionState::waiting) && !row.awaitingProof;
}

DeadAgents::End DeadAgents::onAgentGone(const Session& record) {
    if (record.agentProcess) {
        if (record.isDecision()) return End::withdraw;
        return movedOnByItsAgent(record) ? End::rest : End::none;
    }
    // An older hook names only a launched run's process, by its id: a question it asks in its
    // own window ends with it. While it works, its stop or its quiet tells.
    const bool asksInItsWindow = !record.isDecision() && record.state == SessionState::waiting && !record.awaitingProof;
    return record.pid >= 1 && asksInItsWindow ? End::rest : End::none;
}

bool StoreUpkeep::agentGone(const Session& record) const {
    if (record.agentProcess)
        return store_.services_.processes->probe(*record.agentProcess) == ProcessStatus::gone;
    // An older hook names only a launched run's process, by its id.
    return record.pid >= 1 && processGone(record.pid);
}

void StoreUpkeep::endDeadAgents() {
    store_.assertMainThread();
    std::vector<Session> dead;
    for (const Session& record : store_.sessions())
        if (DeadAgents::onAgentGone(record) == DeadAgents::End::withdraw && agentGone(record))
            dead.push_back(record);
    bool changed = !dead.empty();
    for (const Session& card : dead) withdrawDeadRequest(card);

    // A session whose request still stands as a card is the card's to end.
    std::unordered_set<std::string> asking;
    for (const Session& record : store_.sessions())
        if (record.isDecision()) asking.insert(record.key());
    for (std::size_t i = 0; i < store_.sessions().size(); ++i) {
        const Session& record = store_.sessions()[i];
        if (DeadAgents::onAgentGone(record) != DeadAgents::End::rest || asking.contains(record.key()) ||
            !agentGone(record))
            continue;
        restDead(i);
        changed = true;
    }
    if (!changed) return;
    store_.archive().requestSave();
    store_.callResize();
    store_.updateMascot();
}

bool StoreUpkeep::withdrawIfAgentGone(const Session& card) {
    store_.assertMainThread();
    if (DeadAgents::onAgentGone(card) != DeadAgents::End::withdraw || !agentGone(card)) return false;
    withdrawDeadRequest(card);
    store_.archive().requestSave();
    store_.callResize();
    store_.updateMascot();
    return true;
}

void StoreUpkeep::withdrawDeadRequest(const Session& card) {
    // The hook reads "close" and ends without printing: there is no agent left to read it.
    if (card.request && store_.seam_) store_.seam_->heldHooks().withdraw(*card.request);
    store_.noteWithdrawal(card.id(), withdrawnGone);
    const std::string id = card.id();
    store_.editSessions([&id](std::vector<Session>& list) {
        std::erase_if(list, [&id](const Session& s) { return s.id() == id; });
    });
    // The session's row waited on the same agent, unless it names another one.
    const std::optional<std::size_t> own = store_.index(card.key());
    if (!own) return;
    const Session& row = store_.sessions()[*own];
    const bool sameAgent = !row.agentProcess || *row.agentProcess == *card.agentProcess;
    if (DeadAgents::movedOnByItsAgent(row) && sameAgent) restDead(*own);
}

void StoreUpkeep::restDead(std::size_t index) {
    store_.editSessions([index](PanelState::Records& list) {
        list[index].state = SessionState::idle;
        // Nothing the dead agent left running will speak for it again.
        list[index].interim.reset();
        list[index].askedInTerminal = false;
    });
}

}  // namespace pindle
