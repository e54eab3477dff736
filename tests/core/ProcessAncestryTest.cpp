/*
 * Checks how a process's ancestors, identity, terminal and host application are worked out, first
 * from prepared data and then from the running system. ProcessAncestry does the walking and
 * choosing over a process source passed to it, so FakeProcesses can stand in for the kernel.
 * LinuxProcessSource turns /proc text into facts, and its parsers are tested on plain strings. The
 * live tests start real children, hold them still through a pipe or a pause while they are read,
 * then end and collect them. Chains run from the nearest process to the farthest, and the host and
 * terminal rules depend on that order.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "RivirOzid/ProcessAncestry.h"
#include "FakeProcesses.h"

using namespace pindle;
using pindle::test::FakeProcesses;

namespace {

// Reduces a chain to its ids while keeping the order, so that walks can be compared as short
// lists.
std::vector<std::int32_t> pids(const std::vector<ProcessFacts>& chain) {
    std::vector<std::int32_t> out;
    for (const auto& member : chain) out.push_back(member.pid);
    return out;
}

}  // namespace

TEST(ProcessAncestryTest, ChainWalksFromTheGivenProcessUntilItsEnd) {
    FakeProcesses table;
    // The arguments are the process id, its parent's id and its argument list, so these rows form
    // one line: 40, 30, 20, 10, 1.
    table.add(40, 30, {"/bin/sh"});
    table.add(30, 20, {"claude", "-p"});
    table.add(20, 10, {"codex"});
    table.add(10, 1, {"/sbin/login"});
    table.add(1, 0, {"/sbin/init"});

    const struct {
        const char* name;
        int depth;
        std::vector<std::int32_t> pids;
    } cases[] = {
        {"depth 0 is empty", 0, {}},
        {"negative depth is empty", -3, {}},
        {"depth 1 holds only the given process", 1, {40}},
        {"depth cuts the walk", 3, {40, 30, 20}},
        {"the first process is never a member", 12, {40, 30, 20, 10}},
    };
    for (const auto& c : cases) EXPECT_EQ(pids(ProcessAncestry::chain(40, c.depth, table)), c.pids) << c.name;

    auto chain = ProcessAncestry::chain(40, 12, table);
    // Ends the test if the walk came out short, because the next line indexes the chain.
    ASSERT_EQ(chain.size(), 4u);
    EXPECT_EQ(chain[1].arguments, (std::vector<std::string>{"claude", "-p"}));
}

TEST(ProcessAncestryTest, ChainKeepsUnreadableMembersAndStopsWhereTheRecordEnds) {
    FakeProcesses table;
    table.add(50, 41, {"/bin/sh"});
    table.addUnreadable(41, 30);  // another user's process: the record is there, the facts are not
    table.add(30, 7, {"claude"});
    // 7 has no record at all: it is a member with empty facts, and the walk ends there.
    auto chain = ProcessAncestry::chain(50, 12, table);
    ASSERT_EQ(chain.size(), 4u);
    // The unreadable process keeps its place with default facts, so its id is lost too. The walk
    // still goes on to 30, because the parent comes from the record and not from the facts.
    EXPECT_EQ(chain[1], ProcessFacts{});
    EXPECT_EQ(chain[2].pid, 30);
    EXPECT_EQ(chain[3], ProcessFacts{});

    FakeProcesses orphan;
    orphan.add(60, 0, {"agent"});  // no parent
    EXPECT_EQ(pids(ProcessAncestry::chain(60, 12, orphan)), std::vector<std::int32_t>{60});
}

// Parents 0 and 1 count as none, which is what ends a walk before the first process. Parent 2 is
// the lowest id accepted.
TEST(ProcessAncestryTest, ParentIsNothingBelowTwoOrWithoutRecord) {
    FakeProcesses table;
    table.add(9, 0, {"a"});
    table.add(8, 1, {"b"});
    table.add(7, 2, {"c"});
    EXPECT_EQ(ProcessAncestry::parent(9, table), std::nullopt);
    EXPECT_EQ(ProcessAncestry::parent(8, table), std::nullopt);
    EXPECT_EQ(ProcessAncestry::parent(7, table), 2);
    EXPECT_EQ(ProcessAncestry::parent(6, table), std::nullopt);
    EXPECT_EQ(ProcessAncestry::arguments(7, table), std::vector<std::string>{"c"});
    EXPECT_EQ(ProcessAncestry::facts(6, table), ProcessFacts{});
}

TEST(ProcessAncestryTest, ParentFromStatText) {
    // The name may itself contain spaces, parentheses and newlines, so the fields are counted from
    // the last closing parenthesis. In "99 (a (b) c) R 5", stopping at the first one would take c)
    // for the state and R for the parent. This parser returns the raw 0; turning low ids into
    // nothing is left to parent().
    const struct {
        const char* name;
        std::string stat;
        std::optional<std::int32_t> parent;
    } cases[] = {
        {"plain", "1234 (bash) S 77 1234 1234 34816", 77},
        {"name with spaces and parentheses", "99 (a (b) c) R 5 99 99", 5},
        {"name with a newline", "99 (a\nb) S 12 1", 12},
        {"parent 0", "1 (init) S 0 1 1", 0},
        {"no closing parenthesis", "12 (bash S 7", std::nullopt},
        {"cut after the state", "12 (bash) S", std::nullopt},
        {"parent not a number", "12 (bash) S x 1", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LinuxProcessSource::parentFromStat(c.stat), c.parent) << c.name;
}

TEST(ProcessAncestryTest, IdentityFromStatText) {
    // A line shaped as the kernel writes it: the name, the state, fields 4 to 21 (a negative
    // nice among them), then `tail`, which begins with the start time (field 22).
    const auto line = [](const std::string& name, const std::string& state, const std::string& tail) {
        return "4242 (" + name + ") " + state + " 7 4242 4242 34816 -1 4194560 0 0 0 0 0 0 0 0 20 -5 1 0" + tail;
    };
    // The id is the one passed in, and the text supplies the state and the start time. States Z
    // and X give nothing although their start time is readable, so an ended process does not count
    // as alive. A partly numeric field such as 8x is refused as a whole.
    const struct {
        const char* name;
        std::string stat;
        std::optional<ProcessIdentity> identity;
    } cases[] = {
        {"sleeping", line("claude", "S", " 81234567 1 2\n"), ProcessIdentity{4242, 81234567}},
        {"stopped, a name with spaces and parentheses", line("a) (b", "T", " 5 9\n"), ProcessIdentity{4242, 5}},
        {"running, the start time last", line("x", "R", " 12"), ProcessIdentity{4242, 12}},
        {"ended, waiting for its parent", line("claude", "Z", " 81234567 0\n"), std::nullopt},
        {"dead", line("claude", "X", " 81234567 0\n"), std::nullopt},
        {"cut before the start time", line("claude", "S", ""), std::nullopt},
        {"start time not a number", line("claude", "S", " 8x 0"), std::nullopt},
        {"no closing parenthesis", "4242 (claude S 7", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LinuxProcessSource::identityFromStat(4242, c.stat), c.identity) << c.name;
}

// A process is known by its id and start time while it runs: not once it has ended, even before
// its parent has collected it, and a later process is told apart by its start.
TEST(ProcessAncestryTest, IdentityOfLiveEndedAndLaterProcesses) {
    const std::optional<ProcessIdentity> own = ProcessAncestry::identity(getpid());
    ASSERT_TRUE(own);
    EXPECT_EQ(own->pid, getpid());
    // Equality covers both the id and the start time, so reading the same process twice must give
    // the same start.
    EXPECT_EQ(ProcessAncestry::identity(getpid()), own) << "the same process reads the same";

    int hold[2];
    // Both ends close on exec, so the child does not inherit the write end. If it did, closing
    // ours would not end its input and it would wait for ever. The copy made onto descriptor 0
    // does not carry the flag and stays open.
    ASSERT_EQ(pipe2(hold, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, hold[0], 0);
    // posix_spawn takes pointers to non-const char, so the strings are writable arrays and not
    // literals.
    char sh[] = "/bin/sh", c[] = "-c", script[] = "read line";
    char* argv[] = {sh, c, script, nullptr};
    pid_t child = 0;
    // posix_spawn returns an error number directly instead of setting errno, so 0 means the child
    // was started.
    ASSERT_EQ(posix_spawn(&child, "/bin/sh", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(hold[0]);

    const std::optional<ProcessIdentity> running = ProcessAncestry::identity(child);
    ASSERT_TRUE(running);
    EXPECT_EQ(running->pid, child);
    // Not strictly greater: the kernel counts start times in clock ticks, and two processes can
    // start within the same tick.
    EXPECT_GE(running->started, own->started) << "a child starts after its parent";

    // Closing the last write end gives the child an end of input, so its read returns and the
    // shell exits.
    close(hold[1]);
    siginfo_t info{};
    // WNOWAIT waits for the exit but leaves the child uncollected. Its /proc entry therefore still
    // exists in state Z for the next check, and the waitpid after it removes the entry.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(ProcessAncestry::identity(child), std::nullopt) << "ended, not yet collected";
    waitpid(child, nullptr, 0);
    EXPECT_EQ(ProcessAncestry::identity(child), std::nullopt);
    for (std::int32_t pid : {0, -5, INT32_MAX}) EXPECT_EQ(ProcessAncestry::identity(pid), std::nullopt) << pid;

    // The fake table of the inspection tests knows no start times.
    FakeProcesses table;
    table.add(7, 1, {"claude"});
    EXPECT_EQ(ProcessAncestry::identity(7, table), std::nullopt);
}

TEST(ProcessAncestryTest, FactsFromProcAreas) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded zero bytes; a plain literal would be cut at the first one.
    // The empty argument between two zeros is kept, the last argument counts without a closing
    // zero, and the invalid byte ff becomes the replacement character.
    auto facts = LinuxProcessSource::factsFromAreas(
        42, "/usr/bin/claude\0-p\0\0b\xff"s,
        "A=1\0NOEQUALS\0B=x=y\0EMPTY=\0A=2\0"s);
    EXPECT_EQ(facts.pid, 42);
    EXPECT_EQ(facts.arguments,
              (std::vector<std::string>{"/usr/bin/claude", "-p", "", "b\xEF\xBF\xBD"}));
    // Entries split at their first equals sign, so B keeps x=y. An entry without one is dropped,
    // and a repeated name keeps its last value, here A=2.
    EXPECT_EQ(facts.environment, (std::map<std::string, std::string>{
                                     {"A", "2"}, {"B", "x=y"}, {"EMPTY", ""}}));

    // The environment ends at its first empty string.
    auto cut = LinuxProcessSource::factsFromAreas(5, "x\0"s, "A=1\0\0B=2\0"s);
    EXPECT_EQ(cut.environment, (std::map<std::string, std::string>{{"A", "1"}}));

    // No arguments area: a kernel thread or an ended process.
    EXPECT_EQ(LinuxProcessSource::factsFromAreas(5, "", "A=1\0"s), ProcessFacts{});
}

TEST(ProcessAncestryTest, ReadsTheLiveSystem) {
    // A child with known arguments and environment that says when it runs, then waits on its
    // standard input. (Until a new program has set up its arguments, /proc shows none.)
    std::vector<std::string> args{"/bin/sh", "-c", "echo; read line", "\xc3\xa7"};
    std::vector<std::string> env{"PINDLE_MARK=a=b", "EMPTY=", "NOEQUALS"};
    std::vector<char*> argv, envp;
    // The pointers refer to the strings' own buffers, so args and env must not change until the
    // child has been spawned.
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    int hold[2], started[2];
    ASSERT_EQ(pipe2(hold, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(started, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, hold[0], 0);
    posix_spawn_file_actions_adddup2(&actions, started[1], 1);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, "/bin/sh", &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(hold[0]);
    // Closed here so that a child that dies early ends the pipe: the read below then returns 0 and
    // fails instead of blocking.
    close(started[1]);
    char byte;
    // Blocks until the child's echo arrives. By then the new program is running, so its arguments
    // and environment are in place.
    ASSERT_EQ(read(started[0], &byte, 1), 1);
    close(started[0]);

    const auto& system = ProcessAncestry::systemProcesses();
    auto facts = ProcessAncestry::facts(child, system);
    // NOEQUALS was passed to the child but is not expected back, since entries without an equals
    // sign are dropped.
    EXPECT_EQ(facts, (ProcessFacts{args, {{"PINDLE_MARK", "a=b"}, {"EMPTY", ""}}, child}));
    EXPECT_EQ(ProcessAncestry::parent(child, system), getpid());
    auto chain = ProcessAncestry::chain(child, 2, system);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0], facts);
    EXPECT_EQ(chain[1].pid, getpid());
    // The parent is this test program, and glibc's program_invocation_name holds the same text as
    // its first argument.
    EXPECT_EQ(chain[1].arguments.front(), std::string(program_invocation_name));

    close(hold[1]);  // the child reads the end of its input and exits
    int status = 0;
    // Collecting the child removes its /proc entry, which the loop below relies on when it expects
    // empty facts for that id.
    waitpid(child, &status, 0);
    // An ended process, and ids that name none.
    for (std::int32_t pid : {static_cast<std::int32_t>(child), 0, -5, INT32_MAX}) {
        EXPECT_EQ(ProcessAncestry::facts(pid, system), ProcessFacts{}) << pid;
        EXPECT_EQ(ProcessAncestry::parent(pid, system), std::nullopt) << pid;
    }

    // Set after the program started, so it would be missing from /proc, which shows the
    // environment as it was at exec. The own environment must therefore be read from the live
    // process.
    setenv("PINDLE_OWN_MARK", "x=y", 1);
    EXPECT_EQ(ProcessAncestry::ownEnvironment().at("PINDLE_OWN_MARK"), "x=y");
    unsetenv("PINDLE_OWN_MARK");
}

// The chain is searched for a known application first, and the farthest match wins. If there is
// none, the caller's own variable decides, and after that the variable of the nearest member that
// has one.
TEST(ProcessAncestryTest, HostAppPrefersTheFarthestKnownBundle) {
    auto member = [](std::string program, std::map<std::string, std::string> env = {}) {
        return ProcessFacts{{std::move(program)}, std::move(env), 1};
    };
    // Nearest first: the agent, a terminal app, an editor app.
    std::vector<ProcessFacts> chain{
        member("/usr/bin/claude", {{"__CFBundleIdentifier", "from.the.agent"}}),
        member("/Applications/Term.app/Contents/MacOS/Term"),
        member("/Applications/Editor.app/Contents/MacOS/Editor.app/Contents/MacOS/x"),
    };
    const std::string editor = "/Applications/Editor.app";
    const std::string term = "/Applications/Term.app";
    const std::map<std::string, std::string> own{{"__CFBundleIdentifier", "from.the.hook"}};

    const struct {
        const char* name;
        std::map<std::string, std::string> known;
        std::map<std::string, std::string> environment;
        std::optional<std::string> host;
    } cases[] = {
        {"both known: the farther", {{editor, "editor"}, {term, "term"}}, own, "editor"},
        {"only the nearer known", {{term, "term"}}, own, "term"},
        {"neither: the caller's variable", {}, own, "from.the.hook"},
        {"nor that: the nearest member's", {}, {}, "from.the.agent"},
    };
    for (const auto& c : cases) {
        // Answers for the bundles of the current row alone, so each row decides which applications
        // count as known.
        auto lookup = [&](const std::string& path) -> std::optional<std::string> {
            auto it = c.known.find(path);
            if (it == c.known.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(ProcessAncestry::hostApp(chain, c.environment, lookup), c.host) << c.name;
    }

    // Relative programs, empty argument lists and no variable anywhere give nothing.
    std::vector<ProcessFacts> bare{member("Term.app/Contents/MacOS/Term"), ProcessFacts{}};
    // Accepts whatever path it is given, so an empty result shows that a relative program was not
    // offered to it.
    auto everything = [](const std::string&) -> std::optional<std::string> { return "any"; };
    EXPECT_EQ(ProcessAncestry::hostApp(bare, {}, everything), std::nullopt);
    // This system has no bundles: the lookup finds nothing, so the variables decide.
    EXPECT_EQ(ProcessAncestry::bundleIdentifier(term), std::nullopt);
    EXPECT_EQ(ProcessAncestry::hostApp(chain, own, ProcessAncestry::bundleIdentifier),
              "from.the.hook");
}

TEST(ProcessAncestryTest, TerminalDeviceFromStatText) {
    // The terminal is the fifth field after the name, counted from the last closing parenthesis:
    // in the second row the values after R are 1, 2, 3 and then 0. That 0 is returned as it
    // stands, while a missing or non-numeric field gives nothing.
    const struct {
        const char* stat;
        std::optional<std::uint32_t> device;
    } cases[] = {
        {"4242 (claude) S 4100 4242 4100 34819 4242 4194560 ...", 34819},
        {"4242 (a b) ) c) R 1 2 3 0 5", 0},
        {"4242 (sh) S 4100 4242", std::nullopt},
        {"4242 (sh) S 4100 4242 4100 x 5", std::nullopt},
        {"no name at all", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LinuxProcessSource::terminalFromStat(c.stat), c.device) << c.stat;
}

TEST(ProcessAncestryTest, FindsTheControllingTerminalOfThisTestsOwnPseudoTerminal) {
    // O_NOCTTY keeps the test process itself from taking this terminal as its controlling one.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    // Copied into a string, because ptsname may return static storage that a later call
    // overwrites.
    const std::string name = ::ptsname(master);
    struct stat info {};
    ASSERT_EQ(::stat(name.c_str(), &info), 0);
    // st_rdev is the number of the device the file stands for; st_dev would name the file system
    // that holds it.
    EXPECT_EQ(LinuxProcessSource::terminalPath(static_cast<std::uint32_t>(info.st_rdev)), name);
    // Another kind of device, and a terminal number no device file carries.
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_EQ(LinuxProcessSource::terminalPath(static_cast<std::uint32_t>(info.st_rdev)), std::nullopt);
    EXPECT_EQ(LinuxProcessSource::terminalPath((143u << 8) | 255u | (4000u << 12)), std::nullopt);

    // A child in a session of its own on that terminal: the live system names it.
    const pid_t child = ::fork();
    // The child must lead a new session with no terminal before it opens one, or the open would
    // not attach it. It leaves through _exit, so that none of the test framework's own exit work
    // runs twice.
    if (child == 0) {
        ::setsid();
        const int slave = ::open(name.c_str(), O_RDWR);  // becomes the controlling terminal
        if (slave < 0) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    std::optional<std::string> found;
    // The child may not have opened the terminal yet, so this asks again every 10 ms, for about 5
    // seconds at most.
    for (int tries = 0; tries < 500 && !found; ++tries) {
        found = ProcessAncestry::systemProcesses().terminal(child);
        if (!found) ::usleep(10000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(master);
    // Compared after the child is killed and collected, so a mismatch cannot leave it behind.
    EXPECT_EQ(found, name);
}

TEST(ProcessAncestryTest, TheHostOfAChainWithoutAnApplicationIsItsProcesses) {
    FakeProcesses table;
    table.add(40, 30, {"/bin/sh"});
    table.addUnreadable(30, 20);
    // Only 20 gets a terminal, so the later lookup has to pass over the nearer members that have
    // none.
    table.add(20, 10, {"xterm"}).withTerminal(20, "/dev/pts/9");
    table.add(10, 1, {"/sbin/login"});
    const auto chain = ProcessAncestry::chain(40, 12, table);
    // The unreadable member's id is not known.
    EXPECT_EQ(ProcessAncestry::ancestorsHost(chain), "pid:40,20,10");
    // Reads back the ids that ancestorsHost wrote, in the same order from nearest to farthest.
    EXPECT_EQ(ProcessAncestry::hostProcesses("pid:40,20,10"), (std::vector<std::int32_t>{40, 20, 10}));
    EXPECT_EQ(ProcessAncestry::controllingTerminal(chain, table), "/dev/pts/9");
    EXPECT_EQ(ProcessAncestry::ancestorsHost({}), "");
    EXPECT_EQ(ProcessAncestry::controllingTerminal({}, table), std::nullopt);

    // One bad part empties the whole result: in pid:1,,2 the 2 is not kept. Other host names, a
    // prefix without ids and a prefix in capitals give nothing either.
    for (const char* other : {"", "org.example.Terminal", "pid:", "pid:1,", "pid:0", "pid:-4",
                              "pid:12x", "pid:1,,2", "PID:12"})
        EXPECT_TRUE(ProcessAncestry::hostProcesses(other).empty()) << other;
}

TEST(ProcessAncestryTest, AntigravityPrintMode) {
    using Vectors = std::vector<std::vector<std::string>>;
    // Program and flag must stand in the same vector, and the program's own position does not
    // count as a flag. Names are compared with their case. Of the forms with a value, --print=hi
    // counts and --prompt=hi does not.
    const struct {
        const char* name;
        Vectors vectors;
        bool printMode;
    } cases[] = {
        {"agy with --prompt", {{"/bin/sh"}, {"/usr/local/bin/agy", "--prompt"}}, true},
        {"agy with --prompt=value", {{"agy", "--prompt=hi"}}, false},
        {"agy with --print=value", {{"agy", "--print=hi"}}, true},
        {"antigravity-cli with -p", {{"antigravity-cli", "-p"}}, true},
        {"Antigravity is another program", {{"Antigravity", "-p"}}, false},
        {"flag as the program itself", {{"agy"}, {"-p"}}, false},
        {"another agent's flag", {{"claude", "-p"}}, false},
        {"empty vectors", {{}, {}}, false},
        {"no vectors", {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProcessAncestry::isAntigravityPrintMode(c.vectors), c.printMode) << c.name;
}

TEST(ProcessAncestryTest, ProgramNameIsTheLastPathComponent) {
    // Trailing slashes are ignored, so a//b// gives b. A path of nothing but a slash stays a
    // slash, and an empty path stays empty.
    const struct {
        std::string path;
        std::string name;
    } cases[] = {
        {"/usr/bin/claude", "claude"}, {"claude", "claude"}, {"/opt/claude/", "claude"},
        {"a//b//", "b"},               {"/", "/"},           {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ProcessAncestry::programName(c.path), c.name) << c.path;
}
