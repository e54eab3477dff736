// The store's operations on the card list and the panel: the rules live in PanelState; these
// add what touches the other parts (the pointer bookkeeping, the mascot, the shell).
#include <set>

#include "store/TovDirector.h"
#include "store/SessionStore.h"

namespace pindle {

std::vector<Session> SessionStore::cards() const {
    assertMainThread();
    return panel_.cards();
}

void SessionStore::setExpanded(bool value) {
    assertMainThread();
    const bool previous = panel_.expanded();
    panel_.assignExpanded(value);
    expandedChanged(previous);
}

void SessionStore::expandedChanged(bool previous) {
    assertMainThread();
    if (panel_.expanded()) return;
    autoOpen_.setPointerVisited(false);
    panel_.closed(previous);
}

void SessionStore::setAutoFocus(const std::string& id) {
    assertMainThread();
    panel_.aim(id);
}

void SessionStore::noteOpen(std::string_view reason) {
    assertMainThread();
    panel_.noteOpen(reason);
}

void SessionStore::collapse() {
    assertMainThread();
    if (anyFocused()) {
        editSessions([](std::vector<Session>& sessions) {
            for (Session& session : sessions) session.focused = false;
        });
    }
    tov().setFocused(false);
    setExpanded(false);
    callResize();
    updateMascot();
}

SessionStore::AgentCounts SessionStore::agentCounts(Agent agent) const {
    assertMainThread();
    std::set<std::string> waiting;
    for (const Session& card : cards())
        if (card.agent == agent && card.state == SessionState::waiting)
            waiting.insert(card.sessionID);
    std::set<std::string> working;
    for (const Session& session : sessions())
        if (session.agent == agent && session.isWorking(now_) && !waiting.count(session.sessionID))
            working.insert(session.sessionID);
    return {static_cast<int>(working.size()), static_cast<int>(waiting.size())};
}

}  // namespace pindle
