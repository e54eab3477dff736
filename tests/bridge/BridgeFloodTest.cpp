// The bridge server under a flood from a process of the same user, in a process allowed few
// descriptors: it holds only a bounded number of requests, refuses the rest the way the hook
// expects (the connection ends before "ready"), does not spin when it runs out of descriptors,
// and the real pindle-hook still gets through.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "BridgeFixture.h"
#include "Flood.h"
#include "HookProcess.h"
#include "RivirOzid/DecisionOutput.h"
#include "RivirOzid/DesktopFilter.h"
#include "bridge/ShownSessions.h"
#include "support/HookUnderTest.h"

namespace pindle::test {
namespace {

const std::string hookProgram = hookUnderTest();

// Lowers this process's soft limit of open descriptors while it lives.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        ok_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    bool ok_ = false;
};

std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// This process's threads (the server's among them).
std::size_t threads() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

double processorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

class BridgeFloodTest : public BridgeTest {
protected:
    // The fixture's server again, started while the process may open only `descriptors`.
    void restartWithin(rlim_t descriptors, double eventTimeout = BridgeServer::eventTimeout) {
        server->stop();
        limit.reset();
        limit = std::make_unique<DescriptorLimit>(descriptors);
        ASSERT_TRUE(limit->ok());
        server = makeServer(path);
        server->setEventTimeout(eventTimeout);
        server->start();
    }
    void TearDown() override {
        BridgeTest::TearDown();
        limit.reset();
    }

