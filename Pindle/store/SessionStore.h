#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QColor>
#include <QObject>

#include "RivirOzid/BridgeProtocol.h"
#include "RivirOzid/DecisionOutput.h"
#include "RivirOzid/ProjectName.h"
#include "RivirOzid/SessionArchive.h"
#include "RivirOzid/SessionMetadata.h"
#include "RivirOzid/SessionPolicy.h"
#include "RivirOzid/Provider.h"
#include "platform/Opener.h"
#include "platform/Pasteboard.h"
#include "store/ArchiveKeeper.h"
#include "store/AutoOpenGate.h"
#include "store/BridgeInbox.h"
#include "store/Clock.h"
#include "store/HeldHooks.h"
#include "store/Session.h"
#include "store/StoreServices.h"

namespace pindle {

class AutoOpenLog;
class MascotDirector;
class Settings;
struct SendOutcome;

// What an automatic opening captured when its event arrived.
struct AutoOpening {
    QColor colour;
    std::int64_t collapseCount = 0;
    Agent agent = Agent::claude;
    std::string sessionID;
    std::string event;
    std::string reason;  // the admitting reason, logged with the opening
    std::string target;  // id of the card to focus
};

// The app's model of the agents' live sessions: the list of records (each session's own card
// and the decision cards of its held requests), the panel's open/closed state and the objects
// the store owns. Lives on the main thread for the app's whole run; every operation asserts
// that. Each published field announces every assignment with its signal.
class SessionStore : public QObject {
    Q_OBJECT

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
    const std::vector<Session>& sessions() const { return sessions_; }
    void setSessions(std::vector<Session> sessions);
    // Changes records in place, then announces the list.
    void editSessions(const std::function<void(std::vector<Session>&)>& edit);
    void appendSession(Session session);

    bool expanded() const { return expanded_; }
    // Only the value; setExpanded() also runs the closing bookkeeping.
    void assignExpanded(bool value);
    const std::optional<std::string>& autoFocus() const { return autoFocus_; }
    // Only the value; setAutoFocus() applies the aiming rule.
    void assignAutoFocus(std::optional<std::string> value);
    bool autoGrown() const { return autoGrown_; }
    void setAutoGrown(bool value);
    std::uint32_t activeScreen() const { return activeScreen_; }
    void setActiveScreen(std::uint32_t value);
    // A new notice always starts unread.
    const std::string& notice() const { return notice_; }
    void setNotice(std::string value);
    const std::string& fault() const { return fault_; }
    void setFault(std::string value);
    const std::string& saveFault() const { return saveFault_; }
    void setSaveFault(std::string value);
    // The store's clock, advanced by the tick; views and counts read it.
    Date now() const { return now_; }
    void setNow(Date value);
    std::int64_t completion() const { return completion_; }
    void setCompletion(std::int64_t value);
    bool sparkle() const { return sparkle_; }
    void setSparkle(bool value);
    std::int64_t gulpTick() const { return gulpTick_; }
    void setGulpTick(std::int64_t value);
    const std::optional<std::string>& replyFocus() const { return replyFocus_; }
    void setReplyFocus(std::optional<std::string> value);
    // Written by the panel when a session row is tapped.
    const std::optional<std::string>& peek() const { return peek_; }
    void setPeek(std::optional<std::string> value);

    // --- Other fields ---------------------------------------------------------------------
    const std::optional<std::string>& decidedAnchor() const { return decidedAnchor_; }
    void setDecidedAnchor(std::optional<std::string> value) { decidedAnchor_ = std::move(value); }
    std::int64_t collapseCount() const { return collapseCount_; }
    AutoOpenGate& gate() { return gate_; }
    const AutoOpenGate& gate() const { return gate_; }
    // Kept by the shell's pointer pass.
    std::int64_t hoverToken() const { return hoverToken_; }
    void setHoverToken(std::int64_t value) { hoverToken_ = value; }
    bool pointerInside() const { return pointerInside_; }
    void setPointerInside(bool value) { pointerInside_ = value; }
    bool pointerVisited() const { return pointerVisited_; }
    void setPointerVisited(bool value) { pointerVisited_ = value; }
    Date lastInteraction() const { return lastInteraction_; }
    void setLastInteraction(Date value) { lastInteraction_ = value; }
    double noticeRead() const { return noticeRead_; }
    const std::optional<Date>& noticeTick() const { return noticeTick_; }
    bool isDemo() const { return isDemo_; }
    void setDemo(bool value) { isDemo_ = value; }
    // Set by the reply card; the caller updates the mascot after each change.
    bool reading() const { return reading_; }
    void setReading(bool value) { reading_ = value; }

