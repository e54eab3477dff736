// The gate that keeps a new session's events until the agent's files say who types in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "BridgeFixture.h"
#include "bridge/EvidenceGate.h"

namespace pindle::test {
namespace {

using namespace std::chrono_literals;

// A session filter whose evidence the test writes: no verdict yet means the transcript says
// nothing so far.
class Evidence {
public:
    // Who read a session's evidence, and on which thread.
    struct Read {
        std::string session;
        std::thread::id thread;
    };

    FilterVerdict operator()(const HookEvent& event) {
        std::lock_guard guard(lock_);
        reads_.push_back({event.sessionID, std::this_thread::get_id()});
        auto found = verdicts_.find(event.sessionID);
        return found == verdicts_.end() ? FilterVerdict{} : found->second;
    }
    void set(const std::string& session, FilterVerdict verdict) {
        std::lock_guard guard(lock_);
        verdicts_[session] = verdict;
    }
    std::vector<Read> reads() {
        std::lock_guard guard(lock_);
        return reads_;
    }

private:
    std::mutex lock_;
    std::map<std::string, FilterVerdict> verdicts_;
    std::vector<Read> reads_;
};

constexpr FilterVerdict typed{true, true};
constexpr FilterVerdict scripted{false, true};

class EvidenceGateTest : public ::testing::Test {
protected:
    HookEvent event(const std::string& name, const std::string& session) {
        HookEvent made;
        made.agent = Agent::claude;
        made.event = name;
        made.sessionID = session;
        made.transcript = "/nonexistent/" + session + ".jsonl";
        made.requestID = name + "-" + session + "-" + std::to_string(++made_);
        return made;
    }
    // What reached the store: "event session held?".
    std::vector<std::string> passed() {
        std::lock_guard guard(lock_);
        return passed_;
    }
    EvidenceGate::Clock::time_point later(std::chrono::seconds by) {
        return EvidenceGate::Clock::now() + by;
    }