    std::unique_ptr<HookProcess> hook(const std::string& event, const std::string& session) {
        const nlohmann::json input = {{"session_id", session},
                                      {"transcript_path", transcripts.claudeTyped},
                                      {"cwd", "/home/dev/work"},
                                      {"hook_event_name", event},
                                      {"tool_name", "Bash"},
                                      {"tool_input", {{"command", "ls"}}},
                                      {"prompt", "merhaba"}};
        return std::make_unique<HookProcess>(
            hookProgram, std::vector<std::string>{"claude", event}, input.dump(),
            std::vector<std::string>{"HOME=" + testHome().string(), "PINDLE_SOCKET=" + path});
    }
    // Sends a permission request of a typed session through the real hook, and answers it once
    // the server holds it: true when the hook was held and printed that answer.
    bool heldAndAnswered(const std::string& session) {
        std::set<std::string> before;
        for (const auto& [event, held] : recorder.received())
            if (held) before.insert(event.requestID);
        auto asking = hook("PermissionRequest", session);
        // A hook that hears no "ready" ends on its own.
        std::string request;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (request.empty() && asking->running() && std::chrono::steady_clock::now() < until) {
            for (const auto& [event, held] : recorder.received())
                if (event.sessionID == session && held && !before.contains(event.requestID))
                    request = event.requestID;
            if (request.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (request.empty()) return false;
        const std::string allow = DecisionOutput::permission(true);
        {
            std::lock_guard guard(server->lock());
            server->decide(request, allow);
        }
        const HookResult answered = asking->wait();
        return answered.exitCode == 0 && answered.out == allow + "\n";
    }
    // Whether a permission request of `session`, from a client that waits for "ready" as long as
    // a crowded machine needs, was taken in and held: what the server does, apart from whether
    // the real hook, with its short wait for "ready", was given the processor in time. Behind a
    // queue that lets one connection in per one that gives way, 50 ms apart, it waits far longer.
    // It is answered as the user would, once the store has it: "ready" comes before the server
    // has recorded what an answer finds.
    bool admitted(const std::string& session) {
        RawClient asking(path);
        const HookEvent request = makeEvent(Agent::claude, "PermissionRequest", session, transcripts.claudeTyped);
        if (!asking.connected() || !asking.send(request)) return false;
        const std::optional<BridgeReply> ready = asking.next(admissionWait);
        if (!ready || ready->kind != ReplyKind::ready) return false;
        if (!recorder.waitForHeld(request.requestID)) return false;
        {
            std::lock_guard guard(server->lock());
            if (!server->decide(request.requestID, DecisionOutput::permission(true))) return false;
        }
        const std::optional<BridgeReply> answer = asking.next(admissionWait);
        return answer && answer->kind == ReplyKind::output;
    }
    static constexpr double admissionWait = 10;
    // A typed session the user has seen: its prompt reached the store, which shows it.
    void showSession(const std::string& session) {
        RawClient prompt(path);
        ASSERT_TRUE(prompt.send(makeEvent(Agent::claude, "UserPromptSubmit", session, transcripts.claudeTyped)));
        ASSERT_TRUE(recorder.waitForSession(session));
        server->shown().show(ShownSessions::key(Agent::claude, session));
    }
    bool received(const std::string& session) {
        for (const auto& [event, held] : recorder.received())
            if (event.sessionID == session) return true;
        return false;
    }

    // A connection made at `connected` that has sent nothing since sends a permission request,
    // still within the time a connection has to send its event: it is held. The slow-hook tests
    // give that time generously, since gathering a crowd on a loaded machine can take longer
    // than the second a hook has; which connection gives its place up does not depend on it.
    static constexpr double slowHookTime = 120;
    void expectHeardAfterItsSilence(RawClient& slow, std::chrono::steady_clock::time_point connected) {
        std::this_thread::sleep_until(connected + std::chrono::milliseconds(300));
        ASSERT_TRUE(slow.send(makeEvent(Agent::claude, "PermissionRequest", "slow", transcripts.claudeTyped)));
        const std::optional<BridgeReply> ready = slow.next();
        ASSERT_TRUE(ready.has_value());
        EXPECT_EQ(ready->kind, ReplyKind::ready);
        ASSERT_TRUE(recorder.waitForSession("slow"));
    }

    std::unique_ptr<DescriptorLimit> limit;
};

TEST(BridgeLimits, LeaveMostDescriptorsToTheAppAndHoldFewerThanTheyKeepOpen) {
    struct Case {
        rlim_t descriptors;
        std::size_t open, held;
    };
    const std::vector<Case> cases = {
        {1024, 256, 192}, {256, 64, 48}, {20000, 1024, 768}, {RLIM_INFINITY, 1024, 768},
        // Too few to keep three quarters free: a handful all the same.
        {16, 8, 6},
    };
    for (const Case& c : cases) {
        const auto limits = BridgeServer::limitsFor(c.descriptors);
        EXPECT_EQ(limits.open, c.open) << c.descriptors;
        EXPECT_EQ(limits.held, c.held) << c.descriptors;
    }
}

TEST_F(BridgeFloodTest, AFloodOfHeldRequestsIsBoundedAndRealHooksStillGetThrough) {
    constexpr rlim_t descriptors = 256;
    constexpr int flood = 400;
    restartWithin(descriptors);
    const std::size_t held = server->limits().held;
    ASSERT_GT(held, 0u);
    ASSERT_LE(server->limits().open, descriptors / 4);

    FloodProcess flooder(path, flood, transcripts.claudeTyped);
    const std::optional<FloodCounts> counts = flooder.counts();
    ASSERT_TRUE(counts.has_value());
    // Held up to the bound; every other request was refused before "ready", as the hook expects.
    EXPECT_EQ(counts->held, long(held));
    EXPECT_EQ(counts->refused, flood - long(held));
    EXPECT_EQ(counts->silent, 0);
    ASSERT_TRUE(recorder.waitForReceived(held));
    {
        std::lock_guard guard(server->lock());
        EXPECT_EQ(server->pendingLocked().size(), held);
    }
    EXPECT_EQ(recorder.received().size(), held);
    EXPECT_LT(openDescriptors(), descriptors / 2);

    // An event that is not held still reaches the store; a further request is refused, and the
    // real hook ends it silently: the agent asks in its own window.
    HookResult prompt = hook("UserPromptSubmit", "real-prompt")->wait();
    EXPECT_EQ(prompt.exitCode, 0);
    ASSERT_TRUE(recorder.waitForSession("real-prompt"));
    HookResult refused = hook("PermissionRequest", "real-refused")->wait();
    EXPECT_EQ(refused.exitCode, 0);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "");
    EXPECT_FALSE(received("real-refused"));

    // Once the flood lets go, its requests end and a real one is held and answered again.
    flooder.release();
    ASSERT_TRUE(recorder.waitForExpired(held));
    auto asking = hook("PermissionRequest", "real-held");
    ASSERT_TRUE(recorder.waitForSession("real-held"));
    std::string request;
    for (const auto& [event, wasHeld] : recorder.received())
        if (event.sessionID == "real-held" && wasHeld) request = event.requestID;
    ASSERT_FALSE(request.empty());
    const std::string allow = DecisionOutput::permission(true);
    {
        std::lock_guard guard(server->lock());
        EXPECT_TRUE(server->decide(request, allow));
    }
    const HookResult answered = asking->wait();
    EXPECT_EQ(answered.exitCode, 0);
    EXPECT_EQ(answered.out, allow + "\n");
}

// A process keeps only its share of the door: with as many connections of its own in it as that,
// each still to say anything, each next connection of it is closed as it comes, and the prompt
// on it is never read, while another process's hook is heard; once one of the silent ones has
// gone, its next prompt is taken in.
TEST_F(BridgeFloodTest, AProcessPastItsShareOfTheDoorIsClosedUnread) {
    // The silent ones keep their places however long a loaded machine takes.
    restartWithin(1024, slowHookTime);
    std::vector<std::unique_ptr<RawClient>> silent;
    for (std::size_t i = 0; i < BridgeServer::perProcess; ++i) {
        silent.push_back(std::make_unique<RawClient>(path));
        ASSERT_TRUE(silent.back()->connected());
    }
    ASSERT_TRUE(eventually([&] { return server->door().inside(::getpid()) == BridgeServer::perProcess; }));

    // One after another, each sending its prompt as soon as it is connected (so that most
    // have their whole line in when they are accepted). The server may have closed one before
    // its prompt is sent: the send may fail.
    constexpr int tries = 20;
    for (int i = 0; i < tries; ++i) {
        RawClient past(path);
        ASSERT_TRUE(past.connected());
        past.send(makeEvent(Agent::claude, "UserPromptSubmit", "past-share-" + std::to_string(i), transcripts.claudeTyped));
        EXPECT_TRUE(past.ended(30));
    }
    EXPECT_EQ(hook("UserPromptSubmit", "another-process")->wait().exitCode, 0);
    ASSERT_TRUE(recorder.waitForSession("another-process"));

    silent.pop_back();
    ASSERT_TRUE(eventually([&] { return server->door().inside(::getpid()) < BridgeServer::perProcess; }));
    RawClient within(path);
    ASSERT_TRUE(within.send(makeEvent(Agent::claude, "UserPromptSubmit", "within-share", transcripts.claudeTyped)));
    ASSERT_TRUE(recorder.waitForSession("within-share"));
    for (int i = 0; i < tries; ++i) EXPECT_FALSE(received("past-share-" + std::to_string(i))) << i;
}

// Connections of the same user that never send a whole line, kept at `count`: each sends
// `said` (nothing by default) once connected, and each one the server closes is opened again
// at once.
class Crowd {
public:
    Crowd(const std::string& path, std::size_t count, std::string said = {})
        : said_(std::move(said)), thread_([this, path, count] { keep(path, count); }) {}
    ~Crowd() {
        stop_ = true;
        thread_.join();
    }
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;