    BridgeServer& bridge() { return *services_.bridge; }
    TapPlayer& sounds() { return *services_.sounds; }
    TovDirector& tov() { return *services_.tov; }
    // The app's own director and packs, for the views that draw the mascot; null where a
    // test's fakes stand in for them.
    MascotDirector* mascot();
    CharacterCache* characters() { return services_.characters.get(); }
    RealMessageSender& realSender() { return *services_.realSender; }
    UsageMonitor& usage() { return *services_.usage; }
    Caffeine& caffeine() { return *services_.caffeine; }
    CodexApproval& codexApproval() { return *services_.codexApproval; }
    SetupCheck& setupCheck() { return *services_.setupCheck; }
    Settings& settings() { return settings_; }
    Clock& clock() { return clock_; }
    AutoOpenLog& autoOpenLog() { return log_; }

    ContinuationCounter& continuation() { return continuation_; }
    std::map<std::string, SessionMetadata>& metadata() { return metadata_; }
    Date metadataRefresh() const { return metadataRefresh_; }
    void setMetadataRefresh(Date value) { metadataRefresh_ = value; }
    bool refreshingMetadata() const { return refreshingMetadata_; }
    void setRefreshingMetadata(bool value) { refreshingMetadata_ = value; }
    using ProjectScan = std::pair<ProjectName::Scan, std::uint64_t>;
    std::map<std::string, ProjectScan>& projectScans() { return projectScans_; }
    const std::optional<std::filesystem::path>& archiveURL() const { return archive_.file(); }
    void setArchiveURL(std::optional<std::filesystem::path> value) { archive_.use(std::move(value)); }
    std::map<std::string, ArchivedSession>& hidden() { return archive_.hiddenRows(); }
    std::optional<Clock::TimerID> timer() const { return timer_; }
    void setTimer(std::optional<Clock::TimerID> value) { timer_ = value; }
    bool bridgeUp() const { return bridgeUp_; }
    void setBridgeUp(bool value) { bridgeUp_ = value; }
    Date lastLivenessCheck() const { return lastLivenessCheck_; }
    void setLastLivenessCheck(Date value) { lastLivenessCheck_ = value; }
    Date lastInterimCheck() const { return lastInterimCheck_; }
    void setLastInterimCheck(Date value) { lastInterimCheck_ = value; }

    // The shell's callbacks, installed at start-up; each may be unset.
    using OpeningScreen = std::function<std::uint32_t()>;
    using Resize = std::function<void()>;
    using Wave = std::function<void(QColor colour, std::function<void()> completion)>;
    void setOpeningScreen(OpeningScreen callback) { openingScreen_ = std::move(callback); }
    void setResize(Resize callback) { resize_ = std::move(callback); }
    void setWave(Wave callback) { wave_ = std::move(callback); }
    const OpeningScreen& openingScreen() const { return openingScreen_; }
    const Resize& resizeCallback() const { return resize_; }
    const Wave& wave() const { return wave_; }
    // --- Lookups ------------------------------------------------------------------------
    std::optional<Session> record(std::string_view id) const;
    std::optional<std::size_t> index(std::string_view id) const;
    bool contains(std::string_view id) const;
    bool anyFocused() const;
    std::optional<SessionMetadata> metadataEntry(const std::string& key) const;
    std::optional<ArchivedSession> hiddenRow(const std::string& key) const;
    static std::vector<std::string> jobIDs(const std::vector<BackgroundJob>& jobs);

    // --- Cards and the panel ----------------------------------------------------------------
    // The visible cards (finished, waiting, sending or delivered, not dismissed), newest first.
    std::vector<Session> cards() const;
    // The card an automatic opening is aimed at, while it is visible.
    std::optional<Session> focusedCard() const;
    void setExpanded(bool value);
    // Closing bookkeeping; every change of `expanded` runs it right after.
    void expandedChanged(bool previous);
    // The user turned towards an automatically opened panel ("hover" or "menu"); it may grow.
    void noteOpen(std::string_view reason);
    void collapse();
    // The provider's usage page in the browser, then the panel closes (nothing happens for a
    // provider without one).
    void openUsagePage(Provider provider);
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

    // Seconds a notice must be read before it clears itself, and the most one step can add.
    static constexpr double noticeReadTime = 10;
    static constexpr double noticeStepCap = 2;

