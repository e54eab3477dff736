// Which records the panel shows as cards, and the bookkeeping of opening and closing it.
#include <algorithm>
#include <set>

#include "mascot/TovDirector.h"
#include "store/AutoOpenLog.h"
#include "store/SessionStore.h"

namespace pindle {

namespace {

bool isCardState(std::string_view state) {
    return state == SessionState::finished || state == SessionState::waiting ||
           state == SessionState::sending || state == SessionState::delivered;
}

}  // namespace

std::vector<Session> SessionStore::cards() const {
    assertMainThread();
    std::vector<Session> visible;
    for (const Session& session : sessions_)
        if (!session.dismissed && isCardState(session.state)) visible.push_back(session);
    std::stable_sort(visible.begin(), visible.end(),
                     [](const Session& a, const Session& b) { return a.updated > b.updated; });
    return visible;
}

std::optional<Session> SessionStore::focusedCard() const {
    if (!autoFocus_) return std::nullopt;
    for (Session& card : cards())
        if (card.id() == *autoFocus_) return std::move(card);
    return std::nullopt;
}

void SessionStore::setExpanded(bool value) {
    assertMainThread();
    const bool previous = expanded_;
    assignExpanded(value);
    expandedChanged(previous);
}

void SessionStore::expandedChanged(bool previous) {
    assertMainThread();
    if (expanded_) return;
    pointerVisited_ = false;
    assignAutoFocus(std::nullopt);
    setAutoGrown(false);
    decidedAnchor_.reset();
    if (previous) ++collapseCount_;
}

void SessionStore::setAutoFocus(const std::string& id) {
    assertMainThread();
    if (!expanded_) {
        assignAutoFocus(id);
        setAutoGrown(false);
    } else if (autoFocus_ && !autoGrown_) {
        // Re-aim a compact automatic panel only; the user's panel and a grown one stay put.
        assignAutoFocus(id);
    }
}

void SessionStore::noteOpen(std::string_view reason) {
    assertMainThread();
    if (!expanded_ || !autoFocus_ || autoGrown_) return;
    if (reason == "hover") {
        // Hovering over a compact decision, or over the card just answered, does not grow it.
        if (auto card = focusedCard(); card && card->decisionEvent) return;
        if (decidedAnchor_ && *decidedAnchor_ == *autoFocus_) return;
    }
    setAutoGrown(true);
    log_.write("grow", reason, std::nullopt, "", "", std::nullopt, std::nullopt,
               "anchor=" + *autoFocus_);
}

void SessionStore::collapse() {
    assertMainThread();
    if (anyFocused()) {
        editSessions([](std::vector<Session>& sessions) {
            for (Session& session : sessions) session.focused = false;
        });
    }
    tov().setFocused(false);
    const bool previous = expanded_;
    assignExpanded(false);
    expandedChanged(previous);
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
    for (const Session& session : sessions_)
        if (session.agent == agent && session.isWorking(now_) && !waiting.count(session.sessionID))
            working.insert(session.sessionID);
    return {static_cast<int>(working.size()), static_cast<int>(waiting.size())};
}

}  // namespace pindle
