#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QObject>

#include "store/Session.h"

namespace pindle {

class AutoOpenLog;

// The store's list of records and the panel's open/closed state: which records are cards, the
// card an automatic opening is aimed at, and the bookkeeping of opening and closing. Each
// published field announces every assignment. Main thread only.
class PanelState : public QObject {
    Q_OBJECT

public:
    explicit PanelState(AutoOpenLog& log);

    // The list to edit in place; announce() follows the edit. Each record it hands out counts as
    // changed, and so does the whole list when it is handed out (begin, end, the vector itself):
    // the counts below follow the records handed out and pass over the whole list only then.
    class Records {
    public:
        Session& operator[](std::size_t i) { return owner_->touch(i); }
        std::size_t size() const { return owner_->sessions_.size(); }
        bool empty() const { return owner_->sessions_.empty(); }
        void push_back(Session session);
        std::vector<Session>::iterator begin() { return whole().begin(); }
        std::vector<Session>::iterator end() { return whole().end(); }
        operator std::vector<Session>&() { return whole(); }

    private:
        friend class PanelState;
        explicit Records(PanelState& owner) : owner_(&owner) {}
        std::vector<Session>& whole();
        PanelState* owner_;
    };

    const std::vector<Session>& sessions() const { return sessions_; }
    Records records() { return Records(*this); }
    void announce() {
        announced_ = true;
        ++revision_;
        if (keyWatch_) settle();
        emit sessionsChanged();
    }
    void setSessions(std::vector<Session> sessions);
    // Grows whenever the list may have changed. The counts below are kept per record: a change
    // adds what the records it touched add now and takes away what they added before, so a
    // reader pays for the records changed, not for the whole list.
    std::uint64_t revision() const { return revision_; }
    // A hash look-up; the table is made again when a record moved, took another id or left
    // (records added at the end join it as they come).
    std::optional<std::size_t> index(std::string_view id) const;
    bool anyFocused() const;
    // The visible cards (finished, waiting, sending or delivered, not dismissed), newest first.
    std::vector<Session> cards() const;
    // The same cards where they are in the list, valid until the list changes; kept in order.
    std::vector<const Session*> cardRecords() const;
    // How many cards are visible, and how many of them wait; without copying them.
    struct CardCount {
        int visible = 0;
        int waiting = 0;
        bool operator==(const CardCount&) const = default;
    };
    CardCount cardCount() const;
    // Decision cards in the list, shown or not.
    int decisionRecords() const;
    // How many records work at `now` (Session::isWorking).
    int workingCount(Date now) const;
    // Per agent, its sessions that wait for the user (a visible waiting record) and, of the
    // others, those with a record that works at `now`; each session counts once. Agents without
    // either are left out.
    struct Busy {
        int working = 0;
        int waiting = 0;
        bool operator==(const Busy&) const = default;
    };
    std::map<Agent, Busy> busy(Date now) const;
    // Per agent, the latest `updated` of its records.
    std::map<Agent, double> lastActivity() const;
    // Whether a visible card has this id.
    bool isCard(std::string_view id) const;
    // Grow when the visible cards' ids or order may have changed, and when the records' ids or
    // agents may have (an edit that leaves them keeps the number).
    std::uint64_t cardsRevision() const;
    std::uint64_t idsRevision() const;
    // How many times a record was looked at to keep the counts, and how many times the id table
    // was made again, since construction.
    std::uint64_t recordsVisited() const { return visited_; }
    std::uint64_t reindexCount() const { return reindexed_; }

    // For a watcher that follows each record without a pass over the list: the records whose
    // state, visibility or id changed since the last takeChanges(), by position. `whole` when
    // records went away or moved (then `changed` is empty and the watcher looks at the whole
    // list); `gone` holds ids a record had before it took another in place. Nothing is kept
    // until trackChanges() is called.
    struct Changes {
        std::vector<std::size_t> changed;
        std::vector<std::string> gone;
        bool whole = false;
    };
    void trackChanges() const { tracking_ = true; }
    Changes takeChanges() const;
    // The card an automatic opening is aimed at, while it is visible.
    std::optional<Session> focusedCard() const;

    // Told of each session (by key) that gains its first record (true) or loses its last
    // (false) by the time the change is announced; at once of those with records now. It may be
    // told again what it was told already. One watcher.
    using KeyWatch = std::function<void(const std::string& key, bool present)>;
    void watchKeys(KeyWatch watch);

    bool expanded() const { return expanded_; }
    void assignExpanded(bool value);
    // Clears what an automatic opening left once the panel is closed; a closing counts.
    void closed(bool previous);
    const std::optional<std::string>& autoFocus() const { return autoFocus_; }
    void assignAutoFocus(std::optional<std::string> value);
    // Aims the next automatic opening, or re-aims a compact automatic panel.
    void aim(const std::string& id);
    bool autoGrown() const { return autoGrown_; }
    void setAutoGrown(bool value);
    // A compact automatic panel grows when the user turns to it ("hover" or "menu").
    void noteOpen(std::string_view reason);
    // Open automatically on exactly this card, not grown.
    bool compactOn(const std::string& id) const;
    const std::optional<std::string>& decidedAnchor() const { return decidedAnchor_; }
    // The card answered in the compact panel; it does not grow the panel on hover.
    void anchor(std::string id) { decidedAnchor_ = std::move(id); }
    std::int64_t collapseCount() const { return collapseCount_; }