    // --- Hook events, start-up and bridge wiring, persistence, title refresh -------------
    // The state machine for one hook event the bridge handed over; `held` when the bridge
    // keeps the hook's connection open for an answer.
    void handle(const HookEvent& event, bool held);
    // Marks the record at `index` as the finished run of a headless agent that another agent
    // started. Saves nothing.
    void endLaunchedRun(std::size_t index);
    // Called once by the shell, after it has installed its callbacks: wires the owned objects,
    // restores the list, starts the title refresh, the bridge and the tick.
    void start();
    // Starts the bridge unless it is up; a failure becomes `fault`. Also the setup check's retry.
    void startBridge();
    // Writes every session's own record and the hidden rows to the archive now; nothing before
    // start(). A failure becomes `saveFault`. An archive that exists but cannot be read is
    // never written over: until it reads again, `saveFault` says so.
    void save();
    // A save a moment from now (ArchiveKeeper::saveDelay): what hook events and the tick ask
    // for, so that a burst of events costs one write. save() serves a pending request too.
    void requestSave();
    // Brings archive rows back as dismissed, finished records (the live record wins).
    void restore(const std::vector<ArchivedSession>& rows);
    int retentionMinutes() const;
    // One background load of the agents' session records at a time, applied to every record.
    void refreshMetadata();
    void refreshRecord(std::size_t index);
    void scanProject(std::size_t index);
    void fillLauncherProject(Session& record) const;
    // The home folder whose agents' records are read: the user's, unless set (tests).
    std::filesystem::path home() const;
    void setHome(std::filesystem::path value) { home_ = std::move(value); }

    // --- Answering decisions, replies and card actions ----------------------------------
    // Answers a decision card; "fallback" hands the request back to the agent's own window.
    void decide(const std::string& id, DecisionAction action);
    // The same by the action's word ("allow", "deny", "answers", "fallback"); another word
    // changes nothing.
    void decide(const std::string& id, std::string_view action);
    // A tap on an option of a question card; `question` keys the card's selections.
    void toggleOption(const std::string& id, const std::string& question,
                      std::optional<bool> multiSelect,
                      const std::vector<AgentQuestion::Option>& options, const std::string& label);
    // Appends one line to decisions.jsonl beside the archive; nothing before start().
    void logDecision(const std::string& request, Agent agent, DecisionAction action);
    // After a compact decision: aim at the next decision card, or close the panel 0.7 s later.
    void advanceAfterDecision(const std::string& id);
    void closeAfterDecision(const std::string& id);
    // Gets the typed reply to the agent: through its held stop hook, its desktop app, or the
    // clipboard with a notice.
    void sendReply(const std::string& text, const std::string& id);
    void close(const std::string& id);
    void dismiss(const std::string& id);
    void clear(const std::string& id, bool animated);
    void clearAll();
    bool canClear(const Session& session) const;
    // Brings the agent's own app forward on the session, then collapses the panel.
    void openAgentApp(const Session& session);
    void openReply(const std::string& id);
    void setDraft(const std::string& text, const std::string& id);
    void setFocus(bool flag, const std::string& id);
    // The seams these use; the app's own are made on first use, tests set fakes.
    void setHeldHooks(std::unique_ptr<HeldHooks> value) { heldHooks_ = std::move(value); }
    void setPasteboard(std::unique_ptr<Pasteboard> value) { pasteboard_ = std::move(value); }
    void setOpener(std::unique_ptr<Opener> value) { opener_ = std::move(value); }
    void setAccessibilityTrusted(std::function<bool()> value) { trusted_ = std::move(value); }
    void setDecisionBuilders(DecisionBuilders value) { builders_ = std::move(value); }
    // A reply larger than this many UTF-8 bytes is refused.
    static constexpr std::size_t replyLimit = Bridge::maxReplyBytes;

    // --- Periodic tick, liveness and delivery checks, held-stop release ------------------
    // Arms the one-shot tick timer: 1 s while the panel is open or a card is visible, else
    // 5 s. Each tick arms the next one.
    void scheduleTick();
    // The store's upkeep for the time `now`, run by the tick timer.
    void tick(Date now);
    // A working session whose process is gone and whose transcript is quiet falls idle.
    void checkLiveness(Date now);
    // Background work that went silent, or ran too long, turns its session into a late card.
    void checkInterims(Date now);
    // The latest sign of life of the session and its jobs' transcripts and outputs.
    Date lastActivity(const Session& session, const std::vector<BackgroundJob>& jobs) const;
    void markLate(std::size_t index, const std::string& reason, const std::string& detail);
    // Removes the records of Antigravity conversations that belong to sub-agents.
    void dropSubagentSessions(Date now);
    // Confirms, or reports as unconfirmed, the replies that went through a held stop hook.
    void proveDelivery(Date now);
    // Lets a held stop go once the user has turned to the agent's terminal.
    void releaseHeldStops(Date now);
    // Whether the process with this id is known to be gone.
    bool processGone(std::int32_t pid) const;
    // Bytes of a transcript the delivery proof reads at most.
    static constexpr std::size_t proofReadLimit = 1048576;

signals:
    // Answering decisions, replies and card actions: the card `id` is about to leave the list;
    // the panel animates its removal ease-out over `duration` seconds after `delay` seconds.
    void cardLeaving(const QString& id, double delay, double duration);

signals:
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
    // Keep-awake was turned on or off.
    void keepAwakeValueChanged(bool on);

private:
    void assertMainThread() const;
    void callResize();

