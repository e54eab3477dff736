// The setup check on a fake world: every service answers only when the test says so, so the
// order in which refreshes, logins and connects interleave is the test's to choose.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <QSignalSpy>

#include "ModelFakes.h"
#include "SetupPrinters.h"
#include "RivirOzid/AgentNeed.h"
#include "app/AppParts.h"
#include "onboarding/CodexApproval.h"
#include "onboarding/LiveSetupServices.h"
#include "onboarding/SetupCheck.h"
#include "platform/Opener.h"
#include "settings/Settings.h"
#include "support/PlatformFakes.h"

namespace pindle {
namespace {

using State = HookSetup::State;

// Builds a plain event in session "s1". The headless and launcher fields keep their defaults, so
// it reads as a run someone typed in until a test sets them.
HookEvent event(Agent agent, std::string name) {
    HookEvent e;
    e.agent = agent;
    e.event = std::move(name);
    e.sessionID = "s1";
    return e;
}

// These two build the per-agent results that hooksChanged() and a connect reply take: Changed
// carries nothing, Failed carries the sentence the setup rows later show.
HookSetup::Outcome changed(Agent agent) { return {agent, HookSetup::Outcome::Changed{}}; }
HookSetup::Outcome failed(Agent agent, std::string text) {
    return {agent, HookSetup::Outcome::Failed{std::move(text)}};
}

// Holds the fake world and at most one SetupCheck over it. Requests the check makes queue up in
// the world's lists, and a test answers them one by one, so nothing finishes until it says so. A
// test sets the world up, acts on check(), then answers in the order it wants to try.
class SetupCheckTest : public ::testing::Test {
protected:
    // Runs before the test body, so signal spies and processEvents() have a Qt application to work
    // with.
    SetupCheckTest() { test::ensureQtApp(); }

    // Built on first use, so stored settings, the world and the actions can be prepared
    // beforehand. After check_.reset() the next call builds a fresh check over the same settings,
    // which is how the tests play a restart.
    SetupCheck& check() {
        if (!check_)
            check_ = std::make_unique<SetupCheck>(world.services(), actions, settings, clock);
        return *check_;
    }
    // Claude and Codex installed, both hooked.
    void twoConnected() {
        world.detected = {Agent::claude, Agent::codex};
        world.states = {{Agent::claude, State::current}, {Agent::codex, State::current}};
    }
    // Reads the settings rather than the check, because the dates in memory may run ahead of the
    // stored ones.
    QVariantMap stored() const { return settings.dictionary(SettingKey::heardAgents); }
    // Answers the oldest waiting request of a list.
    template <typename List, typename Value>
    static void answer(List& list, Value value) {
        // An ASSERT in a helper leaves the helper, not the test: with an empty list the failure is
        // recorded and the test body goes on.
        ASSERT_FALSE(list.empty());
        // The reply is moved out and erased before it is called, because answering can start the
        // next request, which lands in this same list. Calling it in place would run a function
        // whose storage the list may move.
        auto reply = std::move(list.front());
        list.erase(list.begin());
        reply(std::move(value));
    }
    // Takes the oldest login request whatever its agent, so the order of answers follows the order
    // of requests. Tests that depend on it check the agents through world.logins first.
    void answerLogin(LoginState state) {
        ASSERT_FALSE(world.logins.empty());
        auto reply = std::move(world.logins.front().second);
        world.logins.erase(world.logins.begin());
        reply(std::move(state));
    }

