#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QObject>

#include "RivirOzid/Provider.h"
#include "store/AutoOpener.h"
#include "store/BridgeSeam.h"
#include "store/CardActions.h"
#include "platform/Clock.h"
#include "store/EventIntake.h"
#include "store/MoodBoard.h"
#include "store/PanelState.h"
#include "store/Persistence.h"
#include "store/Session.h"
#include "store/StoreArchive.h"
#include "store/StoreServices.h"
#include "store/StoreUpkeep.h"
#include "store/TitleRefresh.h"

namespace pindle {

class AutoOpenLog;
class Settings;
class TovDirector;

// The app's model of the agents' live sessions: the list of records (each session's own card
// and the decision cards of its held requests), the panel's open/closed state, and the changes
// it publishes. It reaches the app's other subsystems only through its StoreServices. Lives on
// the main thread for the app's whole run; every operation asserts that. Each published field
// announces every assignment with its signal.
//
// State lives in parts it owns (PanelState, MoodBoard, AutoOpener, BridgeSeam, Persistence);
// the work on it in its friend classes: EventIntake (hook events), CardActions (what the user
// does with cards), StoreArchive (the list across launches), StoreUpkeep (the tick) and
// TitleRefresh (the agents' own records). The store runs what involves several parts.
class SessionStore : public QObject {
    Q_OBJECT
    friend class CardActions;
    friend class EventIntake;
    friend class StoreArchive;
    friend class StoreUpkeep;
    friend class TitleRefresh;

public:
    // Sets every field to its initial value; starts nothing and touches no file. The
    // continuation counts come from "claudeContinuations" when every stored count is an integer.
    SessionStore(StoreServices services, Settings& settings, Clock& clock, AutoOpenLog& log,
                 QObject* parent = nullptr);
    ~SessionStore() override;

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
    // The store's clock, advanced by the tick; views and counts read it.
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
    const AutoOpenGate& gate() const { return autoOpen_.gate(); }
    // Kept by the shell's pointer pass.
    std::int64_t hoverToken() const { return autoOpen_.hoverToken(); }
    void setHoverToken(std::int64_t value) { autoOpen_.setHoverToken(value); }
    bool pointerInside() const { return autoOpen_.pointerInside(); }
    void setPointerInside(bool value) { autoOpen_.setPointerInside(value); }
    bool pointerVisited() const { return autoOpen_.pointerVisited(); }
    void setPointerVisited(bool value) { autoOpen_.setPointerVisited(value); }
    Date lastInteraction() const { return autoOpen_.lastInteraction(); }
    void setLastInteraction(Date value) { autoOpen_.setLastInteraction(value); }
    double noticeRead() const { return mood_.noticeRead(); }
    const std::optional<Date>& noticeTick() const { return mood_.noticeTick(); }
    bool isDemo() const { return isDemo_; }
    void setDemo(bool value) { isDemo_ = value; }
    // Set by the reply card; the caller updates the mascot after each change.
    bool reading() const { return mood_.reading(); }
    void setReading(bool value) { mood_.setReading(value); }
    const ContinuationCounter& continuation() const { return kept_.continuation(); }
    const std::optional<std::filesystem::path>& archiveURL() const { return kept_.archive().file(); }
    const std::map<std::string, ArchivedSession>& hidden() const { return kept_.archive().hidden(); }
    bool bridgeUp() const { return seam_ && seam_->up(); }

    // The hold windows (seconds) the bridge gives a decision and a reply; the standard ones
    // while the store has no bridge or has not wired it.
    double decisionWindow() const;
    double replyWindow() const;
    Settings& settings() { return settings_; }
    Clock& clock() { return clock_; }
    AutoOpenLog& autoOpenLog() { return log_; }

    // The shell's callbacks, installed at start-up; each may be unset.
    using OpeningScreen = AutoOpener::OpeningScreen;
    using Resize = std::function<void()>;
    using Wave = AutoOpener::Wave;
    void setOpeningScreen(OpeningScreen callback) { autoOpen_.setOpeningScreen(std::move(callback)); }
    void setResize(Resize callback) { resize_ = std::move(callback); }
    void setWave(Wave callback) { autoOpen_.setWave(std::move(callback)); }
    const OpeningScreen& openingScreen() const { return autoOpen_.openingScreen(); }
    const Wave& wave() const { return autoOpen_.wave(); }