    std::uint32_t activeScreen() const { return activeScreen_; }
    void setActiveScreen(std::uint32_t value);
    const std::optional<std::string>& replyFocus() const { return replyFocus_; }
    void setReplyFocus(std::optional<std::string> value);
    const std::optional<std::string>& peek() const { return peek_; }
    void setPeek(std::optional<std::string> value);

signals:
    void sessionsChanged();
    void expandedValueChanged(bool value);
    void autoFocusChanged();
    void autoGrownChanged(bool value);
    void activeScreenChanged(std::uint32_t value);
    void replyFocusChanged();
    void peekChanged();

private:
    struct Summary {
        CardCount cards;
        int decisions = 0;
        int focused = 0;
        bool operator==(const Summary&) const = default;
    };
    // What one record adds to the counts.
    struct Print {
        bool present = false;
        Agent agent = Agent::claude;
        std::string key;
        std::string id;
        bool card = false;
        bool waitingCard = false;
        bool decision = false;
        bool focused = false;
        SessionState state = SessionState::idle;
        bool dismissed = false;
        bool busyWaiting = false;          // a visible waiting record
        bool working = false;              // works whatever the time
        std::optional<Date> quietSince;    // works while its quiet background work may run
        double updated = 0;
        bool operator==(const Print&) const = default;
    };
    struct IDHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
    };
    // A session's records, for the busy counts.
    struct KeyBusy {
        Agent agent = Agent::claude;
        int waiting = 0;
        int working = 0;
        std::multiset<double> quietSince;
        bool operator==(const KeyBusy&) const = default;
    };
    struct AgentBusy {
        int waiting = 0;
        int working = 0;
        std::set<std::string, std::less<>> quietOnly;  // sessions that work only by the clock
        bool operator==(const AgentBusy&) const = default;
    };
    struct CardOrder {
        bool operator()(const std::pair<double, std::size_t>& a, const std::pair<double, std::size_t>& b) const {
            return a.first > b.first || (a.first == b.first && a.second < b.second);
        }
    };
    // The sums of the records' prints.
    struct Tally {
        Summary summary;
        int working = 0;
        std::map<std::size_t, Date> quiet;
        std::unordered_map<std::string, KeyBusy, IDHash, std::equal_to<>> keys;
        std::map<Agent, AgentBusy> agents;
        std::map<Agent, std::multiset<double>> updated;
        std::set<std::pair<double, std::size_t>, CardOrder> cards;
        std::unordered_map<std::string, int, IDHash, std::equal_to<>> cardIDs;
        std::unordered_map<std::string, int, IDHash, std::equal_to<>> keyRecords;

        void add(const Print& print, std::size_t i, int sign);
        void classify(const std::string& key, const KeyBusy& busy, int sign);
        bool operator==(const Tally&) const = default;
    };
    Session& touch(std::size_t i);
    std::vector<Session>& whole();
    void settle() const;
    void fold(std::size_t i) const;
    void rebuild() const;
    static Print printOf(const Session& session);
    void beginEdit();
    bool checked() const;
    const Summary& summary() const;
    std::optional<std::size_t> scan(std::string_view id) const;
    void reindex() const;

    AutoOpenLog& log_;
    std::vector<Session> sessions_;
    std::uint64_t revision_ = 0;
    mutable std::unordered_map<std::string, std::size_t, IDHash, std::equal_to<>> positions_;
    mutable std::size_t indexedSize_ = 0;
    mutable bool positionsStale_ = false;
    // The counts, kept per record: the records touched since they were last brought up to date,
    // or all of them.
    mutable std::vector<std::size_t> touched_;
    mutable bool allTouched_ = true;
    bool announced_ = false;
    mutable std::optional<std::uint64_t> settled_;
    mutable std::vector<Print> prints_;
    mutable Tally tally_;
    mutable std::uint64_t cardsRevision_ = 0;
    mutable std::uint64_t idsRevision_ = 0;
    mutable std::uint64_t visited_ = 0;
    mutable std::uint64_t reindexed_ = 0;
    mutable bool tracking_ = false;
    mutable Changes changes_;
    KeyWatch keyWatch_;
    // Keys whose records changed since the watcher was last told.
    mutable std::set<std::string, std::less<>> keysTouched_;
    bool expanded_ = false;
    std::optional<std::string> autoFocus_;
    bool autoGrown_ = false;
    std::optional<std::string> decidedAnchor_;
    std::int64_t collapseCount_ = 0;
    std::uint32_t activeScreen_ = 0;
    std::optional<std::string> replyFocus_;
    std::optional<std::string> peek_;
};

}  // namespace pindle