    // Connections the server has closed so far.
    std::size_t closed() const { return closed_; }
    std::size_t open() const { return open_; }

private:
    void keep(const std::string& path, std::size_t count) {
        std::vector<int> fds;
        while (!stop_) {
            while (fds.size() < count) {
                const std::optional<int> fd = Wire::connect(path, 0.5);
                if (!fd) break;
                if (!said_.empty()) (void)!::send(*fd, said_.data(), said_.size(), MSG_NOSIGNAL);
                fds.push_back(*fd);
            }
            open_ = fds.size();
            std::vector<pollfd> polled;
            for (int fd : fds) polled.push_back({fd, POLLIN, 0});
            if (::poll(polled.data(), polled.size(), 20) <= 0) continue;
            fds.clear();
            for (const pollfd& p : polled) {
                if (p.revents == 0) {
                    fds.push_back(p.fd);
                } else {
                    ::close(p.fd);
                    ++closed_;
                }
            }
        }
        for (int fd : fds) ::close(fd);
    }

    const std::string said_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> closed_{0};
    std::atomic<std::size_t> open_{0};
    std::thread thread_;
};

// Neither prompts waiting for their sessions' transcripts nor connections that never speak may
// keep a request off the panel: each case fills more than every place the server keeps open,
// then a request is taken in, held and answered.
TEST_F(BridgeFloodTest, WaitingPromptsAndSilentConnectionsLeaveRoomForARequest) {
    constexpr rlim_t descriptors = 1024;
    restartWithin(descriptors);
    const std::size_t crowd = server->limits().open + server->limits().open / 2;

    {
        // First prompts of new sessions whose transcripts are not written yet, a process each:
        // they wait without holding a connection.
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < crowd; ++i)
            lines.push_back(toJson(makeEvent(Agent::claude, "UserPromptSubmit", "waiting-" + std::to_string(i),
                                             (dir / "unwritten.jsonl").string()))
                                .dump());
        LineSenders prompts(path, lines);
        ASSERT_TRUE(prompts.forked());
        ASSERT_EQ(prompts.release(), int(crowd));
        ASSERT_TRUE(eventually([&] { return server->gate().waiting() == crowd; }))
            << server->gate().waiting() << " of " << crowd << " wait";
        EXPECT_TRUE(admitted("behind-prompts"));
    }
    {
        // Processes that each keep as many silent connections as they may, opening again at
        // once each one the server lets go.
        TrickleProcess silent(path, int(crowd), 0, int(crowd / BridgeServer::perProcess));
        ASSERT_TRUE(silent.filled()) << "the crowd never filled the server's places";
        EXPECT_TRUE(admitted("behind-silence"));
    }
    EXPECT_EQ(server->gate().waiting(), crowd) << "the prompts still wait for their evidence";
}

// Connections that send their event a byte at a time, more of them than the server keeps
// places for, beside a server allowed a desktop login's descriptors: a connection gets a worker
// only once its line is in, so the tricklers take no thread, and a typed session's permission
// requests are still held. (A hook kept off the processor past its short wait for "ready" is
// lost whatever the server does, so on a crowded machine a few may miss; before, all but one
// did.)
TEST_F(BridgeFloodTest, ConnectionsThatTrickleTheirEventHoldNoWorkerAndLeaveRequestsHeld) {
    restartWithin(1024);
    ASSERT_LT(server->limits().open, 300u);
    const std::size_t idle = threads();
    TrickleProcess trickle(path, 300, 900);
    ASSERT_TRUE(trickle.filled());
    // Longer than a connection has to send its event, so that every trickler has been
    // accepted, has sent more than one byte and has been let go at least once.
    std::size_t most = idle;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (std::chrono::steady_clock::now() < until) {
        most = std::max(most, threads());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_LT(most, idle + 8) << "threads while the trickle went on";

    constexpr int requests = 15;
    int held = 0;
    for (int i = 0; i < requests; ++i)
        if (heldAndAnswered("trickled-" + std::to_string(i))) ++held;
    EXPECT_GE(held, requests / 2);
}

// A hook kept off the processor between connecting and sending keeps its place while
// connections that sent part of a line fill every other place and more wait to be let in: a
// part that stays a part is no hook's, so those give way, never the silent hook.
TEST_F(BridgeFloodTest, AHookSlowToSendKeepsItsPlaceWhilePartLinesGiveWay) {
    restartWithin(1024, slowHookTime);
    RawClient slow(path);
    ASSERT_TRUE(slow.connected());
    const auto connected = std::chrono::steady_clock::now();
    Crowd partLines(path, server->limits().open + server->limits().open / 2, "{\"agent\"");
    const auto until = connected + std::chrono::seconds(30);
    while (partLines.closed() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(partLines.closed(), 0u) << "no place was ever given up";

    expectHeardAfterItsSilence(slow, connected);
}

// The same while another process keeps more silent connections open than the server has
// places, and takes again at once each one the server lets go: that crowd gives way, never the
// lone hook, however long it has been silent.
TEST_F(BridgeFloodTest, AHookSlowToSendKeepsItsPlaceWhileASilentCrowdOfOneProcessGivesWay) {
    restartWithin(1024, slowHookTime);
    RawClient slow(path);
    ASSERT_TRUE(slow.connected());
    const auto connected = std::chrono::steady_clock::now();
    const std::size_t crowd = server->limits().open + server->limits().open / 2;
    TrickleProcess silent(path, static_cast<int>(crowd), 0);
    ASSERT_TRUE(silent.filled());

    expectHeardAfterItsSilence(slow, connected);
}

// Crowds of connections that never send a whole line, more than a desktop login's descriptors
// leave the server places for, from one process or spread over many, each connection the
// server lets go opened again at once: the listener's queue behind them is taken at once, a
// process keeps only a few connections waiting for their line, and those give way first. A
// shown session's requests are taken in and held; before, none was within the wait. (Through
// the real hook, whose wait for "ready" is short, the crowd bench counts them.)
TEST_F(BridgeFloodTest, CrowdsThatNeverSendALineLeaveAShownSessionsRequestsHeld) {
    struct Case {
        const char* crowd;
        int connections, intervalMillis, processes;
    };
    const std::vector<Case> cases = {
        {"trickling, one process", 1024, 900, 1},
        {"silent, one process", 1024, 0, 1},
        {"trickling, 300 processes", 1024, 900, 300},
        {"silent, 300 processes", 1024, 0, 300},
    };
    constexpr int requests = 15;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crowd);
        restartWithin(1024);
        const std::string session = std::string("typed-") + (c.intervalMillis ? "t" : "s") +
                                    std::to_string(c.processes);
        showSession(session);
        TrickleProcess crowd(path, c.connections, c.intervalMillis, c.processes);
        ASSERT_TRUE(crowd.filled());
        int held = 0;
        for (int i = 0; i < requests; ++i) held += admitted(session) ? 1 : 0;
        EXPECT_GE(held, requests - 1);
    }
}

// Whole permission requests of sessions never shown, more than the server holds, whose hooks
// never read past "ready", from one process or one process each: a shown session's request
// takes the place of one of them, so it is held, and the one that gave way ends as a refused
// one does (the connection closes) and never reaches the store.
TEST_F(BridgeFloodTest, RequestsOfSessionsNeverShownGiveTheirPlacesToAShownSessions) {
    struct Case {
        const char* flood;
        int processes;
    };
    const std::vector<Case> cases = {{"one process", 1}, {"a process each", 250}};
    constexpr int flood = 250;
    constexpr int requests = 15;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flood);
        restartWithin(1024);
        const long places = long(server->limits().held);
        ASSERT_LT(places, flood);
        const std::string session = "shown-" + std::to_string(c.processes);
        showSession(session);
        const std::size_t shownBefore = recorder.received().size();

