// The real pindle-hook against the real bridge server on a temporary socket, with the agents'
// own hook inputs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <memory>
#include <set>
#include <string_view>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BridgeFixture.h"
#include "HookProcess.h"
#include "RivirOzid/DecisionOutput.h"
#include "RivirOzid/HookInstaller.h"
#include "RivirOzid/ToolLocation.h"
#include "bridge/HookProbeBox.h"
#include "support/ExecArgs.h"
#include "support/HookUnderTest.h"
#include "support/LoopbackPort.h"

namespace pindle::test {
namespace {

const std::string hookProgram = hookUnderTest();

nlohmann::json agentInput(const std::string& name) {
    return nlohmann::json::parse(
        readFile(std::filesystem::path(PINDLE_SHARED_FIXTURES) / "agent-hooks" / name));
}

// Replaces every `from` in `text`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A loopback port that refuses every connection: bound, never listening.
class RefusingPort {
public:
    RefusingPort() {
        const test::LoopbackPort bound = test::bindLoopbackPort();
        fd_ = bound.fd;
        port_ = bound.port;
    }
    ~RefusingPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    bool bound() const { return port_ != 0; }

private:
    int fd_ = -1;
    unsigned short port_ = 0;
};

// A program in a terminal of its own, read and typed into as a person would. Ending the test
// ends the program and every process in its terminal.
class Terminal {
public:
    Terminal(const std::string& program, const std::filesystem::path& folder,
             const std::vector<std::string>& environment) {
        const std::vector<std::string> arguments = {program};
        auto argv = execArray(arguments);
        auto envp = execArray(environment);
        winsize size{};
        size.ws_row = 50;
        size.ws_col = 160;
        pid_ = ::forkpty(&fd_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            if (::chdir(folder.c_str()) == 0) ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
    }
    ~Terminal() {
        if (pid_ > 0) {
            // The program leads its terminal's session: its group holds what it started there.
            ::kill(-pid_, SIGTERM);
            for (int i = 0; i < 50 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
                drain(std::chrono::milliseconds(20));
            }
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool started() const { return pid_ > 0; }
    // Reads what the program draws until it has drawn `text`, at most two minutes.
    bool shows(std::string_view text) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (output_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until || !drain(std::chrono::milliseconds(100)))
                return false;
        }
        return true;
    }
    // Types `keys`, reading what the program draws meanwhile for `after`.
    void type(std::string_view keys, std::chrono::milliseconds after) {
        (void)!::write(fd_, keys.data(), keys.size());
        const auto until = std::chrono::steady_clock::now() + after;
        while (std::chrono::steady_clock::now() < until && drain(std::chrono::milliseconds(20))) {
        }
    }
    // Reads what is there within `wait`; false once the terminal has closed. The program
    // stops drawing when nobody reads, so every wait reads.
    bool drain(std::chrono::milliseconds wait) {
        pollfd readable{fd_, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(wait.count())) <= 0) return true;
        char buffer[65536];
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got <= 0) return false;
        output_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
    const std::string& output() const { return output_; }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string output_;
};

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

// Claude Code writes a new session's transcript only once the hooks of its first prompt have
// ended, so that prompt reaches the bridge before anything says who typed it. It waits for the
// transcript: a person's session shows from that prompt on, ahead of its later events; an SDK
// run's or a sub-agent's never shows.
TEST_F(BridgeHookTest, AFirstPromptWaitsForItsTranscriptToSayWhoTypedIt) {
    const std::filesystem::path fixtures = std::filesystem::path(PINDLE_FIXTURES) / "store-events";
    const nlohmann::json prompt = nlohmann::json::parse(readFile(fixtures / "claude-first-prompt.json"));
    const std::string head = readFile(fixtures / "claude-first-prompt.jsonl");
    const std::string recordedID = prompt["session_id"];
    const struct {
        const char* name;
        std::string head;
        bool shown;
    } cases[] = {
        {"typed in the terminal", head, true},
        {"an SDK run", replaced(head, R"("entrypoint":"cli")", R"("entrypoint":"sdk-cli")"), false},
        {"a sub-agent", replaced(head, R"("isSidechain":false)", R"("isSidechain":true)"), false},
    };
    std::size_t judged = 0;
    for (const auto& c : cases) {
        const std::string session = std::string("first-") + c.name;
        const std::filesystem::path transcript = dir / (session + ".jsonl");
        nlohmann::json input = prompt;
        input["session_id"] = session;
        input["transcript_path"] = transcript.string();
        expectQuiet(hook("claude", "UserPromptSubmit", input)->wait());
        // Nothing on disk says yet whose session this is.
        EXPECT_FALSE(std::filesystem::exists(transcript));
        for (const auto& [event, held] : recorder.received()) EXPECT_NE(event.sessionID, session) << c.name;

        writeFile(transcript, replaced(c.head, recordedID, session));
        // The session's next event follows at once: it must not overtake the prompt.
        nlohmann::json next = claudeInput("PreToolUse.echo.json");
        next["session_id"] = session;
        next["transcript_path"] = transcript.string();
        expectQuiet(hook("claude", "PreToolUse", next)->wait());
        ASSERT_TRUE(eventually([&] {
            return server->gate().waiting() == 0 && server->filter().size() == judged + 1;
        })) << c.name;
        ++judged;
        if (!c.shown) continue;
        ASSERT_TRUE(recorder.waitForReceived(2)) << c.name;
        const auto received = recorder.received();
        ASSERT_EQ(received.size(), 2u);
        EXPECT_EQ(received[0].first.event, "UserPromptSubmit");
        EXPECT_EQ(received[0].first.sessionID, session);
        EXPECT_EQ(received[0].first.injected, false);
        EXPECT_FALSE(received[0].second);
        EXPECT_EQ(received[1].first.event, "PreToolUse");
    }
    server->stop();
    EXPECT_EQ(recorder.received().size(), 2u) << "a session nobody typed in was shown";
}

// A new session's request, question or stop can come before its transcript says who typed its
// first prompt (a loaded machine, a fast first tool). Its hook waits for an answer anyway, so
// the request waits for the evidence with the prompt, then both are shown in the order they
// came and the answer reaches the agent.
TEST_F(BridgeHookTest, ANewSessionsFirstRequestWaitsWithItsPromptForTheTranscript) {
    const std::filesystem::path fixtures = std::filesystem::path(PINDLE_FIXTURES) / "store-events";
    const nlohmann::json prompt = nlohmann::json::parse(readFile(fixtures / "claude-first-prompt.json"));
    const std::string claudeHead = readFile(fixtures / "claude-first-prompt.jsonl");
    const std::string recordedID = prompt["session_id"];
    const std::string allow = DecisionOutput::permission(true);
    const std::string text = "devam et";
    nlohmann::json question = claudeInput("PreToolUse.echo.json");
    question["tool_name"] = "AskUserQuestion";
    question["tool_input"] = {{"questions", {{{"question", "Hangisi?"},
                                              {"options", {{{"label", "A"}}, {{"label", "B"}}}}}}}};
    const struct {
        const char* agent;
        const char* event;
        nlohmann::json input;
        bool stop;
    } cases[] = {
        {"claude", "PermissionRequest", claudeInput("PermissionRequest.touch.json"), false},
        {"claude", "PreToolUse", question, false},
        {"claude", "Stop", claudeInput("Stop.json"), true},
        {"codex", "PermissionRequest", codexInput("PermissionRequest.json"), false},
        {"codex", "Stop", codexInput("Stop.json"), true},
    };
    std::size_t received = 0;
    for (const auto& c : cases) {
        const std::string name = std::string(c.agent) + " " + c.event;
        const std::string session = "new-" + std::to_string(received);
        const bool claude = std::string_view(c.agent) == "claude";
        const std::filesystem::path transcript = dir / (session + ".jsonl");
        nlohmann::json first = claude ? prompt : codexInput("UserPromptSubmit.json");
        nlohmann::json asking = c.input;
        for (nlohmann::json* input : {&first, &asking}) {
            (*input)["session_id"] = session;
            (*input)["transcript_path"] = transcript.string();
        }
        expectQuiet(hook(c.agent, "UserPromptSubmit", first)->wait());
        auto run = hook(c.agent, c.event, asking);
        // Both wait at the bridge; nothing on disk says yet whose session this is.
        ASSERT_TRUE(eventually([&] { return server->gate().waiting() == 2; })) << name;
        EXPECT_EQ(recorder.received().size(), received) << name;

        writeFile(transcript, claude ? replaced(claudeHead, recordedID, session)
                                     : R"({"type":"session_meta","payload":{"id":")" + session +
                                           R"(","source":"cli","originator":"codex_cli_rs"}})" "\n");
        ASSERT_TRUE(recorder.waitForReceived(received + 2)) << name;
        const auto events = recorder.received();
        EXPECT_EQ(events[received].first.event, "UserPromptSubmit") << name;
        EXPECT_FALSE(events[received].second) << name;
        EXPECT_EQ(events[received + 1].first.event, c.event) << name;
        EXPECT_EQ(events[received + 1].first.sessionID, session) << name;
        ASSERT_TRUE(events[received + 1].second) << name << ": not held";
        const std::string id = events[received + 1].first.requestID;
        received += 2;

