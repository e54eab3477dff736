// The gate that keeps a new session's events until the agent's files say who types in it.
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "store/EvidenceGate.h"

namespace pindle::test {
namespace {

using namespace std::chrono_literals;

// A session filter whose evidence the test writes: no verdict yet means the transcript says
// nothing so far.
class Evidence {
public:
    FilterVerdict operator()(const HookEvent& event) {
        std::lock_guard guard(lock_);
        auto found = verdicts_.find(event.sessionID);
        return found == verdicts_.end() ? FilterVerdict{} : found->second;
    }
    void set(const std::string& session, FilterVerdict verdict) {
        std::lock_guard guard(lock_);
        verdicts_[session] = verdict;
    }

private:
    std::mutex lock_;
    std::map<std::string, FilterVerdict> verdicts_;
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
    EvidenceGate gate{memo, [this](const HookEvent& event, bool held) {
                          std::lock_guard guard(lock_);
                          passed_.push_back(event.event + " " + event.sessionID + (held ? " held" : ""));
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
    // Other events of a session nobody has judged yet are not kept.
    EXPECT_EQ(gate.offer(event("PreToolUse", "s"), std::nullopt), Passage::refused);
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
    EXPECT_EQ(gate.offer(event("PostToolUse", "s"), std::nullopt), EvidenceGate::Passage::shown);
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

TEST_F(EvidenceGateTest, WaitingPromptsAreBounded) {
    for (std::size_t i = 0; i < EvidenceGate::promptLimit; ++i)
        ASSERT_EQ(gate.offer(event("UserPromptSubmit", "p" + std::to_string(i)), std::nullopt),
                  EvidenceGate::Passage::waiting);
    EXPECT_EQ(gate.offer(event("UserPromptSubmit", "one-too-many"), std::nullopt),
              EvidenceGate::Passage::refused);
    // A held request is bounded by the connections it holds, not here.
    EXPECT_EQ(gate.offer(event("Stop", "one-too-many"), later(40s)), EvidenceGate::Passage::waiting);
    EXPECT_EQ(gate.waiting(), EvidenceGate::promptLimit + 1);
}

}  // namespace
}  // namespace pindle::test
