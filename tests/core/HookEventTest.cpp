/*
 * Checks how a HookEvent is built from an agent's JSON input, sent as JSON, read back and held to
 * size limits. Data enters through HookEvent::fromInput, by way of build for literal inputs and
 * fromFixture for recorded ones, goes out through toJson and returns through hookEventFromJson or
 * hookEventFromJsonText. The two directions differ in strictness: fromInput turns a value of the
 * wrong type into an absent or empty field, while decoding gives up the whole event. The bounds
 * tests tie both together by requiring pindle::bounded, applied to an uncut event, to give what
 * fromInput gives for the same values. Many checks turn on the difference between an absent
 * optional and a present empty, false or zero one. Each built event gets a fresh requestID, so two
 * events compare equal just when that is carried over.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>

#include "RivirOzid/HookEvent.h"
#include "RivirOzid/JsonText.h"
#include "RivirOzid/Text.h"
#include "support/TempDir.h"

using nlohmann::json;
using namespace pindle;

namespace {

// The UTF-8 bytes of U+FFFD, the replacement character, expected where a byte cut leaves part of a
// code point behind.
const std::string fffd = "\xEF\xBF\xBD";

// Takes the input by reference, so the very deep input further down is not copied here. The
// defaults suit tests in which neither agent nor event matters; the title and injected rules
// depend on both, so their tests pass them.
HookEvent build(const json& input, Agent agent = Agent::claude, std::string event = "Stop") {
    return HookEvent::fromInput(agent, std::move(event), input);
}

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// A text as a failure tells it: its size and its start, however long it is.
std::string told(const std::string& text) { return std::to_string(text.size()) + " bytes: " + text.substr(0, 40); }

}  // namespace

// Converts each listed agent to its raw text and back. The match is case-sensitive: "Claude" names
// no agent.
TEST(AgentTest, RawValuesRoundTrip) {
    for (auto a : pindle::allAgents) EXPECT_EQ(pindle::agentFromRaw(pindle::rawValue(a)), a);
    EXPECT_FALSE(pindle::agentFromRaw("Claude"));
}

// --- Construction from an agent's input -------------------------------------------------

TEST(HookEventInputTest, TextKeysFallBackWhenMissingOrWrongType) {
    // The snake_case key is tried first and the camelCase one second, and a value that is not a
    // string counts as missing. So session_id 42 with conversationId "conv" gives "conv". With
    // neither usable, the field is an empty string, as it is no optional.
    const struct {
        json input;
        std::string sessionID;
        std::string transcript;
    } cases[] = {
        {json::object(), "", ""},
        {{{"session_id", 42}, {"conversationId", "conv"}}, "conv", ""},
        {{{"session_id", "s"}, {"conversationId", "conv"}}, "s", ""},
        {{{"session_id", nullptr}}, "", ""},
        {{{"conversationId", "conv"}, {"transcriptPath", "/t2"}}, "conv", "/t2"},
        {{{"transcript_path", false}, {"transcriptPath", "/t2"}}, "", "/t2"},
        {{{"transcript_path", "/t1"}, {"transcriptPath", "/t2"}}, "", "/t1"},
    };
    for (const auto& c : cases) {
        const HookEvent e = build(c.input);
        EXPECT_EQ(e.sessionID, c.sessionID) << c.input;
        EXPECT_EQ(e.transcript, c.transcript) << c.input;
    }
}

// A string cwd wins. Otherwise workspacePaths must be an array made up of strings, and its first
// entry is taken: ["/x", "/y"] gives "/x", but ["/x", 1] gives "" although its first entry would
// do. A bare string in place of the array gives "" too.
TEST(HookEventInputTest, CwdFromCwdOrFirstOfAllStringWorkspacePaths) {
    const struct {
        json input;
        std::string cwd;
    } cases[] = {
        {{{"cwd", "/a"}, {"workspacePaths", {"/b"}}}, "/a"},
        {{{"workspacePaths", json::array()}}, ""},
        {{{"workspacePaths", {"/x", "/y"}}}, "/x"},
        {{{"workspacePaths", {"/x", 1}}}, ""},
        {{{"cwd", 3}, {"workspacePaths", {"/w"}}}, "/w"},
        {{{"workspacePaths", "/w"}}, ""},
        {json::object(), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(build(c.input).cwd, c.cwd) << c.input;
}

TEST(HookEventInputTest, FlagsAndCountsFallBackOnlyWhenMissing) {
    // Unlike the text keys, a first key that is present with the wrong type, or null, blocks the
    // second one: stop_hook_active "yes" hides continuationActive true and leaves the flag absent.
    // The crons value is the length of an array, so [1, 2, 3] gives 3, an empty array gives a
    // present 0, and the plain number 2 gives nothing.
    const struct {
        json input;
        std::optional<bool> stopHookActive;
        std::optional<std::int64_t> sessionCrons;
    } cases[] = {
        {{{"stop_hook_active", "yes"}, {"continuationActive", true}}, std::nullopt, std::nullopt},
        {{{"stop_hook_active", nullptr}, {"continuationActive", true}}, std::nullopt, std::nullopt},
        {{{"continuationActive", true}}, true, std::nullopt},
        {{{"stop_hook_active", false}, {"continuationActive", true}}, false, std::nullopt},
        {{{"continuationActive", 1}}, std::nullopt, std::nullopt},
        {{{"session_crons", {1, 2, 3}}}, std::nullopt, 3},
        {{{"sessionCrons", json::array()}}, std::nullopt, 0},
        {{{"session_crons", json::object()}, {"sessionCrons", {1}}}, std::nullopt, std::nullopt},
        {{{"session_crons", 2}}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const HookEvent e = build(c.input);
        EXPECT_EQ(e.stopHookActive, c.stopHookActive) << c.input;
        EXPECT_EQ(e.sessionCrons, c.sessionCrons) << c.input;
    }
}

TEST(HookEventInputTest, PlainOptionalStringsNeedStrings) {
    const HookEvent full = build({{"tool_name", "Bash"},
                                  {"tool_use_id", "toolu_1"},
                                  {"notification_type", "idle_prompt"},
                                  {"agent_id", "sub-1"}});
    EXPECT_EQ(full.toolName, "Bash");
    EXPECT_EQ(full.toolUseID, "toolu_1");
    EXPECT_EQ(full.notificationType, "idle_prompt");
    EXPECT_EQ(full.agentID, "sub-1");

    // Here null, a number, an array and a boolean each leave the field absent; nothing is
    // converted to text.
    const HookEvent wrong = build(
        {{"tool_name", 1}, {"tool_use_id", nullptr}, {"notification_type", {"x"}}, {"agent_id", true}});
    EXPECT_FALSE(wrong.toolName);
    EXPECT_FALSE(wrong.toolUseID);
    EXPECT_FALSE(wrong.notificationType);
    EXPECT_FALSE(wrong.agentID);
    // The input has no keys for these four, and fromInput leaves them absent. The tests of the
    // JSON form set them by hand.
    EXPECT_FALSE(wrong.headless);
    EXPECT_FALSE(wrong.launcher);
    EXPECT_FALSE(wrong.pid);
    EXPECT_FALSE(wrong.host);
}

// An array, a string, null and a number are read like an object without keys, and none of them
// throws. The agent and event come from the caller, so they survive, and a requestID is still
// made.
TEST(HookEventInputTest, NonObjectInputReadsAsNoKeys) {
    for (const json& input : {json::array({1}), json("text"), json(nullptr), json(3)}) {
        const HookEvent e = build(input, Agent::codex, "PreToolUse");
        EXPECT_EQ(e.agent, Agent::codex);
        EXPECT_EQ(e.event, "PreToolUse");
        EXPECT_EQ(e.sessionID, "");
        EXPECT_EQ(e.cwd, "");
        // Present and empty, not absent: comparing an empty optional with "" would fail here.
        EXPECT_EQ(e.delta, "");
        EXPECT_FALSE(e.toolInput);
        EXPECT_FALSE(e.backgroundTasks);
        EXPECT_FALSE(e.requestID.empty());
    }
}

// A number counts when its value is whole and fits a signed 64-bit integer, however it is written:
// 3.0 gives 3 and 2e3 gives 2000. 18446744073709551615 is whole but above INT64_MAX, and 1e300 is
// far outside the range, so both leave the index absent. The inputs are kept as text and parsed so
// that each number has the type the JSON parser gives it.
TEST(HookEventInputTest, IndexOnlyForExactIntegers) {
    const struct {
        const char* input;
        std::optional<std::int64_t> index;
    } cases[] = {
        {R"({"index":0})", 0},
        {R"({"index":-7})", -7},
        {R"({"index":3.0})", 3},
        {R"({"index":2e3})", 2000},
        {R"({"index":9223372036854775807})", INT64_MAX},
        {R"({"index":3.5})", std::nullopt},
        {R"({"index":"3"})", std::nullopt},
        {R"({"index":true})", std::nullopt},
        {R"({"index":null})", std::nullopt},
        {R"({"index":18446744073709551615})", std::nullopt},
        {R"({"index":1e300})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(build(json::parse(c.input)).index, c.index) << c.input;
}

TEST(HookEventInputTest, MessageAndDeltaCutByCharacters) {
    // A decomposed "é" is three bytes but one character.
    const std::string e = "e\u0301";
    // One character over each limit. The byte limits play no part: 8,000 of these take 24,000
    // bytes, below the 32,000 allowed to the message, and 16,000 take 48,000, below the delta's
    // 64,000.
    const HookEvent cut = build({{"last_assistant_message", repeat(e, 8'001)},
                                 {"delta", repeat(e, 16'001)}});
    EXPECT_EQ(cut.message, repeat(e, 8'000));
    EXPECT_EQ(cut.delta, repeat(e, 16'000));

    // Exactly at the limit nothing is cut, whether a character takes three bytes or one.
    const HookEvent whole = build({{"last_assistant_message", repeat(e, 8'000)},
                                   {"delta", repeat("x", 16'000)}});
    EXPECT_EQ(whole.message, repeat(e, 8'000));
    EXPECT_EQ(whole.delta, repeat("x", 16'000));

    // A wrong type gives empty text for both, though delta is an optional and message is not.
    const HookEvent none = build({{"last_assistant_message", 5}, {"delta", 5}});
    EXPECT_EQ(none.message, "");
    EXPECT_EQ(none.delta, "");
    // The empty delta is present, so it is written.
    const json encoded = toJson(build(json::object()));
    ASSERT_TRUE(encoded.contains("delta"));
    EXPECT_EQ(encoded["delta"], "");
}

TEST(HookEventInputTest, ToolInputWrittenSortedCompactWithEscapedSlashes) {
    // The tool input is kept as JSON text, not as a value. Keys are sorted at each level, no
    // spaces are written, "/" becomes "\/", 2.0 becomes 2 and "é" stays as it is. A null
    // tool_input is still a tool input and gives the text "null"; a missing key alone leaves the
    // field absent.
    const struct {
        json input;
        std::optional<std::string> toolInput;
    } cases[] = {
        {{{"tool_input", {{"z", 1}, {"command", "ls /tmp"}, {"a", {{"y", 2.0}, {"b", "é"}}}}}},
         R"({"a":{"b":"é","y":2},"command":"ls \/tmp","z":1})"},
        {{{"tool_input", "a/b \"q\""}}, R"("a\/b \"q\"")"},
        {{{"tool_input", nullptr}}, "null"},
        {{{"tool_input", 0.5}}, "0.5"},
        {{{"tool_input", json::array({true, "x"})}}, R"([true,"x"])"},
        {json::object(), std::nullopt},
    };
    for (const auto& c : cases) {
        const HookEvent e = build(c.input);
        EXPECT_EQ(e.toolInput, c.toolInput) << c.input;
        // The flag goes with the text: false when an uncut tool input is there, absent when there
        // is none.
        EXPECT_EQ(e.inputTruncated, c.toolInput ? std::optional<bool>(false) : std::nullopt)
            << c.input;
    }
}

// Two sizes matter: a written text of up to 16,384 bytes stays whole, and a longer one is cut to
// its first 16,000 bytes, not to 16,384. The size is that of the JSON text, with its quotes and
// escapes.
TEST(HookEventInputTest, ToolInputOverTheLimitKeepsRepairedFirst16000Bytes) {
    // {"k":"…"} adds 8 bytes around the string.
    const HookEvent exact = build({{"tool_input", {{"k", repeat("a", 16'384 - 8)}}}});
    ASSERT_TRUE(exact.toolInput);
    EXPECT_EQ(exact.toolInput->size(), 16'384u);
    EXPECT_EQ(exact.inputTruncated, false);

    // A three-byte "€" at bytes 15,999 to 16,001 of the written text: only its first byte is
    // inside the kept part.
    const std::string straddling = repeat("a", 15'998) + "€" + repeat("b", 382);
    // Written, this is 1 quote + 15,998 + 3 + 382 + 1 quote = 16,385 bytes, one over the limit.
    // The assertion below keeps that sum honest, since a text one byte shorter would not be cut at
    // all.
    const HookEvent cut = build({{"tool_input", straddling}});
    ASSERT_EQ(JsonText::writeSorted(straddling).size(), 16'385u);
    EXPECT_EQ(cut.inputTruncated, true);
    // The quote and the letters fill 15,999 bytes, and the 16,000th is the first byte of "€". That
    // byte becomes U+FFFD, which takes three, so the result has 16,002 bytes: repair comes after
    // the cut and may pass 16,000 a little. The closing quote is not put back, so a cut tool input
    // need not parse as JSON.
    EXPECT_EQ(cut.toolInput, "\"" + repeat("a", 15'998) + fffd);

    // Two of its bytes inside still make one replacement character.
    const std::string twoBytesIn = repeat("a", 15'997) + "€" + repeat("b", 383);
    ASSERT_EQ(JsonText::writeSorted(twoBytesIn).size(), 16'385u);
    EXPECT_EQ(build({{"tool_input", twoBytesIn}}).toolInput, "\"" + repeat("a", 15'997) + fffd);

    // The escaped slashes count in the length that decides the cut.
    const HookEvent slashesWhole = build({{"tool_input", repeat("/", 8'191)}});
    EXPECT_EQ(slashesWhole.inputTruncated, false);
    EXPECT_EQ(slashesWhole.toolInput->size(), 16'384u);
    const HookEvent slashesCut = build({{"tool_input", repeat("/", 8'192)}});
    EXPECT_EQ(slashesCut.inputTruncated, true);
    // One quote and 7,999 escaped slashes make 15,999 bytes, so the last kept byte is the
    // backslash of the next pair. The cut respects code points but not JSON escapes.
    EXPECT_EQ(slashesCut.toolInput, "\"" + repeat("\\/", 7'999) + "\\");
}

TEST(HookEventInputTest, BackgroundTasks) {
    // Of 70 entries the first 64 are looked at. The one at the front has no id and is dropped but
    // uses up a place, so t1 to t63 remain, 63 jobs in all.
    json seventy = json::array();
    seventy.push_back({{"type", "shell"}});  // no id: skipped, still counted
    for (int i = 1; i < 70; ++i)
        seventy.push_back({{"id", "t" + std::to_string(i)}, {"type", "shell"}, {"status", "running"}});
    const HookEvent many = build({{"background_tasks", seventy}});
    ASSERT_TRUE(many.backgroundTasks);
    ASSERT_EQ(many.backgroundTasks->size(), 63u);
    EXPECT_EQ(many.backgroundTasks->front(), (BackgroundJob{"t1", "shell", "running", ""}));
    EXPECT_EQ(many.backgroundTasks->back().id, "t63");

    const json valid = json::array({{{"id", "a"}}});
    // As with the flags, a present background_tasks that is an object or null blocks
    // backgroundTasks, even when that one is valid.
    EXPECT_FALSE(build({{"background_tasks", json::object()}, {"backgroundTasks", valid}})
                     .backgroundTasks);
    EXPECT_FALSE(build({{"background_tasks", nullptr}, {"backgroundTasks", valid}}).backgroundTasks);
    // An id is enough for a job; its other texts become empty.
    EXPECT_EQ(build({{"backgroundTasks", valid}}).backgroundTasks,
              (std::vector<BackgroundJob>{{"a", "", "", ""}}));
    // An empty array gives a present, empty list. An absent list is a different answer, and both
    // forms appear in the recorded inputs.
    EXPECT_EQ(build({{"background_tasks", json::array()}}).backgroundTasks,
              std::vector<BackgroundJob>{});
    // A number, a string, an object with a numeric id and an object without one are dropped one by
    // one. The list itself stays present, as the value was an array.
    EXPECT_EQ(build({{"background_tasks", {1, "x", {{"id", 5}}, json::object()}}}).backgroundTasks,
              std::vector<BackgroundJob>{});

    const std::string e = "e\u0301";
    // A type or status that is no string turns into empty text and does not cost the job its
    // place, as a bad id does. Descriptions are cut at 160 characters, so 161 and 160 give the
    // same result.
    const HookEvent fields = build({{"background_tasks",
                                     {{{"id", "j"},
                                       {"type", 3},
                                       {"status", nullptr},
                                       {"description", repeat(e, 161)}},
                                      {{"id", "k"}, {"description", repeat(e, 160)}}}}});
    EXPECT_EQ(fields.backgroundTasks,
              (std::vector<BackgroundJob>{{"j", "", "", repeat(e, 160)}, {"k", "", "", repeat(e, 160)}}));
}

TEST(HookEventInputTest, InjectedOnlyForUserPromptSubmitAndTitleOnlyForGrokAndAntigravity) {
    // Both texts are in each input, so the expected title shows which one was read: "Fix the
    // build" comes from prompt, "Last input line" from lastUserInput with its blank lines skipped.
    const json prompt = {{"prompt", "Fix the build\nthen run tests"},
                         {"lastUserInput", "\n\nLast input line\nmore"}};
    // The event name must match exactly: "userPromptSubmit" sets nothing. The grok title needs
    // UserPromptSubmit, while the antigravity title is also set for Stop. For claude and codex the
    // title stays absent even though a prompt is there.
    const struct {
        Agent agent;
        const char* event;
        std::optional<bool> injected;
        std::optional<std::string> title;
    } cases[] = {
        {Agent::claude, "UserPromptSubmit", false, std::nullopt},
        {Agent::codex, "UserPromptSubmit", false, std::nullopt},
        {Agent::grok, "UserPromptSubmit", false, "Fix the build"},
        {Agent::grok, "PreToolUse", std::nullopt, std::nullopt},
        {Agent::claude, "userPromptSubmit", std::nullopt, std::nullopt},
        {Agent::antigravity, "Stop", std::nullopt, "Last input line"},
        {Agent::antigravity, "UserPromptSubmit", false, "Last input line"},
    };
    for (const auto& c : cases) {
        const HookEvent e = build(prompt, c.agent, c.event);
        EXPECT_EQ(e.injected, c.injected) << rawValue(c.agent) << " " << c.event;
        EXPECT_EQ(e.title, c.title) << rawValue(c.agent) << " " << c.event;
    }

    // The leading space does not hide the tag; see the IsInjected cases for the matching itself.
    EXPECT_EQ(build({{"prompt", " <task-notification>done"}}, Agent::claude, "UserPromptSubmit")
                  .injected,
              true);
    // EXPECT_FALSE on an optional asks whether it is absent, not whether it holds false. A prompt
    // that is not a string leaves injected absent, whereas an ordinary prompt gives a present
    // false, checked above with EXPECT_EQ.
    EXPECT_FALSE(build({{"prompt", 1}}, Agent::grok, "UserPromptSubmit").injected);
    EXPECT_FALSE(build({{"prompt", 1}}, Agent::grok, "UserPromptSubmit").title);
    // Blank lines alone hold no title, so the field is absent and not an empty string.
    EXPECT_FALSE(build({{"prompt", "\n\n"}}, Agent::grok, "UserPromptSubmit").title);
    EXPECT_FALSE(build({{"lastUserInput", json::array()}}, Agent::antigravity, "Stop").title);
    EXPECT_FALSE(build(json::object(), Agent::claude, "UserPromptSubmit").injected);
}

TEST(HookEventInputTest, FreshUpperCaseVersion4RequestID) {
    const json input = {{"session_id", "s"}};
    // The third group must start with 4, the version, and the fourth with 8, 9, A or B, the
    // variant. Lower-case digits do not match.
    const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const HookEvent e = build(input);
        EXPECT_TRUE(std::regex_match(e.requestID, uuid)) << e.requestID;
        seen.insert(e.requestID);
    }
    EXPECT_EQ(seen.size(), 50u);
    // The inputs are the same, so the requestID makes the two events differ. A test that compares
    // whole events has to copy the ID from one to the other.
    EXPECT_NE(build(input), build(input));
}

// --- Prompt text rules ------------------------------------------------------------------

TEST(HookEventTextTest, IsInjected) {
    // Leading white space, Unicode spaces and line separators included, is skipped, and then the
    // text must begin with one of the tags, in the same case. Some tags are whole without a
    // closing bracket and some are not: "<agent-message" matches as it stands, but
    // "<task-notification" needs its ">".
    const struct {
        std::string prompt;
        bool injected;
    } cases[] = {
        {"  \n<task-notification>\n<task-id>1</task-id>", true},
        {"<task-notification>", true},
        {"Another Claude session sent a message: hi", true},
        {"<agent-message from=\"x\">", true},
        {"<project_claude_message>", true},
        {"<realtime_delegation", true},
        {"\u3000\t\u2028\r\n<agent-message", true},
        // Skipped whitespace does not count toward the 64 characters looked at.
        {repeat(" ", 100) + "<task-notification>", true},
        {"hello <task-notification>", false},
        {"", false},
        {"   \n", false},
        {"<task-notification", false},
        {"<TASK-NOTIFICATION>", false},
        {"another Claude session sent a message:", false},
        // A combining mark makes the tag's last character a different character.
        {"<agent-message\u0301", false},
        // A zero-width space is no white space.
        {"\u200B<task-notification>", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HookEvent::isInjected(c.prompt), c.injected) << testing::PrintToString(c.prompt);

    // Pins the number of tags, so a new one has to be counted here; the loop then tries it with
    // text after it. Such a tag must still match when a space follows.
    ASSERT_EQ(HookEvent::injectedTags.size(), 5u);
    for (std::string_view tag : HookEvent::injectedTags)
        EXPECT_TRUE(HookEvent::isInjected(std::string(tag) + " rest")) << tag;
}

TEST(HookEventTextTest, TitleLine) {
    const std::string e = "e\u0301";
    // The title is the first line that is not empty, with its own leading spaces kept; a line of
    // three spaces counts. Beside "\n" and "\r", the characters "\v", "\f", U+0085, U+2028 and
    // U+2029 end a line. The limits are 80 characters and 320 bytes, whichever is reached first.
    // In the last case 320 / 25 leaves 12 whole characters, or 300 bytes, as a character is not
    // split.
    const struct {
        std::string prompt;
        std::optional<std::string> title;
    } cases[] = {
        {"\n\n  the words here\nsecond line\nthird", "  the words here"},
        {"\n\r\n\u2028\u2029\r", std::nullopt},
        {"", std::nullopt},
        {repeat("x", 100), repeat("x", 80)},
        {repeat(e, 100), repeat(e, 80)},
        {repeat("y", 80), repeat("y", 80)},
        {"   ", "   "},
        {"\ttabbed\r\nnext", "\ttabbed"},
        {"a\u0085b", "a"},
        {"\vfirst\fsecond", "first"},
        {"\u2029para", "para"},
        // A letter keeps thirty of the 3,000 marks stacked on it.
        {"a" + repeat("\u0301", 3'000) + "\nnext", "a" + repeat("\u0301", 30)},
        // 80 characters of 25 bytes each: as many as 320 bytes hold.
        {repeat("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", 80),
         repeat("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", 12)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HookEvent::titleLine(c.prompt), c.title) << testing::PrintToString(c.prompt);
}

// --- JSON form ----------------------------------------------------------------------------

namespace {

// Sets each field that has a JSON key, so that the round trip notices one that is not written or
// not read. A field added to the JSON form belongs here as well, or the round-trip test says
// nothing about it.
HookEvent fullEvent() {
    HookEvent e;
    e.agent = Agent::antigravity;
    e.event = "PermissionRequest";
    e.sessionID = "sess-1";
    e.cwd = "/home/dev/işçi";
    e.transcript = "/home/dev/t.jsonl";
    e.message = "Done \"quoted\"\n";
    e.toolName = "Bash";
    e.toolUseID = "toolu_9";
    e.toolInput = R"({"command":"ls \/"})";
    e.inputTruncated = true;
    // Outside the 32-bit range, so an index narrowed on the way would come back changed.
    e.index = -9'000'000'000;
    e.delta = "part";
    e.notificationType = "permission_prompt";
    e.agentID = "sub";
    e.injected = false;
    e.headless = true;
    e.launcher = AgentLauncher{Agent::codex, "parent-session"};
    // The smallest 32-bit value. It is written as a subtraction because the minus sign applies
    // after the literal, and 2,147,483,648 does not fit a 32-bit int.
    e.pid = -2'147'483'647 - 1;
    e.agentProcess = ProcessIdentity{2'147'483'647, 9'000'000'000'000'000'000ULL};
    e.host = "com.example.host";
    e.terminal = "/dev/pts/7";
    e.stopHookActive = true;
    // The second job has empty texts, which must come back as empty strings and not cost the job
    // its place.
    e.backgroundTasks = std::vector<BackgroundJob>{{"1", "shell", "running", "build"},
                                                   {"2", "", "", ""}};
    e.sessionCrons = 4;
    e.title = "Title";
    e.requestID = newRequestID();
    return e;
}

}  // namespace

// Goes by three routes: the JSON value, the sorted text with "\/" for each slash, and dump, which
// leaves slashes plain. Reading must give the same event whichever writer was used.
TEST(HookEventJsonTest, FullEventRoundTrips) {
    const HookEvent e = fullEvent();
    EXPECT_EQ(hookEventFromJson(toJson(e)), e);
    EXPECT_EQ(hookEventFromJsonText(JsonText::writeSorted(toJson(e))), e);
    EXPECT_EQ(hookEventFromJsonText(toJson(e).dump()), e);
    // The full event is headless and has a launcher; the minimal event further down shows that a
    // launcher without headless, or headless without a launcher, is not enough.
    EXPECT_TRUE(e.isRun());
}

TEST(HookEventJsonTest, EncodesFieldNamesAndOmitsAbsentOptionals) {
    const json full = toJson(fullEvent());
    // Seven required keys and 19 optional ones. A new key in the JSON form changes this number.
    EXPECT_EQ(full.size(), 26u);
    EXPECT_EQ(full["agentProcess"], json::parse(R"({"pid":2147483647,"started":9000000000000000000})"));
    EXPECT_EQ(full["terminal"], "/dev/pts/7");
    EXPECT_EQ(full["agent"], "antigravity");
    EXPECT_EQ(full["launcher"], json::parse(R"({"agent":"codex","sessionID":"parent-session"})"));
    EXPECT_EQ(full["backgroundTasks"],
              json::parse(R"([{"id":"1","type":"shell","status":"running","description":"build"},
                              {"id":"2","type":"","status":"","description":""}])"));
    // The number types are checked separately because the JSON library compares numbers by value
    // across types: 4.0 equals 4, so an equality check would not notice an integer written as a
    // floating-point number.
    EXPECT_TRUE(full["index"].is_number_integer());
    EXPECT_TRUE(full["pid"].is_number_integer());
    EXPECT_TRUE(full["sessionCrons"].is_number_integer());
    EXPECT_TRUE(full["inputTruncated"].is_boolean());

    // Made without fromInput, so delta is absent here and is left out of the text. Required texts
    // are written even when empty, while absent optionals, the launcher's sessionID among them,
    // get no key and no null.
    HookEvent minimal;
    minimal.agent = Agent::grok;
    minimal.event = "Stop";
    minimal.requestID = "R";
    minimal.launcher = AgentLauncher{Agent::claude, std::nullopt};
    EXPECT_EQ(JsonText::writeSorted(toJson(minimal)),
              R"({"agent":"grok","cwd":"","event":"Stop","launcher":{"agent":"claude"},)"
              R"("message":"","requestID":"R","sessionID":"","transcript":""})");
    EXPECT_FALSE(minimal.isRun());
    minimal.launcher.reset();
    minimal.headless = true;
    EXPECT_FALSE(minimal.isRun());
}

TEST(HookEventJsonTest, DecodingAcceptsNullOptionalsUnknownKeysAndIntegralNumbers) {
    json j = toJson(fullEvent());
    // These are the 19 optional keys. Null in any of them reads as absent, while null in a
    // required key fails the decoding, as the failure cases show with cwd.
    for (const char* key : {"toolName", "toolUseID", "toolInput", "inputTruncated", "index",
                            "delta", "notificationType", "agentID", "injected", "headless",
                            "launcher", "pid", "agentProcess", "host", "terminal", "stopHookActive", "backgroundTasks",
                            "sessionCrons", "title"})
        j[key] = nullptr;
    // A key the decoder does not know is passed over, so an event with additional keys can still
    // be read.
    j["somethingNew"] = {{"x", 1}};
    const auto decoded = hookEventFromJson(j);
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->toolName);
    EXPECT_FALSE(decoded->launcher);
    EXPECT_FALSE(decoded->backgroundTasks);
    EXPECT_FALSE(decoded->pid);
    EXPECT_FALSE(decoded->agentProcess);
    EXPECT_EQ(decoded->sessionID, "sess-1");

    // A whole number written as 3.0 is accepted for the index, and 0 crons stays a present zero.
    // The missing optionals, delta included, do no harm, and a null sessionID inside the launcher
    // reads as absent.
    const auto numbers = hookEventFromJsonText(
        R"({"agent":"codex","event":"E","sessionID":"","cwd":"","transcript":"","message":"",)"
        R"("requestID":"R","index":3.0,"pid":2147483647,"sessionCrons":0,)"
        R"("launcher":{"agent":"grok","sessionID":null}})");
    ASSERT_TRUE(numbers);
    EXPECT_EQ(numbers->index, 3);
    EXPECT_EQ(numbers->pid, 2'147'483'647);
    EXPECT_EQ(numbers->sessionCrons, 0);
    EXPECT_EQ(numbers->launcher, (AgentLauncher{Agent::grok, std::nullopt}));
}

// One bad field costs the whole event, even an optional one: toolName 3 is refused here, where
// fromInput would just leave the name absent.
TEST(HookEventJsonTest, DecodingFailures) {
    const json valid = toJson(fullEvent());
    // Guards the cases below: if the unchanged event did not decode, each of them would pass
    // without testing its change.
    ASSERT_TRUE(hookEventFromJson(valid));
    // Each case makes a single change, so a refusal has one cause. The pid cases sit one step
    // outside the 32-bit range on either side, at 2,147,483,648 and -2,147,483,649; the full event
    // already proves that both ends of the range are accepted, in agentProcess and pid.
    const struct {
        const char* name;
        std::function<void(json&)> change;
    } cases[] = {
        {"agent missing", [](json& j) { j.erase("agent"); }},
        {"event missing", [](json& j) { j.erase("event"); }},
        {"sessionID missing", [](json& j) { j.erase("sessionID"); }},
        {"cwd missing", [](json& j) { j.erase("cwd"); }},
        {"transcript missing", [](json& j) { j.erase("transcript"); }},
        {"message missing", [](json& j) { j.erase("message"); }},
        {"requestID missing", [](json& j) { j.erase("requestID"); }},
        {"required key null", [](json& j) { j["cwd"] = nullptr; }},
        {"required key wrong type", [](json& j) { j["event"] = 5; }},
        {"unknown agent", [](json& j) { j["agent"] = "Claude"; }},
        {"agent not a string", [](json& j) { j["agent"] = 0; }},
        {"optional string wrong type", [](json& j) { j["toolName"] = 3; }},
        {"title wrong type", [](json& j) { j["title"] = false; }},
        {"boolean as string", [](json& j) { j["inputTruncated"] = "true"; }},
        {"boolean as number", [](json& j) { j["headless"] = 1; }},
        {"index fractional", [](json& j) { j["index"] = 3.5; }},
        {"index as string", [](json& j) { j["index"] = "3"; }},
        {"sessionCrons fractional", [](json& j) { j["sessionCrons"] = 1.5; }},
        {"pid above 32 bits", [](json& j) { j["pid"] = 2'147'483'648LL; }},
        {"pid below 32 bits", [](json& j) { j["pid"] = -2'147'483'649LL; }},
        {"agentProcess without start", [](json& j) { j["agentProcess"] = {{"pid", 7}}; }},
        {"agentProcess without pid", [](json& j) { j["agentProcess"] = {{"started", 7}}; }},
        {"agentProcess pid above 32 bits",
         [](json& j) { j["agentProcess"]["pid"] = 2'147'483'648LL; }},
        {"agentProcess start negative", [](json& j) { j["agentProcess"]["started"] = -1; }},
        {"agentProcess start fractional", [](json& j) { j["agentProcess"]["started"] = 1.5; }},
        {"agentProcess as number", [](json& j) { j["agentProcess"] = 7; }},
        {"launcher without agent", [](json& j) { j["launcher"] = {{"sessionID", "x"}}; }},
        {"launcher with unknown agent", [](json& j) { j["launcher"] = {{"agent", "nope"}}; }},
        {"launcher as string", [](json& j) { j["launcher"] = "claude"; }},
        {"launcher sessionID wrong type",
         [](json& j) { j["launcher"] = {{"agent", "claude"}, {"sessionID", 5}}; }},
        {"backgroundTasks an object", [](json& j) { j["backgroundTasks"] = json::object(); }},
        {"job without status",
         [](json& j) {
             // The outer braces make an array of one job, here without its status. An agent's
             // input may leave this text out, but the JSON form always writes it, so its absence
             // is a failure.
             j["backgroundTasks"] = {{{"id", "1"}, {"type", "t"}, {"description", "d"}}};
         }},
        {"job with null description",
         [](json& j) { j["backgroundTasks"][0]["description"] = nullptr; }},
        {"job with numeric id", [](json& j) { j["backgroundTasks"][1]["id"] = 2; }},
        {"job not an object", [](json& j) { j["backgroundTasks"].push_back("3"); }},
        {"not an object", [](json& j) { j = json::array({j}); }},
    };
    for (const auto& c : cases) {
        // Starts again from a fresh copy, so that one case's change does not carry into the next.
        json j = valid;
        c.change(j);
        EXPECT_FALSE(hookEventFromJson(j)) << c.name;
        EXPECT_FALSE(hookEventFromJsonText(j.dump())) << c.name;
    }
    // Empty text, text that breaks off and a bare null give no event and do not throw.
    EXPECT_FALSE(hookEventFromJsonText(""));
    EXPECT_FALSE(hookEventFromJsonText("{\"agent\":"));
    EXPECT_FALSE(hookEventFromJsonText("null"));
}

// --- Real agent inputs --------------------------------------------------------------------

namespace {

// The root comes from the build as a macro. Below it lies one folder for each recorded program,
// named after the agent's raw value, a hyphen and a version.
const std::filesystem::path hooks = std::filesystem::path(PINDLE_SHARED_FIXTURES) / "agent-hooks";

// The caller names agent and event, as neither is taken from the file. Text that is not JSON makes
// json::parse throw, which fails the test that asked for it.
HookEvent fromFixture(Agent agent, const std::string& event, const std::string& file) {
    return HookEvent::fromInput(agent, event, json::parse(test::readFile(hooks / file)));
}

}  // namespace

TEST(HookEventFixtureTest, ClaudeStop) {
    const HookEvent e = fromFixture(Agent::claude, "Stop", "claude-2.1.346/Stop.json");
    EXPECT_EQ(e.sessionID, "f8362cf2-ef13-40b8-95f1-a6028b1026ad");
    EXPECT_EQ(e.cwd, "/home/dev/work");
    EXPECT_EQ(e.transcript,
              "/home/dev/work/.claude/projects/-home-dev-work/f8362cf2-ef13-40b8-95f1-a6028b1026ad.jsonl");
    EXPECT_EQ(e.message, "Done: hello from the fake API.");
    EXPECT_EQ(e.stopHookActive, false);
    // Present and empty here, as is the zero below. The codex Stop event, whose fields are absent,
    // shows the other answer.
    EXPECT_EQ(e.backgroundTasks, std::vector<BackgroundJob>{});
    EXPECT_EQ(e.sessionCrons, 0);
    EXPECT_EQ(e.delta, "");
    EXPECT_FALSE(e.toolName);
    EXPECT_FALSE(e.toolInput);
    EXPECT_FALSE(e.inputTruncated);
    EXPECT_FALSE(e.injected);
    EXPECT_FALSE(e.title);

    EXPECT_EQ(fromFixture(Agent::claude, "Stop", "claude-2.1.346/Stop.stop_hook_active-true.json")
                  .stopHookActive,
              true);
}

// Follows which fields go with which event: the permission request has a tool input but no
// toolUseID, and PreToolUse has both. The inputs come back as compact text with sorted keys.
TEST(HookEventFixtureTest, ClaudeToolEvents) {
    const HookEvent permission =
        fromFixture(Agent::claude, "PermissionRequest", "claude-2.1.346/PermissionRequest.touch.json");
    EXPECT_EQ(permission.toolName, "Bash");
    EXPECT_EQ(permission.toolInput,
              R"({"command":"touch made-by-fake.txt","description":"create file"})");
    EXPECT_EQ(permission.inputTruncated, false);
    EXPECT_FALSE(permission.toolUseID);
    EXPECT_FALSE(permission.stopHookActive);

    const HookEvent pre = fromFixture(Agent::claude, "PreToolUse", "claude-2.1.346/PreToolUse.echo.json");
    EXPECT_EQ(pre.toolUseID, "toolu_fake_e08056648013478e");
    EXPECT_EQ(pre.toolInput, R"({"command":"echo hi-from-fake","description":"say hi"})");

    const HookEvent display =
        fromFixture(Agent::claude, "MessageDisplay", "claude-2.1.346/MessageDisplay.json");
    // The first index is 0, a present value that must not be taken for a missing one.
    EXPECT_EQ(display.index, 0);
    EXPECT_EQ(display.delta, "I'll run it.");

    const HookEvent prompt =
        fromFixture(Agent::claude, "UserPromptSubmit", "claude-2.1.346/UserPromptSubmit.json");
    EXPECT_EQ(prompt.injected, false);
    EXPECT_FALSE(prompt.title);
}

TEST(HookEventFixtureTest, CodexEvents) {
    const HookEvent permission =
        fromFixture(Agent::codex, "PermissionRequest", "codex-0.171.0/PermissionRequest.json");
    EXPECT_EQ(permission.sessionID, "01a272e2-d17b-7c62-bf2a-f6319d680139");
    EXPECT_EQ(permission.toolInput,
              R"({"command":"touch made-by-codex.txt","description":"companion test"})");
    EXPECT_FALSE(permission.toolUseID);

    const HookEvent stop =
        fromFixture(Agent::codex, "Stop", "codex-0.171.0/Stop.stop_hook_active-true.json");
    EXPECT_EQ(stop.stopHookActive, true);
    EXPECT_EQ(stop.message, "Done: hello from the fake Responses API.");
    // Absent, not empty: no list was given, so nothing is known about jobs or crons.
    EXPECT_FALSE(stop.backgroundTasks);
    EXPECT_FALSE(stop.sessionCrons);
}

// Runs each recorded input through building, sorted writing and reading. A new recording is picked
// up without a test of its own, but the total at the end has to grow with it.
TEST(HookEventFixtureTest, EveryRecordedInputSurvivesTheWire) {
    int seen = 0;
    for (const auto& folder : std::filesystem::directory_iterator(hooks)) {
        if (!folder.is_directory()) continue;
        const std::string name = folder.path().filename().string();
        // "claude-2.1.346" is cut at its first hyphen to "claude". A folder whose name starts with
        // no known agent stops the test instead of being skipped.
        const auto agent = agentFromRaw(name.substr(0, name.find('-')));
        ASSERT_TRUE(agent) << name;
        for (const auto& file : std::filesystem::directory_iterator(folder.path())) {
            // Hook inputs only; the folders also hold the programs' answers to other requests.
            if (file.path().extension() != ".json") continue;
            const std::string fileName = file.path().filename().string();
            // The event is what stands before the first dot, so "Stop.stop_hook_active-true.json"
            // is a Stop event and the middle part just tells recordings apart.
            const std::string event = fileName.substr(0, fileName.find('.'));
            const HookEvent e =
                HookEvent::fromInput(*agent, event, json::parse(test::readFile(file.path())));
            EXPECT_FALSE(e.sessionID.empty()) << fileName;
            EXPECT_EQ(hookEventFromJsonText(JsonText::writeSorted(toJson(e))), e) << fileName;
            ++seen;
        }
    }
    // Without the exact number, an empty or misplaced folder would pass, since the loops would
    // check nothing.
    EXPECT_EQ(seen, 22);
}

TEST(HookEventInputTest, DeeplyNestedToolInputIsCutLikeAnyLongOne) {
    // Nearly all of the 1 MiB the hook reads, as one tool input nested half a million deep.
    const std::size_t depth = 500'000;
    // Parsed from text and handed on by reference. Copying or dumping a JSON value goes one call
    // deeper for each level, which half a million levels can turn into a stack overflow, so this
    // input should not be copied or streamed into a failure message.
    const json input = json::parse("{\"session_id\":\"s\",\"tool_input\":" + std::string(depth, '[') +
                                   std::string(depth, ']') + "}");
    const HookEvent e = build(input, Agent::claude, "PreToolUse");
    // The written text has a million brackets, far over 16,384 bytes, and its first 16,000 bytes
    // are all opening ones.
    EXPECT_EQ(e.toolInput, std::string(16'000, '['));
    EXPECT_EQ(e.inputTruncated, true);
    // The event holds the tool input as flat text, so the depth is gone by the time it is written
    // and read.
    EXPECT_EQ(hookEventFromJson(toJson(e)), e);
}

// Every name, path and identifier an agent hands over is cut to 4,096 bytes, never inside a
// code point, so the event fits the wire's line whatever the agent sends.
TEST(HookEventFixtureTest, OversizedNamesAndPathsAreCutBetweenCodePoints) {
    // 4,095 bytes, then "ş" across the limit: the cut ends before it.
    const std::string straddling = repeat("a", 4'095) + "\u015F" + repeat("b", 10'000);
    // 4,092 letters and a four-byte code point make exactly 4,096 bytes, so this one must stay
    // whole.
    const std::string exact = repeat("c", 4'092) + "\U0001F600";
    int seen = 0;
    for (const char* file : {"claude-2.1.346/PermissionRequest.touch.json",
                             "claude-2.1.346/PreToolUse.echo.json", "claude-2.1.346/Stop.json",
                             "codex-0.171.0/PermissionRequest.json", "codex-0.171.0/PostToolUse.json"}) {
        SCOPED_TRACE(file);
        json input = json::parse(test::readFile(hooks / file));
        // Writes over the recorded values, or adds the key where the recording has none, and
        // leaves the rest of the input as it was.
        for (const char* key : {"session_id", "cwd", "transcript_path", "tool_name", "tool_use_id",
                                "agent_id", "notification_type"})
            input[key] = straddling;
        input["background_tasks"] = json::array({{{"id", straddling}, {"type", exact}}});
        // The same agent and event are used for all five files, as the cut does not depend on
        // them. With this agent no title comes into play.
        const HookEvent e = HookEvent::fromInput(Agent::claude, "PermissionRequest", input);
        const std::string cut = repeat("a", 4'095);
        EXPECT_EQ(e.sessionID, cut);
        EXPECT_EQ(e.cwd, cut);
        EXPECT_EQ(e.transcript, cut);
        EXPECT_EQ(e.toolName, cut);
        EXPECT_EQ(e.toolUseID, cut);
        EXPECT_EQ(e.agentID, cut);
        EXPECT_EQ(e.notificationType, cut);
        // value_or turns an absent list into an empty one, so the assertion fails cleanly before
        // the lines below read the first job.
        ASSERT_EQ(e.backgroundTasks.value_or(std::vector<BackgroundJob>{}).size(), 1u);
        EXPECT_EQ(e.backgroundTasks->front().id, cut);
        // Exactly at the limit, a value stays whole.
        EXPECT_EQ(e.backgroundTasks->front().type, exact);
        // The tool input keeps its own, larger limit.
        if (input.contains("tool_input")) {
            EXPECT_EQ(e.toolInput, JsonText::writeSorted(input.at("tool_input")));
        }
        EXPECT_EQ(hookEventFromJsonText(JsonText::writeSorted(toJson(e))), e);
        ++seen;
    }
    EXPECT_EQ(seen, 5);

    // Antigravity's names for the same fields, and its title.
    const HookEvent antigravity = build({{"conversationId", straddling},
                                         {"transcriptPath", straddling},
                                         {"workspacePaths", json::array({straddling})},
                                         {"lastUserInput", "\u015F" + repeat("\u0301", 5'000)}},
                                        Agent::antigravity);
    // "ş" takes bytes 4,096 and 4,097, so leaving it out whole makes the result one byte shorter
    // than the limit.
    EXPECT_EQ(antigravity.sessionID, repeat("a", 4'095));
    EXPECT_EQ(antigravity.transcript, repeat("a", 4'095));
    EXPECT_EQ(antigravity.cwd, repeat("a", 4'095));
    // The title falls under the rule for marks: of 5,000 on one letter, 30 stay, 62 bytes in all.
    EXPECT_EQ(antigravity.title, "\u015F" + repeat("\u0301", 30));
}

// Every text an agent writes is bounded in bytes as well as in characters, four bytes a
// character, and no character of it carries more than thirty combining marks: a letter with
// 31,000 marks (62 KB) is one character, which a cut by characters alone lets through whole.
// The hook's own reading and the bounds of a line another program wrote agree on each.
TEST(HookEventBoundsTest, TextsAreBoundedInBytesAndInMarksAsWellAsInCharacters) {
    const std::string stacked = "a" + repeat("\u0301", 31'000);
    const std::string thirty = "a" + repeat("\u0301", 30);
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";  // 25 bytes
    // Describes one text field so that the same cases run on each. The functions put a text where
    // the agent would send it, put it straight into an event, and read it back from either;
    // characters is the field's limit, and four times that is its limit in bytes.
    struct Field {
        const char* name;
        std::size_t characters;
        std::function<json(const std::string&)> input;  // the agent's keys holding the text
        std::function<void(HookEvent&, const std::string&)> set;
        std::function<std::string(const HookEvent&)> get;
    };
    const Field fields[] = {
        {"message", 8'000, [](const std::string& t) { return json{{"last_assistant_message", t}}; },
         [](HookEvent& e, const std::string& t) { e.message = t; }, [](const HookEvent& e) { return e.message; }},
        {"delta", 16'000, [](const std::string& t) { return json{{"delta", t}}; },
         [](HookEvent& e, const std::string& t) { e.delta = t; }, [](const HookEvent& e) { return e.delta.value_or("-"); }},
        {"title", 80, [](const std::string& t) { return json{{"lastUserInput", t}}; },
         [](HookEvent& e, const std::string& t) { e.title = t; }, [](const HookEvent& e) { return e.title.value_or("-"); }},
        {"job description", 160,
         [](const std::string& t) {
             // Gives the job an id, since one without it would be dropped and its description with
             // it.
             return json{{"background_tasks", json::array({{{"id", "j"}, {"description", t}}})}};
         },
         [](HookEvent& e, const std::string& t) { e.backgroundTasks = std::vector<BackgroundJob>{{"j", "", "", t}}; },
         [](const HookEvent& e) {
             // "-" stands for a missing field or a wrong number of jobs. No case expects that
             // text, so it shows up as a failure.
             return e.backgroundTasks && e.backgroundTasks->size() == 1 ? e.backgroundTasks->front().description : "-";
         }},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        // Marks are counted for each character, so both letters in the second case keep their
        // thirty, and the dropped marks use up none of the bytes: the 124,003 bytes shrink to 123
        // and fit even the title's 320. For the family, the message keeps 32,000 / 25 = 1,280 and
        // a job description 640 / 25 = 25. Four-byte code points reach both limits at the same
        // point, so the count alone decides.
        const struct {
            std::string text;
            std::string kept;
        } cases[] = {
            {stacked, thirty},
            {stacked + "b" + stacked, thirty + "b" + thirty},
            // Characters of many bytes fill the bytes before the count: whole ones only.
            {repeat(family, f.characters), repeat(family, 4 * f.characters / family.size())},
            // Single code points of four bytes are cut by their count alone, as before.
            {repeat("\U0001F600", f.characters + 1), repeat("\U0001F600", f.characters)},
        };
        for (const auto& c : cases) {
            json input = f.input(c.text);
            input["session_id"] = "s";
            // The antigravity agent is needed for the title, which it takes from lastUserInput on
            // a Stop event.
            const std::string built = f.get(build(input, Agent::antigravity, "Stop"));
            // Compares inside EXPECT_TRUE and reports through told, because EXPECT_EQ would print
            // both texts, each up to 64,000 bytes long.
            EXPECT_TRUE(built == c.kept) << told(built) << " for " << told(c.kept);
            // The same text now goes into an event by hand, past fromInput, so bounded alone has
            // to cut it.
            HookEvent line;
            line.agent = Agent::antigravity;
            f.set(line, c.text);
            const std::string read = f.get(pindle::bounded(line));
            EXPECT_TRUE(read == c.kept) << told(read) << " for " << told(c.kept);
        }
    }
}

// What another program writes straight on the socket skips the hook's reading: bounding the
// decoded event gives what the hook would have built from the same values, field by field.
TEST(HookEventBoundsTest, ALineOfAnyProgramIsBoundedAsTheHookBuildsIt) {
    const std::string straddling = repeat("a", 4'095) + "\u015F" + repeat("b", 20'000);
    const std::string cut = repeat("a", 4'095);
    const std::string longMessage = repeat("\u00E7", 9'000);
    const std::string longDelta = repeat("d", 17'000);
    // Written with its quotes this takes 20,002 bytes, so the tool input is cut as well.
    const json toolValue = repeat("t", 20'000);
    json jobs = json::array();
    // The number at the end of each id lies beyond the cut, so the ids come out equal. Jobs are
    // limited by their place in the list, not by being different.
    for (int i = 0; i < 70; ++i)
        jobs.push_back({{"id", straddling + std::to_string(i)}, {"type", straddling}, {"status", straddling},
                        {"description", repeat("\u011F", 200)}});
    const json input = {{"conversationId", straddling}, {"workspacePaths", json::array({straddling})},
                        {"transcriptPath", straddling}, {"last_assistant_message", longMessage},
                        {"tool_name", straddling},      {"tool_use_id", straddling},
                        {"tool_input", toolValue},      {"delta", longDelta},
                        {"notification_type", straddling}, {"agent_id", straddling},
                        {"lastUserInput", "\u015F" + repeat("\u0301", 5'000)}, {"background_tasks", jobs}};
    const HookEvent hook = HookEvent::fromInput(Agent::antigravity, "PostToolUse", input);

    // The same values as a line may carry them, uncut.
    HookEvent line;
    line.agent = Agent::antigravity;
    line.event = "PostToolUse";
    line.sessionID = line.cwd = line.transcript = straddling;
    line.message = longMessage;
    line.toolName = line.toolUseID = line.notificationType = line.agentID = straddling;
    line.toolInput = JsonText::writeSorted(toolValue);
    // The line claims an uncut tool input. When bounded cuts it, the flag must turn true, which
    // the comparison with the hook's event requires.
    line.inputTruncated = false;
    line.delta = longDelta;
    line.title = "\u015F" + repeat("\u0301", 5'000);
    // Makes the list present before jobs are added through the arrow, which needs a value to point
    // to.
    line.backgroundTasks.emplace();
    for (int i = 0; i < 70; ++i)
        line.backgroundTasks->push_back(
            {straddling + std::to_string(i), straddling, straddling, repeat("\u011F", 200)});
    // Taken from the hook's event, as fromInput makes a new one each time and the comparison below
    // would otherwise fail on this field.
    line.requestID = hook.requestID;

    // The qualified name is needed from here on: the variable hides the function of the same name.
    const HookEvent bounded = pindle::bounded(line);
    EXPECT_EQ(bounded, hook);
    EXPECT_EQ(bounded.sessionID, cut);
    EXPECT_EQ(bounded.message, repeat("\u00E7", 8'000));
    EXPECT_EQ(bounded.delta, repeat("d", 16'000));
    EXPECT_EQ(bounded.inputTruncated, true);
    EXPECT_EQ(bounded.toolInput->size(), 16'000u);
    // All 70 jobs have an id, so the first 64 remain. In the earlier test one of the 64 places
    // went to an entry without an id, which left 63.
    ASSERT_EQ(bounded.backgroundTasks->size(), 64u);
    EXPECT_EQ(bounded.backgroundTasks->back().description, repeat("\u011F", 160));
    // What only the hook's own steps fill is held to the same bytes.
    line.host = line.terminal = line.requestID = line.event = straddling;
    // The limit reaches into the launcher, whose sessionID is cut like the event's own texts.
    line.launcher = AgentLauncher{Agent::claude, straddling};
    const HookEvent own = pindle::bounded(line);
    EXPECT_EQ(own.host, cut);
    EXPECT_EQ(own.terminal, cut);
    EXPECT_EQ(own.requestID, cut);
    EXPECT_EQ(own.event, cut);
    EXPECT_EQ(own.launcher->sessionID, cut);
    // Bounds hold once: a bounded event, and any event the hook builds, passes unchanged.
    EXPECT_EQ(pindle::bounded(own), own);
    // The jobs are oversized, but fromInput has already cut them, so bounded finds nothing left to
    // change.
    const HookEvent small = build({{"session_id", "s"}, {"tool_input", {{"a", 1}}}, {"background_tasks", jobs}});
    EXPECT_EQ(pindle::bounded(small), small);
}