        const Agent agent = claude ? Agent::claude : Agent::codex;
        if (c.stop) {
            EXPECT_TRUE(server->reply(id, text, std::nullopt)) << name;
        } else {
            std::lock_guard guard(server->lock());
            EXPECT_TRUE(server->decide(id, allow)) << name;
        }
        const HookResult result = run->wait();
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, (c.stop ? StopOutput::data(agent, text, "context") : allow) + "\n")
            << name;
        ASSERT_TRUE(eventually([&] {
            const auto endings = recorder.endings();
            return !endings.empty() && endings.back() == "expired:" + id;
        })) << name;
        EXPECT_EQ(recorder.printed().back(), id) << name;
    }
}

// A request of a session whose transcript never says who types in it waits only its own
// window, then ends unshown, as the hook expects; a stopping server ends the wait at once.
TEST_F(BridgeHookTest, ARequestOfASessionNeverJudgedEndsWithItsWindow) {
    stopWindow = 1;
    nlohmann::json input = claudeInput("Stop.json");
    input["session_id"] = "never-judged";
    input["transcript_path"] = (dir / "never-written.jsonl").string();
    auto run = hook("claude", "Stop", input);
    expectQuiet(run->wait());
    EXPECT_EQ(server->gate().waiting(), 0u);
    EXPECT_TRUE(recorder.received().empty());
    EXPECT_TRUE(recorder.expired().empty());
    {
        std::lock_guard guard(server->lock());
        EXPECT_TRUE(server->pendingLocked().empty());
    }

    stopWindow = 120;
    auto stopped = hook("claude", "Stop", input);
    ASSERT_TRUE(eventually([&] { return server->gate().waiting() == 1; }));
    server->stop();
    expectQuiet(stopped->wait());
    EXPECT_TRUE(recorder.received().empty());
}