        // Transcripts that never come: these sessions are never judged.
        FloodProcess flooder(path, flood, (dir / "never-written.jsonl").string(), c.processes);
        const std::optional<FloodCounts> counts = flooder.counts();
        ASSERT_TRUE(counts.has_value());
        EXPECT_EQ(counts->held, places);

        // By hand first: told "ready" (before: the connection ended), and heard as held.
        RawClient asking(path);
        const HookEvent request = makeEvent(Agent::claude, "PermissionRequest", session, transcripts.claudeTyped);
        ASSERT_TRUE(asking.send(request));
        const std::optional<BridgeReply> ready = asking.next();
        ASSERT_TRUE(ready.has_value());
        EXPECT_EQ(ready->kind, ReplyKind::ready);
        ASSERT_TRUE(recorder.waitForHeld(request.requestID));
        asking.close();

        int held = 0;
        for (int i = 0; i < requests; ++i) held += admitted(session) ? 1 : 0;
        EXPECT_EQ(held, requests);
        // Nothing of the flood reached the store, the places given up included.
        for (const auto& [event, held] : recorder.received())
            EXPECT_FALSE(event.sessionID.starts_with("flood-")) << event.sessionID;
        EXPECT_GT(recorder.received().size(), shownBefore);
        {
            std::lock_guard guard(server->lock());
            EXPECT_LE(server->pendingLocked().size(), std::size_t(places));
        }
    }
}

