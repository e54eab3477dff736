#pragma once
#include <cstdint>
#include <functional>
#include <optional>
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

    const std::vector<Session>& sessions() const { return sessions_; }
    // The list to edit in place; announce() follows the edit. Handing it out counts as a change.
    std::vector<Session>& records() {
        ++revision_;
        return sessions_;
    }
    void announce() {
        ++revision_;
        emit sessionsChanged();
    }
    void setSessions(std::vector<Session> sessions);
    // Grows whenever the list may have changed; what is worked out from the list is kept per
    // revision, so that the readers of one change share one pass over the records.
    std::uint64_t revision() const { return revision_; }
    // A hash look-up; the position it finds is checked against the record, and the table is
    // made again when a record moved or the list grew or shrank.
    std::optional<std::size_t> index(std::string_view id) const;
    bool anyFocused() const;
    // The visible cards (finished, waiting, sending or delivered, not dismissed), newest first.
    std::vector<Session> cards() const;
    // The same cards where they are in the list, valid until the list changes.
    std::vector<const Session*> cardRecords() const;
    // How many cards are visible, and how many of them wait; without copying them.
    struct CardCount {
        int visible = 0;
        int waiting = 0;
    };
    CardCount cardCount() const;
    // Decision cards in the list, shown or not.
    int decisionRecords() const;
    // How many records work at `now` (Session::isWorking).
    int workingCount(Date now) const;
    // The card an automatic opening is aimed at, while it is visible.
    std::optional<Session> focusedCard() const;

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
    };
    const Summary& summary() const;
    std::optional<std::size_t> scan(std::string_view id) const;
    void reindex() const;

    struct IDHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
    };

    AutoOpenLog& log_;
    std::vector<Session> sessions_;
    std::uint64_t revision_ = 0;
    mutable std::unordered_map<std::string, std::size_t, IDHash, std::equal_to<>> positions_;
    mutable std::size_t indexedSize_ = 0;
    mutable Summary summary_;
    mutable std::optional<std::uint64_t> summarised_;
    mutable int working_ = 0;
    mutable std::optional<std::pair<std::uint64_t, Date>> workingAt_;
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
