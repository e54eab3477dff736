#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QColor>

#include "app/AppParts.h"
#include "onboarding/CodexApproval.h"
#include "onboarding/OnboardingServices.h"
#include "decisions/RealMessageSender.h"
#include "limits/UsageMonitor.h"
#include "sound/TapPlayer.h"
#include "store/TovDirector.h"
#include "onboarding/SetupCheck.h"
#include "platform/Frontmost.h"
#include "platform/ProcessProbe.h"
#include "platform/TerminalInput.h"
#include "platform/UserIdle.h"
#include "sound/Caffeine.h"
#include "settings/Settings.h"
#include "store/AutoOpenLog.h"
#include "platform/Clock.h"
#include "store/SessionStore.h"
#include "support/TempDir.h"

namespace pindle::test {

// Creates the process's Qt application object once (offscreen), for tests of Qt code.
void ensureQtApp();

// A clock that stands still until told to move; timers fire only from advance().
class ManualClock final : public Clock {
public:
    explicit ManualClock(Date start = Date{799579812.345}) : now_(start) {}
    Date now() const override { return now_; }
    void set(Date date) { now_ = date; }
    TimerID after(double seconds, std::function<void()> action) override;
    void cancel(TimerID id) override;
    // Moves the time forward and runs every timer due by then, earliest first (also timers
    // that fire ones armed while it runs).
    void advance(double seconds);
    std::size_t pending() const { return timers_.size(); }

private:
    struct Timer {
        Date due;
        std::function<void()> action;
    };
    Date now_;
    TimerID next_ = 1;
    std::map<TimerID, Timer> timers_;
};

// The window in front, as a test sets it; counts the questions.
class FakeFrontmost final : public Frontmost {
public:
    std::optional<FrontWindow> front() override {
        ++asked;
        return window;
    }
    std::optional<FrontWindow> window;
    int asked = 0;
};

class FakeUserIdle final : public UserIdle {
public:
    std::optional<double> sinceKey() override { return seconds; }
    std::optional<double> seconds;
};

// The last read of each terminal device a test names; others are unknown.
class FakeTerminalInput final : public TerminalInput {
public:
    std::optional<Date> lastRead(const std::string& device) override {
        auto it = reads.find(device);
        if (it == reads.end()) return std::nullopt;
        return it->second;
    }
    std::map<std::string, Date> reads;
};

// Answers from a table; ids not in it are alive. Records every id asked about.
class FakeProcessProbe final : public ProcessProbe {
public:
    ProcessStatus probe(std::int32_t pid) const override {
        probed.push_back(pid);
        auto it = answers.find(pid);
        return it == answers.end() ? ProcessStatus::alive : it->second;
    }
    // A process by its id alone: a test that tells processes apart uses the real probe.
    ProcessStatus probe(const ProcessIdentity& process) const override { return probe(process.pid); }
    std::map<std::int32_t, ProcessStatus> answers;
    mutable std::vector<std::int32_t> probed;
};

class FakeTapPlayer final : public TapPlayer {
public:
    void play(int count) override { played.push_back(count); }
    std::vector<int> played;
};

// Records every call. An attention whose priority is below `runningPriority` is ignored, as
// the real director does; otherwise its arrival waits until the test calls cue().
class FakeTovDirector final : public TovDirector {
public:
    struct Update {
        std::string context;
        bool expanded;
        bool reading;
        bool focused;
        bool operator==(const Update&) const = default;
    };
    struct Attention {
        std::string id;
        bool urgent;
        std::function<void()> arrival;
    };

    void update(std::string_view context, bool expanded, bool reading, bool focused) override {
        updates.push_back({std::string(context), expanded, reading, focused});
    }
    void wake() override { ++wakes; }
    void attention(const std::string& id, bool urgent, std::function<void()> arrival) override;
    void gesture(std::string_view clip) override { gestures.emplace_back(clip); }
    void typing(bool value) override { typings.push_back(value); }
    void play(int priority, TovReaction reaction) override { plays.emplace_back(priority, reaction); }
    bool expanded() const override { return updates.empty() ? false : updates.back().expanded; }
    int priority() const override { return runningPriority; }
    bool focused() const override { return focusedFlag; }
    void setFocused(bool value) override { focusedFlag = value; }

