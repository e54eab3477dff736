// Which records the panel shows as cards, and the bookkeeping of opening and closing it.
#include "store/PanelState.h"

#include <algorithm>
#include <utility>

#include "RivirOzid/BackgroundWork.h"
#include "store/AutoOpenLog.h"

namespace pindle {

namespace {

bool isCardState(SessionState state) {
    return state == SessionState::finished || state == SessionState::waiting ||
           state == SessionState::sending || state == SessionState::delivered;
}


// More records handed out than this between two announcements count as the whole list.
constexpr std::size_t touchedAtMost = 64;

bool quietWorkRuns(double since, Date now) { return now - Date{since} <= BackgroundWork::cap; }

}  // namespace

PanelState::PanelState(AutoOpenLog& log) : log_(log) {}

void PanelState::setSessions(std::vector<Session> sessions) {
    whole() = std::move(sessions);
    announce();
}

void PanelState::Records::push_back(Session session) {
    PanelState& owner = *owner_;
    owner.beginEdit();
    ++owner.revision_;
    // The id table follows a record added at the end, so the next look-up does not make it again.
    const bool indexed = owner.indexedSize_ == owner.sessions_.size();
    owner.sessions_.push_back(std::move(session));
    const std::size_t at = owner.sessions_.size() - 1;
    if (indexed) {
        owner.positions_.try_emplace(owner.sessions_[at].id(), at);
        owner.indexedSize_ = owner.sessions_.size();
    }
    if (!owner.allTouched_) owner.touched_.push_back(at);
}

std::vector<Session>& PanelState::Records::whole() { return owner_->whole(); }

void PanelState::beginEdit() {
    // Records handed out stay under watch until an announcement is followed by a new edit: a
    // record edited through a reference kept past one announcement is still seen at the next.
    if (!announced_) return;
    settle();
    touched_.clear();
    allTouched_ = false;
    announced_ = false;
}

Session& PanelState::touch(std::size_t i) {
    beginEdit();
    ++revision_;
    if (!allTouched_ && std::find(touched_.begin(), touched_.end(), i) == touched_.end()) {
        if (touched_.size() < touchedAtMost) {
            touched_.push_back(i);
        } else {
            touched_.clear();
            allTouched_ = true;
        }
    }
    return sessions_[i];
}

std::vector<Session>& PanelState::whole() {
    beginEdit();
    ++revision_;
    touched_.clear();
    allTouched_ = true;
    return sessions_;
}

PanelState::Print PanelState::printOf(const Session& s) {
    Print p;
    p.present = true;
    p.agent = s.agent;
    p.key = s.key();
    p.id = s.id();
    p.card = !s.dismissed && isCardState(s.state);
    p.waitingCard = p.card && s.state == SessionState::waiting;
    p.decision = s.isDecision();
    p.focused = s.focused;
    p.state = s.state;
    p.dismissed = s.dismissed;
    p.busyWaiting = !s.dismissed && s.state == SessionState::waiting;
    // Session::isWorking, split into the part that holds at any time and the part that ends.
    if (!p.decision) {
        p.working = s.state == SessionState::working || s.state == SessionState::sending;
        if (s.state == SessionState::finished && s.interim && s.interim->asked && s.interim->quiet &&
            !s.interim->tasks.empty())
            p.quietSince = s.interim->at;
    }
    p.updated = s.updated.seconds;
    return p;
}

void PanelState::Tally::classify(const std::string& key, const KeyBusy& busy, int sign) {
    // As the busy counts see a session: waiting first, then working now, then working by the clock.
    AgentBusy& agent = agents[busy.agent];
    if (busy.waiting > 0) {
        agent.waiting += sign;
    } else if (busy.working > 0) {
        agent.working += sign;
    } else if (!busy.quietSince.empty()) {
        if (sign > 0)
            agent.quietOnly.insert(key);
        else
            agent.quietOnly.erase(key);
    }
    if (agent.waiting == 0 && agent.working == 0 && agent.quietOnly.empty()) agents.erase(busy.agent);
}

void PanelState::Tally::add(const Print& p, std::size_t i, int sign) {
    if (!p.present) return;
    summary.decisions += sign * p.decision;
    summary.focused += sign * p.focused;
    summary.cards.visible += sign * p.card;
    summary.cards.waiting += sign * p.waitingCard;
    working += sign * p.working;
    if (p.quietSince) {
        if (sign > 0)
            quiet.emplace(i, *p.quietSince);
        else
            quiet.erase(i);
    }
    if (p.busyWaiting || p.working || p.quietSince) {
        auto [at, added] = keys.try_emplace(p.key);
        KeyBusy& busy = at->second;
        if (added) busy.agent = p.agent;
        classify(p.key, busy, -1);
        busy.waiting += sign * p.busyWaiting;
        busy.working += sign * p.working;
        if (p.quietSince) {
            if (sign > 0)
                busy.quietSince.insert(p.quietSince->seconds);
            else
                busy.quietSince.erase(busy.quietSince.find(p.quietSince->seconds));
        }
        classify(p.key, busy, +1);
        if (busy.waiting == 0 && busy.working == 0 && busy.quietSince.empty()) keys.erase(at);
    }
    if (auto [at, added] = keyRecords.try_emplace(p.key, 0); (at->second += sign) == 0) keyRecords.erase(at);
    std::multiset<double>& times = updated[p.agent];
    if (sign > 0) {
        times.insert(p.updated);
    } else {
        times.erase(times.find(p.updated));
        if (times.empty()) updated.erase(p.agent);
    }
    if (p.card) {
        if (sign > 0) {
            cards.emplace(p.updated, i);
            ++cardIDs[p.id];
        } else {
            cards.erase({p.updated, i});
            if (auto at = cardIDs.find(p.id); at != cardIDs.end() && --at->second == 0) cardIDs.erase(at);
        }
    }
}

void PanelState::fold(std::size_t i) const {
    ++visited_;
    Print now = printOf(sessions_[i]);
    Print& was = prints_[i];
    if (now == was) return;
    if (keyWatch_ && was.key != now.key) {
        if (was.present) keysTouched_.insert(was.key);
        keysTouched_.insert(now.key);
    }
    if (!was.present || was.id != now.id || was.agent != now.agent) ++idsRevision_;
    if (was.present && was.id != now.id) positionsStale_ = true;
    if (tracking_ && !changes_.whole) {
        changes_.changed.push_back(i);
        if (was.present && was.id != now.id) changes_.gone.push_back(was.id);
    }
    if ((was.card || now.card) && (was.card != now.card || was.updated != now.updated || was.id != now.id))
        ++cardsRevision_;
    tally_.add(was, i, -1);
    tally_.add(now, i, +1);
    was = std::move(now);
}

void PanelState::rebuild() const {
    if (tracking_) changes_ = Changes{{}, {}, true};
    positionsStale_ = true;
    if (keyWatch_)
        for (const Print& print : prints_)
            if (print.present) keysTouched_.insert(print.key);
    prints_.clear();
    tally_ = Tally{};
    ++idsRevision_;
    ++cardsRevision_;
}

void PanelState::settle() const {
    if (settled_ == revision_) return;
    // Fewer records than prints: some were taken out and the rest moved up.
    if (prints_.size() > sessions_.size()) rebuild();
    const std::size_t known = prints_.size();
    prints_.resize(sessions_.size());
    if (allTouched_) {
        for (std::size_t i = 0; i < known; ++i) fold(i);
    } else {
        for (std::size_t i : touched_)
            if (i < known) fold(i);
    }
    for (std::size_t i = known; i < sessions_.size(); ++i) fold(i);
    settled_ = revision_;
    Q_ASSERT(checked());
    if (keyWatch_) {
        for (const std::string& key : keysTouched_) keyWatch_(key, tally_.keyRecords.contains(key));
        keysTouched_.clear();
    }
}

void PanelState::watchKeys(KeyWatch watch) {
    keyWatch_ = std::move(watch);
    keysTouched_.clear();
    settle();
    if (keyWatch_)
        for (const auto& [key, records] : tally_.keyRecords) keyWatch_(key, true);
}

bool PanelState::checked() const {
    Tally fresh;
    for (std::size_t i = 0; i < sessions_.size(); ++i) {
        if (!(printOf(sessions_[i]) == prints_[i])) return false;
        fresh.add(prints_[i], i, +1);
    }
    return fresh == tally_;
}

std::optional<std::size_t> PanelState::scan(std::string_view id) const {
    for (std::size_t i = 0; i < sessions_.size(); ++i)
        if (sessions_[i].hasID(id)) return i;
    return std::nullopt;
}

void PanelState::reindex() const {
    ++reindexed_;
    positionsStale_ = false;
    positions_.clear();
    positions_.reserve(sessions_.size());
    // The first record with an id wins, as a scan from the front finds it.
    for (std::size_t i = 0; i < sessions_.size(); ++i) positions_.try_emplace(sessions_[i].id(), i);
    indexedSize_ = sessions_.size();
}

std::optional<std::size_t> PanelState::index(std::string_view id) const {
    // Bringing the counts up to date looks at every record whose id may have changed (in place,
    // or by moving) and marks the table stale then; records added at the end join the table as
    // they come. So the table is exact here, and an id it lacks is in no record: a new session
    // costs no pass over the list.
    settle();
    if (positionsStale_ || indexedSize_ != sessions_.size()) reindex();
    std::optional<std::size_t> at;
    if (auto found = positions_.find(id); found != positions_.end()) at = found->second;
    Q_ASSERT(at == scan(id));
    return at;
}

PanelState::Changes PanelState::takeChanges() const {
    settle();
    return std::exchange(changes_, Changes{});
}

int PanelState::decisionRecords() const { return summary().decisions; }

int PanelState::workingCount(Date now) const {
    settle();
    int working = tally_.working;
    for (const auto& [index, since] : tally_.quiet)
        if (quietWorkRuns(since.seconds, now)) ++working;
    return working;
}

std::map<Agent, PanelState::Busy> PanelState::busy(Date now) const {
    settle();
    std::map<Agent, Busy> counts;
    for (const auto& [agent, busy] : tally_.agents) {
        int working = busy.working;
        for (const std::string& key : busy.quietOnly) {
            const auto& since = tally_.keys.find(key)->second.quietSince;
            if (std::any_of(since.begin(), since.end(), [now](double at) { return quietWorkRuns(at, now); }))
                ++working;
        }
        if (working + busy.waiting >= 1) counts[agent] = {working, busy.waiting};
    }
    return counts;
}

std::map<Agent, double> PanelState::lastActivity() const {
    settle();
    std::map<Agent, double> latest;
    for (const auto& [agent, times] : tally_.updated) latest[agent] = *times.rbegin();
    return latest;
}

bool PanelState::isCard(std::string_view id) const {
    settle();
    return tally_.cardIDs.find(id) != tally_.cardIDs.end();
}

std::uint64_t PanelState::cardsRevision() const {
    settle();
    return cardsRevision_;
}

std::uint64_t PanelState::idsRevision() const {
    settle();
    return idsRevision_;
}

const PanelState::Summary& PanelState::summary() const {
    settle();
    return tally_.summary;
}

bool PanelState::anyFocused() const { return summary().focused > 0; }

std::vector<Session> PanelState::cards() const {
    std::vector<Session> visible;
    for (const Session* card : cardRecords()) visible.push_back(*card);
    return visible;
}

std::vector<const Session*> PanelState::cardRecords() const {
    settle();
    std::vector<const Session*> visible;
    visible.reserve(tally_.cards.size());
    for (const auto& [updated, index] : tally_.cards) visible.push_back(&sessions_[index]);
    return visible;
}

PanelState::CardCount PanelState::cardCount() const { return summary().cards; }

std::optional<Session> PanelState::focusedCard() const {
    if (!autoFocus_) return std::nullopt;
    for (Session& card : cards())
        if (card.id() == *autoFocus_) return std::move(card);
    return std::nullopt;
}

void PanelState::assignExpanded(bool value) {
    expanded_ = value;
    emit expandedValueChanged(value);
}

void PanelState::closed(bool previous) {
    if (expanded_) return;
    assignAutoFocus(std::nullopt);
    setAutoGrown(false);
    decidedAnchor_.reset();
    if (previous) ++collapseCount_;
}

void PanelState::assignAutoFocus(std::optional<std::string> value) {
    autoFocus_ = std::move(value);
    emit autoFocusChanged();
}

void PanelState::aim(const std::string& id) {
    if (!expanded_) {
        assignAutoFocus(id);
        setAutoGrown(false);
    } else if (autoFocus_ && !autoGrown_) {
        // Re-aim a compact automatic panel only; the user's panel and a grown one stay put. A
        // compact card the user is typing a reply in is theirs too: the panel grows to show
        // what came beside it, rather than trading the reply for it.
        if (auto card = focusedCard(); card && (card->focused || !card->draft.empty())) {
            setAutoGrown(true);
            log_.write("grow", "reply being typed", std::nullopt, "", "", std::nullopt, std::nullopt,
                       "anchor=" + *autoFocus_);
            return;
        }
        assignAutoFocus(id);
    }
}

void PanelState::setAutoGrown(bool value) {
    autoGrown_ = value;
    emit autoGrownChanged(value);
}

void PanelState::noteOpen(std::string_view reason) {
    if (!expanded_ || !autoFocus_ || autoGrown_) return;
    if (reason == "hover") {
        // Hovering over a compact decision, or over the card just answered, does not grow it.
        if (auto card = focusedCard(); card && card->isDecision()) return;
        if (decidedAnchor_ && *decidedAnchor_ == *autoFocus_) return;
    }
    setAutoGrown(true);
    log_.write("grow", reason, std::nullopt, "", "", std::nullopt, std::nullopt,
               "anchor=" + *autoFocus_);
}

bool PanelState::compactOn(const std::string& id) const {
    return expanded_ && autoFocus_ == id && !autoGrown_;
}

void PanelState::setActiveScreen(std::uint32_t value) {
    activeScreen_ = value;
    emit activeScreenChanged(value);
}

void PanelState::setReplyFocus(std::optional<std::string> value) {
    replyFocus_ = std::move(value);
    emit replyFocusChanged();
}

void PanelState::setPeek(std::optional<std::string> value) {
    peek_ = std::move(value);
    emit peekChanged();
}

}  // namespace pindle
