#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QString>

#include "store/MoodBoard.h"
#include "store/PanelState.h"
#include "store/Session.h"

namespace pindle {

class AutoOpenLog;

// Why a held request's card left without the user's answer, as the panel tells it.
inline const std::string withdrawnAnswered = "terminalde cevaplandı";
inline const std::string withdrawnInterrupted = "terminalde durduruldu";
inline const std::string withdrawnSubAgent = "alt ajan devam etti";
inline const std::string withdrawnExpired = "süresi doldu";
inline const std::string withdrawnGone = "ajan bekleyişi bıraktı";

// What the panel's views read: the list of records (each session's own card and the decision
// cards of its held requests), the panel's open/closed state, the mood board and the clock the
// rows count by, with the changes it publishes. It does no work of its own: the session store
// is built over one and feeds it from the agents' hooks; the onboarding demo plays a script on
// a bare one. Main thread only; each published field announces every assignment with its
// signal.
class SessionModel : public QObject {
    Q_OBJECT

public:
    // Only a "grow" of an automatic panel is written to `log`.
    explicit SessionModel(AutoOpenLog& log, Date now, QObject* parent = nullptr);

    struct AgentCounts {
        int working = 0;
        int waiting = 0;
        bool operator==(const AgentCounts&) const = default;
    };

    // --- Published fields ---------------------------------------------------------------
    const std::vector<Session>& sessions() const { return panel_.sessions(); }
    // Grows whenever the list may have changed: what a reader worked out from the list holds
    // while it stays the same (and the clock too, for what depends on it).
    std::uint64_t sessionsRevision() const { return panel_.revision(); }
    // The counts kept as the records change, for the panel's views.
    const PanelState& panelState() const { return panel_; }
    void setSessions(std::vector<Session> sessions);
    // Changes records in place, then announces the list. An edit that takes the list as
    // PanelState::Records (or auto&) and indexes it marks only the records it touches.
    void editSessions(const std::function<void(PanelState::Records&)>& edit);
    void appendSession(Session session);
    // Told of each session that gains its first record or loses its last (PanelState::watchKeys).
    void watchSessionKeys(PanelState::KeyWatch watch) { panel_.watchKeys(std::move(watch)); }
    bool expanded() const { return panel_.expanded(); }
    // Only the value; setExpanded() also runs the closing bookkeeping.
    void assignExpanded(bool value) { panel_.assignExpanded(value); }
    const std::optional<std::string>& autoFocus() const { return panel_.autoFocus(); }
    // Only the value; setAutoFocus() applies the aiming rule.
    void assignAutoFocus(std::optional<std::string> value) { panel_.assignAutoFocus(std::move(value)); }
    bool autoGrown() const { return panel_.autoGrown(); }
    void setAutoGrown(bool value) { panel_.setAutoGrown(value); }
    std::uint32_t activeScreen() const { return panel_.activeScreen(); }
    void setActiveScreen(std::uint32_t value) { panel_.setActiveScreen(value); }
    // A new notice always starts unread.
    const std::string& notice() const { return mood_.notice(); }
    void setNotice(std::string value) { mood_.setNotice(std::move(value)); }
    const std::string& fault() const { return mood_.fault(); }
    void setFault(std::string value) { mood_.setFault(std::move(value)); }
    const std::string& saveFault() const { return mood_.saveFault(); }
    // The model's clock, advanced by its owner; views and counts read it.
    Date now() const { return now_; }
    void setNow(Date value);
    std::int64_t completion() const { return mood_.completion(); }
    bool sparkle() const { return mood_.sparkle(); }
    std::int64_t gulpTick() const { return mood_.gulpTick(); }
    void setGulpTick(std::int64_t value) { mood_.setGulpTick(value); }
    const std::optional<std::string>& replyFocus() const { return panel_.replyFocus(); }
    void setReplyFocus(std::optional<std::string> value) { panel_.setReplyFocus(std::move(value)); }
    // Written by the panel when a session row is tapped.
    const std::optional<std::string>& peek() const { return panel_.peek(); }
    void setPeek(std::optional<std::string> value) { panel_.setPeek(std::move(value)); }

