/*
 * Keeps the session list, the panel's state, the notices and the clock behind one object, passing
 * much of the work to panel_ and mood_. Changes to the list go in through setSessions(),
 * editSessions() or appendSession(), and the parts' signals come back out as the model's own. The
 * counts, the mood and canClear() are answered for the list as it stands at the call. Closing runs
 * through expandedChanged(), which announces it and then has panel_ tidy up.
 */
#include "store/SessionModel.h"

#include <algorithm>
#include <set>

#include <QThread>

namespace pindle {

SessionModel::SessionModel(AutoOpenLog& log, Date now, QObject* parent)
    : QObject(parent), panel_(log), now_(now) {
    publishParts();
}

std::string SessionModel::withdrawal(std::string_view id) const {
    // Searched from the newest, since noteWithdrawal() does not remove an earlier entry for the
    // same id: the latest reason wins.
    for (auto it = withdrawals_.rbegin(); it != withdrawals_.rend(); ++it)
        if (it->first == id) return it->second;
    return {};
}

void SessionModel::noteWithdrawal(const std::string& id, std::string reason) {
    // A panel shows a withdrawn card only while the pointer rests on it: a few are plenty.
    constexpr std::size_t kept = 64;
    if (withdrawals_.size() >= kept) withdrawals_.erase(withdrawals_.begin());
    withdrawals_.emplace_back(id, std::move(reason));
}

// Signals are joined to signals, so a listener needs only the model. nowChanged() and
// panelClosed() are not among them: setNow() and expandedChanged() emit those.
void SessionModel::publishParts() {
    connect(&panel_, &PanelState::sessionsChanged, this, &SessionModel::sessionsChanged);
    connect(&panel_, &PanelState::expandedValueChanged, this, &SessionModel::expandedValueChanged);
    connect(&panel_, &PanelState::autoFocusChanged, this, &SessionModel::autoFocusChanged);
    connect(&panel_, &PanelState::autoGrownChanged, this, &SessionModel::autoGrownChanged);
    connect(&panel_, &PanelState::activeScreenChanged, this, &SessionModel::activeScreenChanged);
    connect(&panel_, &PanelState::replyFocusChanged, this, &SessionModel::replyFocusChanged);
    connect(&panel_, &PanelState::peekChanged, this, &SessionModel::peekChanged);
    connect(&mood_, &MoodBoard::noticeChanged, this, &SessionModel::noticeChanged);
    connect(&mood_, &MoodBoard::faultChanged, this, &SessionModel::faultChanged);
    connect(&mood_, &MoodBoard::saveFaultChanged, this, &SessionModel::saveFaultChanged);
    connect(&mood_, &MoodBoard::completionChanged, this, &SessionModel::completionChanged);
    connect(&mood_, &MoodBoard::sparkleChanged, this, &SessionModel::sparkleChanged);
    connect(&mood_, &MoodBoard::gulpTickChanged, this, &SessionModel::gulpTickChanged);
}

void SessionModel::assertMainThread() const {
    Q_ASSERT_X(QThread::currentThread() == thread(), "SessionModel",
               "the session model is used on the main thread only");
}

// --- Published fields -------------------------------------------------------------------

void SessionModel::setSessions(std::vector<Session> sessions) {
    assertMainThread();
    panel_.setSessions(std::move(sessions));
}

void SessionModel::editSessions(const std::function<void(PanelState::Records&)>& edit) {
    assertMainThread();
    // Records is a handle onto the panel's own list, not a copy, so the edits have landed by the
    // time announce() runs.
    PanelState::Records records = list();
    edit(records);
    panel_.announce();
}

void SessionModel::appendSession(Session session) {
    assertMainThread();
    list().push_back(std::move(session));
    panel_.announce();
}

void SessionModel::setNow(Date value) {
    now_ = value;
    emit nowChanged();
}

// --- Lookups ----------------------------------------------------------------------------

std::optional<std::size_t> SessionModel::index(std::string_view id) const {
    assertMainThread();
    return panel_.index(id);
}

std::optional<Session> SessionModel::record(std::string_view id) const {
    if (auto i = index(id)) return sessions()[*i];
    return std::nullopt;
}

bool SessionModel::anyFocused() const {
    assertMainThread();
    return panel_.anyFocused();
}

std::vector<Session> SessionModel::cards() const {
    assertMainThread();
    return panel_.cards();
}

SessionModel::AgentCounts SessionModel::agentCounts(Agent agent) const {
    assertMainThread();
    // Sets of session ids count a session once however many cards it has, and waiting is gathered
    // first because it wins: a working session with two visible waiting decision cards gives
    // working 0, waiting 1.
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

bool SessionModel::canClear(const Session& session) const {
    assertMainThread();
    if (!clearableState(session.state)) return false;
    // A decision record in the list blocks itself as well as its session's own card. The agent is
    // compared too, since the ids of two agents could coincide.
    return std::none_of(sessions().begin(), sessions().end(), [&session](const Session& other) {
        return other.isDecision() && other.agent == session.agent && other.sessionID == session.sessionID;
    });
}

std::string SessionModel::mood() const {
    // MoodBoard::mood's rule on the card counts: every hook event asks, so nothing is copied.
    const PanelState::CardCount cards = panel_.cardCount();
    // A visible card outranks work in progress: with one finished card and three sessions working
    // the mood is "done".
    if (cards.visible == 0) return workingCount() > 0 ? "working" : "idle";
    return cards.waiting > 0 ? "waiting" : "done";
}

int SessionModel::workingCount() const {
    assertMainThread();
    return panel_.workingCount(now_);
}

// --- The panel --------------------------------------------------------------------------

void SessionModel::setExpanded(bool value) {
    assertMainThread();
    // Read before the assignment, because closed() is told whether the panel was open until now.
    const bool previous = panel_.expanded();
    panel_.assignExpanded(value);
    expandedChanged(previous);
}

void SessionModel::expandedChanged(bool previous) {
    assertMainThread();
    if (panel_.expanded()) return;
    // Emitted before closed() runs, so directly connected listeners still find the state it is
    // about to clear.
    emit panelClosed();
    panel_.closed(previous);
}

void SessionModel::noteOpen(std::string_view reason) {
    assertMainThread();
    panel_.noteOpen(reason);
}

void SessionModel::setAutoFocus(const std::string& id) {
    assertMainThread();
    panel_.aim(id);
}

}  // namespace pindle
