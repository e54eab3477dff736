// A burst of real pindle-hook runs, all let go at the same instant against one bridge server:
// every event reaches the store. It checks that nothing is lost, and times nothing (the
// figures are bench_bridge's). A sanitized hook needs far more processor time than the wire's
// deadlines allow between its connect and its event when hundreds start at once; the burst
// therefore meets a server that is not yet taking connections, which is what the listener's
// queue is for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "BridgeFixture.h"
#include "support/HookUnderTest.h"

namespace pindle::test {
namespace {

const std::string hookProgram = hookUnderTest();

// Children forked now that wait, each in one read, for the same pipe to let them go, then run
// the hook with their own event on standard input.
class Starters {
public:
    Starters() {
        if (::pipe2(go_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    }
    ~Starters() {
        ::close(go_[0]);
        ::close(go_[1]);
        for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    }

    void add(const std::string& input, const std::vector<std::string>& environment) {
        int in[2];
        if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        // Far below a pipe's capacity: the write does not block.
        if (::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
            throw std::runtime_error("write");
        ::close(in[1]);
        std::vector<std::string> args{hookProgram, "claude", "UserPromptSubmit"};
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = environment;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only async-signal-safe calls between fork and exec.
            char byte;
            if (::read(go_[0], &byte, 1) != 1) ::_exit(127);
            ::dup2(in[0], STDIN_FILENO);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        if (pid < 0) throw std::runtime_error("fork");
        pids_.push_back(pid);
    }
    // Lets every child go at once; then the exit status of each (-1 when not a normal exit).
    std::vector<int> release() {
        const std::string bytes(pids_.size(), 'g');
        if (::write(go_[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("write");
        std::vector<int> codes;
        for (pid_t pid : pids_) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        }
        pids_.clear();
        return codes;
    }

private:
    int go_[2];
    std::vector<pid_t> pids_;
};

TEST_F(BridgeTest, HooksAtTheSameInstantAllReachTheStore) {
    // Well over the 128 connections a listener's queue once held by default.
    constexpr int runs = 200;
    Starters starters;
    for (int i = 0; i < runs; ++i) {
        const nlohmann::json input = {{"session_id", "load-" + std::to_string(i)},
                                      {"transcript_path", transcripts.claudeTyped},
                                      {"cwd", "/home/dev/work"},
                                      {"hook_event_name", "UserPromptSubmit"},
                                      {"prompt", "merhaba"}};
        // The hooks' own leak check at exit only adds to the processor time they compete for.
        starters.add(input.dump(), {"HOME=" + testHome().string(), "PINDLE_SOCKET=" + path,
                                    "ASAN_OPTIONS=detect_leaks=0"});
    }
    // The app takes no connection while its one lock is held, so the whole burst waits in the
    // listener's queue, as when a burst comes while the app is busy. Each hook connects, sends
    // its event into the queued connection and ends; none may be turned away.
    std::vector<int> codes;
    {
        std::lock_guard busy(server->lock());
        codes = starters.release();
    }
    for (int code : codes) EXPECT_EQ(code, 0);

    ASSERT_TRUE(recorder.waitForReceived(runs)) << recorder.received().size() << " of " << runs;
    std::set<std::string> sessions;
    for (const auto& [event, held] : recorder.received()) sessions.insert(event.sessionID);
    EXPECT_EQ(sessions.size(), std::size_t(runs));
}

}  // namespace
}  // namespace pindle::test
