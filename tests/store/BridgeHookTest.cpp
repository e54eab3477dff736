// The real pindle-hook against the real bridge server on a temporary socket, with the agents'
// own hook inputs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include <sys/stat.h>

#include "BridgeFixture.h"
#include "HookProcess.h"
#include "RivirOzid/DecisionOutput.h"
#include "store/HookProbeBox.h"
#include "support/HookUnderTest.h"

namespace pindle::test {
namespace {

const std::string hookProgram = hookUnderTest();

nlohmann::json agentInput(const std::string& name) {
    return nlohmann::json::parse(
        readFile(std::filesystem::path(PINDLE_SHARED_FIXTURES) / "agent-hooks" / name));
}

class BridgeHookTest : public BridgeTest {
protected:
    std::unique_ptr<HookProcess> hook(const std::string& agent, const std::string& event,
                                      const nlohmann::json& input) {
        std::vector<std::string> environment = {"HOME=" + testHome().string(),
                                                "PINDLE_SOCKET=" + path};
        return std::make_unique<HookProcess>(hookProgram, std::vector<std::string>{agent, event},
                                             input.dump(), environment);
    }

    // The fixture with its transcript replaced by one the session filter accepts.
    nlohmann::json claudeInput(const std::string& name) {
        auto input = agentInput("claude-2.1.346/" + name);
        input["transcript_path"] = transcripts.claudeTyped;
        return input;
    }
    nlohmann::json codexInput(const std::string& name) {
        auto input = agentInput("codex-0.171.0/" + name);
        input["transcript_path"] = transcripts.codexFor(input["session_id"]);
        return input;
    }

    // The request id of the n-th event the store received (waiting for it).
    std::string heldRequest(std::size_t n) {
        EXPECT_TRUE(recorder.waitForReceived(n));
        auto received = recorder.received();
        if (received.size() < n) return {};
        EXPECT_TRUE(received[n - 1].second) << "not held";
        return received[n - 1].first.requestID;
    }