// The real Claude Code in its terminal, its hooks installed as the app installs them: the
// prompt typed into a new session reaches the bridge, and nothing of the session comes before
// it. Its model service refuses every connection, so after the prompt it only retries.
TEST_F(BridgeHookTest, RealClaudeCodeShowsANewSessionFromItsFirstPrompt) {
    const std::optional<std::string> claude =
        ToolLocation::findExecutable({"claude"}, "/nonexistent", machinePath());
    if (!claude) GTEST_SKIP() << "Claude Code is not installed (npm install -g @anthropic-ai/claude-code)";
    RefusingPort service;
    ASSERT_TRUE(service.bound());

    const std::filesystem::path home = dir / "home";
    const std::filesystem::path project = dir / "project";
    std::filesystem::create_directories(project);
    std::filesystem::create_directories(home / ".claude");
    const std::string key = "sk-ant-api03-pindle-test-key-0000000000";
    // What gets the terminal past its first-run screens: onboarding done, this API key
    // approved, the project folder trusted.
    nlohmann::json state = {
        {"hasCompletedOnboarding", true},
        {"theme", "dark"},
        {"customApiKeyResponses", {{"approved", {key.substr(key.size() - 20)}}, {"rejected", nlohmann::json::array()}}},
        {"hasSeenAutoDefaultNudge", true},
        {"hasSeenAutoDefaultNotice", true},
        {"projects", {{project.string(), {{"hasTrustDialogAccepted", true}}}}},
    };
    writeFile(home / ".claude.json", state.dump());
    HookInstaller(hookProgram).apply(home / ".claude/settings.json", Agent::claude, true);

    Terminal terminal(*claude, project,
                      {"PATH=" + machinePath(), "HOME=" + home.string(), "TERM=xterm-256color",
                       "ANTHROPIC_API_KEY=" + key, "ANTHROPIC_BASE_URL=" + service.url(),
                       "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1", "PINDLE_SOCKET=" + path});
    ASSERT_TRUE(terminal.started());
    // The prompt box is up once the mode line under it is drawn.
    ASSERT_TRUE(terminal.shows("shift+tab")) << terminal.output();
    terminal.type("merhaba, ilk istek", std::chrono::milliseconds(500));
    terminal.type("\r", std::chrono::milliseconds(0));

    ASSERT_TRUE(eventually([&] {
        terminal.drain(std::chrono::milliseconds(20));
        return !recorder.received().empty();
    })) << terminal.output();
    const auto [first, held] = recorder.received().front();
    EXPECT_EQ(first.agent, Agent::claude);
    EXPECT_EQ(first.event, "UserPromptSubmit");
    EXPECT_EQ(first.injected, false);
    EXPECT_FALSE(held);
    EXPECT_TRUE(std::filesystem::exists(first.transcript));
}

}  // namespace
}  // namespace pindle::test
