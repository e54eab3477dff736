/*
 * Runs the hook binary once per table row and plays the app at the other end of its socket. The
 * usual course is a Listener, then the Hook, accept(), the event line, a "ready" with its seconds,
 * one answer, the acknowledgement, and finish(), which also checks the exit status and standard
 * error. Whether a run was held shows in two places together, the printed output and the
 * acknowledgement. Rows of a test often share one listener, so a row has to accept its own
 * connection before the next hook starts.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "HookHarness.h"
#include "RivirOzid/AntigravityTranscript.h"
#include "RivirOzid/DecisionOutput.h"
#include "RivirOzid/HookEvent.h"
#include "RivirOzid/Places.h"
#include "RivirOzid/ProcessAncestry.h"
#include "RivirOzid/Wire.h"
#include "support/TempDir.h"

using namespace pindle;
using namespace pindle::test;
using json = nlohmann::json;

namespace {

// The acknowledgement exactly as line() returns it, without a line break; the tests compare it as
// text, not as parsed JSON.
const std::string printedLine = R"({"kind":"printed"})";

// GoogleTest builds this anew for each test, so each gets a folder and a socket path of its own.
// `dir` has to stay above `socket`, which is initialised from it. No socket exists until a test
// creates a Listener on the path.
class HookRunTest : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path socket = dir / "bridge.sock";

    // A run of `agent` `event` with the input, under a shell named after the agent.
    HookRun runOf(const std::string& agent, const std::string& event, const json& input) {
        HookRun run;
        run.arguments = {agent, event};
        run.input = input.dump();
        // The harness passes exactly two arguments through the shell, which fits the agent and
        // event set above. A test that needs another number of arguments, or runs the hook under
        // another program, fills a HookRun by hand.
        run.parent = agent;
        return run;
    }
};

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// A text as a failure tells it: its size and its start, however long it is.
std::string told(const std::optional<std::string>& text) {
    return text ? std::to_string(text->size()) + " bytes: " + text->substr(0, 40) : "(none)";
}

// A JSON object of exactly `bytes` bytes.
std::string objectOfSize(std::size_t bytes) {
    // The empty frame is 8 bytes, so 64,000 bytes means 63,992 letters between its quotes. Below 8
    // the subtraction would wrap round to a huge count.
    const std::string frame = R"({"a":""})";
    return R"({"a":")" + repeat('x', bytes - frame.size()) + R"("})";
}

// A line of `kind` without the fields its kind carries.
BridgeReply bare(ReplyKind kind) {
    // The tests use it to put incomplete lines on the wire: a ready without seconds, an output
    // without outputJSON, a reply without text.
    BridgeReply line;
    line.kind = kind;
    return line;
}

}  // namespace

TEST_F(HookRunTest, WithoutListenerEndsWithoutReadingInput) {
    // A socket file that nobody listens on any more.
    { Listener stale(dir / "stale.sock"); }
    // Reasons why connecting cannot succeed. The 120 letters alone exceed the 108 bytes Linux has
    // for a socket path, while still being a legal file name.
    const struct {
        const char* name;
        std::string socket;
    } cases[] = {
        {"no socket file", (dir / "missing.sock").string()},
        {"stale socket file", (dir / "stale.sock").string()},
        {"empty path", ""},
        {"path longer than an address holds", (dir / repeat('s', 120)).string()},
    };
    for (const auto& c : cases) {
        HookRun run;
        run.arguments = {"claude", "PermissionRequest"};
        run.input = fixture("claude/PermissionRequest.touch.json");
        run.endInput = false;
        Hook hook(run, c.socket);
        auto done = hook.finish();
        EXPECT_EQ(done.output, "") << c.name;
        // The whole input is still in the pipe: the hook gave up before taking a single byte, so
        // the connection is tried before standard input is read.
        EXPECT_EQ(done.unreadInput, run.input) << c.name;
    }
}

TEST_F(HookRunTest, ArgumentsAreCheckedBeforeConnecting) {
    Listener listener(socket);
    // Wrong counts first, then agent names that are unknown, empty or spelt with capitals: the
    // names are matched by case, so "Claude" is refused where "claude" is taken.
    const std::vector<std::vector<std::string>> cases{
        {},
        {"claude"},
        {"claude", "Stop", "extra"},
        {"Claude", "Stop"},
        {"CODEX", "Stop"},
        {"gemini", "Stop"},
        {"", "Stop"},
    };
    for (const auto& arguments : cases) {
        // Run without a parent shell, because its script would always pass on two arguments and
        // hide a wrong count.
        HookRun run;
        run.arguments = arguments;
        run.input = fixture("claude/Stop.json");
        Hook hook(run, socket);
        auto done = hook.finish();
        std::string name = arguments.empty() ? "(none)" : arguments.front();
        // The hook has ended by now, so a connection it had made would already be in the
        // listener's queue; a look without waiting is enough.
        EXPECT_FALSE(listener.hasPending()) << name << ": the hook connected";
        EXPECT_EQ(done.output, "") << name;
        EXPECT_EQ(done.unreadInput, run.input) << name;
    }
}

TEST_F(HookRunTest, InputMustBeOneCompleteJsonObject) {
    Listener listener(socket);
    // The first row is a valid object whose end never comes. The hook has to give up by its own
    // deadline, and sooner than the ten seconds ended() waits, or the row fails. The other inputs
    // do end, but are not one complete object.
    const struct {
        const char* name;
        std::string input;
        bool endInput;
    } cases[] = {
        {"input left open past its deadline", fixture("claude/Stop.json"), false},
        {"half an object, then the end", R"({"session_id":"s-1",)", true},
        {"not JSON", "session_id=s-1", true},
        {"an array", R"([{"session_id":"s-1"}])", true},
        {"a string", R"("s-1")", true},
        {"nothing", "", true},
    };
    for (const auto& c : cases) {
        HookRun run = runOf("claude", "Stop", json::object());
        run.input = c.input;
        run.endInput = c.endInput;
        Hook hook(run, socket);
        Connection connection = listener.accept();
        ASSERT_TRUE(connection.isOpen()) << c.name;
        // The hook closes without a line while its standard input may still be open.
        EXPECT_TRUE(connection.ended()) << c.name;
        EXPECT_EQ(hook.finish().output, "") << c.name;
    }
}

TEST_F(HookRunTest, AgentFiltersAndEventNames) {
    Listener listener(socket);
    json grokStop = fixtureJson("grok/Stop.json");
    json grokNoReason = grokStop;
    grokNoReason.erase("reason");
    json grokOtherReason = grokStop;
    grokOtherReason["reason"] = "max_turns";
    json grokNumberReason = grokStop;
    // Only a string can name another reason: a number, like a missing reason, lets the stop
    // through.
    grokNumberReason["reason"] = 7;
    json grokSubagentNull = fixtureJson("grok/PreToolUse.subagent.json");
    // The key being there marks a sub-agent, whatever its value, so null must not read as absent.
    grokSubagentNull["subagentType"] = nullptr;
    json agyStop = fixtureJson("antigravity/Stop.json");
    json agyCancelled = agyStop;
    agyCancelled["terminationReason"] = "USER_CANCELED";
    json claudeStopOtherReason = fixtureJson("claude/Stop.json");
    claudeStopOtherReason["reason"] = "max_turns";

    const struct {
        const char* name;
        std::string agent;
        std::string event;
        json input;
        bool grokVariable;
        std::optional<std::string> sentAs;  // the event name that reaches the app; none: nothing sent
    } cases[] = {
        {"Grok stop at the end of a turn", "grok", "Stop", grokStop, false, "Stop"},
        {"Grok stop without a reason", "grok", "Stop", grokNoReason, false, "Stop"},
        {"Grok stop with a non-string reason", "grok", "Stop", grokNumberReason, false, "Stop"},
        {"Grok stop for another reason", "grok", "Stop", grokOtherReason, false, std::nullopt},
        {"Grok sub-agent event", "grok", "PreToolUse", fixtureJson("grok/PreToolUse.subagent.json"),
         false, std::nullopt},
        {"Grok sub-agent key holding null", "grok", "PreToolUse", grokSubagentNull, false, std::nullopt},
        {"Grok through Claude's hooks is filtered as Grok", "claude", "Stop", claudeStopOtherReason, true,
         std::nullopt},
        {"Claude stop has no reason filter", "claude", "Stop", claudeStopOtherReason, false, "Stop"},
        {"Antigravity PreInvocation", "antigravity", "PreInvocation",
         fixtureJson("antigravity/PreInvocation.json"), false, "PostToolUse"},
        {"Antigravity completed stop", "antigravity", "Stop", agyStop, false, "Stop"},
        {"Antigravity cancelled stop", "antigravity", "Stop", agyCancelled, false, std::nullopt},
        {"Codex keeps PreInvocation", "codex", "PreInvocation", fixtureJson("codex/PreToolUse.json"),
         false, "PreInvocation"},
    };
    for (const auto& c : cases) {
        HookRun run = runOf(c.agent, c.event, c.input);
        // Turns a run started as Claude's into Grok's, so the reason "max_turns" that passes for
        // Claude is now filtered out.
        if (c.grokVariable) run.environment["GROK_HOOK_EVENT"] = "Stop";
        Hook hook(run, socket);
        Connection connection = listener.accept();
        // Filtered events connect as well; the difference is that the connection then closes
        // without a line, which event() returns as nullopt.
        ASSERT_TRUE(connection.isOpen()) << c.name;
        auto event = connection.event();
        if (c.sentAs) {
            ASSERT_TRUE(event) << c.name;
            EXPECT_EQ(event->event, *c.sentAs) << c.name;
            EXPECT_EQ(rawValue(event->agent), c.agent) << c.name;
        } else {
            EXPECT_EQ(event, std::nullopt) << c.name;
        }
        // Closing our end releases a hook that waits for an answer to its Stop; otherwise finish()
        // would wait for a hook that waits for us.
        connection = Connection(-1);
        EXPECT_EQ(hook.finish().output, "") << c.name;
    }
}

TEST_F(HookRunTest, GrokVariableMakesAClaudeRunGroksAndItsQuestionsAreNotHeld) {
    Listener listener(socket);
    json question = fixtureJson("claude/PreToolUse.echo.json");
    question["tool_name"] = "AskUserQuestion";
    question["tool_input"] = {{"questions", json::array()}};
    const std::string answer = R"({"hookSpecificOutput":{"permissionDecision":"allow"}})";

    const struct {
        const char* name;
        std::string agent;
        // Absent and empty are different cases here: the variable counts by being set, so even an
        // empty value makes a Claude run Grok's.
        std::optional<std::string> grokVariable;
        Agent sentAgent;
        bool held;
    } cases[] = {
        {"Claude's question tool is held", "claude", std::nullopt, Agent::claude, true},
        {"with GROK_HOOK_EVENT empty it is Grok's", "claude", "", Agent::grok, false},
        {"with GROK_HOOK_EVENT set it is Grok's", "claude", "PreToolUse", Agent::grok, false},
        {"Codex's question tool is not held", "codex", std::nullopt, Agent::codex, false},
        {"the variable changes only Claude runs", "codex", "", Agent::codex, false},
    };
    for (const auto& c : cases) {
        HookRun run = runOf(c.agent, "PreToolUse", question);
        if (c.grokVariable) run.environment["GROK_HOOK_EVENT"] = *c.grokVariable;
        Hook hook(run, socket);
        Connection connection = listener.accept();
        auto event = connection.event();
        ASSERT_TRUE(event) << c.name;
        EXPECT_EQ(event->agent, c.sentAgent) << c.name;
        EXPECT_EQ(event->toolName, "AskUserQuestion") << c.name;
        // Answer at once; only a held run prints it and acknowledges.
        connection.send(BridgeReply::ready(60.0));
        connection.send(BridgeReply::output(answer));
        // Read before finish(): a held hook prints and then acknowledges, while one that is not
        // held closes and line() returns nothing. The sends above go unchecked because such a hook
        // may be gone already.
        auto ack = connection.line();
        auto done = hook.finish();
        EXPECT_EQ(done.output, c.held ? answer + "\n" : "") << c.name;
        EXPECT_EQ(ack, c.held ? std::optional(printedLine) : std::nullopt) << c.name;
        EXPECT_TRUE(connection.ended()) << c.name;
    }
}

TEST_F(HookRunTest, HeldPermissionRequestPrintsTheOutputThenAcknowledges) {
    Listener listener(socket);
    const std::string allow = DecisionOutput::permission(true);
    const std::string deny = DecisionOutput::permission(false);
    const struct {
        std::string agent;
        std::string fixture;
        std::string answer;
    } cases[] = {
        {"claude", "claude/PermissionRequest.touch.json", allow},
        {"codex", "codex/PermissionRequest.json", deny},
    };
    for (const auto& c : cases) {
        json input = fixtureJson(c.fixture);
        Hook hook(runOf(c.agent, "PermissionRequest", input), socket);
        Connection connection = listener.accept();
        auto event = connection.event();
        ASSERT_TRUE(event) << c.agent;
        EXPECT_EQ(event->sessionID, input["session_id"].get<std::string>());
        EXPECT_EQ(event->toolName, "Bash");
        // An interactive permission request carries none of these three: the tests below expect
        // `headless` and `pid` from launched one-shot runs, and a host from Stop events.
        EXPECT_EQ(event->headless, std::nullopt);
        EXPECT_EQ(event->pid, std::nullopt);
        EXPECT_EQ(event->host, std::nullopt);
        EXPECT_EQ(event->requestID.size(), 36u);

        ASSERT_TRUE(connection.send(BridgeReply::ready(60.0)));
        ASSERT_TRUE(connection.send(BridgeReply::output(c.answer)));
        // The acknowledgement comes only after the answer is on standard output.
        EXPECT_EQ(connection.line(), printedLine) << c.agent;
        // Read without waiting, so a hook that acknowledged before writing could be caught here
        // with its output still missing.
        EXPECT_EQ(hook.outputSoFar(), c.answer + "\n") << c.agent;
        EXPECT_TRUE(connection.ended()) << c.agent;
        EXPECT_EQ(hook.finish().output, c.answer + "\n") << c.agent;
    }
}

TEST_F(HookRunTest, HeldEventsEndWithoutAnswer) {
    Listener listener(socket);
    const std::string allow = DecisionOutput::permission(true);
    // Sixty seconds is longer than the ten that ended() allows, so no row here can pass just
    // because the hook's time ran out.
    const BridgeReply ready = BridgeReply::ready(60.0);
    const BridgeReply close = BridgeReply::close();
    const BridgeReply output = BridgeReply::output(allow);
    const struct {
        const char* name;
        std::vector<std::string> lines;  // what the app writes before closing
    } cases[] = {
        {"close instead of ready", {toJson(close).dump()}},
        {"close after ready", {toJson(ready).dump(), toJson(close).dump()}},
        {"the connection ends after ready", {toJson(ready).dump()}},
        {"output without ready", {toJson(output).dump()}},
        {"an empty first line", {""}},
        {"a malformed answer line", {toJson(ready).dump(), R"({"kind":"output","outputJSON":5})"}},
        {"seconds that are no number", {R"({"kind":"ready","seconds":"60"})", toJson(output).dump()}},
    };
    for (const auto& c : cases) {
        Hook hook(runOf("claude", "PermissionRequest", fixtureJson("claude/PermissionRequest.touch.json")),
                  socket);
        Connection connection = listener.accept();
        ASSERT_TRUE(connection.event()) << c.name;
        // Sent as raw text because BridgeReply could not hold the malformed values; the added
        // newline turns the row {""} into an empty line. Results are not checked, since the hook
        // may close after the first bad line.
        for (const auto& line : c.lines) connection.sendRaw(line + "\n");
        // Without an end of stream, the hook in "the connection ends after ready" would go on
        // waiting for its answer. Only the sending direction is shut, so ended() can still read.
        connection.endWriting();
        EXPECT_TRUE(connection.ended()) << c.name << ": no acknowledgement";
        EXPECT_EQ(hook.finish().output, "") << c.name;
    }
}

TEST_F(HookRunTest, ReadySecondsMustBeInRange) {
    Listener listener(socket);
    const std::string allow = DecisionOutput::permission(true);
    // The accepted range is above 0 and up to 300 for a permission request, up to 120 for a stop.
    // The fractions show that seconds are compared as given: 300.5 cut to 300 would pass, and 0.5
    // cut to 0 would fail.
    const struct {
        std::string event;
        std::optional<double> seconds;
        bool accepted;
    } cases[] = {
        {"PermissionRequest", 300, true},    {"PermissionRequest", 0.5, true},
        {"PermissionRequest", 300.5, false}, {"PermissionRequest", 301, false},
        {"PermissionRequest", 0, false},     {"PermissionRequest", -1, false},
        {"PermissionRequest", std::nullopt, false},
        {"Stop", 120, true},                 {"Stop", 121, false},
        {"Stop", 0, false},
    };
    for (const auto& c : cases) {
        bool stop = c.event == "Stop";
        std::string name = c.event + " " + (c.seconds ? std::to_string(*c.seconds) : "absent");
        json input = fixtureJson(stop ? "codex/Stop.json" : "codex/PermissionRequest.json");
        Hook hook(runOf("codex", c.event, input), socket);
        Connection connection = listener.accept();
        ASSERT_TRUE(connection.event()) << name;
        BridgeReply ready = bare(ReplyKind::ready);
        ready.seconds = c.seconds;
        connection.send(ready);
        if (stop)
            connection.send(BridgeReply::reply("go on"));
        else
            connection.send(BridgeReply::output(allow));
        // A refused ready ends the run, so the answer that follows it is neither printed nor
        // acknowledged even though it is valid in itself.
        auto ack = connection.line();
        std::string expected = stop ? StopOutput::data(Agent::codex, "go on", "context") : allow;
        EXPECT_EQ(hook.finish().output, c.accepted ? expected + "\n" : "") << name;
        EXPECT_EQ(ack, c.accepted ? std::optional(printedLine) : std::nullopt) << name;
        EXPECT_TRUE(connection.ended()) << name;
    }
}

TEST_F(HookRunTest, OutputAnswersAreCheckedBeforePrinting) {
    Listener listener(socket);
    // The limit of 64,000 bytes is inclusive and covers the answer without the line break printed
    // after it. An object or an array passes, while a bare string such as "allow" in quotes is
    // refused although it is valid JSON.
    const struct {
        const char* name;
        BridgeReply answer;
        bool printed;
    } cases[] = {
        {"64,000 bytes", BridgeReply::output(objectOfSize(64'000)), true},
        {"64,001 bytes", BridgeReply::output(objectOfSize(64'001)), false},
        {"an array", BridgeReply::output("[]"), true},
        {"a bare string", BridgeReply::output(R"("allow")"), false},
        {"not JSON", BridgeReply::output("allow"), false},
        {"no outputJSON", bare(ReplyKind::output), false},
        {"a reply to a permission request", BridgeReply::reply("yes"), false},
    };
    for (const auto& c : cases) {
        Hook hook(runOf("claude", "PermissionRequest", fixtureJson("claude/PermissionRequest.touch.json")),
                  socket);
        Connection connection = listener.accept();
        ASSERT_TRUE(connection.event()) << c.name;
        connection.send(BridgeReply::ready(60.0));
        // Must succeed for the refused answers too: after a valid ready the hook is waiting, so a
        // refusal is its decision about the line and not a lost connection.
        ASSERT_TRUE(connection.send(c.answer)) << c.name;
        auto ack = connection.line();
        auto done = hook.finish();
        // outputJSON is read only for printed rows; the bare output line has none to dereference.
        EXPECT_EQ(done.output, c.printed ? *c.answer.outputJSON + "\n" : "") << c.name;
        EXPECT_EQ(ack, c.printed ? std::optional(printedLine) : std::nullopt) << c.name;
        EXPECT_TRUE(connection.ended()) << c.name;
    }
}

TEST_F(HookRunTest, RepliesToStopEventsPrintTheAgentsStopOutput) {
    Listener listener(socket);
    // The last letter takes two bytes: 31,998 + 2 = 32,000. With one more "r" the text has 32,000
    // characters but 32,001 bytes, so the refused row shows that the limit counts bytes.
    const std::string reply32k = std::string(31'998, 'r') + "\u00e7";  // 32,000 bytes
    // The printed form depends on the agent, and for Claude also on the reply's mode, with the
    // context form when none is given. The short outputs are written out in full, including key
    // order and the escaped slash, so that a change of format shows here. Text is passed on with
    // its spaces and line breaks, yet a reply of white space alone, U+3000 and U+2028 included,
    // counts as empty.
    const struct {
        const char* name;
        std::string agent;
        std::string fixture;
        BridgeReply reply;
        std::optional<std::string> printed;
    } cases[] = {
        {"Claude without a mode gets the context form", "claude", "claude/Stop.json",
         BridgeReply::reply("Devam et / test"),
         R"({"hookSpecificOutput":{"additionalContext":"Devam et \/ test","hookEventName":"Stop"},)"
         R"("systemMessage":"Vavod’tan: Devam et \/ test"})"},
        {"Claude in block mode", "claude", "claude/Stop.json", BridgeReply::reply("ok", "block"),
         R"({"decision":"block","reason":"ok","systemMessage":"Vavod’tan: ok"})"},
        {"Codex", "codex", "codex/Stop.json", BridgeReply::reply(" ok \n"),
         "{\"decision\":\"block\",\"reason\":\" ok \\n\"}"},
        {"Antigravity", "antigravity", "antigravity/Stop.json", BridgeReply::reply("ok"),
         R"({"decision":"continue","reason":"ok"})"},
        {"Grok", "grok", "grok/Stop.json", BridgeReply::reply("ok", "block"),
         R"({"decision":"block","reason":"ok"})"},
        {"32,000 bytes", "codex", "codex/Stop.json", BridgeReply::reply(reply32k),
         StopOutput::data(Agent::codex, reply32k, "context")},
        {"32,001 bytes", "codex", "codex/Stop.json", BridgeReply::reply(reply32k + "r"),
         std::nullopt},
        {"only white space and line breaks", "claude", "claude/Stop.json",
         BridgeReply::reply(" \n\t\r\n\u3000\u2028"), std::nullopt},
        {"empty text", "claude", "claude/Stop.json", BridgeReply::reply(""), std::nullopt},
        {"no text", "claude", "claude/Stop.json", bare(ReplyKind::reply), std::nullopt},
        {"an output line", "claude", "claude/Stop.json",
         BridgeReply::output(R"({"decision":"block"})"), std::nullopt},
    };
    for (const auto& c : cases) {
        Hook hook(runOf(c.agent, "Stop", fixtureJson(c.fixture)), socket);
        Connection connection = listener.accept();
        ASSERT_TRUE(connection.event()) << c.name;
        connection.send(BridgeReply::ready(40.0));
        ASSERT_TRUE(connection.send(c.reply)) << c.name;
        auto ack = connection.line();
        auto done = hook.finish();
        EXPECT_EQ(done.output, c.printed ? *c.printed + "\n" : "") << c.name;
        EXPECT_EQ(ack, c.printed ? std::optional(printedLine) : std::nullopt) << c.name;
        EXPECT_TRUE(connection.ended()) << c.name;
    }
}

TEST_F(HookRunTest, MessageDisplayReadsAnEchoOnlyForIndexZero) {
    Listener listener(socket);
    const std::string echo = DecisionOutput::echo("hi", "I'll run it.");
    // Unlike a held event, a message display is answered with no ready before it: the first line
    // the app writes is the echo.
    const BridgeReply echoLine = BridgeReply::output(echo);
    // Only index 0 makes the hook read; the same echo sent for index 1 or without an index is not
    // printed. What it reads is printed as it stands, without the JSON check that permission
    // answers get.
    const struct {
        const char* name;
        std::optional<int> index;
        std::optional<BridgeReply> answer;
        std::string printed;
    } cases[] = {
        {"index 0 with an echo", 0, echoLine, echo + "\n"},
        {"index 0 prints the echo unchecked", 0, BridgeReply::output("not json"), "not json\n"},
        {"index 0 without an answer", 0, std::nullopt, ""},
        {"index 0 with close", 0, BridgeReply::close(), ""},
        {"index 1 does not read", 1, echoLine, ""},
        {"no index does not read", std::nullopt, echoLine, ""},
    };
    for (const auto& c : cases) {
        json input = fixtureJson("claude/MessageDisplay.json");
        if (c.index)
            input["index"] = *c.index;
        else
            input.erase("index");
        Hook hook(runOf("claude", "MessageDisplay", input), socket);
        Connection connection = listener.accept();
        auto event = connection.event();
        ASSERT_TRUE(event) << c.name;
        EXPECT_EQ(event->index, c.index ? std::optional<std::int64_t>(*c.index) : std::nullopt);
        EXPECT_EQ(event->delta, "I'll run it.");
        // With nothing sent and the connection still open on our side, the hook has to stop
        // waiting by itself before the ten seconds of ended() are over.
        if (c.answer) connection.send(*c.answer);
        // Never acknowledged.
        EXPECT_TRUE(connection.ended()) << c.name;
        EXPECT_EQ(hook.finish().output, c.printed) << c.name;
    }
}

TEST_F(HookRunTest, LaunchedHeadlessRunsSayWhoStartedThemAndNeverWait) {
    Listener listener(socket);
    // The answers in the first two rows would be printed in an interactive run, so empty output
    // shows that the hook did not wait.
    const struct {
        std::string event;
        std::string fixture;
        BridgeReply answer;
    } cases[] = {
        {"PermissionRequest", "claude/PermissionRequest.touch.json",
         BridgeReply::output(DecisionOutput::permission(true))},
        {"Stop", "claude/Stop.json", BridgeReply::reply("more")},
        {"UserPromptSubmit", "claude/UserPromptSubmit.json", BridgeReply::close()},
    };
    for (const auto& c : cases) {
        // A one-shot claude that a Codex session started.
        HookRun run = runOf("claude", c.event, fixtureJson(c.fixture));
        // The shell's script does not use this argument; it stands in the shell's command line,
        // where the hook finds the sign of a one-shot run.
        run.parentArguments = {"-p"};
        // The variable names the Codex session that did the starting; its value comes back as the
        // launcher's id.
        run.environment = {{"CODEX_THREAD_ID", "thread-9"}};
        Hook hook(run, socket);
        Connection connection = listener.accept();
        auto event = connection.event();
        ASSERT_TRUE(event) << c.event;
        EXPECT_EQ(event->headless, true) << c.event;
        EXPECT_EQ(event->launcher, (AgentLauncher{Agent::codex, "thread-9"})) << c.event;
        // The shell plays the agent, so its process id is the one expected. The number cannot be
        // reused before finish() reaps the shell, even if the hook has already ended.
        EXPECT_EQ(event->pid, hook.parentPid()) << c.event;
        ASSERT_TRUE(event->agentProcess) << c.event;
        EXPECT_EQ(event->agentProcess->pid, hook.parentPid()) << c.event;
        EXPECT_EQ(event->title, c.event == "UserPromptSubmit" ? std::optional<std::string>("please run echo")
                                                              : std::nullopt)
            << c.event;
        connection.send(BridgeReply::ready(60.0));
        connection.send(c.answer);
        EXPECT_TRUE(connection.ended()) << c.event;
        EXPECT_EQ(hook.finish().output, "") << c.event;
    }
}

// Every run names the agent's own process with its start time, interactive sessions too: the
// app tells by it whether the agent that asks still runs. Without an agent among the hook's
// ancestors there is nothing to name.
TEST_F(HookRunTest, EveryRunNamesTheAgentsProcess) {
    Listener listener(socket);
    const struct {
        std::string agent;
        std::string event;
        std::string fixture;
        bool underAgent;
    } cases[] = {
        {"claude", "PermissionRequest", "claude/PermissionRequest.touch.json", true},
        {"claude", "Stop", "claude/Stop.json", true},
        {"codex", "Stop", "codex/Stop.json", true},
        {"claude", "Stop", "claude/Stop.json", false},
    };
    for (const auto& c : cases) {
        const std::string name = c.agent + " " + c.event + (c.underAgent ? "" : " without its agent");
        HookRun run = runOf(c.agent, c.event, fixtureJson(c.fixture));
        // The hook is then a direct child of the test program, so the row counts on no agent being
        // among the test's own ancestors.
        if (!c.underAgent) run.parent.reset();
        Hook hook(run, socket);
        // Read at once: the agent's shell lives as long as the hook, which waits for "ready".
        const std::optional<ProcessIdentity> agent =
            c.underAgent ? ProcessAncestry::identity(hook.parentPid()) : std::nullopt;
        // Makes sure the process was really read: two missing values would compare equal below and
        // the test would prove nothing.
        ASSERT_EQ(agent.has_value(), c.underAgent) << name;
        Connection connection = listener.accept();
        auto event = connection.event();
        ASSERT_TRUE(event) << name;
        EXPECT_EQ(event->agentProcess, agent) << name;
        EXPECT_EQ(event->headless, std::nullopt) << name;
        EXPECT_EQ(event->pid, std::nullopt) << name;
        connection = Connection(-1);
        hook.finish();
    }
}

TEST_F(HookRunTest, OneShotRunsWithoutLauncher) {
    Listener listener(socket);
    const std::string allow = DecisionOutput::permission(true);
    // Grok and Antigravity are reported as headless by their arguments alone, while Codex with
    // `exec` and no launcher is not.
    const struct {
        const char* name;
        std::string agent;
        std::vector<std::string> parentArguments;
        std::optional<bool> headless;
    } cases[] = {
        {"one-shot Codex without launcher is not headless", "codex", {"exec"}, std::nullopt},
        {"one-shot Grok is headless even without launcher", "grok", {"--single"}, true},
        {"Antigravity printing is headless", "antigravity", {"--print=x"}, true},
    };
    for (const auto& c : cases) {
        HookRun run = runOf(c.agent, "PermissionRequest", fixtureJson("codex/PermissionRequest.json"));
        run.parentArguments = c.parentArguments;
        Hook hook(run, socket);
        Connection connection = listener.accept();
        auto event = connection.event();
        ASSERT_TRUE(event) << c.name;
        EXPECT_EQ(event->headless, c.headless) << c.name;
        // In contrast to a run with a launcher, a headless one without it gives no pid.
        EXPECT_EQ(event->pid, std::nullopt) << c.name;
        // Without a launcher the run still waits for its answer.
        connection.send(BridgeReply::ready(60.0));
        connection.send(BridgeReply::output(allow));
        EXPECT_EQ(connection.line(), printedLine) << c.name;
        EXPECT_EQ(hook.finish().output, allow + "\n") << c.name;
    }
}

TEST_F(HookRunTest, NothingIsSentWithoutSessionOrFromAProbeRun) {
    Listener listener(socket);
    json noSession = fixtureJson("claude/Stop.json");
    noSession.erase("session_id");
    json numericSession = fixtureJson("claude/Stop.json");
    numericSession["session_id"] = 42;
    // The first three rows lack a usable session: missing, 42 as a number, which is not turned
    // into text, and an empty string. The last has a complete event, so only the variable holds it
    // back; it is set to an empty value and still counts.
    const struct {
        const char* name;
        json input;
        std::map<std::string, std::string> environment;
    } cases[] = {
        {"no session", noSession, {}},
        {"a session id that is no string", numericSession, {}},
        {"an empty session id", json{{"session_id", ""}}, {}},
        {"the app's own probe run", fixtureJson("claude/Stop.json"), {{"PINDLE_PROBE", ""}}},
    };
    for (const auto& c : cases) {
        HookRun run = runOf("claude", "Stop", c.input);
        run.environment = c.environment;
        Hook hook(run, socket);
        Connection connection = listener.accept();
        ASSERT_TRUE(connection.isOpen()) << c.name;
        // The hook connects and then closes without a line, rather than not connecting at all.
        EXPECT_TRUE(connection.ended()) << c.name;
        EXPECT_EQ(hook.finish().output, "") << c.name;
    }
}

TEST_F(HookRunTest, StopEventsCarryTheHostAndTheAgentsTerminal) {
    Listener listener(socket);
    constexpr const char* bundle = "org.example.Terminal";
    // Which host and terminal an event should carry, once the hook's parent is known.
    enum class Expect { bundle, ancestors, nothing };
    // A bundle identifier in the environment wins over the list of ancestors, which is used when
    // there is none. A prompt event carries neither host nor terminal, even with the identifier
    // set.
    const struct {
        std::string event;
        std::map<std::string, std::string> environment;
        Expect expect;
    } cases[] = {
        {"Stop", {{"__CFBundleIdentifier", bundle}}, Expect::bundle},
        {"Stop", {}, Expect::ancestors},
        {"UserPromptSubmit", {{"__CFBundleIdentifier", bundle}}, Expect::nothing},
    };
    for (const auto& c : cases) {
        HookRun run = runOf("codex", c.event, fixtureJson("codex/" + c.event + ".json"));
        run.environment = c.environment;
        Hook hook(run, socket);
        Connection connection = listener.accept();
        auto event = connection.event();
        ASSERT_TRUE(event) << c.event;
        // Handled before the processes are read: nothing holds this hook, so the shell may already
        // have ended.
        if (c.expect == Expect::nothing) {
            EXPECT_EQ(event->host, std::nullopt) << c.event;
            EXPECT_EQ(event->terminal, std::nullopt) << c.event;
            connection = Connection(-1);
            hook.finish();
            continue;
        }
        // The hook's parent is the agent's shell, started by this test: the processes around
        // the agent are that shell and ours. A Stop's hook waits for the bridge's answer, so the
        // shell is still there to be read (a hook that has ended leaves only its record).
        const auto chain = ProcessAncestry::chain(hook.parentPid(), 12);
        const std::string ancestors = ProcessAncestry::ancestorsHost(chain);
        // The expected value is itself computed by ProcessAncestry, so its start is checked
        // separately: with shell 501 and test 500 it must begin "pid:501,500". What follows
        // depends on how the tests were started.
        ASSERT_TRUE(ancestors.starts_with("pid:" + std::to_string(hook.parentPid()) + "," +
                                          std::to_string(::getpid())))
            << ancestors;
        // Missing when the tests run without a terminal, and then the event must name none either.
        const std::optional<std::string> terminal = ProcessAncestry::controllingTerminal(chain);
        EXPECT_EQ(event->host, c.expect == Expect::bundle ? bundle : ancestors) << c.event;
        EXPECT_EQ(event->terminal, terminal) << c.event;
        connection = Connection(-1);
        hook.finish();
    }
}

// A letter with 31,000 combining marks is one character of 62 KB, which a cut by characters
// alone sends whole. In every text the hook sends, the letter keeps thirty of its marks.
TEST_F(HookRunTest, ALetterWithThousandsOfMarksIsSentWithThirtyOfThem) {
    Listener listener(socket);
    std::string stacked = "a";
    // Each mark takes two bytes, so the text is 1 + 62,000 = 62,001 bytes and `kept` is the first
    // 1 + 60 = 61, ending on a whole mark.
    for (int i = 0; i < 31'000; ++i) stacked += "\u0301";
    const std::string kept = stacked.substr(0, 1 + 30 * 2);
    json stop = fixtureJson("claude/Stop.json");
    stop["last_assistant_message"] = stacked;
    json display = fixtureJson("claude/MessageDisplay.json");
    display["delta"] = stacked;
    // Index 1 is sent without waiting for an echo, which index 0 would do.
    display["index"] = 1;
    json titled = fixtureJson("antigravity/Stop.json");
    // The second line is there to be left out: the title is expected to hold the first line alone,
    // cut like the other texts.
    titled["lastUserInput"] = stacked + "\nikinci satır";
    json tasks = fixtureJson("claude/Stop.json");
    tasks["background_tasks"] = json::array({{{"id", "b1"}, {"type", "shell"}, {"description", stacked}}});
    const struct {
        const char* name;
        std::string agent;
        std::string event;
        json input;
        std::function<std::optional<std::string>(const HookEvent&)> text;
    } cases[] = {
        {"a stop's message", "claude", "Stop", stop, [](const HookEvent& e) { return e.message; }},
        {"a displayed part", "claude", "MessageDisplay", display, [](const HookEvent& e) { return e.delta; }},
        {"a title from the user's input", "antigravity", "Stop", titled, [](const HookEvent& e) { return e.title; }},
        {"a background task's description", "claude", "Stop", tasks,
         [](const HookEvent& e) -> std::optional<std::string> {
             // An event without tasks yields no text and fails the comparison, instead of reading
             // the front of an empty list.
             if (!e.backgroundTasks || e.backgroundTasks->empty()) return std::nullopt;
             return e.backgroundTasks->front().description;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Guards the test itself: the marks must reach the hook unshortened, and dump() writes
        // them as plain UTF-8 rather than escapes.
        ASSERT_GT(c.input.dump().size(), 62'000u);
        Hook hook(runOf(c.agent, c.event, c.input), socket);
        Connection connection = listener.accept();
        const std::optional<std::string> line = connection.line();
        ASSERT_TRUE(line);
        EXPECT_LT(line->size(), 4'000u);
        const std::optional<HookEvent> event = hookEventFromJsonText(*line);
        ASSERT_TRUE(event);
        // Compared through EXPECT_TRUE and told(), since EXPECT_EQ would print both texts in full,
        // up to 62 KB of marks.
        EXPECT_TRUE(c.text(*event) == kept) << told(c.text(*event));
        connection = Connection(-1);
        EXPECT_EQ(hook.finish().output, "");
    }
}

TEST_F(HookRunTest, AntigravityStopTakesItsMessageFromTheTranscript) {
    Listener listener(socket);
    // The later entry carries tool calls, so it does not count as an answer; the hook must go back
    // to the first entry, "Build fixed.", instead of taking "x".
    writeFile(dir / "transcript.jsonl",
              json{{"type", "PLANNER_RESPONSE"}, {"content", "Build fixed."}}.dump() + "\n" +
                  json{{"type", "PLANNER_RESPONSE"}, {"content", "x"}, {"tool_calls", {1}}}.dump() + "\n");
    json withTranscript = fixtureJson("antigravity/Stop.json");
    withTranscript["transcriptPath"] = (dir / "transcript.jsonl").string();
    json withMessage = withTranscript;
    withMessage["last_assistant_message"] = "Said so.";
    // A message in the input wins over the transcript, and a transcript that cannot be read gives
    // an empty message rather than none.
    const struct {
        const char* name;
        json input;
        std::string message;
    } cases[] = {
        {"empty message: the transcript's last answer", withTranscript, "Build fixed."},
        {"a message of its own", withMessage, "Said so."},
        {"an unreadable transcript", fixtureJson("antigravity/Stop.json"), ""},
    };
    for (const auto& c : cases) {
        Hook hook(runOf("antigravity", "Stop", c.input), socket);
        Connection connection = listener.accept();
        auto event = connection.event();
        ASSERT_TRUE(event) << c.name;
        EXPECT_EQ(event->message, c.message) << c.name;
        EXPECT_EQ(event->cwd, "/home/dev/work") << c.name;
        EXPECT_EQ(event->title, "Fix the failing build") << c.name;
        connection = Connection(-1);
        hook.finish();
    }
}

// However the home folder is missing, the hook ends quietly: the optimised build is static, and
// a static program that asks the system's account services about a user they do not know
// crashes in the lookup module the C library loads.
TEST_F(HookRunTest, AnyHomeFolderOrNoneEndsQuietly) {
    // A user namespace maps us to a uid that the password file does not know.
    const std::vector<std::string> stranger = {"/usr/bin/unshare", "--user", "--map-user=54321", "--"};
    if (::access(stranger[0].c_str(), X_OK) != 0) GTEST_SKIP() << "no unshare";
    // Having the program is not enough, as a system may forbid user namespaces; one trial run
    // finds out before the cases start.
    if (std::system("/usr/bin/unshare --user --map-user=54321 -- /bin/true 2>/dev/null") != 0)
        GTEST_SKIP() << "user namespaces are not available";
    const struct {
        const char* name;
        // Nothing leaves HOME unset, which is not the same as setting it to an empty string.
        std::optional<std::string> home;
        std::map<std::string, std::string> environment;
    } cases[] = {
        {"no HOME", std::nullopt, {}},
        {"an empty HOME", "", {}},
        {"a relative HOME", "ayse", {}},
        {"a HOME that does not exist", "/nonexistent", {}},
        {"no HOME, a data folder of its own", std::nullopt, {{"XDG_DATA_HOME", (dir / "data").string()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HookRun run;
        run.under = stranger;
        run.arguments = {"claude", "Stop"};
        run.input = fixture("claude/Stop.json");
        run.environment = c.environment;
        // The socket is found from the home folder, as an agent's hook run finds it.
        run.without = {"PINDLE_SOCKET", "HOME"};
        if (c.home) run.environment["HOME"] = *c.home;
        Hook hook(run, socket);
        // Exit status 0, not a signal, and nothing on standard error.
        EXPECT_EQ(hook.finish().output, "");
    }

    // Told where the socket is, the hook needs no home folder: each agent's event arrives,
    // through every step that follows the connection (filters, transcript, held stop).
    const std::filesystem::path told = dir / "told.sock";
    const std::filesystem::path data = dir / "data";
    // Binding a socket does not create folders, so the one for the XDG_DATA_HOME case has to exist
    // beforehand.
    std::filesystem::create_directories(data / "Pindle");
    writeFile(dir / "transcript.jsonl", json{{"type", "PLANNER_RESPONSE"}, {"content", "Done."}}.dump() + "\n");
    json antigravityStop = fixtureJson("antigravity/Stop.json");
    antigravityStop["transcriptPath"] = (dir / "transcript.jsonl").string();
    const struct {
        const char* name;
        // Where the test listens; the hook is led there by the row's environment alone, as both
        // PINDLE_SOCKET and HOME of the fixed environment are removed.
        std::filesystem::path socket;
        std::map<std::string, std::string> environment;
        std::string agent;
        std::string event;
        json input;
        Agent sent;
    } toldCases[] = {
        {"PINDLE_SOCKET, no HOME", told, {{"PINDLE_SOCKET", told.string()}},
         "claude", "UserPromptSubmit", fixtureJson("claude/UserPromptSubmit.json"), Agent::claude},
        {"PINDLE_SOCKET, a relative HOME", told, {{"PINDLE_SOCKET", told.string()}, {"HOME", "ayse"}},
         "claude", "Stop", fixtureJson("claude/Stop.json"), Agent::claude},
        {"PINDLE_SOCKET, a Grok run", told, {{"PINDLE_SOCKET", told.string()}, {"GROK_HOOK_EVENT", "Stop"}},
         "claude", "Stop", fixtureJson("grok/Stop.json"), Agent::grok},
        {"XDG_DATA_HOME, no HOME", data / "Pindle/bridge.sock", {{"XDG_DATA_HOME", data.string()}},
         "antigravity", "Stop", antigravityStop, Agent::antigravity},
    };
    for (const auto& c : toldCases) {
        SCOPED_TRACE(c.name);
        // Rows share told.sock, and a Listener leaves its file behind; without the removal the
        // second bind would fail because the address is in use. A missing file is no error here.
        std::filesystem::remove(c.socket);
        Listener listener(c.socket);
        HookRun run;
        run.under = stranger;
        run.arguments = {c.agent, c.event};
        run.input = c.input.dump();
        run.environment = c.environment;
        run.without = {"PINDLE_SOCKET", "HOME"};
        Hook hook(run, c.socket);
        Connection connection = listener.accept();
        ASSERT_TRUE(connection.isOpen());
        const std::optional<HookEvent> event = connection.event();
        ASSERT_TRUE(event);
        EXPECT_FALSE(event->sessionID.empty());
        EXPECT_EQ(event->agent, c.sent);
        EXPECT_EQ(event->event, c.event);
        if (c.sent == Agent::antigravity) {
            EXPECT_EQ(event->message, "Done.");
        }
        connection = Connection(-1);
        EXPECT_EQ(hook.finish().output, "");
    }

    // Known to the password file, the user's home folder is found there without HOME.
    if (!Places::homeInPasswordFile(::getuid(), "/etc/passwd"))
        GTEST_SKIP() << "this user is not in /etc/passwd";
    Listener listener(socket);
    // Runs as the real user, under the agent's shell again. PINDLE_SOCKET stays set, so the hook
    // is still told where the listener is.
    HookRun run = runOf("claude", "UserPromptSubmit", fixtureJson("claude/UserPromptSubmit.json"));
    run.without = {"HOME"};
    Hook hook(run, socket);
    Connection connection = listener.accept();
    ASSERT_TRUE(connection.isOpen());
    const std::optional<HookEvent> event = connection.event();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->sessionID, fixtureJson("claude/UserPromptSubmit.json")["session_id"].get<std::string>());
    EXPECT_EQ(hook.finish().output, "");
}