    // Members are destroyed in reverse order, so the check, declared last, goes before the
    // settings, clock and world it was built on. Keep it last.
    test::TempDir dir;
    Settings settings{dir / "settings.json"};
    test::ManualClock clock;
    test::FakeSetupWorld world;
    // The fixes, none unless a test gives them.
    AgentActions actions;
    std::unique_ptr<SetupCheck> check_;
};

// --- Heard dates ----------------------------------------------------------------------------

TEST_F(SetupCheckTest, CountsOnlyTheFiveEventsOfRunsSomeoneTypesIn) {
    struct Case {
        std::string event;
        bool launchedRun;
        bool counts;
    };
    // "Stop" appears twice, once typed in and once launched by another agent, so the pair shows
    // that the launch and not the event name decides.
    const Case cases[] = {
        {"UserPromptSubmit", false, true}, {"Stop", false, true},
        {"PermissionRequest", false, true}, {"PostToolUse", false, true},
        {"Notification", false, true},      {"SessionStart", false, false},
        {"PreToolUse", false, false},       {"SessionEnd", false, false},
        {"Interrupt", false, false},        {"MessageDisplay", false, false},
        {"PindleProbe", false, false},      {"Stop", true, false},
    };
    for (const Case& c : cases) {
        // The clock stands still through the loop, so a date left by the previous case would make
        // this event fall inside the five-second window. Dropping the check is not enough: a new
        // one loads the stored dates, so they go too.
        check_.reset();
        settings.remove(SettingKey::heardAgents);
        HookEvent e = event(Agent::codex, c.event);
        // A launched run carries both marks. The headless run after the loop has no launcher and
        // still counts, so it is the launcher that rules an event out.
        if (c.launchedRun) {
            e.headless = true;
            e.launcher = AgentLauncher{Agent::claude, "parent"};
        }
        check().heard(e, clock.now());
        EXPECT_EQ(check().lastHeard(Agent::codex).has_value(), c.counts) << c.event;
        // A first event is stored at once, so the settings must agree with the check about whether
        // it counted.
        EXPECT_EQ(stored().contains("codex"), c.counts) << c.event;
    }
    // A headless run nobody launched is typed in by someone.
    HookEvent run = event(Agent::claude, "Stop");
    run.headless = true;
    check().heard(run, clock.now());
    EXPECT_EQ(check().lastHeard(Agent::claude), clock.now());
}

TEST_F(SetupCheckTest, ABusyAgentIsRecordedEveryFiveSecondsAndStoredEveryMinute) {
    // Two limits run side by side here. Against the last recorded date, 2 s is too soon and 30 s
    // is enough; against the last stored date, t0, 30 s is too soon and 91 s is enough.
    const Date t0 = clock.now();
    check().heard(event(Agent::claude, "Stop"), t0);
    EXPECT_EQ(stored().value("claude").toDouble(), t0.unixSeconds());

    // 2 s later: nothing changes.
    QSignalSpy heardSpy(&check(), &SetupCheck::heardChanged);
    check().heard(event(Agent::claude, "Stop"), t0 + 2);
    EXPECT_EQ(check().heard().at(Agent::claude), t0);
    // An event inside the window must not emit either, or a busy agent would refresh the listeners
    // with each tool call.
    EXPECT_EQ(heardSpy.count(), 0);

    // 30 s later: recorded, not stored.
    check().heard(event(Agent::claude, "Stop"), t0 + 30);
    EXPECT_EQ(check().heard().at(Agent::claude), t0 + 30);
    // Memory now holds t0 + 30 and the settings still t0. A restart at this point would bring back
    // the older date.
    EXPECT_EQ(stored().value("claude").toDouble(), t0.unixSeconds());

    // 61 s after that: stored at once.
    check().heard(event(Agent::claude, "Stop"), t0 + 91);
    EXPECT_EQ(stored().value("claude").toDouble(), (t0 + 91).unixSeconds());
}

TEST_F(SetupCheckTest, AfterRetestTheNextEventCountsEvenWithinFiveSeconds) {
    const Date t0 = clock.now();
    check().heard(event(Agent::claude, "Stop"), t0);
    // retest() takes no date, so the clock is moved to place it between the two events.
    clock.set(t0 + 1);
    check().retest(Agent::claude);
    EXPECT_EQ(check().lastHeard(Agent::claude), std::nullopt);
    // This event comes 2 s after the last one that counted and would normally be ignored. It
    // counts because retest() cleared the date that the five seconds are measured from.
    check().heard(event(Agent::claude, "Stop"), t0 + 2);
    EXPECT_EQ(check().lastHeard(Agent::claude), t0 + 2);
}

TEST_F(SetupCheckTest, LoadsStoredDatesAndDropsThemAllWhenOneIsNotANumber) {
    // "gemini" names no known agent. Its entry is skipped without harm to its neighbour, unlike
    // the bad value further down.
    settings.set(SettingKey::heardAgents, QVariantMap{{"codex", 1700000000.5}, {"gemini", 1.0}});
    EXPECT_EQ(check().heard(),
              (std::map<Agent, Date>{{Agent::codex, Date::fromUnixSeconds(1700000000.5)}}));

    check_.reset();
    // Here the agent is known but its value is text. The whole map is then dropped, including
    // codex's valid number.
    settings.set(SettingKey::heardAgents, QVariantMap{{"codex", 1700000000.5}, {"claude", "dün"}});
    EXPECT_TRUE(check().heard().empty());
    // ... and overwritten at the next save.
    check().heard(event(Agent::grok, "Stop"), clock.now());
    // A save writes the complete map, so the codex entry that could not be used is gone from the
    // settings as well, not just from memory.
    EXPECT_EQ(stored().keys(), QStringList{"grok"});
}

// Grok has no outcome of its own in the list: it works through Claude's hooks file, so Claude's
// change must clear both. Unchanged and Failed left their files alone, so codex and antigravity
// keep their dates.
TEST_F(SetupCheckTest, ANewInstallationForgetsEveryAgentOfTheChangedFile) {
    for (Agent agent : allAgents) check().heard(event(agent, "Stop"), clock.now());
    // This already drops grok's heard date, which leaves since() as the thing to check for grok
    // once the hooks change.
    check().retest(Agent::grok);

    check().hooksChanged({{Agent::codex, HookSetup::Outcome::Unchanged{}},
                          failed(Agent::antigravity, "olmadı"), changed(Agent::claude)});
    EXPECT_EQ(check().heard().size(), 2u);
    EXPECT_TRUE(check().heard().contains(Agent::codex));
    EXPECT_TRUE(check().heard().contains(Agent::antigravity));
    EXPECT_TRUE(check().since().empty());
    // A QVariantMap gives its keys sorted, so the expected list is alphabetical and not in the
    // order the events came.
    EXPECT_EQ(stored().keys(), (QStringList{"antigravity", "codex"}));

    // Nothing changed: nothing forgotten, nothing written.
    settings.remove(SettingKey::heardAgents);
    // With the stored key removed just before, a save of any kind would bring it back, which makes
    // its absence proof that nothing was written.
    check().hooksChanged({{Agent::codex, HookSetup::Outcome::Unchanged{}}});
    EXPECT_EQ(check().heard().size(), 2u);
    EXPECT_FALSE(settings.contains("heardAgents"));
}

// --- Scan and notice ------------------------------------------------------------------------

TEST_F(SetupCheckTest, TheNoticeNamesTheFirstThingThatNeedsTheUser) {
    EXPECT_EQ(check().notice(), std::nullopt) << "before the first scan";

    struct Case {
        std::set<Agent> detected;
        std::map<Agent, State> states;
        bool heard;
        std::optional<std::string> notice;
        bool unsafeWay = false;
    };
    const std::optional<std::string> none;
    const std::string unsafe = "Bağlantı programının yolu güvensiz; haber gelse de düzeltilmeli. Ayarlar için tıkla.";
    // The cases fix the order of the notices. No detected agent comes first, even with current
    // hooks. An unsafe way beats outdated hooks, but says nothing while no hooks are installed.
    // Outdated or partial hooks of a present agent come next, then no connected agent, which
    // includes an unreadable file, and last the untested connection.
    const Case cases[] = {
        {{}, {{Agent::claude, State::current}}, true,
         "Pindle’nin izleyeceği bir ajan bulunamadı. Gerekenler için tıkla."},
        {{Agent::claude, Agent::codex},
         {{Agent::claude, State::current}, {Agent::codex, State::outdated}}, true,
         "Ajan bağlantısı yenilenmeli. Ayarlar için tıkla."},
        {{Agent::claude}, {{Agent::claude, State::partial}}, true,
         "Ajan bağlantısı yenilenmeli. Ayarlar için tıkla."},
        // An agent that is not present does not count.
        {{Agent::claude}, {{Agent::claude, State::current}, {Agent::codex, State::partial}}, true,
         none},
        {{Agent::claude}, {{Agent::claude, State::unreadable}}, true,
         "Henüz bağlı ajan yok. Bağlamak için tıkla."},
        {{Agent::claude}, {{Agent::claude, State::current}}, false,
         "Bağlantı henüz denenmedi. Kurulum testi için tıkla."},
        // Hooks in place run a program others could swap, whatever else is true.
        {{Agent::claude, Agent::codex}, {{Agent::claude, State::current}, {Agent::codex, State::outdated}}, true,
         unsafe, true},
        {{Agent::claude}, {{Agent::claude, State::none}}, true, "Henüz bağlı ajan yok. Bağlamak için tıkla.", true},
    };
    for (const Case& c : cases) {
        check_.reset();
        settings.remove(SettingKey::heardAgents);
        // The event comes from grok, which none of the cases detects. One heard agent of any kind
        // is enough to silence the untested notice.
        if (c.heard) check().heard(event(Agent::grok, "Stop"), clock.now());
        world.detected = c.detected;
        world.states = c.states;
        // The text is a bare "x" because the notice has a fixed sentence of its own; it depends on
        // there being a text, not on what it says.
        world.unsafeWay = c.unsafeWay ? std::optional<std::string>("x") : std::nullopt;
        check().scan();
        EXPECT_EQ(check().notice(), c.notice);
    }
}

TEST_F(SetupCheckTest, WhileCodexHooksWaitTheUntestedNoticeStepsAside) {
    twoConnected();
    check().scan();
    check().queryCodex();
    // Both agents are hooked and neither was heard, which alone would give the untested notice.
    // Two hooks waiting in Codex explain the silence, so the notice gives way.
    answer(world.codexQueries, std::optional<int>(2));
    EXPECT_EQ(check().notice(), std::nullopt);
}

TEST_F(SetupCheckTest, AScanPublishesOnlyWhatChanged) {
    twoConnected();
    QSignalSpy detectedSpy(&check(), &SetupCheck::detectedChanged);
    QSignalSpy hooksSpy(&check(), &SetupCheck::hooksValueChanged);
    // Moves the clock off the time the check was built, so scanned() can equal it only if the scan
    // itself took the date.
    clock.set(clock.now() + 3);
    check().scan();
    check().scan();
    EXPECT_EQ(check().scanned(), clock.now());
    // The second scan finds the same world and emits nothing, though it still counts as a scan.
    EXPECT_EQ(detectedSpy.count(), 1);
    EXPECT_EQ(hooksSpy.count(), 1);
    EXPECT_EQ(check().present(), (std::vector<Agent>{Agent::claude, Agent::codex}));
    // The world gives states for two agents, yet the map has an entry for each of the four, so
    // callers can look one up without caring whether it is installed.
    EXPECT_EQ(check().hooks().size(), 4u) << "every agent of the hook setup";

    world.states[Agent::claude] = State::outdated;
    check().scan();
    EXPECT_EQ(detectedSpy.count(), 1);
    EXPECT_EQ(hooksSpy.count(), 2);
    // Outdated hooks do not count as connected, though Claude is still present. That is why the
    // hooks signal fires here and the detected one does not.
    EXPECT_EQ(check().connected(), (std::vector<Agent>{Agent::codex}));
}

// An earlier hook program stays in use after the way to it was found open to others: every
// connected agent says so, heard or not, and the rows lead with the fix.
TEST_F(SetupCheckTest, AnUnsafeWayToTheHookProgramIsToldWhileEventsStillArrive) {
    twoConnected();
    check().scan();
    // Claude is heard and Codex is not, so the two rows below must give different sentences for
    // the same unsafe way.
    check().heard(event(Agent::claude, "UserPromptSubmit"), clock.now());

    const std::string fix = "Pindle klasörüne giden yoldaki bir klasör başkalarınca yazılabilir: ~/.local. "
                            "İzinlerini daralt: chmod go-w ~/.local";
    world.unsafeWay = fix;
    QSignalSpy hooksSpy(&check(), &SetupCheck::hooksValueChanged);
    check().scan();
    // The hook states are the same as in the first scan. The unsafe way travels with the hooks
    // signal, so a change of it alone must emit.
    EXPECT_EQ(hooksSpy.count(), 1);
    EXPECT_EQ(check().unsafeWay(), fix);
    EXPECT_EQ(check().status(Agent::claude).text,
              "Haber geliyor, ama bağlantı programının yolu güvensiz; düzeltmesi yukarıda.");
    EXPECT_EQ(check().status(Agent::codex).text,
              "Bağlı, ama bağlantı programının yolu güvensiz; düzeltmesi yukarıda.");
    EXPECT_FALSE(check().allConnected());
    // The probe refuses the same way; the line stays what is so.
    check().refresh();
    ASSERT_FALSE(world.probes.empty());
    // The probe fails with the same text the scan found. If the failed link took precedence,
    // Claude's row would claim that events do not arrive, although one did.
    answer(world.probes, LinkState::failed(fix));
    EXPECT_EQ(check().status(Agent::claude).tone, SetupTone::problem);
    EXPECT_NE(check().status(Agent::claude).text, "Bağlı, ama haber Pindle’ye ulaşmıyor.");

    world.unsafeWay.reset();
    check().scan();
    // Losing the unsafe way is a change too, so the rows are told to drop the warning.
    EXPECT_EQ(hooksSpy.count(), 2);
    EXPECT_EQ(check().unsafeWay(), std::nullopt);
}

TEST_F(SetupCheckTest, CodexHooksThatAreNotCurrentResetTheWaitingCountAndAreNotAskedAbout) {
    twoConnected();
    check().scan();
    check().queryCodex();
    answer(world.codexQueries, std::optional<int>(3));
    EXPECT_EQ(check().codexWaiting(), 3);

    world.states[Agent::codex] = State::outdated;
    check().scan();
    // A count of 3 belonged to hooks that are no longer current, so the scan sets it to zero
    // without asking Codex again.
    EXPECT_EQ(check().codexWaiting(), 0);
    bool done = false;
    // When there is nothing to ask, the callback still runs, and before queryCodex() returns. A
    // caller that waits for several parts would otherwise never finish.
    check().queryCodex([&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_TRUE(world.codexQueries.empty());

    // Hooked but not installed: not asked either.
    world.states[Agent::codex] = State::current;
    // Current hooks alone are not enough: the question goes to Codex itself, so it must also be
    // among the detected agents.
    world.detected = {Agent::claude};
    check().scan();
    check().queryCodex();
    EXPECT_TRUE(world.codexQueries.empty());
}

TEST_F(SetupCheckTest, UnansweredCodexQueriesAreDatedByTheFirst) {
    twoConnected();
    check().scan();
    const Date first = clock.now();
    check().queryCodex();
    // An empty optional means Codex gave no answer, which is different from an answer of 0 waiting
    // hooks.
    answer(world.codexQueries, std::optional<int>());
    EXPECT_TRUE(check().codexUnread());
    EXPECT_EQ(check().unreadSince(), first);

    clock.set(first + 30);
    check().queryCodex();
    // Checked before the answer arrives: askedCodex() is dated when the question goes out, so a
    // question still under way already counts as asked.
    EXPECT_EQ(check().askedCodex(), first + 30);
    answer(world.codexQueries, std::optional<int>());
    // The second failure at first + 30 moves askedCodex() but not unreadSince(), which keeps
    // telling how long the trouble has lasted.
    EXPECT_EQ(check().unreadSince(), first);

    QSignalSpy unreadSpy(&check(), &SetupCheck::codexUnreadChanged);
    QSignalSpy waitingSpy(&check(), &SetupCheck::codexWaitingChanged);
    check().queryCodex();
    // An answer ends the unread state. The count was 0 before as well, so one signal fires and the
    // other stays silent.
    answer(world.codexQueries, std::optional<int>(0));
    EXPECT_FALSE(check().codexUnread());
    EXPECT_EQ(unreadSpy.count(), 1);
    EXPECT_EQ(waitingSpy.count(), 0) << "the count did not change";
}

// Codex runs only hooks it trusts. A Codex event after our hooks were written ends the wait
// in the approval check, which the settings' note reads, and in the setup rows at once, and
// the row turns good, whatever Codex's server said before.
TEST_F(SetupCheckTest, ACodexEventAfterTheHooksWereWrittenEndsTheWaitEverywhere) {
    twoConnected();
    check().scan();
    check().queryCodex();
    answer(world.codexQueries, std::optional<int>(7));
    CodexApproval::Services services;
    // Codex's server says 7 throughout, so any drop to 0 later on comes from the event and not
    // from a better answer.
    services.query = [](const std::atomic<bool>&) { return std::optional<int>(7); };
    services.now = [this] { return clock.now(); };
    // The date is taken once, when the lambda is made, and stays put while the clock advances.
    // Reading the clock at each call would make the hooks look as new as the event.
    services.written = [written = clock.now()] { return std::optional<Date>(written); };
    CodexApproval approval(std::move(services));
    bool told = false;
    approval.refresh([&](std::optional<int>) { told = true; });
    // The query answers on a thread of its own, then on the main thread.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!told && std::chrono::steady_clock::now() < end) {
        // The answer is posted to the main thread, so the loop has to run events. Sleeping alone
        // would wait the full minute and fail.
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(told);
    ASSERT_EQ(approval.waiting(), 7);
    EXPECT_EQ(check().status(Agent::codex).action, SetupAction::approveCodex);

    // Ties the approval check and the setup check together. The store services made from it carry
    // the codexActivity call used below.
    AppParts parts(clock, approval, check());
    const StoreServices store = parts.storeServices(StoreServices{});
    // Puts the event 60 s after the hooks were written. Only an event later than the writing shows
    // that Codex trusts these hooks.
    clock.advance(60);
    // What the store does with each Codex event.
    check().heard(event(Agent::codex, "Stop"), clock.now());
    store.codexActivity();

    // Both counts fall within the calls above, with no new question to Codex and no turn of the
    // event loop.
    EXPECT_EQ(approval.waiting(), 0);
    EXPECT_EQ(check().codexWaiting(), 0);
    EXPECT_EQ(check().status(Agent::codex).tone, SetupTone::ok);
    EXPECT_TRUE(check().status(Agent::codex).text.starts_with("Haber geliyor")) << check().status(Agent::codex).text;
}

// Asks Codex's check and waits (a minute at most, for a busy machine) for its answer, which
// comes on a thread of its own and then on the main thread.
std::optional<std::optional<int>> refreshOf(CodexApproval& approval) {
    // The outer optional tells whether an answer came before the minute ran out, the inner one
    // what Codex said. An inner empty value is therefore still an answer, and ASSERT_TRUE on the
    // result checks the arrival alone.
    std::optional<std::optional<int>> told;
    approval.refresh([&](std::optional<int> answer) { told = answer; });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!told && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return told;
}

// A Codex event that this run kept among the heard dates still shows the hooks trusted to the
// next run, whose Codex check starts from those dates, whatever Codex's server says.
TEST_F(SetupCheckTest, ACodexEventHeardBeforeARestartStillShowsTheHooksTrusted) {
    twoConnected();
    const Date written = clock.now();
    clock.advance(60);
    // The first event of an agent is stored at once, so the date is in the settings that the next
    // run's services read.
    check().heard(event(Agent::codex, "Stop"), clock.now());

    for (bool writtenAgain : {false, true}) {
        SCOPED_TRACE(writtenAgain ? "hooks written again since" : "hooks as they were");
        // The standard services supply the heard date from the settings. Just the query, the clock
        // and the written date are replaced, so that link is tested as it is.
        CodexApproval::Services services = CodexApproval::standardServices(settings);
        services.query = [](const std::atomic<bool>&) { return std::optional<int>(7); };
        services.now = [this] { return clock.now(); };
        // In the first round the hooks are 60 s older than the event, which vouches for them: 0
        // wait. In the second they are 1 s newer, so the event says nothing about them and the
        // server's 7 stands.
        const Date lastWritten = writtenAgain ? clock.now() + 1 : written;
        services.written = [lastWritten] { return std::optional<Date>(lastWritten); };
        CodexApproval approval(std::move(services));
        const int expected = writtenAgain ? 7 : 0;
        EXPECT_EQ(refreshOf(approval), std::optional<std::optional<int>>(expected));
        EXPECT_EQ(approval.waiting(), expected);
    }
}

// The panel and the settings' hook rows read Codex's check, the setup rows and the onboarding
// the setup check: every count the first learns, the second takes.
TEST_F(SetupCheckTest, TheSetupCheckTakesEveryCountCodexsCheckLearns) {
    twoConnected();
    check().scan();
    // Atomic because the query reads it on its own thread while the test changes it on the main
    // one.
    std::atomic<int> answer{3};
    CodexApproval::Services services;
    services.query = [&answer](const std::atomic<bool>&) { return std::optional<int>(answer.load()); };
    services.now = [this] { return clock.now(); };
    CodexApproval approval(std::move(services));
    // Making the parts is what links the two checks, so it must happen before the first refresh.
    // Nothing below asks the setup check itself for a count.
    AppParts parts(clock, approval, check());

    ASSERT_TRUE(refreshOf(approval));
    EXPECT_EQ(check().codexWaiting(), 3);
    EXPECT_EQ(check().status(Agent::codex).action, SetupAction::approveCodex);
    answer = 0;
    ASSERT_TRUE(refreshOf(approval));
    EXPECT_EQ(check().codexWaiting(), 0);
    EXPECT_NE(check().status(Agent::codex).action, SetupAction::approveCodex);
}

TEST_F(SetupCheckTest, PollAsksCodexOnlyWhenItsLastQuestionIsOldEnough) {
    struct Case {
        std::optional<int> lastAnswer;  // none: unanswered
        double age;
        bool asks;
    };
    // With hooks waiting, a new question is due after about 5 s, so that an approval shows
    // quickly. After no answer it takes about 20 s, to spare a Codex that does not respond. With
    // none waiting, even 1000 s brings no question.
    const Case cases[] = {
        {2, 5.5, true}, {2, 4.5, false}, {std::nullopt, 20.5, true}, {std::nullopt, 19, false},
        {0, 1000, false},
    };
    for (const Case& c : cases) {
        check_.reset();
        twoConnected();
        check().scan();
        check().queryCodex();
        answer(world.codexQueries, c.lastAnswer);
        clock.set(clock.now() + c.age);
        const int scans = world.detections;
        check().pollCodex();
        // Each poll scans, whether or not it goes on to ask Codex.
        EXPECT_EQ(world.detections, scans + 1);
        EXPECT_EQ(world.codexQueries.size(), c.asks ? 1u : 0u) << c.age;
        // An open request left here would be the one that answer() takes in the next case, and its
        // reply belongs to a check that is gone by then.
        world.codexQueries.clear();
    }
}

// --- Refresh, login checks and the callers' serialised refresh ---------------------------------

TEST_F(SetupCheckTest, RefreshChecksEverythingAndEndsWithTheSlowestPart) {
    twoConnected();
    // Grok has no hook state in this world but is installed, and a login is read for each
    // installed agent, hooked or not.
    world.detected.insert(Agent::grok);
    check().scan();
    // Gives the three agents different pasts before the refresh: Claude good, Codex failed, Grok
    // never read.
    check().checkLogin(Agent::claude);
    answerLogin(LoginState::ok("Max"));
    check().checkLogin(Agent::codex);
    answerLogin(LoginState::failed("codex yanıt vermedi"));

    bool done = false;
    check().refresh([&] { done = true; });
    EXPECT_EQ(check().link(), LinkState::checking());
    // A known good login stays while it is read again; a failed one shows it is being read.
    EXPECT_EQ(check().logins().at(Agent::claude), LoginState::ok("Max"));
    EXPECT_EQ(check().logins().at(Agent::codex), LoginState::checking());
    EXPECT_EQ(check().logins().at(Agent::grok), LoginState::checking());
    EXPECT_FALSE(check().logins().contains(Agent::antigravity));
    ASSERT_EQ(world.probes.size(), 1u);
    ASSERT_EQ(world.codexQueries.size(), 1u);
    ASSERT_EQ(world.logins.size(), 3u);
    EXPECT_EQ(world.logins[0].first, Agent::claude);
    EXPECT_EQ(world.logins[1].first, Agent::codex);
    EXPECT_EQ(world.logins[2].first, Agent::grok);

    // Five answers are due: one probe, one Codex question and three logins. They are mixed on
    // purpose, and done must wait for the fifth. The logins are answered in request order: signed
    // out for Claude, ok for Codex, no tool for Grok.
    answerLogin(LoginState::signedOut());
    answer(world.probes, LinkState::ok());
    answer(world.codexQueries, std::optional<int>(0));
    answerLogin(LoginState::ok());
    EXPECT_FALSE(done);
    answerLogin(LoginState::noTool());
    EXPECT_TRUE(done);
    EXPECT_EQ(check().link(), LinkState::ok());
    EXPECT_EQ(check().logins().at(Agent::claude), LoginState::signedOut());
    EXPECT_EQ(check().logins().at(Agent::grok), LoginState::noTool());
}

TEST_F(SetupCheckTest, ALoginCheckAskedForWhileOneRunsRunsOnceMoreAfterIt) {
    int done = 0;
    check().checkLogin(Agent::codex, [&] { ++done; });
    check().checkLogin(Agent::codex, [&] { ++done; });
    check().checkLogin(Agent::codex, [&] { ++done; });
    // The second and third calls just note that another run is wanted and return. The first call's
    // callback is held back.
    EXPECT_EQ(done, 2) << "the coalesced calls return at once";
    ASSERT_EQ(world.logins.size(), 1u);
    answerLogin(LoginState::failed("eski"));
    EXPECT_EQ(check().logins().at(Agent::codex), LoginState::failed("eski"));
    EXPECT_EQ(done, 2);
    // Answering the first run starts the second at once. Two extra calls gave one extra run, as
    // its result is newer than both of them.
    ASSERT_EQ(world.logins.size(), 1u) << "one more run for all that were asked meanwhile";
    answerLogin(LoginState::ok());
    // The first caller hears back after the repeat, so the state it then reads is the latest and
    // not the outdated failure.
    EXPECT_EQ(done, 3);
    EXPECT_TRUE(world.logins.empty());

    // Another agent is not held up by this one.
    check().checkLogin(Agent::codex);
    check().checkLogin(Agent::claude);
    EXPECT_EQ(world.logins.size(), 2u);
}

TEST_F(SetupCheckTest, RefreshesAskedForDuringATestRunOnceMoreAfterIt) {
    twoConnected();
    QSignalSpy testingSpy(&check(), &SetupCheck::testingChanged);
    int finished = 0;
    check().runTest([&] { ++finished; });
    EXPECT_TRUE(check().testing());
    // These callbacks run at once and their wishes merge into one further pass. The first caller
    // waits until that pass is over too.
    check().runTest([&] { ++finished; });
    check().runTest([&] { ++finished; });
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(world.probes.size(), 1u) << "never two refreshes side by side";

    // The probe and the Codex question are answered first, so a login ends the pass. The next pass
    // starts inside that reply and queues its own logins, which the loop answers as well; its
    // probe and Codex question stay for the next call.
    const auto finishRefresh = [&] {
        answer(world.probes, LinkState::ok());
        answer(world.codexQueries, std::optional<int>(0));
        while (!world.logins.empty()) answerLogin(LoginState::ok());
    };
    finishRefresh();
    EXPECT_TRUE(check().testing());
    ASSERT_EQ(world.probes.size(), 1u) << "the asked-for pass";
    finishRefresh();
    EXPECT_FALSE(check().testing());
    EXPECT_EQ(finished, 3);
    EXPECT_TRUE(world.probes.empty());
    // One change to true and one to false. Between the two passes testing() stays true, so the
    // page does not flicker.
    EXPECT_EQ(testingSpy.count(), 2);
}

TEST_F(SetupCheckTest, RecheckReadsOnlyLoginsThatAreNotGoodAndNeverProbes) {
    twoConnected();
    world.detected.insert(Agent::antigravity);
    check().scan();
    check().checkLogin(Agent::claude);
    answerLogin(LoginState::ok());
    check().checkLogin(Agent::codex);
    answerLogin(LoginState::signedOut());

    bool done = false;
    check().recheck([&] { done = true; });
    EXPECT_TRUE(world.probes.empty());
    // A recheck leaves the link as it was. Here it was never probed, so it stays unknown and does
    // not pass through checking.
    EXPECT_EQ(check().link(), LinkState::unknown());
    // Claude's good login is skipped. Codex is signed out and Antigravity was never read, so those
    // two are asked, in agent order.
    ASSERT_EQ(world.logins.size(), 2u);
    EXPECT_EQ(world.logins[0].first, Agent::codex);
    EXPECT_EQ(world.logins[1].first, Agent::antigravity);
    EXPECT_EQ(check().logins().at(Agent::codex), LoginState::signedOut()) << "no checking state";
    answerLogin(LoginState::ok());
    answerLogin(LoginState::ok());
    EXPECT_FALSE(done);
    // The Codex question is part of a recheck, so the callback waits for it even when all logins
    // are in.
    answer(world.codexQueries, std::optional<int>(1));
    EXPECT_TRUE(done);
}

// --- Connect --------------------------------------------------------------------------------

TEST_F(SetupCheckTest, ConnectInstallsTheOwnersHooksThenProbesAndAsksCodex) {
    twoConnected();
    world.detected.insert(Agent::grok);
    // Gives Grok a date to lose, so that a failed installation can be told from a successful one
    // below.
    check().heard(event(Agent::grok, "Stop"), clock.now());
    bool done = false;
    check().connect(Agent::grok, [&] { done = true; });
    EXPECT_TRUE(check().connecting());
    bool second = false;
    check().connect(Agent::codex, [&] { second = true; });
    EXPECT_TRUE(second) << "a second connect while one runs is dropped";
    ASSERT_EQ(world.connects.size(), 1u);
    // Grok was asked for, but the hooks it runs through are Claude's, so Claude is the agent whose
    // hooks are installed.
    EXPECT_EQ(world.connects[0].first, std::vector<Agent>{Agent::claude});

    const int scans = world.detections;
    // The reply is moved out but its entry stays in the list, so the next connect is found at
    // index 1.
    auto reply = std::move(world.connects[0].second);
    reply({failed(Agent::claude, "Ayar dosyası geçerli JSON değil, dokunulmadı.")});
    EXPECT_FALSE(check().connecting());
    EXPECT_EQ(world.detections, scans + 1);
    // The scan and the probe follow a failed installation too, because hooks from before may still
    // work.
    EXPECT_EQ(check().link(), LinkState::checking());
    EXPECT_EQ(check().failures().at(Agent::claude),
              "Ayar dosyası geçerli JSON değil, dokunulmadı.");
    EXPECT_TRUE(check().lastHeard(Agent::grok)) << "a failed installation changed nothing";
    EXPECT_TRUE(world.codexQueries.empty()) << "asked only after the probe";
    // A failed probe does not end the sequence: Codex is asked next, and its answer completes the
    // connect.
    answer(world.probes, LinkState::failed("ulaşamadı"));
    EXPECT_EQ(check().link(), LinkState::failed("ulaşamadı"));
    EXPECT_FALSE(done);
    answer(world.codexQueries, std::optional<int>(0));
    EXPECT_TRUE(done);

    // A later success clears the failure and forgets what was heard through the old file.
    check().connect(Agent::claude);
    reply = std::move(world.connects[1].second);
    // Claude's file changed, so Grok's date goes with it. It was heard through the old file and
    // proves nothing about the new one.
    reply({changed(Agent::claude)});
    EXPECT_TRUE(check().failures().empty());
    EXPECT_FALSE(check().lastHeard(Agent::grok));
}

TEST_F(SetupCheckTest, AConnectFinishedAfterTheCheckIsGoneDoesNothing) {
    twoConnected();
    bool done = false;
    check().connect(Agent::codex, [&] { done = true; });
    auto reply = std::move(world.connects[0].second);
    // The installation outlives the check, as it may when the window closes. Its reply must notice
    // that, and neither touch the check, start a probe nor call back.
    check_.reset();
    reply({changed(Agent::codex)});
    EXPECT_FALSE(done);
    EXPECT_TRUE(world.probes.empty());
}

// --- Lines over the model's state --------------------------------------------------------------

TEST_F(SetupCheckTest, AllConnectedNeedsEveryConnectedAgentHeardAndTheLinkUp) {
    twoConnected();
    world.detected.insert(Agent::antigravity);  // present, not hooked: does not count
    check().scan();
    EXPECT_FALSE(check().allConnected());
    check().heard(event(Agent::claude, "Stop"), clock.now());
    EXPECT_FALSE(check().allConnected());
    check().heard(event(Agent::codex, "Stop"), clock.now());
    // The link has not been probed yet and is unknown. That does not stand in the way; a failed
    // link does, as the next step shows.
    EXPECT_TRUE(check().allConnected());
    check().refresh();
    // The logins and the Codex question of this refresh stay open. The link's answer takes effect
    // without waiting for them.
    answer(world.probes, LinkState::failed("ulaşamadı"));
    EXPECT_FALSE(check().allConnected());

    world.detected.clear();
    check().scan();
    EXPECT_FALSE(check().allConnected()) << "nothing connected";
}

TEST_F(SetupCheckTest, GrokShowsTheFailureOfClaudeCodesInstallation) {
    // Claude is not detected here, so its failure has no row of its own and would go unseen if
    // Grok did not show it.
    world.detected = {Agent::grok};
    check().scan();
    check().connect(Agent::grok);
    auto reply = std::move(world.connects[0].second);
    reply({failed(Agent::claude, "Ayar dosyasına yazma izni yok.")});
    EXPECT_EQ(check().status(Agent::grok),
              (SetupLine{"Ayar dosyasına yazma izni yok.", SetupTone::problem, SetupAction::connect}));
    // The failed installation must not spill into the login line, which depends on the login check
    // alone.
    EXPECT_EQ(check().loginLine(Agent::grok),
              (SetupLine{"Limit girişi denenmedi.", SetupTone::neutral, SetupAction::none}));
}

// --- Fixes handed to a terminal -----------------------------------------------------------------

class NoOpener final : public Opener {
public:
    // Reports success, so opening a page leaves no failure behind. URLs and application locations
    // go into one list, which lets the last check show that nothing else was opened.
    bool openURL(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    std::optional<std::string> application(const std::string&) const override { return std::nullopt; }
    void openApplication(const std::string& location) override { opened.push_back(location); }
    std::vector<std::string> opened;
};

TEST_F(SetupCheckTest, AFixNoTerminalTookIsKeptUntilTheUserActsAgainOrTheCheckRefreshes) {
    NoOpener opener;
    FakeTerminal terminal;
    // The fake still records the command it is handed, so the tests can count attempts that did
    // not start.
    terminal.starts = false;
    AgentLocator locator;
    // Finds a tool for each provider at a path made from its raw value, so the expected commands
    // are known: "/opt/tools/claude" plus " auth login" for Claude's login.
    locator.tool = [](Provider provider) -> std::optional<std::string> {
        return "/opt/tools/" + std::string(rawValue(provider));
    };
    // No app is ever found, so login and trying out must go through the terminal and installing
    // through a page.
    DesktopApps apps;
    apps.resolve = [](std::string_view) { return std::nullopt; };
    apps.appURL = [](Provider) { return std::nullopt; };
    apps.exists = [](const std::string&) { return false; };
    // Must come before the first check() of the test, which hands the actions to the new
    // SetupCheck.
    actions = liveAgentActions(locator, apps, opener, terminal, dir / "terminal");
    world.detected = {Agent::claude, Agent::grok};
    check().scan();
    QSignalSpy told(&check(), &SetupCheck::terminalFailuresChanged);

    // The script was written and handed over, but no terminal started: its command stays.
    check().performAgentAction(SetupAction::login, Agent::claude);
    ASSERT_EQ(terminal.commands.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(dir / "terminal/claude-giris.command"));
    // What is kept is the action and the bare command, not the script's path, so it can be shown
    // for the user to run by hand.
    const std::map<Agent, TerminalFailure> claudeLogin{
        {Agent::claude, {SetupAction::login, "/opt/tools/claude auth login"}}};
    EXPECT_EQ(check().terminalFailures(), claudeLogin);
    EXPECT_EQ(told.count(), 1);
    // The same failure again tells nothing new; another agent's joins it.
    check().performAgentAction(SetupAction::login, Agent::claude);
    EXPECT_EQ(told.count(), 1);
    check().performAgentAction(SetupAction::tryIt, Agent::grok);
    EXPECT_EQ(check().terminalFailures().at(Agent::grok),
              (TerminalFailure{SetupAction::tryIt, "/opt/tools/grok"}));
    EXPECT_EQ(told.count(), 2);

    // Acting on an agent again drops its failure, and only its own.
    check().retest(Agent::grok);
    EXPECT_EQ(check().terminalFailures(), claudeLogin);
    // Fails once more to put Grok's entry back, because the retest removed it and connect() needs
    // one to drop.
    check().performAgentAction(SetupAction::tryIt, Agent::grok);
    check().connect(Agent::grok);
    EXPECT_EQ(check().terminalFailures(), claudeLogin);
    // A terminal that starts leaves nothing behind.
    terminal.starts = true;
    check().performAgentAction(SetupAction::login, Agent::claude);
    EXPECT_TRUE(check().terminalFailures().empty());
    // Each attempt reached the terminal, started or not: three logins for Claude and two tries for
    // Grok.
    EXPECT_EQ(terminal.commands.size(), 5u);

    // A refresh drops them all.
    terminal.starts = false;
    check().performAgentAction(SetupAction::login, Agent::claude);
    check().performAgentAction(SetupAction::tryIt, Agent::grok);
    ASSERT_EQ(check().terminalFailures().size(), 2u);
    const int before = told.count();
    check().refresh();
    EXPECT_TRUE(check().terminalFailures().empty());
    // Two failures go in one step, so listeners are told once and not once per agent.
    EXPECT_EQ(told.count(), before + 1);
    // Pages and apps open without a terminal: nothing to keep.
    check().performAgentAction(SetupAction::install, Agent::claude);
    EXPECT_TRUE(check().terminalFailures().empty());
    // The list holds this one page and nothing more, so none of the failed terminal attempts fell
    // back to opening something else.
    EXPECT_EQ(opener.opened, std::vector<std::string>{AgentNeed::of(Provider::claude).page});
}

}  // namespace
}  // namespace pindle