    // Hook events, start-up and bridge wiring, persistence, title refresh
    void withdrawDecisionCards(Agent agent, const std::string& sessionID);
    void handleDecision(const HookEvent& event, const std::string& key);
    void handleStop(const HookEvent& event, bool held, const std::string& key, std::size_t at);
    void handleNotification(const HookEvent& event, const std::string& key, std::size_t at);
    void handleActivity(const HookEvent& event, std::size_t at);
    void openHeldUp(Agent agent, const std::string& sessionID, const std::string& requestID,
                    std::int64_t collapses);
    void logEvent(std::string_view action, std::string_view reason, const HookEvent& event,
                  std::optional<std::string_view> message, std::string_view extra);
    void takeFromBridge();
    void markPrinted(const std::string& requestID);
    void endHeld(const std::string& requestID);
    void keepAwakeChanged(bool on);
    void applyMetadata(std::map<std::string, SessionMetadata> loaded);
    // Answering decisions, replies and card actions
    HeldHooks& heldHooks();
    Pasteboard& pasteboard();
    Opener& opener();
    bool accessibilityGranted() const;
    void closeHeldConnection(const Session& card);
    void wipe(bool atOnce);
    void openPanelFor(const Session& card, std::string_view reason);
    void startSendAnimation();
    void finishRealSend(const std::string& id, const std::string& text, const SendOutcome& outcome);
    void retireDelivered(const std::string& id);
    void pasteReply(const Session& card, const std::string& text, bool limitReached);
    // Periodic tick, liveness and delivery checks, held-stop release
    void expireAndDemote(Date now);
    void closeCompactPanel();
    void autoCollapse(Date now);
    void dropStale(Date now);
    bool transcriptShowsAnswer(std::size_t index) const;

    StoreServices services_;
    Settings& settings_;
    Clock& clock_;
    AutoOpenLog& log_;

    std::vector<Session> sessions_;
    bool expanded_ = false;
    std::optional<std::string> autoFocus_;
    bool autoGrown_ = false;
    std::optional<std::string> decidedAnchor_;
    std::int64_t collapseCount_ = 0;
    AutoOpenGate gate_;
    std::uint32_t activeScreen_ = 0;
    std::int64_t hoverToken_ = 0;
    bool pointerInside_ = false;
    bool pointerVisited_ = false;
    Date lastInteraction_;
    std::string notice_;
    double noticeRead_ = 0;
    std::optional<Date> noticeTick_;
    std::string fault_;
    std::string saveFault_;
    Date now_;
    std::int64_t completion_ = 0;
    bool isDemo_ = false;
    bool reading_ = false;
    bool sparkle_ = false;
    std::int64_t gulpTick_ = 0;
    std::optional<std::string> replyFocus_;
    std::optional<std::string> peek_;
    Wave wave_;
    ContinuationCounter continuation_;
    std::map<std::string, SessionMetadata> metadata_;
    Date metadataRefresh_ = distantPast;
    bool refreshingMetadata_ = false;
    std::map<std::string, ProjectScan> projectScans_;
    ArchiveKeeper archive_;
    BridgeInbox inbox_;
    OpeningScreen openingScreen_;
    Resize resize_;
    std::optional<Clock::TimerID> timer_;
    bool bridgeUp_ = false;
    Date lastLivenessCheck_ = distantPast;
    Date lastInterimCheck_ = distantPast;
    // Hook events, start-up and bridge wiring, persistence, title refresh
    std::optional<std::filesystem::path> home_;
    // Answering decisions, replies and card actions
    std::unique_ptr<HeldHooks> heldHooks_;
    std::unique_ptr<Pasteboard> pasteboard_;
    std::unique_ptr<Opener> opener_;
    std::function<bool()> trusted_;
    DecisionBuilders builders_;
};

}  // namespace pindle