// A process whose own session is shown takes, with its requests, the places of 200 requests of
// sessions never shown, then closes everything; three rounds. Each request that gave its place
// up ends at once, though it could be held for the longest window there is: nothing waits in the
// gate for it, and its worker and descriptor are free again. A request is held afterwards.
TEST_F(BridgeFloodTest, RequestsThatGiveTheirPlacesUpEndAtOnce) {
    decisionWindow = 300;
    restartWithin(1024);
    const long places = long(server->limits().held);
    constexpr int flood = 200;
    ASSERT_LT(places, flood);
    showSession("asks");
    const std::size_t descriptorsBefore = openDescriptors();
    const std::size_t threadsBefore = threads();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The last round's requests have ended: their hooks closed.
        ASSERT_TRUE(eventually([&] { return server->places().taken() == 0; }));
        FloodProcess strangers(path, flood, (dir / "never-written.jsonl").string());
        const std::optional<FloodCounts> waiting = strangers.counts();
        ASSERT_TRUE(waiting.has_value());
        EXPECT_EQ(waiting->held, places);
        FloodProcess asking(path, flood, transcripts.claudeTyped, 1, "asks");
        const std::optional<FloodCounts> taking = asking.counts();
        ASSERT_TRUE(taking.has_value());
        EXPECT_EQ(taking->held, places);
        // Those that gave way are gone while the strangers' process still keeps them open.
        ASSERT_TRUE(eventually([&] { return server->gate().waiting() == 0; }))
            << server->gate().waiting() << " still wait in the gate";
        ASSERT_TRUE(eventually([&] { return server->places().givenUp() == 0; }))
            << server->places().givenUp() << " that gave way have not ended";
        EXPECT_EQ(server->places().heldBy(ShownSessions::key(Agent::claude, "asks")), std::size_t(places));
    }
    // Everything closed: the server keeps nothing of the storm.
    EXPECT_TRUE(eventually([&] { return openDescriptors() <= descriptorsBefore + 8; }))
        << openDescriptors() << " descriptors, " << descriptorsBefore << " before";
    EXPECT_TRUE(eventually([&] { return threads() <= threadsBefore + 8; }))
        << threads() << " threads, " << threadsBefore << " before";
    EXPECT_TRUE(admitted("asks"));
}