    // --- Lookups ------------------------------------------------------------------------
    std::optional<Session> record(std::string_view id) const;
    std::optional<std::size_t> index(std::string_view id) const;
    bool contains(std::string_view id) const { return index(id).has_value(); }
    bool anyFocused() const;
    std::optional<SessionMetadata> metadataEntry(const std::string& key) const;
    std::optional<ArchivedSession> hiddenRow(const std::string& key) const;

    // --- Cards and the panel ----------------------------------------------------------------
    // The visible cards (finished, waiting, sending or delivered, not dismissed), newest first.
    std::vector<Session> cards() const;
    // The same cards without copying them, valid until the list changes.
    std::vector<const Session*> cardRecords() const { return panel_.cardRecords(); }
    // The card an automatic opening is aimed at, while it is visible.
    std::optional<Session> focusedCard() const { return panel_.focusedCard(); }
    void setExpanded(bool value);
    // Closing bookkeeping; every change of `expanded` runs it right after.
    void expandedChanged(bool previous);
    // The user turned towards an automatically opened panel ("hover" or "menu"); it may grow.
    void noteOpen(std::string_view reason);
    void collapse();
    void setAutoFocus(const std::string& id);
    AgentCounts agentCounts(Agent agent) const;

    // --- Mood and notices ---------------------------------------------------------------
    void updateMascot();
    std::string mood() const;
    int workingCount() const;
    void accountNoticeReading(Date now);
    void closeOtherReplies(const std::string& id);

    // --- Automatic opening ----------------------------------------------------------------
    // Captures the agent's colour and the current collapse count.
    AutoOpening autoOpening(Agent agent, std::string sessionID, std::string event,
                            std::string reason, std::string target) const;
    // The action the mascot runs at its attention cue: plays the wave, then opens the panel on
    // the target, unless the panel was closed since the event. Holds the store weakly.
    std::function<void()> arrival(AutoOpening opening);
    void openStep(const AutoOpening& opening);

    // --- Hook events, start-up, the bridge, persistence, titles, card actions, upkeep ----
    // One hook event the bridge handed over (EventIntake::handle).
    void handle(const HookEvent& event, bool held) { events_.handle(event, held); }
    // Called once by the shell, after it has installed its callbacks: wires the owned objects,
    // restores the list, starts the title refresh, the bridge and the tick.
    void start();
    // Starts the bridge unless it is up; a failure becomes `fault`. Also the setup check's retry.
    void startBridge();
    // The session list across launches (save, requestSave, restore).
    StoreArchive& archive() { return archive_; }
    int retentionMinutes() const { return kept_.retentionMinutes(); }
    // The refresh of the records from the agents' own session records.
    TitleRefresh& titles() { return titles_; }
    const TitleRefresh& titles() const { return titles_; }
    // The home folder whose agents' records are read.
    std::filesystem::path home() const { return kept_.home(); }
    // Answering decisions, sending replies and the other card actions; the periodic upkeep.
    CardActions& actions() { return actions_; }
    StoreUpkeep& upkeep() { return upkeep_; }
    const StoreUpkeep& upkeep() const { return upkeep_; }

signals:
    // Answering decisions, replies and card actions: the card `id` is about to leave the list;
    // the panel animates its removal ease-out over `duration` seconds after `delay` seconds.
    void cardLeaving(const QString& id, double delay, double duration);
    void sessionsChanged();
    // Named apart from expandedChanged(), the closing bookkeeping.
    void expandedValueChanged(bool value);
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

private:
    void assertMainThread() const;
    void publishParts();
    void callResize();
    PanelState::Records list() { return panel_.records(); }
    TovDirector& tov() { return *services_.tov; }

    StoreServices services_;
    Settings& settings_;
    Clock& clock_;
    AutoOpenLog& log_;

    PanelState panel_;
    MoodBoard mood_;
    AutoOpener autoOpen_;
    std::unique_ptr<BridgeSeam> seam_;  // none without a bridge
    Persistence kept_;

    Date now_;
    bool isDemo_ = false;
    Resize resize_;
    EventIntake events_{*this};
    CardActions actions_{*this};
    StoreArchive archive_{*this};
    StoreUpkeep upkeep_{*this};
    TitleRefresh titles_{*this};
};

}  // namespace pindle
