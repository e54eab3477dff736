#pragma once
#include <chrono>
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
#include "bridge/BridgeSeam.h"
#include "store/CardActions.h"
#include "platform/Clock.h"
#include "store/EventIntake.h"
#include "store/Persistence.h"
#include "store/Session.h"
#include "store/SessionModel.h"
#include "store/StoreArchive.h"
#include "store/StoreServices.h"
#include "store/StoreUpkeep.h"
#include "store/TitleRefresh.h"

namespace pindle {

class AutoOpenLog;
class Settings;
class TovDirector;

// The app's model of the agents' live sessions: a SessionModel (the list of records, the
// panel's open/closed state and the changes it publishes) that the store keeps from the hooks'
// events. It reaches the app's other subsystems only through its StoreServices. Lives on the
// main thread for the app's whole run; every operation asserts that.
//
// State lives in parts it owns (the model's PanelState and MoodBoard, AutoOpener, BridgeSeam,
// Persistence); the work on it in its friend classes: EventIntake (hook events), CardActions
// (what the user does with cards), StoreArchive (the list across launches), StoreUpkeep (the
// tick) and TitleRefresh (the agents' own records). The store runs what involves several parts.
class SessionStore : public SessionModel {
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

    // --- The store's own fields ------------------------------------------------------------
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
    const ContinuationCounter& continuation() const { return kept_.continuation(); }
    const std::optional<std::filesystem::path>& archiveURL() const { return kept_.archive().file(); }
    const std::map<std::string, ArchivedSession>& hidden() const { return kept_.archive().hidden(); }
    bool bridgeUp() const { return seam_ && seam_->up(); }

    // The hold windows (seconds) the bridge gives a decision and a reply; the standard ones
    // while the store has no bridge or has not wired it.
    double decisionWindow() const;
    double replyWindow() const;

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
    std::optional<SessionMetadata> metadataEntry(const std::string& key) const;
    std::optional<ArchivedSession> hiddenRow(const std::string& key) const;

    // --- The panel, the mood and notices -------------------------------------------------
    // Unfocuses the cards and closes the panel; the shell resizes and the mascot follows.
    void collapse();
    void updateMascot();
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
    // The pointer visited the open panel and has left it, and no reply is being typed there:
    // the panel closes behind the pointer.
    bool leftBehind() const;

    // --- Hook events, start-up, the bridge, persistence, titles, card actions, upkeep ----
    // One hook event the bridge handed over (EventIntake::handle).
    void handle(const HookEvent& event, bool held) { events_.handle(event, held); }
    // At quit: applies what the bridge received and the main thread has not taken yet, so the
    // save that follows holds it, for at most `within` (what is left stays in the inbox). The
    // number of events applied.
    std::size_t applyReceived(std::chrono::milliseconds within) { return events_.takeWithin(within); }
    // At quit, after applyReceived(): of what is still left, the sessions the user typed in that
    // the list does not hold yet, for at most `within`; what else was left is dropped. The
    // number of sessions added.
    std::size_t applyTypedSessions(std::chrono::milliseconds within) { return events_.takeTypedSessions(within); }
    // Runs `apply` as one batch of hook events: the panel redraws, and the shell resizes and
    // checks the pointer, once at its end rather than after each event.
    void applyBatch(const std::function<void()>& apply);
    // Any thread: what a quit would leave unsaved without the main thread. `savedAt` is the
    // clock's time of the last write of the list in this run (NaN: none).
    struct Unsaved {
        double savedAt = 0;
        bool changes = false;   // asked to be saved since
        std::size_t received = 0;  // bridge items not yet taken by the main thread
    };
    Unsaved unsaved() const;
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

private:
    void callResize();
    TovDirector& tov() { return *services_.tov; }

    StoreServices services_;
    Settings& settings_;
    Clock& clock_;
    AutoOpenLog& log_;

    AutoOpener autoOpen_;
    std::unique_ptr<BridgeSeam> seam_;  // none without a bridge
    Persistence kept_;

    Resize resize_;
    bool resizeAfterBatch_ = false;
    EventIntake events_{*this};
    CardActions actions_{*this};
    StoreArchive archive_{*this};
    StoreUpkeep upkeep_{*this};
    TitleRefresh titles_{*this};
};

}  // namespace pindle
