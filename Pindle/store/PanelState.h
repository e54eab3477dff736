#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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
    // The list to edit in place; announce() follows the edit.
    std::vector<Session>& records() { return sessions_; }
    void announce() { emit sessionsChanged(); }
    void setSessions(std::vector<Session> sessions);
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
    AutoOpenLog& log_;
    std::vector<Session> sessions_;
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
