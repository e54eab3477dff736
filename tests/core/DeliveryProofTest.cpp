/*
 * Checks three questions put to DeliveryProof: whether a transcript holds a user message with
 * exactly a given text, whether it holds an answer by the assistant, and whether a URL names a
 * given session. Transcripts are passed as whole byte strings, read from fixture files or put
 * together by the two line builders below, and the agent passed along selects the line shape that
 * counts. Each test runs through a table of inputs with the expected answer. The tests share no
 * state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "RivirOzid/DeliveryProof.h"
#include "support/TempDir.h"

using namespace pindle;

namespace {

// PINDLE_FIXTURES has to be a macro that expands to a path string. Without it this does not
// compile.
std::string fixture(const char* name) {
    return test::readFile(std::string(PINDLE_FIXTURES) + "/deliveryproof/" + name);
}

// One Claude Code user line and one Codex user line with the given JSON content value.
std::string claudeUser(const std::string& content) {
    // The content is spliced in as raw JSON, so a plain text must bring its own quotes:
    // claudeUser(R"("merhaba")") yields "content":"merhaba". No line feed is added; a caller that
    // puts several lines together adds its own.
    return R"({"type":"user","message":{"role":"user","content":)" + content + "}}";
}
// The role is a parameter so that an assistant line of the same shape can be built, which leaves
// the role as the only reason for a refusal.
std::string codexUser(const std::string& content, const std::string& role = "user") {
    return R"({"type":"response_item","payload":{"type":"message","role":")" + role +
           R"(","content":)" + content + "}}";
}

}  // namespace

TEST(DeliveryProofTest, FindsUserMessagesInAClaudeTranscript) {
    const std::string transcript = fixture("claude.jsonl");
    // The texts are compared whole: a part, another case, an extra trailing space or a space in
    // place of the line feed has to miss. The lines of other kinds are there because their text
    // does occur in the file, yet nobody typed it as a message.
    const struct {
        const char* text;
        bool found;
    } cases[] = {
        {"Testleri çalıştır", true},
        {"Şimdi lint\nve derle", true},          // text parts joined, the image skipped
        {"Şimdi lint ve derle", false},
        {"Şimdi lint", false},                    // no partial match
        {"Tamam, çalıştırıyorum.", false},        // assistant line
        {"12 test geçti", false},                 // inside a tool result, not a text part
        {"testleri çalıştır", false},             // no case folding
        {"Testleri çalıştır ", false},            // no trimming
        {"Test çalıştırma", false},               // summary line
    };
    // The text is streamed into each expectation, since it is the only thing that tells one row of
    // the table from another when a row fails.
    for (const auto& c : cases) {
        EXPECT_EQ(DeliveryProof::containsUser(transcript, c.text, Agent::claude), c.found)
            << c.text;
        // A Codex session's proof never reads Claude lines.
        EXPECT_FALSE(DeliveryProof::containsUser(transcript, c.text, Agent::codex)) << c.text;
    }
}

TEST(DeliveryProofTest, FindsUserMessagesInACodexTranscript) {
    const std::string transcript = fixture("codex.jsonl");
    // The last row shows that a user item counts whatever it holds, even when its text is an
    // environment block rather than something typed.
    const struct {
        const char* text;
        bool found;
    } cases[] = {
        {"README'yi güncelle", true},
        {"Birinci\nİkinci", true},
        {"Birinci İkinci", false},
        {"README güncellendi.", false},   // assistant
        {"Sadece olayda", false},         // only an event, not a response item
        {"<environment_context>\n  <cwd>/home/ayse/proje</cwd>\n</environment_context>", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeliveryProof::containsUser(transcript, c.text, Agent::codex), c.found)
            << c.text;
        // The reverse of the check in the Claude test: the same bytes and the same text prove
        // nothing once the lines are read as Claude's.
        EXPECT_FALSE(DeliveryProof::containsUser(transcript, c.text, Agent::claude)) << c.text;
    }
}

TEST(DeliveryProofTest, LineShapesAndEdgeCases) {
    // Two text parts in one message: the text to look for is "A\nB", so neither "A B" nor a single
    // part is enough.
    const std::string a = claudeUser(R"([{"type":"text","text":"A"},{"type":"text","text":"B"}])");
    const std::string precomposed = claudeUser(R"("café")");
    const std::string escapedDecomposed = codexUser(R"([{"type":"input_text","text":"cafe\u0301"}])");
    const std::string cut = "\xC3";  // first byte of a two-byte character
    // The transcripts are std::string because many rows are put together at run time, and a
    // pointer into such a temporary would dangle once the table is built.
    const struct {
        const char* name;
        Agent agent;
        std::string transcript;
        std::string text;
        bool found;
    } cases[] = {
        {"Claude plain content", Agent::claude, claudeUser(R"("merhaba")"), "merhaba", true},
        {"assistant line with the text", Agent::claude,
         R"({"type":"assistant","message":{"role":"assistant","content":"merhaba"}})", "merhaba", false},
        {"parts joined with a line feed", Agent::claude, a, "A\nB", true},
        {"parts are not joined with a space", Agent::claude, a, "A B", false},
        {"parts without text are skipped", Agent::claude,
         claudeUser(R"([{"type":"text","text":"A"},{"type":"tool_result","content":"x"},{"text":7},{"type":"text","text":"B"}])"),
         "A\nB", true},
        {"a list with a non-object element has no text", Agent::claude,
         claudeUser(R"([{"type":"text","text":"A"},"B"])"), "A", false},
        {"message that is no object", Agent::claude, R"({"type":"user","message":"merhaba"})",
         "merhaba", false},
        {"type that is no text", Agent::claude,
         R"({"type":["user"],"message":{"content":"merhaba"}})", "merhaba", false},
        {"precomposed equals decomposed", Agent::claude, precomposed, "cafe\u0301", true},
        {"decomposed escape equals precomposed", Agent::codex, escapedDecomposed, "café", true},
        {"Codex user parts", Agent::codex, codexUser(R"([{"type":"input_text","text":"yap"}])"),
         "yap", true},
        {"Codex assistant parts", Agent::codex,
         codexUser(R"([{"type":"output_text","text":"yap"}])", "assistant"), "yap", false},
        {"Codex plain content never counts", Agent::codex, codexUser(R"("yap")"), "yap", false},
        {"Codex plain content not even for empty text", Agent::codex, codexUser(R"("")"), "", false},
        {"Codex without payload", Agent::codex, R"({"type":"response_item","role":"user"})", "",
         false},
        {"empty Claude content text matches empty", Agent::claude, claudeUser(R"("")"), "", true},
        {"a tool result alone is no empty message", Agent::claude,
         claudeUser(R"([{"type":"tool_result","content":"x"}])"), "", false},
        {"unparsable and non-object lines before the match", Agent::claude,
         "{not json\n[1,2]\n42\n\"user\"\n" + claudeUser(R"("merhaba")") + "\n", "merhaba", true},
        {"blank lines and CR LF endings", Agent::codex,
         "\n\n" + codexUser(R"([{"type":"input_text","text":"yap"}])") + "\r\n\r\n", "yap", true},
        {"bytes end inside a character", Agent::claude,
         claudeUser(R"("merhaba")") + "\n" + R"({"type":"user","message":{"content":"ğ)" + cut,
         "merhaba", true},
        {"broken bytes in an earlier line", Agent::codex,
         "{\"type\":\"x\xff\xfe\"}\n" + cut + "\n" + codexUser(R"([{"text":"yap"}])"), "yap", true},
        {"broken bytes elsewhere in the matching line", Agent::claude,
         "{\"type\":\"user\",\"slug\":\"a\xE2\x82\",\"message\":{\"content\":\"merhaba\"}}",
         "merhaba", true},
        {"Grok never", Agent::grok, claudeUser(R"("merhaba")") + "\n" + codexUser(R"([{"text":"merhaba"}])"),
         "merhaba", false},
        {"Antigravity never", Agent::antigravity,
         claudeUser(R"("merhaba")") + "\n" + codexUser(R"([{"text":"merhaba"}])"), "merhaba", false},
        {"empty transcript", Agent::claude, "", "", false},
    };
    // The name is printed rather than the transcript, as several of these hold broken UTF-8 or
    // more than one line.
    for (const auto& c : cases)
        EXPECT_EQ(DeliveryProof::containsUser(c.transcript, c.text, c.agent), c.found) << c.name;
}

// A line nested deeper than any agent writes is no line of the transcript.
TEST(DeliveryProofTest, ALineNestedPastTheBoundOfOutsideInputProvesNothing) {
    // Takes off the closing brace, adds a member "x" with an array nested to the given depth, and
    // closes the object again. With depth 2 the line ends in ,"x":[[]]} and a line feed. The line
    // must therefore be an object with at least one member and end in its brace.
    const auto withMember = [](std::string line, int depth) {
        line.pop_back();
        return line + R"(,"x":)" + std::string(static_cast<std::size_t>(depth), '[') +
               std::string(static_cast<std::size_t>(depth), ']') + "}\n";
    };
    // The same line proves delivery at 50 levels and nothing at 200, so the bound lies between the
    // two. Apart from its depth the added member is harmless, which makes the depth the only cause
    // of the refusal.
    for (const auto& [depth, proves] : {std::pair{50, true}, std::pair{200, false}}) {
        const std::string user = withMember(claudeUser(R"("devam et")"), depth);
        EXPECT_EQ(DeliveryProof::containsUser(user, "devam et", Agent::claude), proves) << depth;
        // The answer check has to keep to the same bound as the user check, so it gets its own
        // line at each depth.
        const std::string answer = withMember(R"({"type":"assistant","message":{"content":"tamam"}})", depth);
        EXPECT_EQ(DeliveryProof::containsAssistant(answer, Agent::claude), proves) << depth;
    }
}

TEST(DeliveryProofTest, FindsEachAgentsOwnAnswer) {
    struct Case {
        Agent agent;
        const char* line;
        bool assistant;
    };
    // For Claude the outer type alone decides, and it must be a string in a complete object. For
    // Codex both levels count: a response_item outside, and inside it a payload object with the
    // assistant role. Each refused Codex row breaks one of these conditions.
    const Case cases[] = {
        {Agent::claude, R"({"type":"assistant"})", true},
        {Agent::claude, R"({"type":"user"})", false},
        {Agent::claude, R"({"type":["assistant"]})", false},
        {Agent::claude, R"(["assistant"])", false},
        {Agent::claude, R"({"type":"assistant")", false},
        {Agent::codex, R"({"type":"response_item","payload":{"role":"assistant"}})", true},
        {Agent::codex, R"({"type":"response_item","payload":{"role":"user"}})", false},
        {Agent::codex, R"({"type":"response_item","role":"assistant"})", false},
        {Agent::codex, R"({"type":"response_item","payload":"assistant"})", false},
        {Agent::codex, R"({"type":"event_msg","payload":{"role":"assistant"}})", false},
        {Agent::codex, R"({"type":"assistant"})", false},
    };
    // A line is tried in three settings: alone, after other lines without a final line feed, and
    // after them with one. The answer must be the same each time.
    for (const Case& c : cases) {
        EXPECT_EQ(DeliveryProof::containsAssistant(c.line, c.agent), c.assistant)
            << rawValue(c.agent) << " " << c.line;
        // Among other lines, with and without the final line feed.
        const std::string among = std::string("{\"type\":\"other\"}\n\n") + c.line;
        EXPECT_EQ(DeliveryProof::containsAssistant(among, c.agent), c.assistant) << c.line;
        EXPECT_EQ(DeliveryProof::containsAssistant(among + "\n", c.agent), c.assistant) << c.line;
    }
    EXPECT_FALSE(DeliveryProof::containsAssistant("", Agent::claude));
}

TEST(DeliveryProofTest, TargetURLNamesTheSession) {
    // A session is named by a whole path component or by the whole value of the query item
    // "session", after percent-decoding. So "local_123" is not found in session=local_1234, and
    // %20 becomes a space while "+" stays a plus. An empty identity is named by nothing, even
    // where the URL has an empty component or value. A string that does not parse as a URL names
    // no session.
    const struct {
        const char* url;
        const char* identity;
        bool named;
    } cases[] = {
        {"codex://threads/019a7c3e-5b2d-7e41-9c0a-3f6d8e2b1a47",
         "019a7c3e-5b2d-7e41-9c0a-3f6d8e2b1a47", true},
        {"claude://code/continue?session=local_8c1d2f44", "local_8c1d2f44", true},
        {"https://claude.ai/code/session_01ABC", "session_01ABC", true},
        {"app://threads/019a/view", "019a", true},                     // any path component
        {"claude://code/continue?a=1&session=s1&flag", "s1", true},
        {"codex://threads/019a-abc-def", "019a-abc", false},           // prefix of a component
        {"claude://code/continue?session=local_1234", "local_123", false},  // prefix of a value
        {"claude://code/continue?id=s1", "s1", false},
        {"claude://code/continue?Session=s1", "s1", false},
        {"claude://code/continue?session", "session", false},
        {"codex://019a-abc", "019a-abc", false},                       // the host is no path
        {"codex://threads#019a", "019a", false},                       // nor the fragment
        {"codex://threads/", "", false},
        {"claude://code/continue?session=", "", false},
        {"codex://threads/a%20b", "a b", true},                        // decoded before comparing
        {"claude://code/continue?session=a%20b", "a b", true},
        {"claude://code/continue?session=a+b", "a b", false},
        {"claude://code/continue?session=a+b", "a+b", true},
        {"codex://threads/caf%C3%A9", "cafe\u0301", true},
        {"codex://threads/a b", "a b", false},                         // not a URL
        {"", "x", false},
        {"1codex://threads/x", "x", false},
        {"codex://host:port/x", "x", false},
        {"codex://threads/%zz/x", "x", false},
        {"codex://threads/ğ", "ğ", false},
        {"codex://[::1]:8080/x", "x", true},
    };
    // Both values go into the message, because several URLs occur twice in the table with
    // different identities.
    for (const auto& c : cases)
        EXPECT_EQ(DeliveryProof::targetURL(c.url, c.identity), c.named)
            << c.url << " / " << c.identity;
}