    Evidence evidence;
    FilterMemo memo{[this](const HookEvent& event) { return evidence(event); }};
    EvidenceGate gate{memo, [this](const HookEvent& event,
                                   std::optional<EvidenceGate::Clock::time_point> heldUntil) {
                          std::lock_guard guard(lock_);
                          passed_.push_back(event.event + " " + event.sessionID + (heldUntil ? " held" : ""));
                      }};

private:
    std::mutex lock_;
    std::vector<std::string> passed_;
    int made_ = 0;
};

TEST_F(EvidenceGateTest, ASessionsWaitingEventsPassInTheirOrderOnceItIsJudged) {
    using Passage = EvidenceGate::Passage;
    const HookEvent request = event("PermissionRequest", "s");
    EXPECT_EQ(gate.offer(event("UserPromptSubmit", "s"), std::nullopt), Passage::waiting);
    EXPECT_EQ(gate.offer(request, later(60s)), Passage::waiting);
    // Other events of a session nobody has judged yet wait only for its next judgement.
    EXPECT_EQ(gate.offer(event("PreToolUse", "s"), std::nullopt), Passage::waiting);
    auto shown = std::async(std::launch::async, [&] { return gate.await(request.requestID); });

    gate.recheck(EvidenceGate::Clock::now());
    EXPECT_EQ(gate.waiting(), 2u) << "nothing says yet who types in it";
    EXPECT_TRUE(passed().empty());

    evidence.set("s", typed);
    gate.recheck(EvidenceGate::Clock::now());
    EXPECT_TRUE(shown.get());
    EXPECT_EQ(passed(), (std::vector<std::string>{"UserPromptSubmit s", "PermissionRequest s held"}));
    EXPECT_EQ(gate.waiting(), 0u);
    // Judged now: the session's next events pass at once.
    EXPECT_EQ(gate.offer(event("Stop", "s"), later(40s)), Passage::shown);
}

TEST_F(EvidenceGateTest, ALaterEventOfAJudgedSessionComesAfterTheOnesThatWaited) {
    gate.offer(event("UserPromptSubmit", "s"), std::nullopt);
    // A newer prompt right behind a waiting one takes its place.
    gate.offer(event("UserPromptSubmit", "s"), std::nullopt);
    EXPECT_EQ(gate.waiting(), 1u);
    evidence.set("s", typed);
    // The session's line keeps its order until the judgement hands it on whole.
    EXPECT_EQ(gate.offer(event("PostToolUse", "s"), std::nullopt), EvidenceGate::Passage::waiting);
    gate.recheck(EvidenceGate::Clock::now());
    EXPECT_EQ(passed(), (std::vector<std::string>{"UserPromptSubmit s", "PostToolUse s"}));
}

TEST_F(EvidenceGateTest, WhatNeverShowsGoesUnshown) {
    const struct {
        const char* name;
        FilterVerdict verdict;    // what the evidence says at the recheck
        std::chrono::seconds at;  // when the recheck runs
        std::size_t stillWaiting;
    } cases[] = {
        {"a scripted session", scripted, 0s, 0},
        // The request's window has passed; the prompt waits on for its own.
        {"no evidence within the request's window", FilterVerdict{}, 20s, 1},
        {"no evidence within the prompt's window", FilterVerdict{}, 61s, 0},
    };
    for (const auto& c : cases) {
        const std::string session = c.name;
        gate.offer(event("UserPromptSubmit", session), std::nullopt);
        const HookEvent request = event("Stop", session);
        ASSERT_EQ(gate.offer(request, later(15s)), EvidenceGate::Passage::waiting) << c.name;
        evidence.set(session, c.verdict);
        gate.recheck(EvidenceGate::Clock::now() + c.at);
        EXPECT_FALSE(gate.await(request.requestID)) << c.name;
        EXPECT_EQ(gate.waiting(), c.stillWaiting) << c.name;
        gate.close();
        gate.open();
    }
    EXPECT_TRUE(passed().empty());
}

TEST_F(EvidenceGateTest, ClosingEndsEveryWaitAndRunsRechecksUntilThen) {
    std::thread rechecks([&] { gate.run(); });
    const HookEvent request = event("PermissionRequest", "s");
    gate.offer(event("UserPromptSubmit", "s"), std::nullopt);
    gate.offer(request, later(60s));
    // The running rechecks find the evidence by themselves.
    evidence.set("s", typed);
    EXPECT_TRUE(gate.await(request.requestID));

    const HookEvent unjudged = event("PermissionRequest", "t");
    gate.offer(unjudged, later(60s));
    gate.close();
    rechecks.join();
    EXPECT_FALSE(gate.await(unjudged.requestID));
    EXPECT_EQ(gate.offer(event("UserPromptSubmit", "u"), std::nullopt), EvidenceGate::Passage::refused);
    EXPECT_EQ(passed(), (std::vector<std::string>{"UserPromptSubmit s", "PermissionRequest s held"}));
}

TEST_F(EvidenceGateTest, WaitingEventsAreBounded) {
    for (std::size_t i = 0; i < EvidenceGate::promptLimit; ++i)
        ASSERT_EQ(gate.offer(event("UserPromptSubmit", "p" + std::to_string(i)), std::nullopt),
                  EvidenceGate::Passage::waiting);
    // Beyond the bound a prompt still waits: an old one gives way (below).
    EXPECT_EQ(gate.offer(event("UserPromptSubmit", "one-too-many"), std::nullopt),
              EvidenceGate::Passage::waiting);
    EXPECT_EQ(gate.waiting(), EvidenceGate::promptLimit);
    // Events that wait only for their session's next judgement have a bound of their own.
    for (std::size_t i = 0; i < EvidenceGate::passingLimit; ++i)
        ASSERT_EQ(gate.offer(event("PreToolUse", "t" + std::to_string(i)), std::nullopt),
                  EvidenceGate::Passage::waiting);
    EXPECT_EQ(gate.offer(event("PreToolUse", "one-too-many"), std::nullopt),
              EvidenceGate::Passage::refused);
    // A held request is bounded by the connections it holds, not here.
    EXPECT_EQ(gate.offer(event("Stop", "one-too-many"), later(40s)), EvidenceGate::Passage::waiting);
    EXPECT_EQ(gate.waiting(), EvidenceGate::promptLimit + EvidenceGate::passingLimit + 1);
}

// With every prompt place taken, a newcomer's prompt always waits: the oldest prompt of a session
// already judged undecided gives way, and only while none has been judged the oldest of all.
TEST_F(EvidenceGateTest, AFullWaitingListMakesRoomForTheNewcomer) {
    for (std::size_t i = 0; i < EvidenceGate::promptLimit; ++i)
        gate.offer(event("UserPromptSubmit", "old" + std::to_string(i)), std::nullopt);
    // The first newcomer finds nobody judged yet: the oldest of all gives way.
    ASSERT_EQ(gate.offer(event("UserPromptSubmit", "first"), std::nullopt), EvidenceGate::Passage::waiting);
    gate.recheck(EvidenceGate::Clock::now());  // everyone waiting is judged undecided once
    // Not judged yet, so kept while judged ones can give way, though older than "third".
    ASSERT_EQ(gate.offer(event("UserPromptSubmit", "second"), std::nullopt), EvidenceGate::Passage::waiting);
    ASSERT_EQ(gate.offer(event("UserPromptSubmit", "third"), std::nullopt), EvidenceGate::Passage::waiting);
    EXPECT_EQ(gate.waiting(), EvidenceGate::promptLimit);

    // "first" is the newest judged, so the two prompts that gave way were old1 and old2.
    for (const char* session : {"old0", "old1", "old2", "old3", "first", "second", "third"})
        evidence.set(session, typed);
    gate.recheck(EvidenceGate::Clock::now());
    std::vector<std::string> shown = passed();
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"UserPromptSubmit first", "UserPromptSubmit old3",
                                               "UserPromptSubmit second", "UserPromptSubmit third"}));
    EXPECT_EQ(gate.waiting(), EvidenceGate::promptLimit - 4);
}

