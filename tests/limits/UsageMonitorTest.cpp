/*
 * Drives the polling monitor by hand: a manual clock, probes that wait for an answer, a fake wake
 * signal and files in a temporary folder put each refresh, retry and cache write at a chosen
 * moment. A refresh shows up in the fake probes' list of starts, the test answers it, and the
 * result is read back from the monitor's figures, failure count, retry time and cache file. A
 * provider counts as running until it is answered, so a test must answer it before expecting
 * another probe. The last two tests use the app's own monitor instead, with a shell script in the
 * test home as the tool and real background threads.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>

#include "ModelFakes.h"
#include "RivirOzid/LimitsCache.h"
#include "RivirOzid/Places.h"
#include "limits/UsageMonitor.h"
#include "settings/Settings.h"
#include "support/PlatformFakes.h"
#include "support/TempDir.h"

using namespace pindle;
using P = Provider;
using Kind = LimitError::Kind;

namespace {

// Probes that wait for the test to answer them.
class FakeProbes final : public UsageProbes {
public:
    // Nothing is answered here: the callback is kept, and the monitor sees the provider as running
    // until answer() is called. One callback is held per provider, so a second fetch before the
    // answer would replace the first.
    void fetch(Provider provider, std::function<void(ProbeResult)> done) override {
        started.push_back(provider);
        pending[provider] = std::move(done);
    }
    void answer(Provider provider, ProbeResult result) {
        // at() throws when the provider has no probe waiting, which fails a test that answers out
        // of turn. The entry is erased before the callback runs, so a fetch started from inside
        // that callback would keep its own entry.
        auto done = std::move(pending.at(provider));
        pending.erase(provider);
        done(std::move(result));
    }
    std::vector<Provider> started;
    std::map<Provider, std::function<void(ProbeResult)>> pending;
};

// Builds a reading whose weekly use is half the session's: reading(40, t) gives 40 and 20. The
// weekly window carries a reset text but no date, so it cannot expire by the clock unless a test
// replaces it.
AgentLimits reading(double used, Date asOf, std::optional<Date> resetsAt = std::nullopt) {
    AgentLimits limits;
    limits.session = LimitWindow{used, resetsAt, std::nullopt};
    limits.weekly = LimitWindow{used / 2, std::nullopt, "Pzt"};
    limits.asOf = asOf;
    return limits;
}

// Member order matters: the folder comes first because the store path and the settings are built
// from it, and it is removed last. Tests hold the monitor in a local variable, so it is gone
// before the clock, settings and probes it was given.
class UsageMonitorTest : public ::testing::Test {
protected:
    UsageMonitorTest() : settings(dir / "settings.json") { test::ensureQtApp(); }

    // Monitors made in one test share the store file, so a second one starts from what the first
    // cached. The installed set is read through a lambda at the time of asking, so a test may
    // change it beforehand.
    std::unique_ptr<PollingUsageMonitor> make(bool frozen = false) {
        return std::make_unique<PollingUsageMonitor>(
            PollingUsageMonitor::Services{clock, settings, probes, wake, [this] { return installed; }, countTokens},
            storeFile, frozen);
    }
    // The providers started since the last look.
    std::vector<Provider> started() {
        // Taking the list also empties it, so a bare call to started() serves to discard the
        // starts a test does not care about. The clear() is needed because a moved-from vector has
        // no guaranteed content.
        std::vector<Provider> list = std::move(probes.started);
        probes.started.clear();
        return list;
    }

    test::TempDir dir;
    std::filesystem::path storeFile = dir / "support/limits.json";
    test::ManualClock clock;
    Settings settings;
    FakeProbes probes;
    FakeWakeSignal wake;
    std::set<Provider> installed{P::claude, P::codex, P::antigravity, P::grok};
    // Counts tokens as if each agent had spent its session window's start, in seconds.
    std::vector<std::pair<Agent, Date>> counted;
    // Token counts run on the thread pool while the test runs on the main thread, so both take
    // this lock around the list.
    std::mutex countedLock;
    TokenRefresh::Count countTokens = [this](Agent agent, Date sessionStart, Date, Date now) {
        std::lock_guard lock(countedLock);
        counted.emplace_back(agent, sessionStart);
        return TokenTotals{TokenCount{7, 0, 0, 0}, std::nullopt, now, 1, false};
    };
};

}  // namespace

TEST_F(UsageMonitorTest, StartProbesTheShownInstalledProvidersInOrderOnce) {
    settings.set("limitProviders", QString("grok,codex,claude,antigravity"));
    installed = {P::claude, P::grok, P::antigravity};
    auto monitor = make();
    monitor->start();
    // The probing order follows neither the order of the setting's text nor includes what is not
    // installed: Grok is named first but starts last, and Codex is named but left out.
    EXPECT_EQ(started(), (std::vector<Provider>{P::claude, P::antigravity, P::grok}));
    // A second start and a refresh while they run start nothing more.
    monitor->start();
    monitor->refresh(false, std::nullopt);
    // Even a forced refresh starts nothing here, because none of the three probes has been
    // answered and all still count as running.
    monitor->refresh(true, std::nullopt);
    EXPECT_TRUE(started().empty());
    EXPECT_TRUE(monitor->running(P::grok));
}

TEST_F(UsageMonitorTest, ShownProvidersDefaultAndShowLimitsSwitch) {
    const struct {
        const char* name;
        std::optional<QVariant> showLimits;
        std::vector<Provider> probed;
    } cases[] = {
        {"never set: Claude and Codex", std::nullopt, {P::claude, P::codex}},
        {"stored as text, not a Boolean: still shown", QVariant(QString("no")), {P::claude, P::codex}},
        {"turned off", QVariant(false), {}},
    };
    for (const auto& row : cases) {
        // Each row gets its own folder, settings, probes and monitor, so neither a stored switch
        // nor a probe still running can leak into the next row.
        test::TempDir own;
        Settings local(own / "settings.json");
        // Leaving the key out is a case of its own: no stored value means shown. Of the two stored
        // values, the Boolean false turns the limits off and the text "no" does not.
        if (row.showLimits) local.set("showLimits", *row.showLimits);
        FakeProbes fakes;
        PollingUsageMonitor monitor({clock, local, fakes, wake, [this] { return installed; }}, own / "limits.json");
        monitor.refresh(false, std::nullopt);
        EXPECT_EQ(fakes.started, row.probed) << row.name;
    }
}

TEST_F(UsageMonitorTest, IntervalsPerProvider) {
    auto monitor = make();
    monitor->refresh(false, std::nullopt);
    ASSERT_EQ(started(), (std::vector<Provider>{P::claude, P::codex}));
    probes.answer(P::claude, reading(10, clock.now()));
    probes.answer(P::codex, reading(20, clock.now()));

    // The clock stands at 25 s after both probes. That is past Codex's short interval of 20 s but
    // far below the usual 300 s, so the event alone decides who is due.
    clock.advance(25);
    // A Codex event shortens only Codex's interval.
    monitor->refresh(false, P::claude);
    EXPECT_TRUE(started().empty());
    monitor->refresh(false, P::codex);
    EXPECT_EQ(started(), std::vector<Provider>{P::codex});
    probes.answer(P::codex, reading(21, clock.now()));

    // So does the open panel.
    monitor->setPanelOpen(true);
    // Codex was last probed at 25 s, so this lands on 45 s, exactly 20 s later. The comparison is
    // strict, and half a second more makes it due.
    clock.advance(20);
    monitor->refresh(false, std::nullopt);
    EXPECT_TRUE(started().empty()) << "exactly the interval is not yet more than it";
    clock.advance(0.5);
    monitor->refresh(false, std::nullopt);
    // Claude is 45.5 s old at this point and still not started, so the open panel shortens Codex's
    // interval and leaves Claude's alone.
    EXPECT_EQ(started(), std::vector<Provider>{P::codex});
    probes.answer(P::codex, reading(22, clock.now()));
    monitor->setPanelOpen(false);

    // Claude, probed 300 s ago exactly, is not due; a moment later it is.
    clock.advance(300 - 45.5);
    monitor->refresh(false, std::nullopt);
    EXPECT_TRUE(started().empty());
    clock.advance(0.5);
    monitor->refresh(false, std::nullopt);
    EXPECT_EQ(started(), std::vector<Provider>{P::claude});
}

TEST_F(UsageMonitorTest, TimerTicksEveryMinute) {
    auto monitor = make();
    monitor->start();
    ASSERT_EQ(started().size(), 2u);
    probes.answer(P::claude, reading(5, clock.now()));
    probes.answer(P::codex, reading(5, clock.now()));
    // Ticks at 1 to 5 minutes find nobody due; the one at 6 minutes finds both.
    clock.advance(300);
    // The tick at five minutes finds both readings exactly 300 s old, which is not yet more than
    // the interval. They therefore wait for the next tick, a full minute later.
    EXPECT_TRUE(started().empty());
    clock.advance(60);
    EXPECT_EQ(started(), (std::vector<Provider>{P::claude, P::codex}));
}

TEST_F(UsageMonitorTest, BackOffGrowsAndAGoodReadingClearsIt) {
    settings.set("limitProviders", QString("claude"));
    auto monitor = make();
    // The waits after one to five failures in a row: they grow up to 1800 s and then stay there.
    // The refresh in each round is forced, since after the 60 s and 180 s steps the clock has not
    // moved and the back-off would still hold.
    for (double wait : {60.0, 180.0, 600.0, 1800.0, 1800.0}) {
        monitor->refresh(true, std::nullopt);
        ASSERT_EQ(started(), std::vector<Provider>{P::claude});
        probes.answer(P::claude, LimitError::other("Claude Code çıktı vermedi (1)"));
        EXPECT_EQ(monitor->retryAt(P::claude), clock.now() + wait);
        // The two short waits end before the 300 s interval does, so an unforced refresh would be
        // refused for either reason. From 600 s on, the interval has passed at 599 s and the retry
        // time is the one thing left that can refuse.
        if (wait > PollingUsageMonitor::interval) {
            // The interval has passed, the retry time not yet.
            clock.advance(wait - 1);
            monitor->refresh(false, std::nullopt);
            EXPECT_TRUE(started().empty()) << wait;
            clock.advance(1);
        }
    }
    EXPECT_EQ(monitor->failures(P::claude), 5);
    // A retry time equal to now does not hold it back.
    monitor->refresh(false, std::nullopt);
    EXPECT_EQ(started(), std::vector<Provider>{P::claude});
    probes.answer(P::claude, reading(3, clock.now()));
    // One good reading resets both the count and the retry time, so the next failure would start
    // again at the first step.
    EXPECT_EQ(monitor->failures(P::claude), 0);
    EXPECT_EQ(monitor->retryAt(P::claude), std::nullopt);
}

TEST_F(UsageMonitorTest, ForcedRefreshSkipsBackOffButNotARunningProbe) {
    auto monitor = make();
    monitor->refresh(false, std::nullopt);
    started();
    // Claude now has a failure and a retry time ahead of it, while Codex is deliberately left
    // unanswered. The forced refresh passes over the first obstacle but not the second.
    probes.answer(P::claude, LimitError::of(Kind::missingCLI));
    monitor->refresh(true, std::nullopt);
    EXPECT_EQ(started(), std::vector<Provider>{P::claude}) << "Codex is still running";
}

TEST_F(UsageMonitorTest, ApplyingResults) {
    auto monitor = make();
    const Date now = clock.now();
    // The reading is dated 100 s ago so that later steps can place others on either side of it:
    // 500 s ago is older, 10 s ago is newer. Results are applied directly, with no probe involved.
    AgentLimits good = reading(40, now - 100);
    good.source = "claude /usage";
    monitor->apply(good, P::claude);
    EXPECT_EQ(monitor->limits().at(P::claude), good);
    EXPECT_EQ(LimitsCache::load(storeFile).at(P::claude), good);

    // An error keeps the figures and adds its texts; the cache is not written.
    monitor->apply(LimitError::of(Kind::cliSignedOut), P::claude);
    AgentLimits withProblem = good;
    pindle::Limits::setProblem(withProblem, LimitError::of(Kind::cliSignedOut), P::claude);
    EXPECT_EQ(monitor->limits().at(P::claude), withProblem);
    EXPECT_EQ(LimitsCache::load(storeFile).at(P::claude), good);
    EXPECT_EQ(monitor->failures(P::claude), 1);

    // An older fallback reading brings only its problem and hint.
    AgentLimits older = reading(99, now - 500);
    older.problem = "Claude Code yanıt vermedi";
    older.hint = "eski";
    older.source = "Claude Code önbelleği";
    monitor->apply(older, P::claude);
    AgentLimits expected = good;
    expected.problem = older.problem;
    expected.hint = older.hint;
    EXPECT_EQ(monitor->limits().at(P::claude), expected);
    // A reading that carries a problem counts as a failure as well, whether its figures are used
    // or not. The count goes from 1 to 2 here and to 3 with the newer reading below.
    EXPECT_EQ(monitor->failures(P::claude), 2);

    // A newer one replaces the whole entry and is cached, problem and all (dropped on read).
    AgentLimits newer = older;
    // Now dated later than the 100 s old figures, the same reading wins: the session goes from 40
    // to 99, and source, problem and hint come along.
    newer.asOf = now - 10;
    monitor->apply(newer, P::claude);
    EXPECT_EQ(monitor->limits().at(P::claude), newer);
    AgentLimits cached = newer;
    cached.problem.reset();
    cached.hint.reset();
    EXPECT_EQ(LimitsCache::load(storeFile).at(P::claude), cached);
    EXPECT_EQ(monitor->failures(P::claude), 3);

    // An error for a provider without figures makes an entry of its texts alone.
    monitor->apply(LimitError::of(Kind::unrecognised), P::grok);
    AgentLimits onlyProblem;
    onlyProblem.problem = "Çıktı tanınmadı";
    EXPECT_EQ(monitor->limits().at(P::grok), onlyProblem);
}

TEST_F(UsageMonitorTest, FallbackWithoutDateOnAnEmptyEntryOnlyAddsItsProblem) {
    auto monitor = make();
    AgentLimits fallback = reading(5, Date{0});
    // Without a date the reading cannot be shown to be newer than anything. Its figures, 5 and
    // 2.5, are dropped even though Codex has no entry to protect, and the problem text is all that
    // is kept.
    fallback.asOf.reset();
    fallback.problem = "Codex oturum kaydı eski";
    monitor->apply(fallback, P::codex);
    AgentLimits expected;
    expected.problem = fallback.problem;
    EXPECT_EQ(monitor->limits().at(P::codex), expected);
}

TEST_F(UsageMonitorTest, PassedResetsStartAfresh) {
    auto monitor = make();
    const Date now = clock.now();
    // Four windows cover the cases: the session resets after 60 s, Opus after 30 s, the week after
    // two hours, and Sonnet has no date. At 61 s the first two have passed and the others must
    // stay untouched.
    AgentLimits limits = reading(80, now, now + 60);
    limits.weekly = LimitWindow{30, now + 7200, "Pzt"};
    limits.extra["Opus"] = LimitWindow{50, now + 30, "yakında"};
    limits.extra["Sonnet"] = LimitWindow{20, std::nullopt, "bilinmiyor"};
    monitor->apply(limits, P::claude);
    int changes = 0;
    QObject::connect(monitor.get(), &UsageMonitor::limitsChanged, [&] { ++changes; });

    monitor->expirePassedResets();
    EXPECT_EQ(changes, 0) << "nothing passed, nothing published";
    clock.advance(61);
    monitor->expirePassedResets();
    // Two windows expire in the same call, yet one signal is sent for the whole pass.
    EXPECT_EQ(changes, 1);
    const AgentLimits& after = monitor->limits().at(P::claude);
    // An expired window becomes entirely empty: the old percentage, the reset date and the reset
    // text all go, rather than the use being set to zero.
    EXPECT_EQ(after.session, LimitWindow{});
    EXPECT_EQ(after.weekly, (LimitWindow{30, now + 7200, "Pzt"}));
    EXPECT_EQ(after.extra.at("Opus"), LimitWindow{});
    EXPECT_EQ(after.extra.at("Sonnet"), (LimitWindow{20, std::nullopt, "bilinmiyor"}));
}

TEST_F(UsageMonitorTest, CacheSurvivesARestartWithoutItsProblems) {
    {
        // The inner block ends the first monitor before the second reads the same store file. The
        // error that follows the reading adds its text in memory only, so the restart brings back
        // the plain reading.
        auto monitor = make();
        monitor->apply(reading(40, clock.now()), P::codex);
        monitor->apply(LimitError::of(Kind::signedOut), P::codex);
    }
    auto again = make();
    EXPECT_EQ(again->limits(), (UsageMonitor::LimitMap{{P::codex, reading(40, clock.now())}}));
}

TEST_F(UsageMonitorTest, FrozenMonitorReadsTheCacheButNeverProbesOrWrites) {
    LimitsCache::save(storeFile, {{P::claude, reading(40, clock.now())}});
    const std::string before = test::readFile(storeFile);
    auto monitor = make(true);
    EXPECT_EQ(monitor->limits().size(), 1u);
    monitor->start();
    monitor->refresh(true, std::nullopt);
    EXPECT_TRUE(started().empty());
    // This reading is newer than the cached one, so an ordinary monitor would write it to the
    // store file. The frozen one must leave the file's content exactly as it was.
    monitor->apply(reading(90, clock.now() + 5), P::claude);
    EXPECT_EQ(test::readFile(storeFile), before);
}

TEST_F(UsageMonitorTest, WakeClearsBackOffAndForcesARefreshTenSecondsLater) {
    auto monitor = make();
    EXPECT_FALSE(wake.listening());
    monitor->start();
    EXPECT_TRUE(wake.listening());
    started();
    // The failure gives Claude a retry time 60 s ahead, and Codex gets a fresh reading. Ten
    // seconds after the wake neither would be due by itself, so both starts come from the forced
    // refresh.
    probes.answer(P::claude, LimitError::of(Kind::timedOut));
    probes.answer(P::codex, reading(5, clock.now()));
    wake.wake();
    clock.advance(9.5);
    EXPECT_TRUE(started().empty());
    clock.advance(0.5);
    // Codex is forced although its interval has not passed; Claude despite its back-off.
    EXPECT_EQ(started(), (std::vector<Provider>{P::claude, P::codex}));
    EXPECT_EQ(monitor->failures(P::claude), 0);
    EXPECT_EQ(monitor->retryAt(P::claude), std::nullopt);
}

TEST_F(UsageMonitorTest, ProbeEndingAfterTheMonitorIsGoneIsDropped) {
    auto monitor = make();
    monitor->start();
    monitor.reset();
    EXPECT_FALSE(wake.listening());
    // The monitor must cancel its timers when it goes. A timer left on the clock would call into a
    // destroyed object at the next advance.
    EXPECT_EQ(clock.pending(), 0u);
    // The probes still hold the callbacks of the dead monitor. Calling one must do nothing at all,
    // and the absent store file shows that the reading was not cached.
    probes.answer(P::claude, reading(1, clock.now()));
    EXPECT_FALSE(std::filesystem::exists(storeFile));
}

TEST_F(UsageMonitorTest, CountsTheShownAgentsTokensTwentySecondsAfterStart) {
    settings.set("limitShowTokens", true);
    auto monitor = make();
    // Applied before the start so that the monitor knows when Claude's session resets. Codex gets
    // no reading and is still counted.
    monitor->apply(reading(10, clock.now(), clock.now() + 3600), P::claude);
    int published = 0;
    QObject::connect(monitor.get(), &UsageMonitor::tokensChanged, [&] { ++published; });
    monitor->start();
    clock.advance(19);
    EXPECT_TRUE(counted.empty());
    clock.advance(1);
    // The count is due on the manual clock but runs on a real pool thread, and its result arrives
    // through the event loop. Each round serves both, and the limit on rounds ends the test if
    // nothing is published.
    for (int round = 0; round < 200 && published == 0; ++round) {
        QThreadPool::globalInstance()->waitForDone(20);
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(published, 1);
    EXPECT_EQ(monitor->tokens().size(), 2u);
    EXPECT_EQ(monitor->tokens().at(Agent::claude).session, (TokenCount{7, 0, 0, 0}));
    std::lock_guard lock(countedLock);
    ASSERT_EQ(counted.size(), 2u);
    // Claude's session window follows its reset, five hours before it.
    EXPECT_EQ(counted[0], std::make_pair(Agent::claude, clock.now() - 20 + 3600 - TokenRefresh::sessionLength));
    EXPECT_EQ(counted[1].first, Agent::codex);
}

// The app's own monitor, end to end: the real probe finds a stand-in Claude Code in the
// user's home, runs it off the main thread, and the reading comes back, is shown, cached and
// logged.
TEST(StandardUsageMonitorTest, ProbesTheToolsItFindsInTheBackground) {
    test::ensureQtApp();
    const std::filesystem::path claude = test::testHome() / ".local/bin/claude";
    test::writeFile(claude, "#!/bin/sh\necho 'Current session: 12% used'\necho 'Current week (all models): 40% used'\n");
    std::filesystem::permissions(claude, std::filesystem::perms::owner_all);
    test::TempDir dir;
    Settings settings(dir / "settings.json");
    settings.set("limitProviders", QString("claude"));
    test::ManualClock clock;
    const std::unique_ptr<UsageMonitor> monitor = standardUsageMonitor(clock, settings);
    monitor->start();
    // The clock stands still, so the one probe begun by start() has to deliver. The tool runs in
    // real time: 500 rounds of 20 ms give it ten seconds, and processing events lets its answer
    // reach this thread.
    for (int round = 0; round < 500 && !monitor->limits().count(P::claude); ++round) {
        QThread::msleep(20);
        QCoreApplication::processEvents();
    }

    ASSERT_TRUE(monitor->limits().count(P::claude)) << "no reading within ten seconds";
    const AgentLimits& limits = monitor->limits().at(P::claude);
    EXPECT_EQ(limits.session->used, 12);
    EXPECT_EQ(limits.weekly->used, 40);
    EXPECT_EQ(limits.source, "claude /usage");
    EXPECT_EQ(LimitsCache::load(UsageMonitor::defaultStoreFile()).at(P::claude).session->used, 12);
    const std::string log = test::readFile(*Places::limitsLog());
    EXPECT_NE(log.find(" claude ok via cli in "), std::string::npos) << log;
}

// Quitting while a tool runs: the monitor's probes go with it, the tool is cut off at once and
// the run leaves nothing in the log.
TEST(StandardUsageMonitorTest, GoingAwayCutsOffARunningTool) {
    test::ensureQtApp();
    const std::filesystem::path claude = test::testHome() / ".local/bin/claude";
    const std::filesystem::path pid = test::testHome() / "claude.pid";
    // The exec puts sleep in the shell's place under the same process id. The recorded id is
    // therefore that of the sleeping tool, and ending it leaves no separate child behind.
    test::writeFile(claude, "#!/bin/sh\necho $$ > '" + pid.string() + "'\nexec sleep 60\n");
    std::filesystem::permissions(claude, std::filesystem::perms::owner_all);
    test::TempDir dir;
    Settings settings(dir / "settings.json");
    settings.set("limitProviders", QString("claude"));
    test::ManualClock clock;
    std::unique_ptr<UsageMonitor> monitor = standardUsageMonitor(clock, settings);
    monitor->start();
    for (int round = 0; round < 6000 && !std::filesystem::exists(pid); ++round) QThread::msleep(20);
    ASSERT_TRUE(std::filesystem::exists(pid)) << "the tool never started";
    // The log lies in the shared test home and may already hold lines of another test, so it is
    // compared before and after instead of being expected empty. A missing log counts as empty
    // text.
    const std::string before = std::filesystem::exists(*Places::limitsLog()) ? test::readFile(*Places::limitsLog()) : "";

    monitor.reset();
    QElapsedTimer waited;
    waited.start();
    // The tool is ended, not waited for: its minute of sleep would hold the pool that long.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(45000));
    // Well under the tool's 60 s of sleep, so waiting for it to end by itself cannot pass. The 45
    // s limit on the pool wait lets a failing run finish too.
    EXPECT_LT(waited.elapsed(), 30000);
    const std::string after = std::filesystem::exists(*Places::limitsLog()) ? test::readFile(*Places::limitsLog()) : "";
    EXPECT_EQ(after, before);
}