    // Runs the arrival of the oldest attention still waiting for its cue.
    bool cue();

    int runningPriority = 0;
    bool focusedFlag = false;
    int wakes = 0;
    std::vector<Update> updates;
    std::vector<Attention> attentions;  // every accepted request
    std::vector<std::string> ignored;   // ids of requests a higher clip ignored
    std::vector<std::string> gestures;
    std::vector<bool> typings;
    std::vector<std::pair<int, TovReaction>> plays;

private:
    std::size_t cued_ = 0;
};

class FakeRealMessageSender final : public RealMessageSender {
public:
    struct Sent {
        std::string text;
        Session session;
        bool dryRun;
        std::function<void(SendOutcome)> done;
    };
    bool busy() const override { return busyFlag; }
    bool reaches(Agent) const override { return appInstalled; }
    void send(std::string text, Session session, bool dryRun,
              std::function<void(SendOutcome)> done) override {
        sent.push_back({std::move(text), std::move(session), dryRun, std::move(done)});
    }
    bool busyFlag = false;
    // The desktop apps are installed unless a test says otherwise.
    bool appInstalled = true;
    std::vector<Sent> sent;
};

class FakeUsageMonitor final : public UsageMonitor {
public:
    void start() override { ++starts; }
    void refresh(bool force, std::optional<Provider> only) override {
        refreshes.emplace_back(force, only);
    }
    void refreshTokens() override { ++tokenRefreshes; }
    int starts = 0;
    int tokenRefreshes = 0;
    std::vector<std::pair<bool, std::optional<Provider>>> refreshes;
    using UsageMonitor::publish;
    using UsageMonitor::publishTokens;
};

class FakeCaffeine final : public Caffeine {
public:
    bool on() const override { return onFlag; }
    std::uint32_t assertion() const override { return onFlag ? 7 : 0; }
    void set(bool value) override { onFlag = value; }
    void setChanged(Changed value) override { changed = std::move(value); }
    void playToggleSound(bool value) override { sounds.push_back(value); }
    bool onFlag = false;
    Changed changed;
    std::vector<bool> sounds;
};

// The app's own check, on the test's home, that keeps no date from an earlier run and counts
// its ticks instead of checking.
class FakeCodexApproval final : public CodexApproval {
public:
    FakeCodexApproval()
        : CodexApproval(Services{[] { return currentHookSetup(); }, &CodexApproval::askCodex,
                                 [] { return Date::now(); },
                                 [] { return CodexApproval::written(currentHookSetup()); }}) {}
    void tick() override { ++ticks; }
    int ticks = 0;
};

// Every subsystem of the composition root and every desktop source of a store as a fake, and
// where each one is; `parts` owns the subsystems, the store the desktop's sources once built.
struct FakeServices {
    // Fills `parts` with fakes; its bridge is left as it is.
    explicit FakeServices(AppParts& parts);
    // The store's services: the desktop's fakes and the references to `parts`.
    StoreServices take();