    // --- Other fields ---------------------------------------------------------------------
    const std::optional<std::string>& decidedAnchor() const { return panel_.decidedAnchor(); }
    std::int64_t collapseCount() const { return panel_.collapseCount(); }
    double noticeRead() const { return mood_.noticeRead(); }
    const std::optional<Date>& noticeTick() const { return mood_.noticeTick(); }
    bool isDemo() const { return isDemo_; }
    void setDemo(bool value) { isDemo_ = value; }
    // Why a card left the list when the user did not answer it ("" when it did not leave so or
    // is long gone): a panel that still shows it in its place tells the user it no longer waits.
    std::string withdrawal(std::string_view id) const;
    void noteWithdrawal(const std::string& id, std::string reason);
    // The notice the open panel holds back while the pointer rests on it, as the panel reports
    // it: its reading time does not run until it is drawn.
    const std::string& noticeUnseen() const { return noticeUnseen_; }
    void setNoticeUnseen(std::string text) { noticeUnseen_ = std::move(text); }
    // Set by the reply card; the caller updates the mascot after each change.
    bool reading() const { return mood_.reading(); }
    void setReading(bool value) { mood_.setReading(value); }

    // While a batch of changes is applied (hook events read together, an upkeep tick). Views
    // that redraw the whole panel on a change wait for batchApplied() and redraw once: a burst
    // costs one redraw, not one per change.
    bool applyingBatch() const { return batchDepth_ > 0; }

    // --- Lookups ------------------------------------------------------------------------
    std::optional<Session> record(std::string_view id) const;
    std::optional<std::size_t> index(std::string_view id) const;
    bool contains(std::string_view id) const { return index(id).has_value(); }
    bool anyFocused() const;
    // The visible cards (finished, waiting, sending or delivered, not dismissed), newest first.
    std::vector<Session> cards() const;
    // The same cards without copying them, valid until the list changes.
    std::vector<const Session*> cardRecords() const { return panel_.cardRecords(); }
    // The card an automatic opening is aimed at, while it is visible.
    std::optional<Session> focusedCard() const { return panel_.focusedCard(); }
    AgentCounts agentCounts(Agent agent) const;
    // Whether the user may clear the record away: it is done and holds no decision.
    bool canClear(const Session& session) const;
    // "waiting", "done", "working" or "idle", the mascot's mood for the list at `now`.
    std::string mood() const;
    int workingCount() const;

    // --- The panel ----------------------------------------------------------------------
    // Assigns `expanded`, then runs the closing bookkeeping.
    void setExpanded(bool value);
    // Closing bookkeeping; every change of `expanded` runs it right after. A closing clears
    // what an automatic opening left and announces panelClosed().
    void expandedChanged(bool previous);
    // The user turned towards an automatically opened panel ("hover" or "menu"); it may grow.
    void noteOpen(std::string_view reason);
    // Aims the next automatic opening, or re-aims a compact automatic panel.
    void setAutoFocus(const std::string& id);

signals:
    // The card `id` is about to leave the list; the panel animates its removal ease-out over
    // `duration` seconds after `delay` seconds.
    void cardLeaving(const QString& id, double delay, double duration);
    void sessionsChanged();
    // Named apart from expandedChanged(), the closing bookkeeping.
    void expandedValueChanged(bool value);
    // The closing bookkeeping ran on a closed panel.
    void panelClosed();
    void autoFocusChanged();
    void autoGrownChanged(bool value);
    void activeScreenChanged(std::uint32_t value);
    void noticeChanged();
    void faultChanged();
    void saveFaultChanged();
    void nowChanged();
    void completionChanged(std::int64_t value);
    void sparkleChanged(bool value);
    void gulpTickChanged(std::int64_t value);
    void replyFocusChanged();
    void peekChanged();
    // A batch of changes has been applied (see applyingBatch()).
    void batchApplied();

protected:
    // The parts, for the work its owner does on them.
    void assertMainThread() const;
    PanelState::Records list() { return panel_.records(); }

    PanelState panel_;
    MoodBoard mood_;
    Date now_;
    bool isDemo_ = false;
    int batchDepth_ = 0;
    std::vector<std::pair<std::string, std::string>> withdrawals_;  // the latest, oldest first
    std::string noticeUnseen_;

private:
    void publishParts();
};

}  // namespace pindle