// Requests of sessions not judged yet wait for their evidence with their hooks; when the hooks
// go away, the requests end with them, though they could be held for the longest window there
// is: their places, workers and descriptors are free again.
TEST_F(BridgeFloodTest, RequestsWhoseHooksGoAwayWhileTheirSessionsAreJudgedEndWithThem) {
    decisionWindow = 300;
    restartWithin(1024);
    constexpr int flood = 100;
    const std::size_t descriptorsBefore = openDescriptors();
    {
        FloodProcess strangers(path, flood, (dir / "never-written.jsonl").string());
        const std::optional<FloodCounts> counts = strangers.counts();
        ASSERT_TRUE(counts.has_value());
        ASSERT_EQ(counts->held, flood);
        ASSERT_TRUE(eventually([&] { return server->gate().waiting() == std::size_t(flood); }));
    }
    EXPECT_TRUE(eventually([&] { return server->gate().waiting() == 0; }))
        << server->gate().waiting() << " still wait in the gate";
    EXPECT_TRUE(eventually([&] { return server->places().taken() == 0; }))
        << server->places().taken() << " places still taken";
    EXPECT_TRUE(eventually([&] { return openDescriptors() <= descriptorsBefore + 8; }))
        << openDescriptors() << " descriptors, " << descriptorsBefore << " before";
    EXPECT_TRUE(recorder.received().empty());
}

// One process asks for every place and more for one shown session: it gets them while no one
// else asks, then gives one up to each request of another shown session, down to its share, and
// the real hook's requests of yet another session are held and answered.
TEST_F(BridgeFloodTest, OneSessionAskingForEveryPlaceLeavesOthersTheirs) {
    // The requests kept waiting keep their places however long a loaded machine takes.
    decisionWindow = 300;
    restartWithin(1024);
    const long places = long(server->limits().held);
    constexpr int flood = 260;
    showSession("asks-all");
    FloodProcess asking(path, flood, transcripts.claudeTyped, 1, "asks-all");
    const std::optional<FloodCounts> counts = asking.counts();
    ASSERT_TRUE(counts.has_value());
    EXPECT_EQ(counts->held, places);
    EXPECT_EQ(counts->refused, flood - places);

    // Fifteen other sessions, each asking one thing and kept waiting: each is held.
    constexpr int others = 15;
    std::vector<std::unique_ptr<RawClient>> waiting;
    for (int i = 0; i < others; ++i) {
        const std::string session = "other-" + std::to_string(i);
        showSession(session);
        waiting.push_back(std::make_unique<RawClient>(path));
        const HookEvent request = makeEvent(Agent::claude, "PermissionRequest", session, transcripts.claudeTyped);
        ASSERT_TRUE(waiting.back()->send(request));
        const std::optional<BridgeReply> ready = waiting.back()->next(admissionWait);
        ASSERT_TRUE(ready.has_value()) << session;
        EXPECT_EQ(ready->kind, ReplyKind::ready) << session;
        EXPECT_TRUE(recorder.waitForHeld(request.requestID)) << session;
    }
    EXPECT_EQ(server->places().heldBy(ShownSessions::key(Agent::claude, "asks-all")),
              std::size_t(places - others));
    // The process asking for more gets none of them back.
    FloodProcess again(path, 20, transcripts.claudeTyped, 1, "asks-all");
    const std::optional<FloodCounts> refused = again.counts();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->held, 0);

    showSession("real");
    constexpr int requests = 5;
    int held = 0;
    for (int i = 0; i < requests; ++i) held += admitted("real") ? 1 : 0;
    EXPECT_EQ(held, requests);
}