// A waiting prompt keeps what judging it and the store need, not the rest of its line: a flood of
// prompts each as long as a line may be costs little while it waits. What the store reads of a
// prompt still reaches it.
TEST_F(EvidenceGateTest, AWaitingPromptKeepsOnlyWhatItsJudgementAndTheStoreNeed) {
    constexpr std::size_t prompts = 1100;
    const std::string filler(60 * 1024, 'x');
    HookEvent big = event("UserPromptSubmit", "s");
    big.message = filler;
    big.toolInput = filler;
    big.cwd = "/home/dev/work";
    big.title = "merhaba";
    big.injected = false;
    big.launcher = AgentLauncher{Agent::codex, "launcher"};
    for (std::size_t i = 0; i < prompts; ++i) {
        HookEvent prompt = big;
        prompt.sessionID = "s" + std::to_string(i);
        gate.offer(prompt, std::nullopt);
    }
    EXPECT_EQ(gate.waiting(), EvidenceGate::promptLimit);
    EXPECT_LT(gate.keptBytes(), EvidenceGate::promptLimit * 2048);

    std::vector<HookEvent> reached;
    EvidenceGate kept(memo, [&](const HookEvent& event, std::optional<EvidenceGate::Clock::time_point>) {
        reached.push_back(event);
    });
    HookEvent prompt = big;
    prompt.sessionID = "typed";
    kept.offer(prompt, std::nullopt);
    evidence.set("typed", typed);
    kept.recheck(EvidenceGate::Clock::now());
    ASSERT_EQ(reached.size(), 1u);
    EXPECT_EQ(reached[0].cwd, prompt.cwd);
    EXPECT_EQ(reached[0].transcript, prompt.transcript);
    EXPECT_EQ(reached[0].title, prompt.title);
    EXPECT_EQ(reached[0].injected, prompt.injected);
    EXPECT_EQ(reached[0].launcher, prompt.launcher);
    EXPECT_EQ(reached[0].requestID, prompt.requestID);
}

