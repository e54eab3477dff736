// Which records the panel shows as cards, and the bookkeeping of opening and closing it.
#include "store/PanelState.h"

#include <algorithm>

#include "store/AutoOpenLog.h"

namespace pindle {

namespace {

bool isCardState(SessionState state) {
    return state == SessionState::finished || state == SessionState::waiting ||
           state == SessionState::sending || state == SessionState::delivered;
}

}  // namespace

PanelState::PanelState(AutoOpenLog& log) : log_(log) {}

void PanelState::setSessions(std::vector<Session> sessions) {
    sessions_ = std::move(sessions);
    announce();
}

std::optional<std::size_t> PanelState::scan(std::string_view id) const {
    for (std::size_t i = 0; i < sessions_.size(); ++i)
        if (sessions_[i].hasID(id)) return i;
    return std::nullopt;
}

void PanelState::reindex() const {
    positions_.clear();
    positions_.reserve(sessions_.size());
    // The first record with an id wins, as a scan from the front finds it.
    for (std::size_t i = 0; i < sessions_.size(); ++i) positions_.try_emplace(sessions_[i].id(), i);
    indexedSize_ = sessions_.size();
}

std::optional<std::size_t> PanelState::index(std::string_view id) const {
    if (indexedSize_ != sessions_.size()) reindex();
    auto found = positions_.find(id);
    if (found != positions_.end() && !sessions_[found->second].hasID(id)) {
        // A record moved or took another id in place.
        reindex();
        found = positions_.find(id);
    }
    std::optional<std::size_t> at;
    if (found != positions_.end() && sessions_[found->second].hasID(id)) {
        at = found->second;
    } else {
        // Unknown ids are rare (a new session, one that ended): the scan keeps them exact even
        // when a record took this id in place.
        at = scan(id);
        if (at) reindex();
    }
    Q_ASSERT(at == scan(id));
    return at;
}

int PanelState::decisionRecords() const { return summary().decisions; }

int PanelState::workingCount(Date now) const {
    if (workingAt_ && workingAt_->first == revision_ && workingAt_->second == now) return working_;
    working_ = static_cast<int>(std::count_if(sessions_.begin(), sessions_.end(),
                                              [now](const Session& s) { return s.isWorking(now); }));
    workingAt_ = std::pair(revision_, now);
    return working_;
}

const PanelState::Summary& PanelState::summary() const {
    if (summarised_ == revision_) return summary_;
    Summary s;
    for (const Session& session : sessions_) {
        if (session.isDecision()) ++s.decisions;
        if (session.focused) ++s.focused;
        if (session.dismissed || !isCardState(session.state)) continue;
        ++s.cards.visible;
        if (session.state == SessionState::waiting) ++s.cards.waiting;
    }
    summary_ = s;
    summarised_ = revision_;
    return summary_;
}

bool PanelState::anyFocused() const { return summary().focused > 0; }

std::vector<Session> PanelState::cards() const {
    std::vector<Session> visible;
    for (const Session* card : cardRecords()) visible.push_back(*card);
    return visible;
}

std::vector<const Session*> PanelState::cardRecords() const {
    std::vector<const Session*> visible;
    for (const Session& session : sessions_)
        if (!session.dismissed && isCardState(session.state)) visible.push_back(&session);
    std::stable_sort(visible.begin(), visible.end(),
                     [](const Session* a, const Session* b) { return a->updated > b->updated; });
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
        // Re-aim a compact automatic panel only; the user's panel and a grown one stay put.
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