// Whether a session is shown is the store's to say, however many sessions passed the filter:
// first prompts with ids and transcript paths as long as an event keeps push the user's session
// out of the filter's memory, then requests of sessions never shown, a process each, take every
// place; the user's session's requests still take theirs.
TEST_F(BridgeFloodTest, AShownSessionStaysShownWhateverStrangersPassed) {
    restartWithin(256);
    showSession("mine");
    // Enough sessions to pass the bytes of keys the filter remembers, and a few more, each key
    // an id and a path of the most bytes an event keeps; a few at a time, as one process may.
    constexpr std::size_t prompts = FilterMemo::keyBytes / (2 * HookEvent::fieldLimit) + 8;
    std::string transcript = (dir / "").string();
    transcript.resize(HookEvent::fieldLimit, 'x');
    for (std::size_t first = 0; first < prompts; first += BridgeServer::perProcess) {
        std::vector<std::unique_ptr<RawClient>> batch;
        for (std::size_t i = first; i < std::min(prompts, first + BridgeServer::perProcess); ++i) {
            std::string id = std::to_string(i) + "-";
            id.resize(HookEvent::fieldLimit, 'x');
            batch.push_back(std::make_unique<RawClient>(path));
            ASSERT_TRUE(batch.back()->send(makeEvent(Agent::claude, "UserPromptSubmit", id, transcript)));
        }
        for (auto& prompt : batch) ASSERT_TRUE(prompt->ended(30));
    }
    // No stranger holds more than the user's session would with its place: only its being
    // shown makes one give way.
    const int flood = int(server->limits().held) + 8;
    FloodProcess strangers(path, flood, (dir / "never-written.jsonl").string(), flood);
    const std::optional<FloodCounts> counts = strangers.counts();
    ASSERT_TRUE(counts.has_value());
    EXPECT_EQ(counts->held, long(server->limits().held));

    // Each taken in and held, however long the machine keeps the client from reading "ready".
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(admitted("mine")) << i;
}

// Any process of the user's can write a transcript and name it in hook events: here one line of
// nothing but brackets, as long as the part of a transcript that is read. Prompts of new
// sessions naming it, more than the server has workers, do not keep a typed session's request,
// sent while they still come in, from being held and answered; and the file is read once per
// session, not again while it stays as it is.
TEST_F(BridgeFloodTest, PromptsNamingACraftedTranscriptLeaveRoomForARequest) {
    restartWithin(256);
    const std::filesystem::path crafted = dir / "crafted.jsonl";
    writeFile(crafted, std::string(DesktopFilter::transcriptPrefixBytes, '['));
    const std::size_t crowd = server->limits().open + server->limits().open / 2;
    // A process each, let go together; the request goes while they still come in.
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < crowd; ++i)
        lines.push_back(
            toJson(makeEvent(Agent::claude, "UserPromptSubmit", "crafted-" + std::to_string(i), crafted.string())).dump());
    LineSenders prompts(path, lines);
    ASSERT_TRUE(prompts.forked());
    prompts.letGo();
    EXPECT_TRUE(admitted("behind-crafted"));
    EXPECT_EQ(prompts.sent(), int(crowd));
    // Every prompt waits, judged once: its session's verdict is remembered with the file as it was.
    ASSERT_TRUE(eventually([&] { return server->filter().size() == crowd + 1; }));
    EXPECT_EQ(server->gate().waiting(), crowd);
}

