/*
 * Pins the JSON that answers an agent's hooks, and the rules for when there is an answer at all.
 * Tool input is decoded into questions, and the selected labels are checked against them before
 * being written back into that input. Replies waiting for an echo are held by key and given out
 * once, under a clock the test moves by hand. The expected texts rely on object keys coming out in
 * sorted order.
 */
#include "RivirOzid/DecisionOutput.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace pindle {
namespace {

using namespace std::chrono_literals;

TEST(DecisionOutputPermission, AllowAndDenyAreTheExactDocuments) {
    const std::string allow = DecisionOutput::permission(true);
    EXPECT_EQ(allow,
              R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})");
    EXPECT_EQ(allow.size(), 92u);

    const std::string deny = DecisionOutput::permission(false);
    EXPECT_EQ(deny,
              R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"Kullanıcı ekranın üstündeki panelden reddetti"},"hookEventName":"PermissionRequest"}})");
    // The size counts UTF-8 bytes: the message has 45 characters but takes 50 bytes, as its five ı
    // and ü need two each.
    EXPECT_EQ(deny.size(), 154u);
}

// Decoding is all or nothing and does not throw: a missing required field, a wrong type or a wrong
// top-level shape gives an empty list. The header and multiSelect may be absent, but not of
// another type.
TEST(DecisionOutputQuestions, UnreadableInputGivesNoQuestions) {
    const std::optional<std::string> inputs[] = {
        std::nullopt,
        "",
        "not json",
        "{}",
        "[]",
        R"([{"question":"Q","options":[]}])",
        R"({"questions":{}})",
        R"({"questions":[{"question":"Q"}]})",                              // no options
        R"({"questions":[{"options":[]}]})",                                // no question
        R"({"questions":[{"question":"Q","options":[{"description":"d"}]}]})",  // no label
        R"({"questions":[{"question":"Q","multiSelect":"yes","options":[]}]})",
        R"({"questions":[{"question":"Q","header":1,"options":[]}]})",
        R"({"questions":[{"question":"Q","options":[{"label":"a","description":2}]}]})",
        // One bad question spoils the whole list.
        R"({"questions":[{"question":"Q","options":[]},{"question":5,"options":[]}]})",
    };
    for (const auto& input : inputs)
        EXPECT_TRUE(DecisionOutput::questions(input).empty()) << input.value_or("<nothing>");
}

TEST(DecisionOutputQuestions, DecodesQuestionsWithTheirOptions) {
    const auto questions = DecisionOutput::questions(std::string(R"({
        "questions": [
            {"question": "Hangi dil?", "header": "Dil", "multiSelect": true,
             "options": [{"label": "C++", "description": "Hızlı"}, {"label": "Rust", "description": null}]},
            {"question": "Devam?", "options": []}
        ],
        "other": 1
    })"));
    // A null description reads the same as an absent one, an absent header or multiSelect stays
    // nullopt, an empty options array is accepted, and the unknown key "other" is ignored.
    const std::vector<AgentQuestion> expected = {
        {"Hangi dil?", "Dil", true, {{"C++", "Hızlı"}, {"Rust", std::nullopt}}},
        {"Devam?", std::nullopt, std::nullopt, {}},
    };
    EXPECT_EQ(questions, expected);
}

TEST(AgentQuestionJson, LeavesOutAbsentFieldsAndRoundTrips) {
    // Absent optionals are left out, not written as null. A multiSelect of false is written, so it
    // comes back as false and not as nullopt.
    const AgentQuestion bare{"Q", std::nullopt, std::nullopt, {{"a", std::nullopt}}};
    EXPECT_EQ(toJson(bare).dump(), R"({"options":[{"label":"a"}],"question":"Q"})");
    const AgentQuestion full{"Q", "H", false, {{"a", "d"}}};
    EXPECT_EQ(agentQuestionFromJson(toJson(full)), full);
    EXPECT_EQ(agentQuestionFromJson(toJson(bare)), bare);
}

// Two questions: a single-choice one and a multiple-choice one, plus keys the answer must keep.
const char* const toolInput = R"({
    "questions": [
        {"question": "Hangi dil?", "header": "Dil", "multiSelect": false,
         "options": [{"label": "C++", "description": "Hızlı"}, {"label": "Rust"}]},
        {"question": "Nereye?", "multiSelect": true,
         "options": [{"label": "src/a"}, {"label": "src/b"}, {"label": "src/c"}]}
    ],
    "answers": {"eski": "yanıt"},
    "metadata": {"source": "https://example.invalid/x"}
})";