    FakeTapPlayer* sounds = nullptr;
    FakeTovDirector* tov = nullptr;
    FakeRealMessageSender* realSender = nullptr;
    FakeUsageMonitor* usage = nullptr;
    FakeCaffeine* caffeine = nullptr;
    FakeFrontmost* front = nullptr;
    FakeUserIdle* keys = nullptr;
    FakeTerminalInput* terminals = nullptr;
    FakeProcessProbe* processes = nullptr;

private:
    AppParts& parts_;
    StoreServices made_;
};

// The setup check's outside world: what is found and installed is what a test puts here; every
// asynchronous request waits in its list until the test answers it.
struct FakeSetupWorld {
    std::set<Agent> detected;
    // A missing agent reads as none.
    std::map<Agent, HookSetup::State> states;
    int detections = 0;
    std::vector<std::pair<std::vector<Agent>, SetupCheck::Reply<std::vector<HookSetup::Outcome>>>>
        connects;
    std::vector<SetupCheck::Reply<std::optional<int>>> codexQueries;
    std::vector<SetupCheck::Reply<LinkState>> probes;
    std::vector<std::pair<Agent, SetupCheck::Reply<LoginState>>> logins;
    // What is wrong with the way to the hook program; none: it is safe.
    std::optional<std::string> unsafeWay;

    SetupCheck::Services services();
};

// A session store on fakes, a manual clock, private settings and a private auto-open log.
struct StoreHarness {
    StoreHarness();
    ~StoreHarness();

    // The auto-open log's lines, without their time stamps.
    std::vector<std::string> logLines() const;
    // Replaces the store and the parts by new ones on the same settings, clock and log;
    // `adjust` may swap a fake service for a real one first, `adjustParts` a fake subsystem.
    void rebuild(const std::function<void(StoreServices&)>& adjust = {},
                 const std::function<void(AppParts&)>& adjustParts = {});
    // The launch's order: the parts start, then the store.
    void start();
    // What the panel's views get of the parts.
    PanelServices panelServices() { return parts->panelServices(settings); }
    // Answers the store's pending loads of the agents' metadata with `entries` (starting one
    // when none is pending); the store must hold its loads.
    void answerMetadata(const std::map<std::string, SessionMetadata>& entries);

    TempDir dir;
    ManualClock clock;
    Settings settings;
    AutoOpenLog log;
    FakeCodexApproval codexApproval;
    FakeSetupWorld setupWorld;
    SetupCheck setupCheck;
    // The composition root's subsystems on fakes (and a bridge on a private socket); rebuilt
    // with the store, which they outlive.
    std::unique_ptr<AppParts> parts;
    // Owned by the parts.
    FakeTapPlayer* sounds = nullptr;
    FakeTovDirector* tov = nullptr;
    FakeRealMessageSender* realSender = nullptr;
    FakeUsageMonitor* usage = nullptr;
    FakeCaffeine* caffeine = nullptr;
    // Owned by the store. The desktop's answers never come from the machine running the tests (a developer's X
    // server would otherwise decide held-stop releases): nothing in front, no key pressed, no
    // terminal read and every process alive, until a test says otherwise.
    FakeFrontmost* front = nullptr;
    FakeUserIdle* keys = nullptr;
    FakeTerminalInput* terminals = nullptr;
    FakeProcessProbe* processes = nullptr;
    std::unique_ptr<SessionStore> store;
    int resizes = 0;

    // What every rebuilt store gets: the seams a harness installs besides the fakes above,
    // where it reads the agents' records, keeps sessions.json and logs decisions (unset: the
    // defaults).
    std::function<void(StoreServices&)> seams;
    std::optional<std::filesystem::path> home;
    std::optional<std::filesystem::path> archive;
    std::optional<std::filesystem::path> decisions;
    // Loads of the agents' metadata wait here until answerMetadata() (a title refresh counts
    // as running meanwhile, so that ticks start none); otherwise they read the disk.
    bool holdMetadata = false;
    std::vector<std::function<void(std::map<std::string, SessionMetadata>)>> heldLoads;
};

// A session's own record with the fields the model's rules look at.
Session makeSession(Agent agent, std::string sessionID, SessionState state, Date updated);
// A decision card of that session.
Session makeDecision(Agent agent, std::string sessionID, std::optional<std::string> request,
                     Date updated);
// Gives the card a tool whose name runs far past what a header shows, "evil" at its end, with
// thirty lines of input below it.
void giveLongToolName(Session& card);

}  // namespace pindle::test