// An offer reads no transcript, so the connection that offers is free again at once; the
// gate's own thread judges, and a waiting request's session before the prompts ahead of it.
TEST_F(EvidenceGateTest, SessionsAreJudgedOnTheGatesThreadARequestsFirst) {
    for (int i = 0; i < 10; ++i) gate.offer(event("UserPromptSubmit", "p" + std::to_string(i)), std::nullopt);
    const HookEvent request = event("PermissionRequest", "typed");
    evidence.set("typed", typed);
    EXPECT_EQ(gate.offer(request, later(60s)), EvidenceGate::Passage::waiting);
    EXPECT_TRUE(evidence.reads().empty()) << "an offer read a transcript";

    std::thread judging([&] { gate.run(); });
    const std::thread::id judge = judging.get_id();
    EXPECT_TRUE(gate.await(request.requestID));
    gate.close();
    judging.join();
    const std::vector<Evidence::Read> reads = evidence.reads();
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.front().session, "typed");
    for (const Evidence::Read& read : reads) EXPECT_EQ(read.thread, judge) << read.session;
}

// A request that comes while its session's prompt is still being judged reaches the store after
// that prompt, which would otherwise take the request's card away.
TEST_F(EvidenceGateTest, ARequestNeverOvertakesItsSessionsPromptBeingJudged) {
    std::mutex lock;
    std::condition_variable changed;
    bool judging = false;
    bool released = false;
    FilterMemo slow([&](const HookEvent&) {
        std::unique_lock guard(lock);
        if (!judging) {
            judging = true;
            changed.notify_all();
            changed.wait_for(guard, 30s, [&] { return released; });
        }
        return typed;
    });
    std::vector<std::string> reached;
    EvidenceGate slowGate(slow, [&](const HookEvent& event, std::optional<EvidenceGate::Clock::time_point>) {
        reached.push_back(event.event);
    });
    std::thread rechecks([&] { slowGate.run(); });

    auto prompt = std::async(std::launch::async,
                             [&] { return slowGate.offer(event("UserPromptSubmit", "s"), std::nullopt); });
    {
        std::unique_lock guard(lock);
        EXPECT_TRUE(changed.wait_for(guard, 30s, [&] { return judging; }));
    }
    const HookEvent request = event("PermissionRequest", "s");
    const EvidenceGate::Passage passage = slowGate.offer(request, later(60s));
    {
        std::lock_guard guard(lock);
        released = true;
        changed.notify_all();
    }
    prompt.get();
    if (passage == EvidenceGate::Passage::waiting) {
        EXPECT_TRUE(slowGate.await(request.requestID));
    }
    slowGate.close();
    rechecks.join();
    EXPECT_EQ(reached, (std::vector<std::string>{"UserPromptSubmit", "PermissionRequest"}));
}

// Closing (the app quits) ends the judging after the session at hand, however many wait.
TEST_F(EvidenceGateTest, ClosingStopsTheJudgingBetweenTwoSessions) {
    std::atomic<bool> running = false;
    std::atomic<int> judged = 0;
    EvidenceGate* closing = nullptr;
    FilterMemo quitting([&](const HookEvent&) {
        if (running && ++judged == 1) closing->close();
        return FilterVerdict{};
    });
    EvidenceGate quittingGate(quitting, [](const HookEvent&, std::optional<EvidenceGate::Clock::time_point>) {});
    closing = &quittingGate;
    for (int i = 0; i < 50; ++i)
        quittingGate.offer(event("UserPromptSubmit", "p" + std::to_string(i)), std::nullopt);
    running = true;
    std::thread judging([&] { quittingGate.run(); });
    judging.join();
    EXPECT_EQ(judged, 1) << "sessions were judged after the gate was closed";
    EXPECT_EQ(quittingGate.waiting(), 0u);
}

