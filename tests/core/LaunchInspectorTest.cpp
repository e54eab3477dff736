/*
 * Checks how a chain of processes, nearest first, is read to tell who started an agent. The
 * nearest process running the event's own agent counts as its own process: its arguments tell
 * whether the run is one-shot, and its environment holds the probe mark and the ids of possible
 * launchers. A different agent further up the chain is the launcher; failing that, the environment
 * of the own process may name one. With no own process the result stays empty. Programs and flags
 * are recognised by separate calls, tested first.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "FakeProcesses.h"
#include "RivirOzid/LaunchInspector.h"

using namespace pindle;
using LaunchInspector::Result;
using Env = std::map<std::string, std::string>;

namespace {

// Takes the pid first so that a chain reads like a process listing, while ProcessFacts itself
// holds arguments, environment and pid in that order. Without an environment the process has no
// variables.
ProcessFacts process(std::int32_t pid, std::vector<std::string> arguments, Env environment = {}) {
    return ProcessFacts{std::move(arguments), std::move(environment), pid};
}

}  // namespace

// The last path component of the first argument decides, compared whole and with case:
// /opt/claude/ is still claude, while claude-code and Claude are no agents. Later arguments do not
// count, so node running /usr/lib/claude is none either.
TEST(LaunchInspectorTest, AgentFromProgramName) {
    const struct {
        std::vector<std::string> arguments;
        std::optional<Agent> agent;
    } cases[] = {
        {{"/usr/local/bin/claude", "-p"}, Agent::claude},
        {{"/opt/claude/"}, Agent::claude},
        {{"codex"}, Agent::codex},
        {{"/home/u/.grok/bin/grok"}, Agent::grok},
        {{"agy"}, Agent::antigravity},
        {{"/opt/antigravity-cli"}, Agent::antigravity},
        {{"antigravity"}, Agent::antigravity},
        {{"Antigravity"}, std::nullopt},
        {{"Claude"}, std::nullopt},
        {{"claude-code"}, std::nullopt},
        {{"node", "/usr/lib/claude"}, std::nullopt},
        {{""}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        // An empty argument list has no front() to read, so it gets a name of its own.
        std::string name = c.arguments.empty() ? "(none)" : c.arguments.front();
        EXPECT_EQ(LaunchInspector::agent(c.arguments), c.agent) << name;
    }
}

// Each agent has its own flags: --print makes a claude or agy run one-shot but not a grok one.
// Long flags also match with a value attached, as in --print=text, while -p=text does not. Codex
// goes by the bare word exec or e, found even behind --model m. The search starts after the
// program name, so {"exec"} alone is no one-shot run.
TEST(LaunchInspectorTest, OneShotFlags) {
    const struct {
        Agent agent;
        std::vector<std::string> arguments;
        bool oneShot;
    } cases[] = {
        {Agent::claude, {"claude", "-p"}, true},
        {Agent::claude, {"claude", "--model", "x", "--print"}, true},
        {Agent::claude, {"claude", "--print=text"}, true},
        {Agent::claude, {"claude", "-p=text"}, false},
        {Agent::claude, {"claude", "--printer"}, false},
        {Agent::claude, {"claude", "--prompt"}, false},
        {Agent::claude, {"-p"}, false},  // the program itself is no flag
        {Agent::grok, {"grok", "--single"}, true},
        {Agent::grok, {"grok", "--prompt-file=a.txt"}, true},
        {Agent::grok, {"grok", "--prompt-json"}, true},
        {Agent::grok, {"grok", "-p"}, true},
        {Agent::grok, {"grok", "--print"}, false},
        {Agent::antigravity, {"agy", "--prompt=hi"}, true},
        {Agent::antigravity, {"agy", "--print"}, true},
        {Agent::antigravity, {"agy", "--single"}, false},
        {Agent::codex, {"codex", "--model", "m", "e"}, true},
        {Agent::codex, {"codex", "exec", "hi"}, true},
        {Agent::codex, {"codex", "-p"}, false},
        {Agent::codex, {"exec"}, false},
        {Agent::codex, {"codex", "exec=1"}, false},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.arguments) line += a + " ";
        EXPECT_EQ(LaunchInspector::isOneShot(c.agent, c.arguments), c.oneShot) << line;
    }
}

TEST(LaunchInspectorTest, LauncherFromAnAncestorAgent) {
    // Nearest first: a shell, a one-shot claude, a codex.
    auto chainWith = [](Env claudeEnv) {
        // The claude at 200 is the event's own process, and the tests vary only its environment.
        // The codex at 100 carries an id of its own as a decoy: the id of the launcher must come
        // from the variables that claude was given.
        return std::vector<ProcessFacts>{
            process(300, {"/bin/sh", "-c", "hook"}),
            process(200, {"/usr/bin/claude", "-p", "hi"}, std::move(claudeEnv)),
            process(100, {"/usr/bin/codex"}, {{"CODEX_THREAD_ID", "not-this-one"}}),
        };
    };
    // A Result lists the launcher, the one-shot flag, the probe flag and the own pid. The flag is
    // true here because of the -p of process 200.
    EXPECT_EQ(LaunchInspector::inspect(Agent::claude, "s1",
                                       chainWith({{"CODEX_THREAD_ID", "thread-7"}})),
              (Result{AgentLauncher{Agent::codex, "thread-7"}, true, false, 200}));
    EXPECT_EQ(LaunchInspector::inspect(Agent::claude, "s1", chainWith({})),
              (Result{AgentLauncher{Agent::codex, std::nullopt}, true, false, 200}));
    // An empty id counts as no id, but the codex ancestor is still the launcher.
    EXPECT_EQ(LaunchInspector::inspect(Agent::claude, "s1", chainWith({{"CODEX_THREAD_ID", ""}})),
              (Result{AgentLauncher{Agent::codex, std::nullopt}, true, false, 200}));
    // The launcher's id equal to the event's own session is no launcher.
    EXPECT_EQ(LaunchInspector::inspect(Agent::claude, "thread-7",
                                       chainWith({{"CODEX_THREAD_ID", "thread-7"}})),
              (Result{std::nullopt, true, false, 200}));

    // Members naming no agent or the same agent are passed over; unreadable ones too.
    std::vector<ProcessFacts> mixed{
        process(9, {"claude"}, {{"GROK_SESSION_ID", "g-1"}}),
        ProcessFacts{},
        process(8, {"claude", "--resume"}),
        process(7, {"node"}),
        process(6, {"/usr/bin/grok"}),
        process(5, {"codex"}),
    };
    // Pid 9 is the nearest claude, hence the own process, and has no -p. The search goes on past
    // the unreadable entry, the second claude and node to the grok at 6, and stops before the
    // codex at 5. The id g-1 is read from the environment of pid 9, not of the grok.
    EXPECT_EQ(LaunchInspector::inspect(Agent::claude, "s", mixed),
              (Result{AgentLauncher{Agent::grok, "g-1"}, false, false, 9}));
}

// AI_AGENT is looked at first, by the lower-cased start of its value, so Codex-CLI means codex. An
// unknown name such as cursor falls through to the other variables, where CODEX_THREAD_ID comes
// before CLAUDECODE. For CODEX_THREAD_ID and ANTIGRAVITY_AGENT being set is enough, even to an
// empty text, while CLAUDECODE must be exactly 1. A known AI_AGENT without its own id variable
// gives a launcher with no id.
TEST(LaunchInspectorTest, LauncherFromTheEnvironment) {
    const struct {
        const char* name;
        Env environment;
        std::optional<AgentLauncher> launcher;
    } cases[] = {
        {"nothing", {}, std::nullopt},
        {"CLAUDECODE 1 with another session",
         {{"CLAUDECODE", "1"}, {"CLAUDE_CODE_SESSION_ID", "other"}},
         AgentLauncher{Agent::claude, "other"}},
        {"CLAUDECODE 1 naming the own session",
         {{"CLAUDECODE", "1"}, {"CLAUDE_CODE_SESSION_ID", "own"}},
         std::nullopt},
        {"CLAUDECODE other than 1", {{"CLAUDECODE", "true"}}, std::nullopt},
        {"AI_AGENT lower-cased prefix", {{"AI_AGENT", "Codex-CLI"}, {"CODEX_THREAD_ID", "t"}},
         AgentLauncher{Agent::codex, "t"}},
        {"AI_AGENT agy", {{"AI_AGENT", "AGY 1.2"}, {"ANTIGRAVITY_CONVERSATION_ID", "c"}},
         AgentLauncher{Agent::antigravity, "c"}},
        {"AI_AGENT with a Kelvin sign lower-cases to grok", {{"AI_AGENT", "GRO\u212A"}},
         AgentLauncher{Agent::grok, std::nullopt}},
        {"AI_AGENT wins over the variables", {{"AI_AGENT", "grok"}, {"CODEX_THREAD_ID", "t"}},
         AgentLauncher{Agent::grok, std::nullopt}},
        {"unknown AI_AGENT falls through", {{"AI_AGENT", "cursor"}, {"CODEX_THREAD_ID", ""}},
         AgentLauncher{Agent::codex, std::nullopt}},
        {"CODEX_THREAD_ID before CLAUDECODE",
         {{"CODEX_THREAD_ID", "t"}, {"CLAUDECODE", "1"}, {"CLAUDE_CODE_SESSION_ID", "c"}},
         AgentLauncher{Agent::codex, "t"}},
        {"ANTIGRAVITY_AGENT with any value", {{"ANTIGRAVITY_AGENT", ""}},
         AgentLauncher{Agent::antigravity, std::nullopt}},
    };
    for (const auto& c : cases) {
        // A claude process under another claude process: no launcher among the ancestors.
        std::vector<ProcessFacts> chain{process(20, {"claude"}, c.environment),
                                        process(10, {"claude"})};
        // The event's session is "own", so the row whose CLAUDE_CODE_SESSION_ID is also "own"
        // points back at the run itself and gives no launcher.
        auto result = LaunchInspector::inspect(Agent::claude, "own", chain);
        EXPECT_EQ(result.launcher, c.launcher) << c.name;
        // Both processes are claude. The nearer one, 20, must be taken as the own process, since
        // it alone carries the variables.
        EXPECT_EQ(result.pid, 20) << c.name;
    }

    // An ancestor agent wins over the environment.
    std::vector<ProcessFacts> chain{process(20, {"codex"}, {{"CLAUDECODE", "1"}}),
                                    process(10, {"grok"})};
    // CLAUDECODE alone would name claude. The grok process wins, and its id stays unset because no
    // GROK_SESSION_ID is there to read.
    EXPECT_EQ(LaunchInspector::inspect(Agent::codex, "s", chain).launcher,
              (AgentLauncher{Agent::grok, std::nullopt}));
}

// These variables would set the probe flag and a codex launcher if they were read. They belong to
// programs other than claude, so nothing of them may show: not the probe, not the pid, and not the
// one-shot form of codex exec.
TEST(LaunchInspectorTest, NoOwnProcessGivesTheEmptyResult) {
    const Env loud{{"PINDLE_PROBE", "1"}, {"CODEX_THREAD_ID", "t"}};
    const struct {
        const char* name;
        std::vector<ProcessFacts> chain;
    } cases[] = {
        {"empty chain", {}},
        {"only other programs", {process(3, {"sh"}, loud), process(2, {"codex", "exec"}, loud)}},
        {"an unreadable member", {ProcessFacts{}, process(2, {"node"}, loud)}},
        {"a program named Claude", {process(3, {"Claude", "-p"}, loud)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LaunchInspector::inspect(Agent::claude, "s", c.chain), Result{}) << c.name;
}

// Being set is enough for the probe variable too: an empty value gives true. In the second chain
// the shell below agy has it with the value 1, and the flag stays false.
TEST(LaunchInspectorTest, ProbeVariableOfTheOwnProcess) {
    std::vector<ProcessFacts> chain{process(3, {"sh"}),
                                    process(2, {"antigravity-cli"}, {{"PINDLE_PROBE", ""}})};
    EXPECT_EQ(LaunchInspector::inspect(Agent::antigravity, "s", chain),
              (Result{std::nullopt, false, true, 2}));
    // The variable on another member does not count.
    std::vector<ProcessFacts> elsewhere{process(3, {"sh"}, {{"PINDLE_PROBE", "1"}}),
                                        process(2, {"agy"})};
    EXPECT_FALSE(LaunchInspector::inspect(Agent::antigravity, "s", elsewhere).probe);
}

// Joins the walk up the process table to the inspection. An entry names its pid, then its parent.
// Process 400 cannot be read, but its parent is known, so the chain still reaches the grok at 300
// and the claude at 200. Grok is the own process, one-shot by --single, and its variable gives the
// session c-9 of the claude that launched it.
TEST(LaunchInspectorTest, InspectsAChainReadFromAProcessTable) {
    test::FakeProcesses table;
    table.add(500, 400, {"/bin/bash", "-c", "hook"});
    table.addUnreadable(400, 300);
    table.add(300, 200, {"/usr/bin/grok", "--single"}, {{"CLAUDE_CODE_SESSION_ID", "c-9"}});
    table.add(200, 1, {"/usr/bin/claude"});
    auto chain = ProcessAncestry::chain(500, 12, table);
    EXPECT_EQ(LaunchInspector::inspect(Agent::grok, "g", chain),
              (Result{AgentLauncher{Agent::claude, "c-9"}, true, false, 300}));
}
