/*
 * Runs small shell scripts in place of the agents' tools and checks how a run ends, what it
 * returns and whether its process is gone afterwards. runTool() collects output until the tool
 * ends, a marker appears, a cap or time limit is reached, or a stop is asked; runRPC() writes
 * request lines and waits for the answer with id 2. The fixture writes each script, which records
 * its process id, and expectGone() later uses that id to look for leftovers. The last tests cover
 * the child process object itself and the switches that each agent is started with.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "RivirOzid/Places.h"
#include "RivirOzid/ToolLocation.h"
#include "ToolScripts.h"
#include "support/NestedJson.h"
#include "limits/ChildProcess.h"
#include "limits/ToolRunner.h"

using namespace pindle;
using test::goneWithin;

namespace {

// Passed to a run as the text that ends it as soon as it shows up in the output.
const std::string marker = "Authentication required";

// How long a cut-off child may take to be terminated, killed and reaped in the background.
constexpr double reapWindow = 3.0;

// Asks a run to stop once the named script has recorded its id: the stop is asked of a child
// that runs, however long a busy machine takes to start it.
class StopAsker {
public:
    // The file's path is copied into the thread, so the thread does not depend on the caller's
    // arguments. It looks every 10 ms.
    StopAsker(const test::ToolScripts& scripts, const std::string& name)
        : thread_([this, file = scripts.pidFile(name)] {
              while (!finished_ && !recorded(file)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
              // The time is stored before the flag is raised, so it is never later than the moment
              // at which the runner can see the stop.
              askedAt_ = std::chrono::steady_clock::now().time_since_epoch().count();
              stop = true;
          }) {}
    // A std::thread that is destroyed while joinable ends the whole program, so the thread is
    // joined even when a check fails early.
    ~StopAsker() { finish(); }
    // The thread holds a pointer to this object, so the object must stay where it was made.
    StopAsker(const StopAsker&) = delete;
    StopAsker& operator=(const StopAsker&) = delete;

    // Seconds from the ask until now; no ask comes after this.
    double secondsSinceAsked() {
        // Once the thread is joined, askedAt_ can no longer change.
        finish();
        const std::chrono::steady_clock::time_point asked{std::chrono::steady_clock::duration(askedAt_.load())};
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    }

    std::atomic<bool> stop = false;

private:
    // The script writes its id and a line feed.
    static bool recorded(const std::string& file) {
        std::ifstream in(file);
        std::string line;
        // Reaching the end of the file inside the line means the line feed is not there yet. A
        // half-written "12" of "1234" is therefore not taken for the id.
        return std::getline(in, line) && !in.eof();
    }
    void finish() {
        // Set before the join, or the thread would poll for ever when the script never starts. A
        // second call finds nothing to join and does nothing.
        finished_ = true;
        if (thread_.joinable()) thread_.join();
    }

    std::atomic<bool> finished_ = false;
    std::atomic<std::chrono::steady_clock::rep> askedAt_ = 0;
    std::thread thread_;  // last, so that it starts once the rest is made
};

// run() and rpc() write a script under the given name and start it as Claude's tool. The name also
// leads to the recorded id, so it is what expectGone() asks for.
class ToolRunnerTest : public ::testing::Test {
protected:
    // The command's fields are the agent, the executable, its arguments, the working folder and
    // the confinement.
    ToolRun run(const std::string& name, const std::string& body, double timeout,
                std::optional<std::string> stopMarker = std::nullopt) {
        return ToolRunner::runTool({Provider::claude, scripts.write(name, body), {}, std::nullopt, std::nullopt},
                                   stopMarker, timeout);
    }
    // An empty result means that the server gave no usable answer. An error reported by the server
    // is an outcome of its own.
    std::optional<ToolRunner::RPCOutcome> rpc(const std::string& name, const std::string& body, double timeout,
                                  std::vector<std::string> requests = {"{\"id\":1}", "{\"id\":2}"}) {
        return ToolRunner::runRPC({Provider::claude, scripts.write(name, body), {}, std::nullopt, std::nullopt},
                                  requests, timeout);
    }
    // The short default fits calls that have already dealt with their child when they return. A
    // run whose child is ended in the background passes reapWindow.
    void expectGone(const std::string& name, double seconds = 0.2) {
        const pid_t pid = scripts.pid(name);
        ASSERT_GT(pid, 0) << name << " never ran";
        EXPECT_TRUE(goneWithin(pid, seconds)) << name << " is still running or unreaped";
    }

    test::ToolScripts scripts;
};

}  // namespace

TEST_F(ToolRunnerTest, MarkerThenHangIsCutOffAtTheMarker) {
    // exec replaces the shell with sleep, so the recorded id belongs to the process that hangs and
    // no second process is left behind.
    const ToolRun result = run("marker", "printf 'Loading\\nAuthentication required\\n'\nexec sleep 60\n", 20, marker);
    EXPECT_TRUE(result.timedOut);
    // A cut-off is reported as timed out with status -9 even when the marker caused it and not the
    // clock.
    EXPECT_EQ(result.status, -9);
    EXPECT_EQ(result.output, "Loading\nAuthentication required\n");
    // Far below the limit of 20 seconds, so it was the marker that ended the run.
    EXPECT_LT(result.duration, 10);
    expectGone("marker", reapWindow);
}

TEST_F(ToolRunnerTest, MarkerSplitAcrossReadsIsFound) {
    // The pause between the two writes makes them arrive in separate reads, so the search has to
    // span both. No line feed follows, so it cannot wait for a whole line.
    const ToolRun result =
        run("split", "printf 'Authenti'\nsleep 0.3\nprintf 'cation required'\nexec sleep 60\n", 20, marker);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.status, -9);
    EXPECT_EQ(result.output, marker);
    EXPECT_LT(result.duration, 10);
    expectGone("split", reapWindow);
}

TEST_F(ToolRunnerTest, ChildIgnoringTerminateIsKilledAfterACutOff) {
    // The shell ignores the polite signal and keeps looping over short sleeps, so only SIGKILL can
    // end it.
    const ToolRun result = run("stubborn",
                               "trap '' TERM\necho Authentication required\nwhile :; do sleep 0.05; done\n",
                               20, marker);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.status, -9);
    // Gone only once the kill a second later has reached it; the call did not wait for that.
    EXPECT_LT(result.duration, 0.9);
    // Signal 0 delivers nothing and only asks whether the process exists. This has to come right
    // after the run, before the later kill arrives.
    EXPECT_TRUE(::kill(scripts.pid("stubborn"), 0) == 0);
    expectGone("stubborn", reapWindow);
}

TEST_F(ToolRunnerTest, BackgroundChildHoldingThePipeDoesNotHoldTheRun) {
    const ToolRun result = run("parent", "sleep 30 &\necho \"child $!\"\nexit 3\n", 20);
    // Skips the six characters of "child " to reach the number.
    const pid_t background = static_cast<pid_t>(std::stol(result.output.substr(6)));
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 3);
    // The sleeping child keeps the pipe open, so the end of output would come only after 30
    // seconds. The run instead ends a short while after the tool's own exit.
    EXPECT_GE(result.duration, 0.5);
    EXPECT_LT(result.duration, 5);
    expectGone("parent");
    // The background child is the tool's own business; it is left alone.
    EXPECT_EQ(::kill(background, 0), 0);
    ::kill(background, SIGKILL);
}

TEST_F(ToolRunnerTest, ClosedOutputButRunningWaitsForTheLimitThenTerminates) {
    // Closing both streams gives the runner an end of output while the process lives on. That
    // comes almost at once, so the limit of 1.5 seconds is the later of the two moments.
    const ToolRun result = run("closed", "echo before\nexec >&- 2>&-\nexec sleep 60\n", 1.5);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.status, -9);
    EXPECT_EQ(result.output, "before\n");
    // The later of one second after the output ended and the time limit, plus the grace.
    EXPECT_GE(result.duration, 1.5);
    expectGone("closed");
}

TEST_F(ToolRunnerTest, SilenceEndsAtTheTimeLimit) {
    const ToolRun result = run("silent", "exec sleep 60\n", 1);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.status, -9);
    // No output at all is an empty text, still reported together with the time-out.
    EXPECT_EQ(result.output, "");
    EXPECT_GE(result.duration, 1);
    EXPECT_LT(result.duration, 5);
    expectGone("silent", reapWindow);
}

TEST_F(ToolRunnerTest, NormalEndsGiveTheExitStatusAndAllOutput) {
    const struct {
        const char* name;
        const char* body;
        // A tool ended by a signal reports 128 plus the signal's number, the way a shell does,
        // which keeps it apart from the -9 of a cut-off.
        int status;
        // Both streams land in one text in the order written. The byte 0xFF can never occur in
        // UTF-8 and turns into U+FFFD, whose bytes are EF BF BD.
        const char* output;
    } cases[] = {
        {"success", "echo out\necho err >&2\necho more\n", 0, "out\nerr\nmore\n"},
        {"failure", "printf 'no'\nexit 7\n", 7, "no"},
        {"invalid-utf8", "printf 'ok\\377\\n'\n", 0, "ok\xEF\xBF\xBD\n"},
        {"signalled", "echo bye\nkill -USR1 $$\nsleep 5\n", 128 + SIGUSR1, "bye\n"},
    };
    for (const auto& row : cases) {
        const ToolRun result = run(row.name, row.body, 20);
        EXPECT_FALSE(result.timedOut) << row.name;
        EXPECT_EQ(result.status, row.status) << row.name;
        EXPECT_EQ(result.output, row.output) << row.name;
        expectGone(row.name);
    }
}

TEST_F(ToolRunnerTest, OutputWithoutEndIsCappedAndCutOff) {
    const ToolRun result = run("endless", "exec yes\n", 60);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.status, -9);
    // Exactly the cap, so whatever the last read brought beyond it is dropped.
    ASSERT_EQ(result.output.size(), ToolRunner::outputCap);
    EXPECT_EQ(result.output.substr(0, 6), "y\ny\ny\n");
    expectGone("endless", reapWindow);
}

TEST_F(ToolRunnerTest, RunStopsWhenAskedTo) {
    // Printing all the while: a stop is seen between reads too.
    const std::string tool = scripts.write("asked", "while :; do echo busy; sleep 0.01; done\n");
    StopAsker asker(scripts, "asked");
    // The runner gets a pointer to the flag, so the asker has to live until the call returns.
    const ToolRun result =
        ToolRunner::runTool({Provider::claude, tool, {}, std::nullopt, std::nullopt}, std::nullopt, 60, &asker.stop);
    EXPECT_LT(asker.secondsSinceAsked(), 30) << "long before the limit";
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.status, -9);
    expectGone("asked", reapWindow);
}

TEST_F(ToolRunnerTest, WorkingFolderAndStandardInput) {
    const std::string folder = (scripts.folder() / "work").string();
    std::filesystem::create_directories(folder);
    // read fails at the end of input, so "no-input" shows that the tool's standard input is empty
    // and that a tool asking a question cannot hang on it.
    const std::string script = scripts.write("where", "pwd\nread line || echo no-input\n");
    const ToolRun result = ToolRunner::runTool({Provider::claude, script, {}, folder, std::nullopt}, std::nullopt, 20);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, folder + "\nno-input\n");
}

TEST_F(ToolRunnerTest, ArgumentsArePassedAsTheyAre) {
    const std::string script = scripts.write("args", "for a in \"$@\"; do echo \"[$a]\"; done\n");
    // No shell comes between the runner and the tool: the space does not split, the substitution
    // is not carried out, and the empty argument is still there.
    const ToolRun result = ToolRunner::runTool(
        {Provider::claude, script, {"-p", "two words", "$(echo no)", ""}, std::nullopt, std::nullopt}, std::nullopt, 20);
    EXPECT_EQ(result.output, "[-p]\n[two words]\n[$(echo no)]\n[]\n");
}

TEST_F(ToolRunnerTest, ToolsThatCannotStart) {
    const std::string missing = (scripts.folder() / "missing").string();
    const std::string script = scripts.write("fine", "echo fine\n");
    const std::string notRunnable = (scripts.folder() / "plain").string();
    // Written without permission to run, which makes it different from the scripts that the
    // fixture writes.
    test::writeFile(notRunnable, "#!/bin/sh\necho plain\n");
    const struct {
        const char* name;
        ToolCommand command;
    } cases[] = {
        {"missing executable", {Provider::claude, missing, {}, std::nullopt, std::nullopt}},
        {"not executable", {Provider::claude, notRunnable, {}, std::nullopt, std::nullopt}},
        {"missing working folder", {Provider::claude, script, {}, missing, std::nullopt}},
        {"missing executable, confined", {Provider::claude, missing, {}, std::nullopt, Confinement{}}},
    };
    for (const auto& row : cases) {
        // Status -1 with no output, no time-out and no duration stands for a tool that never
        // started, whatever the reason.
        EXPECT_EQ(ToolRunner::runTool(row.command, std::nullopt, 5), (ToolRun{"", -1, false, 0})) << row.name;
        EXPECT_EQ(ToolRunner::runRPC(row.command, {"{\"id\":2}"}, 5), std::nullopt) << row.name;
    }
    // An id of 0 means that the script left no record: with its working folder missing it is not
    // run somewhere else instead.
    EXPECT_EQ(scripts.pid("fine"), 0);
}

TEST_F(ToolRunnerTest, ProbeEnvironment) {
    // TERM and PINDLE_PROBE are present with other values on purpose, to show that they are
    // replaced; HOME and LANG are there to be passed on.
    const ToolRunner::Environment own{{"HOME", "/home/u"}, {"LANG", "tr_TR.UTF-8"}, {"TERM", "xterm"},
                                      {"PINDLE_PROBE", "0"}};
    const std::vector<std::string> fixed = ToolLocation::searchDirectories("/home/u", std::nullopt);
    // Builds the expected PATH from a first folder and the rest, with a colon between them.
    auto joined = [](std::string head, const std::vector<std::string>& rest) {
        for (const std::string& folder : rest) head += ":" + folder;
        return head;
    };
    const struct {
        const char* name;
        std::optional<std::string> path;
        std::string expected;
    } cases[] = {
        {"no PATH: a plain system one", std::nullopt,
         joined("/home/u/.local/bin", fixed) + ":/usr/bin:/bin:/usr/sbin:/sbin"},
        {"the tool's folder first, even when listed again", "/usr/bin:/home/u/.local/bin",
         joined("/home/u/.local/bin", fixed) + ":/usr/bin"},
    };
    for (const auto& row : cases) {
        ToolRunner::Environment environment = own;
        if (row.path) environment["PATH"] = *row.path;
        const ToolRunner::Environment child =
            ToolRunner::probeEnvironment("/home/u/.local/bin/claude", environment, "/home/u");
        EXPECT_EQ(child.at("PATH"), row.expected) << row.name;
        EXPECT_EQ(child.at("PINDLE_PROBE"), "1");
        EXPECT_EQ(child.at("NO_COLOR"), "1");
        EXPECT_EQ(child.at("TERM"), "dumb");
        EXPECT_EQ(child.at("LANG"), "tr_TR.UTF-8");
        // NO_COLOR is always new, and PATH is new when there was none. With a PATH that is 5 + 1
        // entries, without one 4 + 2, so six in both cases and nothing else was added.
        EXPECT_EQ(child.size(), environment.size() + (environment.count("PATH") ? 1 : 2));
    }
}

TEST_F(ToolRunnerTest, ChildSeesTheProbeEnvironment) {
    // The shell's %%:* cuts everything from the first colon on and leaves the first folder of
    // PATH, which must be the tool's own.
    const ToolRun result = run("env", "echo \"$PINDLE_PROBE $NO_COLOR $TERM ${PATH%%:*}\"\n", 20);
    EXPECT_EQ(result.output, "1 1 dumb " + scripts.folder().string() + "\n");
}

// --- JSON-RPC ------------------------------------------------------------------------------

TEST_F(ToolRunnerTest, RpcAnswers) {
    const struct {
        const char* name;
        // Goes into the script as printf's format: the two characters \n become a line feed there,
        // and a percent sign or a single quote would break the script.
        std::string answer;
        // Where two answers carry id 2, their contents differ, so the outcome tells which one was
        // taken. The number 2.0 matches the id but the text "2" does not, and an error without a
        // message gets a fixed text.
        ToolRunner::RPCOutcome outcome;
    } cases[] = {
        {"empty result after the reply to initialize",
         "{\"id\":1,\"result\":{\"serverInfo\":{}}}\\n{\"id\":2,\"result\":{}}\\n",
         ToolRunner::RPCResult{nlohmann::json::object()}},
        {"error without message", "{\"id\":2,\"error\":{\"code\":-32601}}\\n", ToolRunner::RPCError{"hata"}},
        {"error with message", "{\"id\":2,\"error\":{\"code\":-32601,\"message\":\"method not found\"}}\\n",
         ToolRunner::RPCError{"method not found"}},
        {"result that is not an object", "{\"id\":2,\"result\":[1]}\\n", ToolRunner::RPCError{"hata"}},
        {"noise, other ids and an id that is text are skipped",
         "garbage\\n[2]\\n{\"id\":\"2\",\"result\":{\"no\":1}}\\n{\"id\":3,\"result\":{\"no\":1}}\\n"
         "{\"result\":{\"no\":1}}\\n{\"id\":2.0,\"result\":{\"yes\":1}}\\n",
         ToolRunner::RPCResult{{{"yes", 1}}}},
        {"two answers in one read: the first counts",
         "{\"id\":2,\"result\":{\"first\":1}}\\n{\"id\":2,\"result\":{\"second\":2}}\\n",
         ToolRunner::RPCResult{{{"first", 1}}}},
        {"an answer nested to the bound counts",
         test::withNestedMember(R"({"id":2,"result":{"first":1}})", test::deepestAccepted) +
             R"(\n{"id":2,"result":{"second":2}}\n)",
         ToolRunner::RPCResult{{{"first", 1}}}},
        {"an answer nested past it is skipped",
         test::withNestedMember(R"({"id":2,"result":{"first":1}})", test::shallowestRefused) +
             R"(\n{"id":2,"result":{"second":2}}\n)",
         ToolRunner::RPCResult{{{"second", 2}}}},
    };
    int index = 0;
    for (const auto& row : cases) {
        // Each row has its own script name, so one server's recorded id is not mistaken for
        // another's.
        const std::string name = "server" + std::to_string(index++);
        // The server reads both requests before it answers and then sleeps, so the call has to end
        // because of the answer and not because the server left.
        const std::optional<ToolRunner::RPCOutcome> outcome =
            rpc(name, std::string("read a\nread b\nprintf '") + row.answer + "'\nexec sleep 60\n", 20);
        EXPECT_EQ(outcome, row.outcome) << row.name;
        expectGone(name);
    }
}

TEST_F(ToolRunnerTest, RpcAnswerSplitAcrossReadsIsJoined) {
    // The break falls inside the key "result", so neither half can be parsed by itself.
    const std::optional<ToolRunner::RPCOutcome> outcome =
        rpc("split", "printf '{\"id\":2,\"res'\nsleep 0.3\nprintf 'ult\":{\"a\":1}}\\n'\nexec sleep 60\n", 20);
    EXPECT_EQ(outcome, ToolRunner::RPCOutcome(ToolRunner::RPCResult{nlohmann::json({{"a", 1}})}));
    expectGone("split");
}

TEST_F(ToolRunnerTest, RpcRequestsArriveAsLinesInOrder) {
    // The server puts the two lines it read into its answer as they came, so a wrong order or a
    // broken line would show in the parsed array. What it writes to its error stream must not get
    // in the way.
    const std::optional<ToolRunner::RPCOutcome> outcome =
        rpc("echo", "read a\nread b\nprintf '{\"id\":2,\"result\":{\"got\":[%s,%s],\"cwd\":\"%s\",\"grok\":\"%s\"}}\\n' "
                    "\"$a\" \"$b\" \"$PWD\" \"$GROK_DISABLE_AUTOUPDATER\"\necho noise >&2\n",
            20, {R"({"id":1,"method":"initialize"})", R"({"id":2,"method":"account/read","params":{}})"});
    ASSERT_TRUE(outcome);
    const auto* result = std::get_if<ToolRunner::RPCResult>(&*outcome);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->object["got"], nlohmann::json::parse(
        R"([{"id":1,"method":"initialize"},{"id":2,"method":"account/read","params":{}}])"));
    // No working folder was given, so the server runs in the system's temporary folder and not in
    // the app's current one.
    EXPECT_EQ(result->object["cwd"], std::filesystem::temp_directory_path().string());
    EXPECT_EQ(result->object["grok"], "1");
}

TEST_F(ToolRunnerTest, RpcServerEndingWithoutAnswerEndsTheCall) {
    const auto started = std::chrono::steady_clock::now();
    // The reply to request 1 is no answer to request 2, and the end of output means that none can
    // follow.
    EXPECT_EQ(rpc("quitter", "read a\necho '{\"id\":1,\"result\":{}}'\nexit 0\n", 20), std::nullopt);
    // The limit is 20 seconds, so the call noticed that the server had ended.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 5);
    expectGone("quitter");
}

TEST_F(ToolRunnerTest, RpcSilentServerEndsAtTheLimit) {
    const auto started = std::chrono::steady_clock::now();
    // The server neither reads nor writes, so nothing but the limit can end the call.
    EXPECT_EQ(rpc("mute", "exec sleep 60\n", 1), std::nullopt);
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 1);
    expectGone("mute");
}

TEST_F(ToolRunnerTest, RpcStopsWhenAskedTo) {
    const std::string server = scripts.write("stopped", "exec sleep 60\n");
    StopAsker asker(scripts, "stopped");
    // A stop gives the same empty result as a server that never answers.
    EXPECT_EQ(ToolRunner::runRPC({Provider::claude, server, {}, std::nullopt, std::nullopt}, {"{\"id\":2}"}, 60, &asker.stop),
              std::nullopt);
    EXPECT_LT(asker.secondsSinceAsked(), 30) << "long before the limit";
    expectGone("stopped");
}

TEST_F(ToolRunnerTest, RpcServerClosingItsOutputButRunningEndsAtTheLimit) {
    // Only the output is closed. The process lives on, so the end of its output must not be taken
    // for its exit, and the child still has to be ended.
    EXPECT_EQ(rpc("deaf", "exec >&-\nexec sleep 60\n", 1), std::nullopt);
    expectGone("deaf");
}

TEST_F(ToolRunnerTest, RpcServerThatNeverReadsCannotTakeTheAppDown) {
    // More than a pipe holds, so the write meets a closed pipe once the server has gone.
    const std::string big = "{\"id\":1,\"pad\":\"" + std::string(1 << 20, 'x') + "\"}";
    EXPECT_EQ(rpc("gone", "exit 0\n", 5, {big, "{\"id\":2}"}), std::nullopt);
    expectGone("gone");
}

TEST_F(ToolRunnerTest, RpcLineWithoutEndIsBounded) {
    // tr removes line feeds from an endless run of zero bytes, so no line is ever completed and a
    // reader without a bound would keep storing them.
    EXPECT_EQ(rpc("flood", "exec tr -d '\\n' < /dev/zero\n", 60), std::nullopt);
    expectGone("flood");
}

// --- The child itself ---------------------------------------------------------------------

// Another part of the process may reap a child behind the runner's back (a SIGCHLD handler
// that waits for any child). A later signal must not reach the process that took over its id.
TEST(ChildProcessTest, SignalNeverReachesAProcessThatReusedTheId) {
    // Other processes start all the time, so taking over a freed id may need a few tries.
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::optional<ChildProcess> child =
            ChildProcess::start({{"/bin/true"}, {}, std::nullopt, std::nullopt}, {});
        ASSERT_TRUE(child);
        // Waits for the exit without collecting it: the waitpid below still gets the child's
        // status.
        ASSERT_TRUE(child->waitExit(5));
        const pid_t id = child->pid();
        // Reaps the child directly, which frees the id while the ChildProcess object still holds
        // it.
        ASSERT_EQ(waitpid(id, nullptr, 0), id);

        // Make the next process take the freed id, where this system lets us choose it.
        std::ofstream last("/proc/sys/kernel/ns_last_pid");
        // Linux gives the next process the number after this one, so id - 1 leads to id. Writing
        // needs privileges, and the flush makes a refusal show here, before the fork.
        if (!last || !(last << (id - 1)).flush()) GTEST_SKIP() << "cannot choose process ids here";
        last.close();
        const pid_t victim = fork();
        if (victim == 0) {
            // Sleeps until a signal comes. Should pause() return, _exit leaves without running the
            // test program's own cleanup a second time.
            pause();
            _exit(0);
        }
        if (victim == id) {
            child->signal(SIGKILL);
            // Destroying the object kills a child that still runs, so this path must leave the new
            // process alone as well.
            child.reset();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // With WNOHANG a result of 0 means that the process still runs. Had it been killed,
            // its id would come back. The pause before gives a stray signal time to work.
            EXPECT_EQ(waitpid(victim, nullptr, WNOHANG), 0) << "the signal reached the new process";
        }
        ::kill(victim, SIGKILL);
        waitpid(victim, nullptr, 0);
        if (victim == id) return;
    }
    GTEST_SKIP() << "other processes kept taking the id first";
}

TEST(ChildProcessTest, DroppedChildIsKilledAndReaped) {
    pid_t id = 0;
    {
        std::optional<ChildProcess> child =
            ChildProcess::start({{"/bin/sleep", "60"}, {}, std::nullopt, std::nullopt}, {});
        ASSERT_TRUE(child);
        // Noted while the object exists, since the check comes after it has gone.
        id = child->pid();
        EXPECT_TRUE(child->running());
    }
    // The object's end has to kill and reap by itself: sleep would otherwise run for a minute, and
    // an unreaped child would still hold its id.
    EXPECT_TRUE(goneWithin(id, 0.1));
}

// Every run of an agent's tool, by either way of running it, switches the agent's own traffic
// off, and Codex's is told to keep its databases and logs in the app's folder.
TEST_F(ToolRunnerTest, EveryAgentRunIsQuiet) {
    const std::optional<std::filesystem::path> probe = Places::usageProbeFolder();
    ASSERT_TRUE(probe);
    const std::string kept = (*probe / "codex").string();
    // These come before the arguments that the caller gave, each as a separate -c and its value.
    // The two folder values carry their own double quotes.
    const std::string codexSwitches = "[-c][analytics.enabled=false][-c][feedback.enabled=false]"
                                      "[-c][check_for_update_on_startup=false][-c][skills.bundled.enabled=false]"
                                      "[-c][features.plugins=false][-c][sqlite_home=\"" + kept + "\"][-c][log_dir=\"" +
                                      kept + "\"]";
    // All agents get the same variables, so Claude's and Grok's switches are also set for the
    // others.
    const std::string switches = "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1 DISABLE_TELEMETRY=1 "
                                 "DISABLE_ERROR_REPORTING=1 DISABLE_AUTOUPDATER=1 DO_NOT_TRACK=1 "
                                 "CLAUDE_CODE_DISABLE_AUTO_MEMORY=1 GROK_DISABLE_AUTOUPDATER=1";
    // The switches it was given and its arguments, as one line.
    const std::string report =
        "printf '%s' \"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=$CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC "
        "DISABLE_TELEMETRY=$DISABLE_TELEMETRY DISABLE_ERROR_REPORTING=$DISABLE_ERROR_REPORTING "
        "DISABLE_AUTOUPDATER=$DISABLE_AUTOUPDATER DO_NOT_TRACK=$DO_NOT_TRACK "
        "CLAUDE_CODE_DISABLE_AUTO_MEMORY=$CLAUDE_CODE_DISABLE_AUTO_MEMORY "
        "GROK_DISABLE_AUTOUPDATER=$GROK_DISABLE_AUTOUPDATER \"\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\n";
    // The report has no line feed of its own, so echo adds the one expected at the end of the
    // output.
    const std::string tool = scripts.write("tool", report + "echo\n");
    // Sends the same report back as the message of an error, which is how it gets out of a
    // JSON-RPC call. sed puts a backslash before each double quote, because the quotes in Codex's
    // folder arguments would otherwise end the JSON text early.
    const std::string server = scripts.write(
        "server", "read line; read line\nseen=$(" + report + ")\nprintf '{\"id\":2,\"error\":{\"message\":\"%s\"}}\\n' \"$(printf '%s' \"$seen\" | sed 's/\"/\\\\\"/g')\"\n");
    const struct {
        Provider agent;
        std::string arguments;
    } cases[] = {
        {Provider::claude, "[-p][/usage]"},
        {Provider::codex, codexSwitches + "[-p][/usage]"},
        {Provider::antigravity, "[-p][/usage]"},
        {Provider::grok, "[-p][/usage]"},
    };
    for (const auto& row : cases) {
        const std::string expected = switches + " " + row.arguments;
        const ToolRun ran = ToolRunner::runTool({row.agent, tool, {"-p", "/usage"}, std::nullopt, std::nullopt},
                                                std::nullopt, 60);
        EXPECT_EQ(ran.output, expected + "\n") << rawValue(row.agent);
        const auto answer = ToolRunner::runRPC({row.agent, server, {"-p", "/usage"}, std::nullopt, std::nullopt},
                                               {"{\"id\":1}", "{\"id\":2}"}, 60);
        // The whole message is compared, so a missing, extra or reordered switch fails here too.
        EXPECT_EQ(answer, ToolRunner::RPCOutcome(ToolRunner::RPCError{expected})) << rawValue(row.agent);
    }
    // The folder is the app's own, closed to others.
    struct stat info {};
    // lstat does not follow links, so a symbolic link to a folder would not pass the next check.
    ASSERT_EQ(lstat(kept.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask keeps the set-user, set-group and sticky bits as well, so the mode has to be
    // exactly 0700.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}