// A new session's prompt is judged next, however many strangers' prompts wait unjudged before
// it: the cost of the first read of each of theirs is not its to wait for.
TEST_F(EvidenceGateTest, ANewSessionIsJudgedBeforeTheStrangersWaitingAhead) {
    constexpr int strangers = 1000;
    for (int i = 0; i < strangers; ++i)
        gate.offer(event("UserPromptSubmit", "stranger" + std::to_string(i)), std::nullopt);
    evidence.set("typed", typed);
    gate.offer(event("UserPromptSubmit", "typed"), std::nullopt);

    std::thread judging([&] { gate.run(); });
    EXPECT_TRUE(eventually([&] { return !passed().empty(); }));
    gate.close();
    judging.join();
    EXPECT_EQ(passed(), (std::vector<std::string>{"UserPromptSubmit typed"}));
    const std::vector<Evidence::Read> reads = evidence.reads();
    const auto typedRead = std::find_if(reads.begin(), reads.end(),
                                        [](const Evidence::Read& read) { return read.session == "typed"; });
    EXPECT_EQ(typedRead - reads.begin(), 0) << "strangers judged before the new session";
}

// Judging the waiting sessions again, however many there are and whatever each costs, does not
// keep a new session waiting for the whole round: it is judged before the next of them.
TEST_F(EvidenceGateTest, RechecksOfWaitingSessionsYieldToANewSession) {
    constexpr std::size_t strangers = 50;
    std::mutex lock;
    std::vector<std::string> reads;
    bool offered = false;
    EvidenceGate* running = nullptr;
    const HookEvent newcomer = event("UserPromptSubmit", "typed");
    FilterMemo rechecked([&](const HookEvent& judged) {
        bool offerNow = false;
        {
            std::lock_guard guard(lock);
            reads.push_back(judged.sessionID);
            // The first stranger judged again: the new session's prompt comes now.
            offerNow = !offered && reads.size() > strangers;
            offered = offered || offerNow;
        }
        if (offerNow) running->offer(newcomer, std::nullopt);
        return judged.sessionID == "typed" ? typed : FilterVerdict{};
    });
    std::atomic<bool> shown = false;
    EvidenceGate yielding(rechecked, [&](const HookEvent&, std::optional<EvidenceGate::Clock::time_point>) {
        shown = true;
    });
    running = &yielding;
    for (std::size_t i = 0; i < strangers; ++i)
        yielding.offer(event("UserPromptSubmit", "stranger" + std::to_string(i)), std::nullopt);
    yielding.recheck(EvidenceGate::Clock::now());

    std::thread judging([&] { yielding.run(); });
    EXPECT_TRUE(eventually([&] { return shown.load(); }));
    yielding.close();
    judging.join();
    std::lock_guard guard(lock);
    const auto typedRead = std::find(reads.begin(), reads.end(), "typed");
    ASSERT_NE(typedRead, reads.end());
    EXPECT_EQ(std::size_t(typedRead - reads.begin()), strangers + 1)
        << "strangers judged again before the new session";
}

