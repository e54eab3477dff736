/*
 * Drives the token refresh through its cycle: refresh() starts a count on a pool thread, the
 * result is queued for the main thread, and there the totals are replaced and announced. FakeHost
 * says what is shown and when limits reset, ManualClock decides how old totals are, and FakeLedger
 * replaces the real count and records its arguments. The ledger is used by both threads, so its
 * state is guarded by a mutex. A test calls refresh(), then settle() to let the queued result
 * arrive, and only then looks at the totals.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ModelFakes.h"
#include "limits/TokenRefresh.h"

using namespace pindle;

namespace {

// Tests change these fields between refreshes to play the part of the user's settings and the
// providers' reported limits.
struct FakeHost final : TokenRefreshHost {
    bool isFrozen = false;
    bool tokensShown = true;
    std::vector<Provider> shown{Provider::claude, Provider::codex};
    std::map<Provider, Date> sessionResets;
    std::map<Provider, Date> weeklyResets;

    bool frozen() const override { return isFrozen; }
    bool showsTokens() const override { return tokensShown; }
    std::vector<Provider> shownProviders() const override { return shown; }
    std::optional<Date> sessionReset(Provider p) const override { return find(sessionResets, p); }
    std::optional<Date> weeklyReset(Provider p) const override { return find(weeklyResets, p); }

    // A provider without an entry gives no reset, which is how a test leaves its window unknown.
    static std::optional<Date> find(const std::map<Provider, Date>& resets, Provider p) {
        const auto found = resets.find(p);
        return found == resets.end() ? std::nullopt : std::optional(found->second);
    }
};

struct Call {
    Agent agent;
    Date sessionStart;
    Date weekStart;
    Date now;
};

// Counts on the background thread; can be held there until released.
class FakeLedger {
public:
    // The returned function keeps a pointer to this ledger, so the ledger must outlive whatever
    // holds the function.
    TokenRefresh::Count count() {
        return [this](Agent agent, Date sessionStart, Date weekStart, Date now) {
            std::unique_lock lock(mutex_);
            calls_.push_back({agent, sessionStart, weekStart, now});
            // The call is recorded and announced before the hold is looked at, so waitForCalls()
            // can see a count that is still being held.
            changed_.notify_all();
            // Waiting gives the mutex up, which lets release() and calls() in from the main
            // thread. Without a hold it goes straight on.
            changed_.wait(lock, [&] { return !held_; });
            TokenTotals totals;
            // The agent's own number plus one makes each agent's totals different, so totals
            // stored under the wrong agent would show.
            totals.session = TokenCount{static_cast<std::int64_t>(agent) + 1, 0, 0, 0};
            totals.week = TokenCount{};
            totals.asOf = now;
            return totals;
        };
    }
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    // Gives up after 90 seconds without failing, so a stuck count shows up in the checks that
    // follow and does not hang the test.
    void waitForCalls(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(90), [&] { return calls_.size() >= count; });
    }
    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Call> calls_;
    bool held_ = false;
};

// Dates are moved in seconds here, as are the clock's advances.
constexpr double hour = 3600;

class TokenRefreshTest : public ::testing::Test {
protected:
    void SetUp() override { test::ensureQtApp(); }

    // Runs what the background count queued for the main thread.
    void settle() {
        // Counting ends only when the main thread has handled the queued result, so waiting for
        // the pool is not enough. The loop is bounded at 200 rounds of up to 20 ms of waiting,
        // about 4 seconds, and ends at once when nothing is being counted.
        for (int round = 0; round < 200 && refresh.counting(); ++round) {
            QThreadPool::globalInstance()->waitForDone(20);
            QCoreApplication::processEvents();
        }
    }

    FakeHost host;
    test::ManualClock clock;
    FakeLedger ledger;
    // Declared last, so it is built after the host, clock and ledger it refers to and destroyed
    // before them.
    TokenRefresh refresh{host, clock, ledger.count()};
};

}  // namespace

TEST_F(TokenRefreshTest, CountsTheShownAgentsInOrderAndPublishesOnce) {
    int published = 0;
    QObject::connect(&refresh, &TokenRefresh::tokensChanged, [&] { ++published; });
    host.shown = {Provider::codex, Provider::claude, Provider::grok};
    refresh.refresh();
    // Still true however fast the pool is, because the result cannot be taken in until events are
    // processed.
    EXPECT_TRUE(refresh.counting());
    settle();
    EXPECT_FALSE(refresh.counting());
    EXPECT_EQ(published, 1);
    const std::vector<Call> calls = ledger.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].agent, Agent::codex);
    EXPECT_EQ(calls[1].agent, Agent::claude);
    EXPECT_EQ(calls[2].agent, Agent::grok);
    EXPECT_EQ(refresh.tokens().size(), 3u);
    // Grok's number is 2, so the ledger gave it 2 + 1 = 3.
    EXPECT_EQ(refresh.tokens().at(Agent::grok).session, (TokenCount{3, 0, 0, 0}));

    // An agent no longer shown leaves the published totals with the next count.
    host.shown = {Provider::claude};
    // Claude already has totals, so without this minute the refresh would be skipped as fresh and
    // all three agents would stay.
    clock.advance(60);
    refresh.refresh();
    settle();
    EXPECT_EQ(refresh.tokens().size(), 1u);
    EXPECT_TRUE(refresh.tokens().contains(Agent::claude));
}

TEST_F(TokenRefreshTest, OneCountAtATimeAndNoneWhileFresh) {
    ledger.hold();
    refresh.refresh();
    // Makes sure that the next refresh meets a count that is really under way.
    ledger.waitForCalls(1);
    refresh.refresh();  // dropped, not queued
    ledger.release();
    settle();
    EXPECT_EQ(ledger.calls().size(), 2u);  // claude and codex, once each

    clock.advance(59);
    refresh.refresh();  // fresh: every shown agent has totals less than a minute old
    settle();
    EXPECT_EQ(ledger.calls().size(), 2u);

    host.shown.push_back(Provider::antigravity);  // a newly shown agent has none yet
    refresh.refresh();
    settle();
    // One agent without totals makes all three be counted again: 2 + 3 = 5.
    EXPECT_EQ(ledger.calls().size(), 5u);

    clock.advance(60);  // the oldest totals are a minute old
    refresh.refresh();
    settle();
    EXPECT_EQ(ledger.calls().size(), 8u);
}

TEST_F(TokenRefreshTest, NothingWhenFrozenOrHidden) {
    const struct {
        bool frozen;
        bool tokensShown;
    } blocked[] = {{true, true}, {false, false}, {true, false}};
    for (const auto& row : blocked) {
        host.isFrozen = row.frozen;
        host.tokensShown = row.tokensShown;
        refresh.refresh();
        EXPECT_FALSE(refresh.counting());
    }
    EXPECT_TRUE(ledger.calls().empty());
    host.isFrozen = false;

    // Turned off after a count: the totals stay as they were.
    host.tokensShown = true;
    refresh.refresh();
    settle();
    const auto before = refresh.tokens();
    host.tokensShown = false;
    // The totals are now long out of date, so the hidden setting is the only thing left that can
    // stop a count.
    clock.advance(3600);
    refresh.refresh();
    EXPECT_FALSE(refresh.counting());
    EXPECT_EQ(refresh.tokens(), before);
}

TEST_F(TokenRefreshTest, NoProviderShownStillPublishesEmptyTotals) {
    host.shown.clear();
    int published = 0;
    QObject::connect(&refresh, &TokenRefresh::tokensChanged, [&] { ++published; });
    refresh.refresh();
    settle();
    EXPECT_EQ(published, 1);
    EXPECT_TRUE(refresh.tokens().empty());
    EXPECT_TRUE(ledger.calls().empty());
    refresh.refresh();  // empty totals are never fresh
    settle();
    EXPECT_EQ(published, 2);
}

TEST_F(TokenRefreshTest, WindowsFollowTheProvidersResets) {
    const Date now = clock.now();
    host.shown = {Provider::claude, Provider::codex, Provider::grok};
    // A session lasts five hours, so Claude's began at now + 2 h − 5 h = now − 3 h. Codex's reset
    // is one second past, and Grok has none.
    host.sessionResets = {{Provider::claude, now + 2 * hour}, {Provider::codex, now - 1}};
    // A week is 7 × 24 hours, so Claude's began at now + 24 h − 168 h = now − 144 h. Codex's falls
    // exactly on now, the edge that already counts as passed.
    host.weeklyResets = {{Provider::claude, now + 24 * hour}, {Provider::codex, now}};
    refresh.refresh();
    settle();
    const std::vector<Call> calls = ledger.calls();
    ASSERT_EQ(calls.size(), 3u);
    // Two hours before the reset: the session began three hours ago, the week six days ago.
    EXPECT_EQ(calls[0].sessionStart, now - 3 * hour);
    EXPECT_EQ(calls[0].weekStart, now - 6 * 24 * hour);
    // A reset that has passed (or is now) or none: the last five hours and seven days.
    for (const Call& call : {calls[1], calls[2]}) {
        EXPECT_EQ(call.sessionStart, now - 5 * hour);
        EXPECT_EQ(call.weekStart, now - 7 * 24 * hour);
        EXPECT_EQ(call.now, now);
    }
}

TEST(TokenRefreshFailureTest, ACountThatThrowsEndsTheCountingAndKeepsTheTotals) {
    test::ensureQtApp();
    FakeHost host;
    test::ManualClock clock;
    bool failing = false;
    // The flag is read on the pool thread, so the test changes it only after settle(), when no
    // count is running.
    const TokenRefresh::Count count = [&failing](Agent agent, Date, Date, Date now) {
        if (failing) throw std::runtime_error("a log that could not be read");
        TokenTotals totals;
        totals.session = TokenCount{static_cast<std::int64_t>(agent) + 1, 0, 0, 0};
        totals.week = TokenCount{};
        totals.asOf = now;
        return totals;
    };
    TokenRefresh refresh{host, clock, count};
    const auto settle = [&] {
        // The pool is waited for without a limit; by then the result is queued, and one round of
        // events delivers it.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    };
    refresh.refresh();
    settle();
    const std::map<Agent, TokenTotals> before = refresh.tokens();
    ASSERT_EQ(before.size(), 2u);

    failing = true;
    clock.advance(60);
    testing::internal::CaptureStderr();
    refresh.refresh();
    settle();
    EXPECT_FALSE(refresh.counting()) << "a failed count must not leave the refresh counting for good";
    EXPECT_EQ(refresh.tokens(), before);
    // Two agents are shown but one line is printed: the first throw ends the whole count.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "pindle: background work failed: a log that could not be read\n");

    failing = false;
    // The clock has not moved since the failure. The kept totals are still a minute old, so a
    // failed count does not pass for a fresh one.
    refresh.refresh();
    EXPECT_TRUE(refresh.counting()) << "the next refresh counts again";
    settle();
    EXPECT_FALSE(refresh.counting());
}
