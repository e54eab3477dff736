// Where a turn stands by the end of its transcript, on what the real agents wrote when a
// permission was asked for in their terminal and declined there with Escape.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "RivirOzid/TranscriptTurn.h"
#include "support/TempDir.h"

namespace pindle {
namespace {

std::string fixture(const std::string& name) {
    return test::readFile(std::filesystem::path(PINDLE_FIXTURES) / "store-events" / name);
}

TEST(TranscriptTurn, ReadsTheRealAgentsAskingAndDeclining) {
    const std::string typed = fixture("claude-typed.jsonl");
    const std::string claudeAsks = typed + fixture("claude-asks-in-terminal.jsonl");
    const std::string claudeDeclined = claudeAsks + fixture("claude-declined-in-terminal.jsonl");
    const std::string codexAsks = fixture("codex-asks-in-terminal.jsonl");
    const std::string codexDeclined = codexAsks + fixture("codex-declined-in-terminal.jsonl");
    struct Case {
        const char* what;
        Agent agent;
        std::string tail;
        bool awaits, interrupted;
    };
    const Case cases[] = {
        {"Claude's finished turn", Agent::claude, typed, false, false},
        {"Claude asks", Agent::claude, claudeAsks, true, false},
        {"Claude's dialog declined", Agent::claude, claudeDeclined, false, true},
        // The tail may begin inside the tool call's line: the lines after it still decide.
        {"Claude declined, cut into", Agent::claude, claudeDeclined.substr(claudeDeclined.size() - 2500), false, true},
        {"Claude asks, its line cut away", Agent::claude, claudeAsks.substr(claudeAsks.size() - 500), false, false},
        {"Claude prompts again after declining", Agent::claude, claudeDeclined + fixture("claude-asks-in-terminal.jsonl"),
         true, false},
        {"Codex asks", Agent::codex, codexAsks, true, false},
        {"Codex declined", Agent::codex, codexDeclined, false, false},
        {"Codex's lines read as Claude's", Agent::claude, codexAsks, false, false},
        {"Claude's lines read as Codex's", Agent::codex, claudeAsks, false, false},
        {"another agent", Agent::grok, claudeAsks, false, false},
        {"nothing", Agent::claude, "", false, false},
        {"no JSON", Agent::claude, "not json\n{\n", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TranscriptTurn::awaitsToolResult(c.agent, c.tail), c.awaits) << c.what;
        EXPECT_EQ(TranscriptTurn::interrupted(c.agent, c.tail), c.interrupted) << c.what;
    }
}

// A typed prompt that reads like the note is the user's, in plain text: not the agent's note.
TEST(TranscriptTurn, OnlyTheNoteAsTheLastEntryCounts) {
    const std::string note =
        R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"[Request interrupted by user]"}]}})"
        "\n";
    const std::string answer = R"({"type":"assistant","message":{"role":"assistant","content":"Tamam."}})" "\n";
    EXPECT_TRUE(TranscriptTurn::interrupted(Agent::claude, note));
    EXPECT_FALSE(TranscriptTurn::interrupted(Agent::claude, note + answer));
    EXPECT_TRUE(TranscriptTurn::interrupted(
        Agent::claude, R"({"type":"user","message":{"role":"user","content":"[Request interrupted by user]"}})"));
    EXPECT_FALSE(TranscriptTurn::interrupted(
        Agent::claude, R"({"type":"user","message":{"role":"user","content":"please [Request interrupted by user]"}})"));
}

// The transcript is outside input: a line nested deeper than any such input may be is passed
// over unparsed, whatever it says, and what stands before it decides.
TEST(TranscriptTurn, ALineNestedPastTheBoundOfOutsideInputIsNoEntry) {
    const std::string asks = fixture("claude-typed.jsonl") + fixture("claude-asks-in-terminal.jsonl");
    const auto noteNested = [](int depth) {
        return R"({"type":"user","message":{"role":"user","content":"[Request interrupted by user]"},"x":)" +
               std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']') +
               "}\n";
    };
    EXPECT_TRUE(TranscriptTurn::interrupted(Agent::claude, asks + noteNested(50)));
    EXPECT_FALSE(TranscriptTurn::interrupted(Agent::claude, asks + noteNested(200)));
    EXPECT_TRUE(TranscriptTurn::awaitsToolResult(Agent::claude, asks + noteNested(200)));
    EXPECT_TRUE(TranscriptTurn::awaitsToolResult(Agent::claude, asks + std::string(60 * 1024, '[') + "\n"));
}

// A turn is looked for among the last lines only: a tail of thousands of short lines after the
// tool call costs what a few do, and leaves the turn unknown. Blank lines do not count.
TEST(TranscriptTurn, OnlyTheLastLinesAreLookedAt) {
    const std::string asks = fixture("claude-typed.jsonl") + fixture("claude-asks-in-terminal.jsonl");
    const std::string codexAsks = fixture("codex-asks-in-terminal.jsonl");
    // The asking fixtures end in a few lines of the agents' bookkeeping after the call.
    const auto after = [](std::size_t lines) {
        std::string out;
        for (std::size_t i = 0; i < lines; ++i) out += R"({"type":"progress","n":)" + std::to_string(i) + "}\n\n";
        return out;
    };
    const std::size_t ownLines = 4;  // claude-asks-in-terminal.jsonl's lines after its tool call
    struct Case {
        std::size_t lines;
        bool found;
    };
    for (const Case c : {Case{TranscriptTurn::linesLooked - ownLines - 1, true},
                         Case{TranscriptTurn::linesLooked - ownLines, false}, Case{20'000, false}}) {
        SCOPED_TRACE(c.lines);
        EXPECT_EQ(TranscriptTurn::awaitsToolResult(Agent::claude, asks + after(c.lines)), c.found);
    }
    EXPECT_TRUE(TranscriptTurn::awaitsToolResult(Agent::codex, codexAsks + after(100)));
    EXPECT_FALSE(TranscriptTurn::awaitsToolResult(Agent::codex, codexAsks + after(TranscriptTurn::linesLooked)));
}

}  // namespace
}  // namespace pindle