    static void expectQuiet(const HookResult& result) {
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
    }
};

TEST_F(BridgeHookTest, PermissionDecisionsReachTheAgent) {
    struct Case {
        const char* agent;
        nlohmann::json input;
        bool allow;
    };
    const std::vector<Case> cases = {
        {"claude", claudeInput("PermissionRequest.touch.json"), true},
        {"codex", codexInput("PermissionRequest.json"), false},
    };
    std::size_t n = 0;
    for (const auto& c : cases) {
        auto run = hook(c.agent, "PermissionRequest", c.input);
        const std::string id = heldRequest(++n);
        const std::string answer = DecisionOutput::permission(c.allow);
        {
            std::lock_guard guard(server->lock());
            EXPECT_TRUE(server->decide(id, answer)) << c.agent;
        }
        HookResult result = run->wait();
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, answer + "\n") << c.agent;
        EXPECT_EQ(result.err, "");
        ASSERT_TRUE(recorder.waitForExpired(n));
        auto endings = recorder.endings();
        EXPECT_EQ(std::vector<std::string>(endings.end() - 2, endings.end()),
                  (std::vector<std::string>{"printed:" + id, "expired:" + id}));
    }
}

TEST_F(BridgeHookTest, StopReplyThenItsEchoOnTheNextMessage) {
    const std::string text = "Testleri de çalıştır / sonra özetle";
    auto stop = hook("claude", "Stop", claudeInput("Stop.json"));
    const std::string id = heldRequest(1);
    EXPECT_TRUE(server->reply(id, text, "block"));
    HookResult stopResult = stop->wait();
    EXPECT_EQ(stopResult.exitCode, 0);
    EXPECT_EQ(stopResult.out, StopOutput::data(Agent::claude, text, "block") + "\n");
    EXPECT_EQ(stopResult.err, "");
    ASSERT_TRUE(recorder.waitForExpired(1));
    EXPECT_EQ(recorder.printed(), std::vector<std::string>{id});

    // The same session's next displayed message carries the reply at its top, once.
    auto display = hook("claude", "MessageDisplay", claudeInput("MessageDisplay.json"));
    HookResult shown = display->wait();
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_EQ(shown.out, DecisionOutput::echo(text, "I'll run it.") + "\n");
    expectQuiet(hook("claude", "MessageDisplay", claudeInput("MessageDisplay.json"))->wait());

    // A Codex stop answered without a mode gets the plain decision form and leaves no echo.
    auto codexStop = hook("codex", "Stop", codexInput("Stop.json"));
    const std::string codexID = heldRequest(2);
    EXPECT_TRUE(server->reply(codexID, text, std::nullopt));
    HookResult codexResult = codexStop->wait();
    EXPECT_EQ(codexResult.out, StopOutput::data(Agent::codex, text, "context") + "\n");
    EXPECT_FALSE(server->echoes().consume(codexInput("Stop.json")["session_id"], 0, ""));

    server->stop();
    EXPECT_EQ(recorder.received().size(), 2u);  // the displays were answered, not forwarded
}

TEST_F(BridgeHookTest, TruncatedQuestionEndsWithoutAnswer) {
    auto input = claudeInput("PreToolUse.echo.json");
    input["tool_name"] = "AskUserQuestion";
    input["tool_input"] = {{"questions", {{{"question", std::string(20000, 'q')},
                                           {"options", nlohmann::json::array()}}}}};
    // The hook sees "ready" and then the end (pinned by the raw-client test; here the line
    // of 16 KB may take the server longer to read than the hook waits for "ready"): either way
    // it prints nothing and the store hears nothing.
    expectQuiet(hook("claude", "PreToolUse", input)->wait());

    // The same question in full is held for the user.
    input["tool_input"]["questions"][0]["question"] = "Hangisi?";
    auto whole = hook("claude", "PreToolUse", input);
    const std::string id = heldRequest(1);
    server->stop();
    expectQuiet(whole->wait());
    ASSERT_EQ(recorder.received().size(), 1u);
    EXPECT_EQ(recorder.received()[0].first.inputTruncated, false);
    EXPECT_EQ(recorder.expired(), std::vector<std::string>{id});
}

TEST_F(BridgeHookTest, ProbeReachesTheSeenSetOnly) {
    const std::string id = "pindle-probe-" + newRequestID();
    expectQuiet(hook("claude", "PindleProbe", {{"session_id", id}})->wait());
    // As the link probe does: poll the seen set for the id.
    bool seen = false;
    for (int i = 0; i < 2000 && !seen; ++i) {
        seen = HookProbe::Box::shared().contains(id);
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(seen);
    server->stop();
    EXPECT_TRUE(recorder.received().empty());
}

TEST_F(BridgeHookTest, EventsThatAreNotHeldPassTheFilterOrNot) {
    realMessage = true;
    trusted = true;
    auto typed = claudeInput("UserPromptSubmit.json");
    auto sdk = claudeInput("UserPromptSubmit.json");
    sdk["session_id"] = "sdk-session";
    sdk["transcript_path"] = transcripts.claudeSdk;
    expectQuiet(hook("claude", "UserPromptSubmit", typed)->wait());
    expectQuiet(hook("claude", "UserPromptSubmit", sdk)->wait());
    // Claude Code's stop goes to the real-message sender: not held, the hook ends at once.
    expectQuiet(hook("claude", "Stop", claudeInput("Stop.json"))->wait());

    server->stop();
    auto received = recorder.received();
    ASSERT_EQ(received.size(), 2u);
    std::set<std::string> events;
    for (const auto& [event, held] : received) {
        EXPECT_FALSE(held);
        EXPECT_EQ(event.sessionID, typed["session_id"]);
        events.insert(event.event);
    }
    EXPECT_EQ(events, (std::set<std::string>{"UserPromptSubmit", "Stop"}));
}

TEST_F(BridgeHookTest, StopReleasesEveryHeldHookSilently) {
    std::vector<std::unique_ptr<HookProcess>> runs;
    runs.push_back(hook("claude", "PermissionRequest", claudeInput("PermissionRequest.touch.json")));
    runs.push_back(hook("codex", "PermissionRequest", codexInput("PermissionRequest.json")));
    runs.push_back(hook("claude", "Stop", claudeInput("Stop.json")));
    runs.push_back(hook("codex", "Stop", codexInput("Stop.json")));
    ASSERT_TRUE(recorder.waitForReceived(runs.size()));
    std::set<std::string> ids;
    for (const auto& [event, held] : recorder.received()) {
        EXPECT_TRUE(held) << event.event;
        ids.insert(event.requestID);
    }

    server->stop();
    for (auto& run : runs) expectQuiet(run->wait());
    auto expired = recorder.expired();
    EXPECT_EQ(expired.size(), runs.size());
    EXPECT_EQ(std::set<std::string>(expired.begin(), expired.end()), ids);
    EXPECT_TRUE(recorder.printed().empty());
    struct stat info {};
    EXPECT_NE(::lstat(path.c_str(), &info), 0) << "socket file left behind";
}

}  // namespace
}  // namespace pindle::test