// A session judged before its agent wrote anything sends its next event once the evidence is
// there: it is judged next, as a new session is, not after the first read of every stranger that
// came meanwhile. Alike for another prompt of it and for a tool's event.
TEST_F(EvidenceGateTest, AWaitingSessionsNextEventHasItJudgedBeforeTheStrangers) {
    const struct {
        const char* name;
        const char* next;
        int passing;  // the session's events handed on
    } cases[] = {
        // The newer prompt takes the waiting one's place.
        {"another prompt", "UserPromptSubmit", 1},
        {"a tool's event", "PreToolUse", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string session = std::string("typed ") + c.name;
        std::mutex lock;
        std::vector<std::string> reads;
        std::map<std::string, FilterVerdict> verdicts;
        FilterMemo memo([&](const HookEvent& judged) {
            std::lock_guard guard(lock);
            reads.push_back(judged.sessionID);
            auto found = verdicts.find(judged.sessionID);
            return found == verdicts.end() ? FilterVerdict{} : found->second;
        });
        std::atomic<int> shown = 0;
        EvidenceGate waiting(memo, [&](const HookEvent& event, std::optional<EvidenceGate::Clock::time_point>) {
            if (event.sessionID == session) ++shown;
        });
        waiting.offer(event("UserPromptSubmit", session), std::nullopt);
        waiting.recheck(EvidenceGate::Clock::now());
        ASSERT_EQ(reads, std::vector<std::string>{session}) << "nothing written yet";

        constexpr int strangers = 1000;
        for (int i = 0; i < strangers; ++i)
            waiting.offer(event("UserPromptSubmit", "stranger" + std::to_string(i)), std::nullopt);
        {
            std::lock_guard guard(lock);
            verdicts[session] = typed;
        }
        EXPECT_EQ(waiting.offer(event(c.next, session), std::nullopt), EvidenceGate::Passage::waiting);

        std::thread judging([&] { waiting.run(); });
        EXPECT_TRUE(eventually([&] { return shown == c.passing; }));
        waiting.close();
        judging.join();
        std::lock_guard guard(lock);
        const auto again = std::find(reads.begin() + 1, reads.end(), session);
        ASSERT_NE(again, reads.end());
        EXPECT_EQ(again - reads.begin(), 1) << "strangers judged before it";
    }
}

// At quit the gate hands on what it can judge now, the newest first, within its time, and waits
// for no evidence still to come: the store saves those sessions. A held request's hook is let go.
TEST_F(EvidenceGateTest, AtQuitWhatCanBeJudgedNowIsHandedOn) {
    const struct {
        const char* name;
        std::chrono::seconds until;  // from now
        std::vector<std::string> passed;
    } cases[] = {
        {"time for a last look", 600s, {"UserPromptSubmit typed"}},
        {"no time left", -1s, {}},
    };
    for (const auto& c : cases) {
        Evidence quitting;
        FilterMemo quittingMemo{[&](const HookEvent& event) { return quitting(event); }};
        std::vector<std::string> reached;
        EvidenceGate quittingGate(quittingMemo, [&](const HookEvent& event,
                                                    std::optional<EvidenceGate::Clock::time_point> heldUntil) {
            reached.push_back(event.event + " " + event.sessionID + (heldUntil ? " held" : ""));
        });
        for (int i = 0; i < 100; ++i)
            quittingGate.offer(event("UserPromptSubmit", "stranger" + std::to_string(i)), std::nullopt);
        quittingGate.offer(event("UserPromptSubmit", "typed"), std::nullopt);
        const HookEvent request = event("PermissionRequest", "typed");
        ASSERT_EQ(quittingGate.offer(request, later(60s)), EvidenceGate::Passage::waiting) << c.name;
        quittingGate.offer(event("UserPromptSubmit", "scripted"), std::nullopt);
        quitting.set("typed", typed);
        quitting.set("scripted", scripted);
        auto shown = std::async(std::launch::async, [&] { return quittingGate.await(request.requestID); });

        quittingGate.finish(later(c.until));
        EXPECT_FALSE(shown.get()) << c.name;
        EXPECT_EQ(reached, c.passed) << c.name;
        EXPECT_EQ(quittingGate.waiting(), 0u) << c.name;
        EXPECT_EQ(quittingGate.offer(event("UserPromptSubmit", "late"), std::nullopt),
                  EvidenceGate::Passage::refused)
            << c.name;
        if (c.until < 0s) {
            EXPECT_TRUE(quitting.reads().empty()) << c.name;
        }
    }
}

// At quit a session already judged, whose evidence has come since, is looked at before the first
// reads of strangers that came after it: its look is the cheap one.
TEST_F(EvidenceGateTest, AtQuitTheSessionsJudgedBeforeAreLookedAtFirst) {
    gate.offer(event("UserPromptSubmit", "typed"), std::nullopt);
    gate.recheck(EvidenceGate::Clock::now());
    ASSERT_EQ(evidence.reads().size(), 1u);
    for (int i = 0; i < 100; ++i)
        gate.offer(event("UserPromptSubmit", "stranger" + std::to_string(i)), std::nullopt);
    evidence.set("typed", typed);

    gate.finish(later(600s));
    const std::vector<Evidence::Read> reads = evidence.reads();
    ASSERT_GE(reads.size(), 2u);
    EXPECT_EQ(reads[1].session, "typed");
    EXPECT_EQ(passed(), (std::vector<std::string>{"UserPromptSubmit typed"}));
}

}  // namespace
}  // namespace pindle::test