// Prompts and other events of sessions never judged, each with as long a message as may pass: a
// waiting prompt keeps only what judging it and the store need, not its line, and once the flood
// has gone the memory it took is given back, once.
TEST_F(BridgeFloodTest, AFloodOfLongLinesKeepsLittleAndIsGivenBackOnceItHasPassed) {
    std::atomic<int> givenBack = 0;
    server->stop();
    server = makeServer(path);
    BridgeSettings settings;
    settings.afterFlood = [&] { ++givenBack; };
    // A megabyte makes a flood here, so that a few dozen lines make one, not hundreds.
    constexpr std::size_t floodBytes = std::size_t{1} << 20;
    settings.floodBytes = floodBytes;
    server->setSettings(std::move(settings));
    server->start();

    const std::filesystem::path unwritten = dir / "flood.jsonl";
    // Of each kind: together well over the bytes that make a flood, and few enough to be sent
    // long before a prompt's wait is over.
    constexpr int events = 24;
    // As long a message as the door lets through, 8,000 characters, of four bytes each.
    constexpr std::size_t characters = 8000;
    static_assert(2 * events * characters * 4 > floodBytes * 5 / 4);
    std::string filler;
    for (std::size_t i = 0; i < characters; ++i) filler += "\U0001F600";
    for (const std::string name : {"UserPromptSubmit", "PostToolUse"}) {
        // A few at a time, as many as one process may keep sending: each taken in before the next.
        for (int first = 0; first < events; first += int(BridgeServer::perProcess)) {
            std::vector<std::unique_ptr<RawClient>> batch;
            for (int i = first; i < std::min(events, first + int(BridgeServer::perProcess)); ++i) {
                HookEvent event = makeEvent(Agent::claude, name, name + std::to_string(i), unwritten.string());
                event.message = filler;
                batch.push_back(std::make_unique<RawClient>(path));
                ASSERT_TRUE(batch.back()->send(event)) << name << i;
            }
            for (auto& client : batch) ASSERT_TRUE(client->ended(60)) << name;
        }
    }
    // The other events go at their sessions' first judgement; the prompts wait.
    ASSERT_TRUE(eventually([&] { return server->gate().waiting() == std::size_t(events); }))
        << server->gate().waiting() << " wait";
    EXPECT_LT(server->gate().keptBytes(), std::size_t(events) * 2048);
    EXPECT_EQ(givenBack, 0) << "given back while the flood still waits";

    // Their transcript says now that a script runs them: they go, and the flood has passed.
    writeFile(unwritten, R"({"type":"user","entrypoint":"sdk-ts"})" "\n");
    ASSERT_TRUE(eventually([&] { return server->gate().waiting() == 0 && givenBack > 0; }));
    EXPECT_EQ(givenBack, 1);
    // Another flood's bytes must pass before it is given back again: events after it, each
    // judged and gone, give nothing back.
    for (const std::string session : {"after-1", "after-2"}) {
        RawClient client(path);
        ASSERT_TRUE(client.send(makeEvent(Agent::claude, "PostToolUse", session, (dir / "after.jsonl").string())));
        ASSERT_TRUE(client.ended(60));
        ASSERT_TRUE(eventually([&] { return server->gate().waiting() == 0; }));
    }
    EXPECT_EQ(givenBack, 1);
    EXPECT_TRUE(recorder.received().empty());
}

TEST_F(BridgeFloodTest, OutOfDescriptorsTheAcceptLoopWaitsInsteadOfSpinning) {
    restartWithin(128);
    // A socket made now connects later, when no descriptor is left for the server to accept it.
    // Everything the test needs meanwhile is made beforehand: with no descriptor free even the
    // sanitizers' own checks fail.
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    const auto address = Wire::address(path);
    ASSERT_TRUE(address.has_value());
    const std::string line =
        toJson(makeEvent(Agent::claude, "UserPromptSubmit", "late", transcripts.claudeTyped)).dump() +
        "\n";
    struct Filler {
        std::vector<int> fds;
        ~Filler() { release(); }
        void release() {
            for (int fd : fds) ::close(fd);
            fds.clear();
        }
    } filler;
    filler.fds.reserve(256);
    int full = 0;
    while (true) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            full = errno;
            break;
        }
        filler.fds.push_back(fd);
    }

    const bool connected =
        ::connect(client, reinterpret_cast<const sockaddr*>(&*address), Wire::addressLength) == 0;
    const bool sent = connected && ::send(client, line.data(), line.size(), MSG_NOSIGNAL) ==
                                       static_cast<ssize_t>(line.size());
    // The connection waits in the listener's queue. A loop that retried accept at once would
    // take a whole processor for the second; waiting between tries takes next to nothing.
    const double before = processorSeconds();
    ::sleep(1);
    const double used = processorSeconds() - before;
    // With descriptors free again the waiting hook is served.
    filler.release();

    EXPECT_EQ(full, EMFILE);
    ASSERT_TRUE(sent);
    EXPECT_LT(used, 0.3) << "processor seconds while out of descriptors";
    ASSERT_TRUE(recorder.waitForReceived(1));
    EXPECT_EQ(recorder.received().at(0).first.sessionID, "late");
    ::close(client);
}

}  // namespace
}  // namespace pindle::test
