// Signals reach the main thread's event loop; a main thread that cannot answer does not hold
// the process past the grace period.
#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <csignal>
#include <functional>
#include <vector>
#include <future>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "ModelFakes.h"
#include "app/SignalRelay.h"

namespace pindle::test {
namespace {

using namespace std::chrono_literals;

class SignalRelayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureQtApp(); }
    // Turns the event loop until `done` or a bound of minutes for a loaded machine.
    static bool turnUntil(const std::function<bool()>& done) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }
};

TEST_F(SignalRelayTest, ASignalReachesTheMainThreadsEventLoop) {
    SignalRelay relay;
    std::vector<int> received;
    QObject::connect(&relay, &SignalRelay::received, [&](int signal) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        received.push_back(signal);
    });
    ASSERT_EQ(::raise(SIGHUP), 0);
    ASSERT_EQ(::raise(SIGINT), 0);
    ASSERT_TRUE(turnUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (std::vector<int>{SIGHUP, SIGINT}));
}

// The main thread is busy and never turns its loop: the stuck path runs on the relay's thread.
TEST_F(SignalRelayTest, AMainThreadBusyPastTheGraceLeavesTheQuitToTheStuckPath) {
    SignalRelay relay;
    int received = 0;
    QObject::connect(&relay, &SignalRelay::received, [&](int) { ++received; });
    std::promise<std::pair<int, std::thread::id>> stuck;
    relay.setStuckPath([&](int signal) { stuck.set_value({signal, std::this_thread::get_id()}); }, 50ms,
                       20s);
    ASSERT_EQ(::raise(SIGTERM), 0);
    // The busy job: waits without turning the event loop.
    auto ran = stuck.get_future();
    ASSERT_EQ(ran.wait_for(20s), std::future_status::ready);
    const auto [signal, thread] = ran.get();
    EXPECT_EQ(signal, SIGTERM);
    EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_EQ(received, 0) << "the event loop never turned";
}

// A main thread working through a long queue of events is busy, not stuck: the signal waits
// its turn for as long as the queue moves, and the stuck path never runs.
TEST_F(SignalRelayTest, AMainThreadWorkingThroughQueuedEventsIsNotStuck) {
    SignalRelay relay;
    std::atomic<int> stuck = 0;
    // A grace a loaded machine's scheduler cannot outlast between two short items.
    relay.setStuckPath([&](int) { ++stuck; }, 2s, 20s);
    int worked = 0, workedBeforeSignal = -1;
    QObject::connect(&relay, &SignalRelay::received, [&](int) {
        relay.answering();
        workedBeforeSignal = worked;
    });
    // Each item alone is far shorter than the grace; all of them together twice as long.
    constexpr int queued = 400;
    QObject context;
    for (int i = 0; i < queued; ++i)
        QMetaObject::invokeMethod(&context, [&] {
            std::this_thread::sleep_for(10ms);
            ++worked;
        }, Qt::QueuedConnection);
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(turnUntil([&] { return worked == queued && workedBeforeSignal >= 0; }));
    relay.settled();
    EXPECT_EQ(stuck, 0) << "the main thread took " << workedBeforeSignal << " queued events before the signal";
}

// A main thread that answers in time settles the signal: the stuck path never runs.
TEST_F(SignalRelayTest, AMainThreadThatAnswersSettlesTheSignal) {
    SignalRelay relay;
    std::atomic<int> stuck = 0;
    relay.setStuckPath([&](int) { ++stuck; }, 3s, 3s);
    bool quit = false;
    QObject::connect(&relay, &SignalRelay::received, [&](int) {
        relay.settled();
        quit = true;
    });
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(turnUntil([&] { return quit; }));
    // Past the grace period: still nothing.
    std::this_thread::sleep_for(4s);
    EXPECT_EQ(stuck, 0);
}

// A quit path that started within the grace may take longer to finish (a sanitized or loaded
// machine applying what the bridge received), up to the finishing bound; one that never
// finishes is cut short there.
TEST_F(SignalRelayTest, AQuitPathThatStartedInTimeFinishesUnlessItOutlastsItsBound) {
    struct Case {
        const char* what;
        std::chrono::milliseconds finishing;
        bool finishes;
        bool stuckRuns;
    };
    // A grace a busy machine's main thread still answers within, even when it waits its turn.
    constexpr auto grace = 2s;
    for (const Case& c : {Case{"finishes past the grace", 20s, true, false},
                          Case{"never finishes", 200ms, false, true}}) {
        SignalRelay relay;
        std::atomic<int> stuck = 0;
        relay.setStuckPath([&](int) { ++stuck; }, grace, c.finishing);
        bool answered = false;
        QObject::connect(&relay, &SignalRelay::received, [&](int) {
            relay.answering();
            answered = true;
        });
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_TRUE(turnUntil([&] { return answered; })) << c.what;
        // The quit path works well past the grace period, taking no event.
        std::this_thread::sleep_for(grace + 500ms);
        if (c.finishes) {
            relay.settled();
            std::this_thread::sleep_for(300ms);
        } else {
            turnUntil([&] { return stuck > 0; });
        }
        EXPECT_EQ(stuck, c.stuckRuns ? 1 : 0) << c.what;
    }
}

}  // namespace
}  // namespace pindle::test
