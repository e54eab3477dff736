/*
 * Exercises the store's periodic upkeep: the pace of its timer and the work one tick does on
 * sessions, titles, setup checks and the panel. Tests of pacing arm the timer with scheduleTick()
 * and move a fake clock, whereas most others call tick() with a chosen time, so an exact boundary
 * can be tried without waiting. The harness owns the store, clock, probe and recorders, and each
 * test puts sessions in the store, ticks, then reads the store or those recorders. Several loops
 * rebuild the store per case so that one case cannot colour the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include "ModelFakes.h"
#include "support/StandardError.h"
#include "platform/ProcessProbe.h"
#include "store/SessionStore.h"

namespace pindle {
namespace {

using test::makeDecision;
using test::makeSession;

// Shared fixture around one harness. Tests reach the store through store() and not a saved
// reference, because rebuild() may replace the object behind it.
class TickTest : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so the harness is already built once by now.
    // That is why useFakes() has to rebuild it after changing a flag.
    TickTest() { useFakes(); }

    // The desktop stays out of these tests: processes answer from `probe()`, and no
    // application is ever in front.
    void useFakes() {
        // A started title refresh never ends, so that ticks start no other (one test lets them).
        h.holdMetadata = true;
        // The flag is set before this call so that the rebuilt store starts with it. A test that
        // changes the flag later has to rebuild again.
        h.rebuild();
    }
    void rebuild() { h.rebuild(); }

    // Dereferences the harness pointer on every call, so it must not be used after a test has
    // reset h.store.
    SessionStore& store() { return *h.store; }
    Date t0() const { return start; }
    // Needs at least one session, since front() on an empty list is undefined. Tests call it again
    // after each tick and do not keep the reference, because a tick may change the list.
    const Session& only() { return store().sessions().front(); }
    // A finished card whose reply window (held stop) ends at `deadline`.
    Session finishedCard(std::string sessionID, Date deadline) {
        // The session is stamped with the start time, so its age in a test equals the offset from
        // t0() passed to tick().
        Session card = makeSession(Agent::claude, std::move(sessionID), SessionState::finished, start);
        card.request = "req-" + card.sessionID;
        card.deadline = deadline;
        card.replyOpen = true;
        return card;
    }
    // Opens the panel compactly on `id`, as an automatic opening leaves it.
    void openCompactOn(const std::string& id) {
        store().setAutoFocus(id);
        store().setExpanded(true);
    }

    test::StoreHarness h;
    test::FakeProcessProbe& probe() { return *h.processes; }
    // Declared after h because members are initialised in declaration order and this one reads the
    // harness clock. It stays fixed while the clock moves, which makes it the zero point for every
    // offset.
    Date start = h.clock.now();
};

// --- The timer ------------------------------------------------------------------------------

TEST_F(TickTest, TicksEveryFiveSecondsWhileNothingIsOnScreenAndEverySecondOtherwise) {
    std::vector<double> ticks;
    // Records each tick as seconds since the start, so the expected lists below read as a
    // timeline.
    QObject::connect(&store(), &SessionStore::nowChanged,
                     [&] { ticks.push_back(store().now() - t0()); });
    store().upkeep().scheduleTick();

    h.clock.advance(10);
    EXPECT_EQ(ticks, (std::vector<double>{5, 10}));
    // Exactly one timer is waiting after two ticks: each tick arms its successor and leaves no
    // extra one behind.
    EXPECT_EQ(h.clock.pending(), 1u);

    // Opening the panel takes effect from the next arming: the tick armed at 10 s still
    // comes at 15 s, then every second.
    h.clock.advance(1);
    store().setExpanded(true);
    // Moves from 11 s to 17 s. The tick armed at 10 s under the slow pace arrives at 15 s, and
    // that one arms the next with the panel open, giving 16 and 17.
    h.clock.advance(6);
    EXPECT_EQ(ticks, (std::vector<double>{5, 10, 15, 16, 17}));

    // A visible card keeps the fast pace after the panel closes...
    store().appendSession(finishedCard("s1", t0() + 1000));
    store().setExpanded(false);
    // The tick at 18 s was armed while the panel was still open, so the one at 19 s is what proves
    // the card alone keeps the fast pace. The card's deadline at 1000 s keeps expiry out of the
    // picture.
    h.clock.advance(2);
    EXPECT_EQ(ticks, (std::vector<double>{5, 10, 15, 16, 17, 18, 19}));

    // ...and a dismissed one does not.
    store().editSessions([](std::vector<Session>& list) { list[0].dismissed = true; });
    // Moves from 19 s to 30 s. The tick at 20 s was armed before the dismissal; from there the
    // five-second pace gives 25 and 30.
    h.clock.advance(11);
    EXPECT_EQ(ticks, (std::vector<double>{5, 10, 15, 16, 17, 18, 19, 20, 25, 30}));
    EXPECT_EQ(h.clock.pending(), 1u);
}

TEST_F(TickTest, ReArmingReplacesThePendingTimer) {
    int ticks = 0;
    QObject::connect(&store(), &SessionStore::nowChanged, [&] { ++ticks; });
    store().upkeep().scheduleTick();
    h.clock.advance(3);
    store().upkeep().scheduleTick();  // as the event handling does after an event
    EXPECT_EQ(h.clock.pending(), 1u);
    // The clock now stands at 7.5 s. The first timer would have fired at 5 s, so a count of zero
    // shows it was replaced; the second, armed at 3 s, is due at 8 s.
    h.clock.advance(4.5);
    EXPECT_EQ(ticks, 0);
    h.clock.advance(0.5);
    EXPECT_EQ(ticks, 1);
}

TEST_F(TickTest, ATimerThatOutlivesItsStoreDoesNothing) {
    store().upkeep().scheduleTick();
    // Destroys the store while its timer is still waiting in the clock, which lives on in the
    // harness. The advance then passes the due time of 5 s, and nothing may be armed again
    // afterwards.
    h.store.reset();
    h.clock.advance(6);
    EXPECT_EQ(h.clock.pending(), 0u);
}

// A tick changes the list and the clock in several steps; the views that redraw the whole panel
// wait for the batch's end, so they read it once per tick rather than once per step.
TEST_F(TickTest, ATimedTickIsOneBatch) {
    store().appendSession(finishedCard("s1", t0() + 2));
    store().setExpanded(true);
    int outsideBatch = 0, changes = 0, batches = 0;
    const auto note = [&] {
        ++changes;
        // Adds one for a signal that arrives while no batch is being applied, so the total must
        // end at zero.
        outsideBatch += !store().applyingBatch();
    };
    QObject::connect(&store(), &SessionStore::sessionsChanged, note);
    QObject::connect(&store(), &SessionStore::nowChanged, note);
    QObject::connect(&store(), &SessionStore::batchApplied, [&] { ++batches; });
    store().upkeep().scheduleTick();
    h.clock.advance(3);  // three ticks, the card's reply window ending in the second
    EXPECT_EQ(batches, 3);
    // Each of the three ticks reports the new time, and the expiry also changes the session list.
    // More changes than batches therefore shows that several signals were folded into one batch.
    EXPECT_GT(changes, batches);
    EXPECT_EQ(outsideBatch, 0);
    EXPECT_TRUE(only().expiredAt.has_value());
}

// --- Setup and Codex re-checks --------------------------------------------------------------

TEST_F(TickTest, RescansTheSetupOnlyWhileThePanelIsOpenAndItsLastScanIsOldEnough) {
    // Never scanned counts as very old.
    store().setExpanded(true);
    store().upkeep().tick(h.clock.now());
    EXPECT_EQ(h.setupWorld.detections, 1);

    // Claude connected and heard from leaves nothing to say; no agent at all gives a notice.
    HookEvent prompt;
    prompt.agent = Agent::claude;
    prompt.event = "UserPromptSubmit";
    h.setupCheck.heard(prompt, h.clock.now());
    h.setupWorld.states[Agent::claude] = HookSetup::State::current;
    struct Case {
        bool expanded;
        bool notice;
        double age;  // since the last scan
        int scans;
    };
    // The ages straddle two limits: about five seconds while there is a notice to clear, and about
    // two minutes when there is none. The last case shows that a closed panel is not rescanned
    // however old the scan is.
    const Case cases[] = {
        {true, true, 5.5, 1},   {true, true, 4.5, 0},         {true, false, 121, 1},
        {true, false, 119, 0},  {false, true, 1e6, 0},
    };
    for (const Case& c : cases) {
        h.setupWorld.detected = c.notice ? std::set<Agent>{} : std::set<Agent>{Agent::claude};
        const Date now = h.clock.now();
        // Sets the clock back, scans, then restores it, so the scan carries a time c.age seconds
        // in the past while the tick still runs at the present.
        h.clock.set(now - c.age);
        h.setupCheck.scan();
        h.clock.set(now);
        ASSERT_EQ(h.setupCheck.notice().has_value(), c.notice) << c.age;
        // Taken after the scan above, which itself raises the detection count; only scans made by
        // the tick should show in the difference.
        const int before = h.setupWorld.detections;
        h.codexApproval.ticks = 0;
        store().setExpanded(c.expanded);
        store().upkeep().tick(h.clock.now());
        EXPECT_EQ(h.setupWorld.detections - before, c.scans) << c.age;
        // The Codex check depends on the panel being open and not on the scan's age: it runs once
        // even in the open cases where no rescan is due.
        EXPECT_EQ(h.codexApproval.ticks, c.expanded ? 1 : 0) << c.age;
    }
}

// --- Title refresh --------------------------------------------------------------------------

TEST_F(TickTest, StartsATitleRefreshWhenFiveSecondsHavePassedSinceTheLastOneStarted) {
    // The fixture built its store with refreshes held, so the flag has to be cleared and the store
    // rebuilt before a refresh can finish.
    h.holdMetadata = false;
    h.rebuild();
    // Lets a started refresh finish, so that none is left running behind the test.
    auto finish = [&] {
        // Real time is measured here, because the refresh completes through the Qt event loop and
        // not through the fake clock.
        QElapsedTimer waited;
        waited.start();
        QTimer wake;  // wakes the waiting event loop now and then
        wake.start(20);
        // WaitForMoreEvents blocks until something arrives. Without the 20 ms timer a refresh that
        // never ended could block here for good, and the 20-second limit would not be checked.
        while (store().titles().refreshingMetadata() && waited.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // A failed ASSERT inside a lambda returns from the lambda only, so the test body carries
        // on after it.
        ASSERT_FALSE(store().titles().refreshingMetadata());
    };
    h.clock.advance(100);
    store().upkeep().tick(h.clock.now());
    EXPECT_EQ(store().titles().metadataRefresh(), t0() + 100);
    finish();

    h.clock.advance(4.5);
    store().upkeep().tick(h.clock.now());
    // At 104.5 s the last start is only 4.5 s old, so the recorded start stays at 100 s.
    EXPECT_EQ(store().titles().metadataRefresh(), t0() + 100);
    EXPECT_FALSE(store().titles().refreshingMetadata());

    h.clock.advance(0.5);
    store().upkeep().tick(h.clock.now());
    // Exactly five seconds is enough: the start moves from 100 s to 105 s, so the limit is
    // inclusive.
    EXPECT_EQ(store().titles().metadataRefresh(), t0() + 105);
    finish();
}

// --- Headless runs ----------------------------------------------------------------------------

TEST_F(TickTest, EndsAHeadlessRunOnlyWhenItsProcessIsKnownToBeGone) {
    struct Case {
        std::int32_t pid;
        std::optional<ProcessStatus> status;
        bool ended;
    };
    // Only a definite "gone" ends a run. An unknown status must count as still running, or a live
    // run would be closed merely because it could not be examined.
    const Case cases[] = {
        {4101, ProcessStatus::gone, true},
        {4102, ProcessStatus::alive, false},
        {4103, ProcessStatus::unknown, false},  // e.g. another user's process
        {0, std::nullopt, false},               // no process id: left alone
    };
    std::vector<Session> list;
    for (const Case& c : cases) {
        Session run = makeSession(Agent::codex, "run-" + std::to_string(c.pid),
                                  SessionState::working, t0());
        run.run = true;
        run.pid = c.pid;
        run.launcher = AgentLauncher{Agent::claude, "parent"};
        list.push_back(run);
        if (c.status) probe().answers[c.pid] = *c.status;
    }
    store().setSessions(list);
    store().upkeep().tick(t0() + 1);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Session& run = store().sessions()[i];
        EXPECT_EQ(run.state, cases[i].ended ? SessionState::finished : SessionState::working)
            << cases[i].pid;
        // An ended run is dismissed in the same tick that finishes it, so it does not remain as a
        // card.
        EXPECT_EQ(run.dismissed, cases[i].ended) << cases[i].pid;
    }
    // Process id 0 means there is none, so it must not even be asked about; the probe records
    // every id it receives.
    EXPECT_EQ(std::count(probe().probed.begin(), probe().probed.end(), 0), 0);
    const auto lines = h.logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "skip reason=run started by another agent agent=codex session=run-4101 "
              "event=Stop launcher=claude");
}

// --- Expiry and demotion ----------------------------------------------------------------------

TEST_F(TickTest, AFinishedCardExpiresAtItsDeadlineAndIsDemotedSixtySecondsLater) {
    // Offsets here are passed straight to tick(), so the harness clock does not need to move.
    store().appendSession(finishedCard("s1", t0() + 40));

    store().upkeep().tick(t0() + 39);
    EXPECT_EQ(only().deadline, t0() + 40);
    EXPECT_TRUE(h.tov->gestures.empty());

    // The deadline is inclusive: nothing happens at 39 s, and at 40 s the deadline is cleared, its
    // time is recorded in expiredAt and the reply box closes.
    store().upkeep().tick(t0() + 40);
    EXPECT_EQ(only().deadline, std::nullopt);
    EXPECT_EQ(only().expiredAt, t0() + 40);
    EXPECT_FALSE(only().replyOpen);
    EXPECT_EQ(h.tov->gestures, std::vector<std::string>{"shrug"});

    // The sixty seconds run from expiredAt, not from the card's creation: 99 - 40 = 59 keeps the
    // card, and 100 - 40 = 60 demotes it. Demotion only dismisses it; the session stays in the
    // list as finished.
    store().upkeep().tick(t0() + 99);
    EXPECT_FALSE(only().dismissed);
    store().upkeep().tick(t0() + 100);
    EXPECT_TRUE(only().dismissed);
    EXPECT_EQ(only().state, SessionState::finished);
    EXPECT_TRUE(store().cards().empty());
    // Shrugged once, when the window passed.
    EXPECT_EQ(h.tov->gestures.size(), 1u);
}

TEST_F(TickTest, ADraftKeepsTheReplyBoxOpenAndTheCardUntilItIsEmptied) {
    Session card = finishedCard("s1", t0() + 40);
    card.draft = "bir dakika";
    store().appendSession(card);

    store().upkeep().tick(t0() + 40);
    EXPECT_TRUE(only().replyOpen);
    // Expiry is still recorded while the draft holds the box open, which matters for the last step
    // below.
    EXPECT_EQ(only().expiredAt, t0() + 40);
    store().upkeep().tick(t0() + 500);
    EXPECT_FALSE(only().dismissed);

    store().editSessions([](std::vector<Session>& list) { list[0].draft.clear(); });
    // Clearing the draft does not start a new sixty-second wait. Expiry was at 40 s, so the card
    // is long overdue and goes at the very next tick.
    store().upkeep().tick(t0() + 501);
    EXPECT_TRUE(only().dismissed);
}

TEST_F(TickTest, FocusOrAPersistentReplyKeepsAnExpiredCard) {
    Session focused = finishedCard("focused", t0() + 40);
    focused.focused = true;
    Session persistent = finishedCard("persistent", t0() + 40);
    persistent.persistentReply = true;
    store().setSessions({focused, persistent});

    store().upkeep().tick(t0() + 40);
    // Nearly 66 minutes after expiry neither card is demoted. They differ in the reply box: focus
    // keeps it open, while a persistent reply lets it close and keeps only the card.
    store().upkeep().tick(t0() + 4000);
    EXPECT_TRUE(store().sessions()[0].replyOpen);
    EXPECT_FALSE(store().sessions()[0].dismissed);
    EXPECT_FALSE(store().sessions()[1].replyOpen);
    EXPECT_FALSE(store().sessions()[1].dismissed);
    EXPECT_EQ(store().sessions()[1].expiredAt, t0() + 40);
}

TEST_F(TickTest, ADecisionCardWhoseWindowPassesExpiresWithoutAShrug) {
    Session card = makeDecision(Agent::claude, "s1", "r1", t0());
    card.deadline = t0() + 60;
    store().appendSession(card);
    store().upkeep().tick(t0() + 60);
    EXPECT_EQ(only().deadline, std::nullopt);
    EXPECT_EQ(only().expiredAt, t0() + 60);
    EXPECT_TRUE(h.tov->gestures.empty());
    // Only finished cards are demoted.
    store().upkeep().tick(t0() + 200);
    EXPECT_FALSE(only().dismissed);
}

// --- Closing the panel --------------------------------------------------------------------

TEST_F(TickTest, ACompactPanelClosesWhenItsCardIsGone) {
    struct Case {
        const char* name;
        bool pointerInside;
        bool grown;
        bool cardVisible;
        bool closes;
    };
    // The first case meets every condition for closing; each of the others changes one of them, so
    // a failure points at the condition that broke.
    const Case cases[] = {
        {"card gone", false, false, false, true},
        {"pointer inside", true, false, false, false},
        {"grown", false, true, false, false},
        {"card still there", false, false, true, false},
    };
    for (const Case& c : cases) {
        rebuild();
        Session card = finishedCard("s1", t0() + 1000);
        // A dismissed session stays in the list but no longer shows a card, which is what "gone"
        // means here.
        card.dismissed = !c.cardVisible;
        store().appendSession(card);
        openCompactOn(card.id());
        store().setAutoGrown(c.grown);
        store().setPointerInside(c.pointerInside);
        // Counted after the setup, so that only lines written by the tick are compared.
        const auto before = h.logLines().size();

        store().upkeep().tick(t0() + 1);
        EXPECT_EQ(store().expanded(), !c.closes) << c.name;
        const auto lines = h.logLines();
        if (c.closes) {
            ASSERT_EQ(lines.size(), before + 1) << c.name;
            EXPECT_EQ(lines.back(), "close reason=compact card gone anchor=claude:s1");
            EXPECT_EQ(store().collapseCount(), 1);
            EXPECT_EQ(store().autoFocus(), std::nullopt);
        } else {
            EXPECT_EQ(lines.size(), before) << c.name;
        }
    }
}

TEST_F(TickTest, AutoCollapseClosesAnIdlePanelAfterTheSetTime) {
    struct Case {
        const char* name;
        std::optional<double> setting;
        double idle;
        bool pointerInside;
        bool focused;
        bool closes;
    };
    // Reaching the set time is enough, so 20 s closes the panel and 19.5 s does not. Zero means
    // the feature is off, not that the panel closes at once, and a missing setting behaves the
    // same way.
    const Case cases[] = {
        {"idle long enough", 20, 20, false, false, true},
        {"not yet", 20, 19.5, false, false, false},
        {"pointer inside", 20, 100, true, false, false},
        {"card focused", 20, 100, false, true, false},
        {"turned off", 0, 100, false, false, false},
        {"never set", std::nullopt, 100, false, false, false},
    };
    for (const Case& c : cases) {
        // Settings outlive the rebuild, so the value of the previous case has to be overwritten or
        // removed, and this is done before the new store is built.
        if (c.setting)
            h.settings.set(SettingKey::autoCollapse, *c.setting);
        else
            h.settings.remove(SettingKey::autoCollapse);
        rebuild();
        Session working = makeSession(Agent::claude, "s1", SessionState::working, t0());
        working.focused = c.focused;
        store().appendSession(working);
        store().setExpanded(true);
        store().setPointerInside(c.pointerInside);
        // Pins the start of the idle period to t0(), so the tick at t0() + c.idle sees exactly
        // c.idle seconds without interaction.
        store().setLastInteraction(t0());
        const int resizes = h.resizes;

        store().upkeep().tick(t0() + c.idle);
        EXPECT_EQ(store().expanded(), !c.closes) << c.name;
        EXPECT_EQ(store().collapseCount(), c.closes ? 1 : 0) << c.name;
        EXPECT_EQ(h.resizes > resizes, c.closes) << c.name;
    }
}

// --- Stale records ----------------------------------------------------------------------------

TEST_F(TickTest, DropsStaleRecordsButNeverOnesTheUserIsBusyWith) {
    // The default retention is 180 minutes.
    const Date old = t0() - 3 * 3600 - 1;
    struct Case {
        const char* name;
        SessionState state;
        bool dismissed;
        std::string draft;
        bool focused;
        bool awaitingProof;
        bool kept;
    };
    // The first two records are dropped on age alone. Each of the others is just as old but has
    // one reason to stay: a visible card, typed text, focus, a pending proof or work in progress.
    const Case cases[] = {
        {"dismissed finished", SessionState::finished, true, "", false, false, false},
        {"idle", SessionState::idle, false, "", false, false, false},
        {"finished card", SessionState::finished, false, "", false, false, true},
        {"draft", SessionState::finished, true, "yarın", false, false, true},
        {"focused", SessionState::idle, false, "", true, false, true},
        {"awaiting proof", SessionState::finished, true, "", false, true, true},
        {"working", SessionState::working, false, "", false, false, true},
    };
    std::vector<Session> list;
    for (const Case& c : cases) {
        Session record = makeSession(Agent::grok, c.name, c.state, old);
        record.pid = 77;  // alive, so the liveness check leaves the working one alone
        record.dismissed = c.dismissed;
        record.draft = c.draft;
        record.focused = c.focused;
        record.awaitingProof = c.awaitingProof;
        list.push_back(record);
    }
    // A recent dismissed record stays.
    list.push_back(makeSession(Agent::grok, "recent", SessionState::idle, t0() - 60));
    store().setSessions(list);

    int announced = 0;
    QObject::connect(&store(), &SessionStore::sessionsChanged, [&] { ++announced; });
    store().upkeep().tick(t0());
    std::vector<std::string> kept;
    for (const Session& record : store().sessions()) kept.push_back(record.sessionID);
    // The comparison covers order too: removing stale records must leave the rest in their earlier
    // sequence.
    EXPECT_EQ(kept, (std::vector<std::string>{"finished card", "draft", "focused",
                                              "awaiting proof", "working", "recent"}));
    EXPECT_GT(announced, 0);
}

// A list of thousands of finished rows helps nobody: the tick keeps the newest of them, and
// everything that shows or waits for the user whatever its number.
TEST_F(TickTest, KeepsTheNewestFinishedRowsAndEverythingThatShowsOrWaits) {
    std::vector<Session> list;
    // Exactly 200 rows over the limit, which is the number the message below has to report.
    const std::size_t remembered = finishedKept + 200;
    for (std::size_t i = 0; i < remembered; ++i) {
        // Newest first every other one, so the list's order is not the age order.
        const double age = static_cast<double>(i % 2 ? i : remembered + i);
        Session record = makeSession(Agent::claude, "done-" + std::to_string(i), SessionState::finished, t0() - age);
        record.dismissed = true;
        list.push_back(record);
    }
    // 4 × 1200 = 4800 s makes these five older than every "done-" row, so a cut by age alone would
    // take them first. It is still under the 10800 s retention, so the stale-record rule plays no
    // part.
    const Date oldest = t0() - 4 * static_cast<double>(remembered);
    Session card = makeSession(Agent::codex, "card", SessionState::finished, oldest);
    Session draft = makeSession(Agent::codex, "draft", SessionState::finished, oldest);
    draft.dismissed = true;
    draft.draft = "yarın";
    Session focused = makeSession(Agent::codex, "focused", SessionState::finished, oldest);
    focused.dismissed = true;
    focused.focused = true;
    list.push_back(card);
    list.push_back(draft);
    list.push_back(focused);
    list.push_back(makeDecision(Agent::codex, "asks", "r2", oldest));
    list.push_back(makeSession(Agent::codex, "working", SessionState::working, oldest));
    store().setSessions(list);

    // The expected text spells out 1000, so it has to change together with finishedKept, which the
    // rest of the test uses by name.
    EXPECT_EQ(test::standardError([&] { store().upkeep().tick(t0()); }),
              "pindle: 200 finished sessions dropped at the tick: the list keeps only the newest 1000 "
              "that show no card and hold nothing typed or waiting\n");
    // The first tick already brought the list down to the limit, so the second has nothing to drop
    // and must stay silent.
    EXPECT_EQ(test::standardError([&] { store().upkeep().tick(t0() + 1); }), "") << "told once";
    std::size_t finished = 0;
    double oldestKept = t0().seconds;
    std::set<std::string> others;
    for (const Session& record : store().sessions()) {
        if (record.sessionID.starts_with("done-")) {
            ++finished;
            oldestKept = std::min(oldestKept, record.updated.seconds);
        } else {
            others.insert(record.sessionID);
        }
    }
    EXPECT_EQ(finished, finishedKept);
    // The odd ones are the newest: ages 1, 3, … (half of them), then the even ones from the
    // youngest of those.
    std::vector<double> ages;
    for (std::size_t i = 0; i < remembered; ++i) ages.push_back(static_cast<double>(i % 2 ? i : remembered + i));
    std::sort(ages.begin(), ages.end());
    // The index is zero-based, so this is the oldest row that still fits. With 1000 kept, 600 are
    // odd rows and 400 even ones, the last aged 1200 + 2 × 399 = 1998 s.
    EXPECT_EQ(oldestKept, t0().seconds - ages[finishedKept - 1]);
    EXPECT_EQ(others, (std::set<std::string>{"card", "draft", "focused", "asks", "working"}));
}

}  // namespace
}  // namespace pindle