TEST(DecisionOutputAnswers, AllowsTheToolWithTheChosenAnswersInItsInput) {
    // Labels are joined in the order selected, not the order offered, so src/c comes before src/a.
    // The entry for "Başka" matches no question and is ignored without spoiling the answer.
    const auto answer = DecisionOutput::answers(
        toolInput, {{"Hangi dil?", {"C++"}}, {"Nereye?", {"src/c", "src/a"}}, {"Başka", {"x"}}});
    ASSERT_TRUE(answer.has_value());
    // The old "answers" is replaced, every other key kept, and every "/" escaped.
    EXPECT_EQ(*answer,
              R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"allow",)"
              R"("updatedInput":{"answers":{"Hangi dil?":"C++","Nereye?":"src\/c, src\/a"},)"
              R"("metadata":{"source":"https:\/\/example.invalid\/x"},)"
              R"("questions":[{"header":"Dil","multiSelect":false,"options":[{"description":"Hızlı","label":"C++"},{"label":"Rust"}],"question":"Hangi dil?"},)"
              R"({"multiSelect":true,"options":[{"label":"src\/a"},{"label":"src\/b"},{"label":"src\/c"}],"question":"Nereye?"}]}}})");
}

// One bad selection refuses the whole answer, even when the other question is answered properly.
// Each question needs at least one label, and each label must equal an offered one exactly.
TEST(DecisionOutputAnswers, SelectionsThatDoNotAnswerEveryQuestionGiveNothing) {
    const struct {
        const char* name;
        DecisionOutput::Selections selections;
    } cases[] = {
        {"no entry for a question", {{"Hangi dil?", {"C++"}}}},
        {"empty selection", {{"Hangi dil?", {}}, {"Nereye?", {"src/a"}}}},
        {"label not offered", {{"Hangi dil?", {"Go"}}, {"Nereye?", {"src/a"}}}},
        {"label differs in case", {{"Hangi dil?", {"rust"}}, {"Nereye?", {"src/a"}}}},
        {"one unknown among known", {{"Hangi dil?", {"C++"}}, {"Nereye?", {"src/a", "src/z"}}}},
        {"two labels, multiSelect false", {{"Hangi dil?", {"C++", "Rust"}}, {"Nereye?", {"src/a"}}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecisionOutput::answers(toolInput, c.selections), std::nullopt) << c.name;
}

TEST(DecisionOutputAnswers, MultiSelectDecidesWhetherSeveralLabelsAreAccepted) {
    const struct {
        const char* multiSelect;  // the key and value as written in the question, or ""
        bool accepted;
    } cases[] = {{"", false}, {R"("multiSelect":false,)", false}, {R"("multiSelect":null,)", false},
                 {R"("multiSelect":true,)", true}};
    for (const auto& c : cases) {
        // The key brings its own trailing comma, so an empty string leaves valid JSON without the
        // key. Absent and null then count as false.
        const std::string input = std::string(R"({"questions":[{)") + c.multiSelect +
                                  R"("question":"Q","options":[{"label":"a"},{"label":"b"}]}]})";
        const auto answer = DecisionOutput::answers(input, {{"Q", {"b", "a"}}});
        EXPECT_EQ(answer.has_value(), c.accepted) << input;
        if (answer) {
            EXPECT_NE(answer->find(R"("answers":{"Q":"b, a"})"), std::string::npos) << *answer;
        }
        // A single label is always fine.
        EXPECT_TRUE(DecisionOutput::answers(input, {{"Q", {"a"}}}).has_value()) << input;
    }
}

// An empty selection is refused, and with no options there is no label to match, not even the
// empty one.
TEST(DecisionOutputAnswers, QuestionWithoutOptionsCanNeverBeAnswered) {
    EXPECT_EQ(DecisionOutput::answers(R"({"questions":[{"question":"Q","options":[]}]})",
                                      {{"Q", {""}}}),
              std::nullopt);
}

// An array or object that parses but yields no questions gives an ordinary nullopt. That includes
// the empty question list, although nothing in it is left unanswered.
TEST(DecisionOutputAnswers, InputWithoutQuestionsGivesNothing) {
    for (const char* input : {"[]", R"([{"question":"Q","options":[{"label":"a"}]}])", "{}",
                              R"({"questions":[]})", R"({"questions":[{"question":"Q"}]})",
                              R"({"questions":"Q"})"})
        EXPECT_EQ(DecisionOutput::answers(input, {{"Q", {"a"}}}), std::nullopt) << input;
}

// A top-level scalar counts as unreadable even when it is valid JSON, as 5 and null are.
// questions() gives an empty list for "" and "not json" where answers() throws, so a caller of
// answers() has to handle the exception as well as nullopt.
TEST(DecisionOutputAnswers, InputThatIsNotJsonThrows) {
    for (const char* input : {"", "not json", R"({"questions":)", "5", R"("text")", "true", "null"})
        EXPECT_THROW(DecisionOutput::answers(input, {{"Q", {"a"}}}), std::invalid_argument) << input;
}

// The largest double is about 1.8e308, so 1e400 does not fit. In the second input it stands
// outside the questions and still makes the whole text unreadable. The parser's own exception type
// does not derive from std::invalid_argument, so it has to be translated.
TEST(DecisionOutputAnswers, NumberTooLargeForADoubleThrowsTheSameWay) {
    // The parser reports these as out of range rather than as a syntax error.
    for (const char* input : {"99999999e99999999999999999999999999999999998",
                              R"({"questions":[{"question":"Q","options":[{"label":"a"}]}],"n":1e400})",
                              "[-1e309]"})
        EXPECT_THROW(DecisionOutput::answers(input, {{"Q", {"a"}}}), std::invalid_argument) << input;
}

TEST(DecisionOutputEcho, PrefixesTheReplyAndKeepsTheDelta) {
    EXPECT_EQ(DecisionOutput::echo("Şuna bak: a/b", "I'll run it."),
              R"({"hookSpecificOutput":{"displayContent":"> 💬 Vavod'tan: Şuna bak: a\/b\n\nI'll run it.","hookEventName":"MessageDisplay"}})");
}

// Non-finite values are replaced by 60, not clamped: negative infinity does not become 15, and
// NaN, which compares false with both limits, does not slip through.
TEST(DecisionOutputWindow, ClampsAndReplacesNonFiniteValues) {
    const struct {
        double in, out;
    } cases[] = {{10, 15},
                 {15, 15},
                 {60, 60},
                 {300, 300},
                 {301, 300},
                 {-1, 15},
                 {std::numeric_limits<double>::infinity(), 60},
                 {-std::numeric_limits<double>::infinity(), 60},
                 {std::numeric_limits<double>::quiet_NaN(), 60}};
    for (const auto& c : cases) EXPECT_EQ(DecisionOutput::window(c.in), c.out) << c.in;
}

// A long request is held longer, so that it can be read before its window ends: a second for
// every 50 bytes of input past the first 2,000, on top of the user's window, never past 300 s.
TEST(DecisionOutputWindow, ALongInputAddsReadingTimeUpToTheLongestHold) {
    // The setting is clamped or replaced first and the reading time added after: 5 becomes 15, and
    // 2,500 bytes add 500 / 50 = 10, giving 25. For 9,000 bytes 140 s are added, so 60 gives 200,
    // while 200 would give 340 and is cut to 300.
    const struct {
        double setting;
        std::size_t bytes;
        double out;
    } cases[] = {{60, 0, 60},     {60, 2000, 60},     {60, 2050, 61},      {60, 9000, 200},
                 {5, 2500, 25},   {200, 9000, 300},   {60, 65536, 300},
                 {std::numeric_limits<double>::quiet_NaN(), 2100, 62}};
    for (const auto& c : cases)
        EXPECT_EQ(DecisionOutput::window(c.setting, c.bytes), c.out) << c.setting << " " << c.bytes;
}

class PendingEchoTest : public ::testing::Test {
protected:
    PendingEcho::TimePoint now = PendingEcho::TimePoint{} + 1000000s;
    // The lambda reads now on each call, so a test ages the stored replies by changing that
    // member, without waiting.
    PendingEcho echoes{[this] { return now; }};

    static std::string echoOf(const std::string& text, const std::string& delta) {
        return DecisionOutput::echo(text, delta);
    }
};

TEST_F(PendingEchoTest, OnlyIndexZeroConsumesAndOnlyOnce) {
    echoes.put("s1", "Devam et");
    // A later index or another key leaves the entry in place, which the third call proves by still
    // finding it.
    EXPECT_EQ(echoes.consume("s1", 1, "x"), std::nullopt);
    EXPECT_EQ(echoes.consume("s2", 0, "x"), std::nullopt);
    EXPECT_EQ(echoes.consume("s1", 0, "x"), echoOf("Devam et", "x"));
    EXPECT_EQ(echoes.consume("s1", 0, "x"), std::nullopt);
}

TEST_F(PendingEchoTest, NewerReplyReplacesTheOlder) {
    echoes.put("s1", "eski");
    now += 10s;
    echoes.put("s1", "yeni");
    // The age runs from the latest put: 295 s is under the limit of 300, whereas the time of the
    // first put would give 305 and no echo.
    now += 295s;  // 305 s after the first put, 295 s after the second
    EXPECT_EQ(echoes.consume("s1", 0, "d"), echoOf("yeni", "d"));
}

TEST_F(PendingEchoTest, RepliesOf300SecondsOrMoreGetNoEchoAndAreDropped) {
    // The limit itself is already too old: 299,999 ms still gives an echo and 300 s does not.
    const struct {
        std::chrono::milliseconds age;
        bool echoed;
    } cases[] = {{0s, true}, {299s, true}, {299999ms, true}, {300s, false}, {301s, false}};
    for (const auto& c : cases) {
        const auto putAt = now;
        echoes.put("s1", "metin");
        now = putAt + c.age;
        EXPECT_EQ(echoes.consume("s1", 0, "d").has_value(), c.echoed) << c.age.count();
        // Whatever its age, the entry is gone after the first consume.
        now = putAt;
        // With the clock back at the time of the put the age is 0 again, so an entry merely
        // skipped as too old would be echoed here.
        EXPECT_EQ(echoes.consume("s1", 0, "d"), std::nullopt) << c.age.count();
    }
}

TEST_F(PendingEchoTest, EmptyDeltaEndsWithTheTwoLineFeeds) {
    echoes.put("s1", "T");
    const auto answer = echoes.consume("s1", 0, "");
    ASSERT_TRUE(answer.has_value());
    // The closing quote and the next key are part of the search, which shows that nothing follows
    // the line feeds.
    EXPECT_NE(answer->find(R"("displayContent":"> 💬 Vavod'tan: T\n\n","hookEventName")"),
              std::string::npos)
        << *answer;
}

TEST(StopOutputData, ShapesTheStopOutputPerAgentAndMode) {
    const std::string text = R"(Şunu da yap: "a/b")";
    const std::string decision =
        R"({"decision":"block","reason":"Şunu da yap: \"a\/b\"","systemMessage":"Vavod’tan: Şunu da yap: \"a\/b\""})";
    const std::string context =
        R"({"hookSpecificOutput":{"additionalContext":"Şunu da yap: \"a\/b\"","hookEventName":"Stop"},"systemMessage":"Vavod’tan: Şunu da yap: \"a\/b\""})";
    // The first agent gets a block decision even in context mode. For the last one the exact text
    // "block" selects the decision form; an empty mode, capitals or a trailing space give the
    // context form.
    const struct {
        Agent agent;
        const char* mode;
        std::string expected;
    } cases[] = {
        {Agent::codex, "context", R"({"decision":"block","reason":"Şunu da yap: \"a\/b\""})"},
        {Agent::grok, "block", R"({"decision":"block","reason":"Şunu da yap: \"a\/b\""})"},
        {Agent::antigravity, "block", R"({"decision":"continue","reason":"Şunu da yap: \"a\/b\""})"},
        {Agent::claude, "block", decision},
        {Agent::claude, "context", context},
        {Agent::claude, "", context},
        {Agent::claude, "BLOCK", context},
        {Agent::claude, "block ", context},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StopOutput::data(c.agent, text, c.mode), c.expected)
            << rawValue(c.agent) << " " << c.mode;
}

}  // namespace
}  // namespace pindle
