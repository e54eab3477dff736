// Whole-process cost of one pindle-hook run, against /bin/true started the same way
// (posix_spawn with the same standard streams, then wait). Each iteration times both, so the
// "vs_true" counter is the hook's cost as a multiple of the cheapest possible process.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "RivirOzid/DecisionOutput.h"
#include "RivirOzid/Wire.h"

namespace {

using namespace pindle;
using Clock = std::chrono::steady_clock;

const std::string hookPath = PINDLE_BIN_DIR "/pindle-hook";

// Adjacent literals join into one line of JSON. It is written to a pipe before its reader exists,
// so it has to stay small enough for the pipe's buffer.
const std::string permissionInput =
    R"({"session_id":"b5d0c6f2-3c1e-4a8e-9f0b-7d2a1c4e6f80","transcript_path":"/home/dev/work/t.jsonl",)"
    R"("cwd":"/home/dev/work","hook_event_name":"PermissionRequest","tool_name":"Bash",)"
    R"("tool_input":{"command":"touch made-by-bench.txt","description":"create file"}})";
const std::string postToolInput =
    R"({"session_id":"b5d0c6f2-3c1e-4a8e-9f0b-7d2a1c4e6f80","transcript_path":"/home/dev/work/t.jsonl",)"
    R"("cwd":"/home/dev/work","hook_event_name":"PostToolUse","tool_name":"Bash",)"
    R"("tool_input":{"command":"echo hi"},"tool_response":{"stdout":"hi"},"tool_use_id":"toolu_1"})";

// The directory is made on the first call and shared by later ones. mkdtemp replaces the X's in
// place, so it needs a writable string, and the finished name is read back from it.
std::filesystem::path scratch() {
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "pindle-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    return dir;
}

// Starts the program with the input on standard input and output and errors discarded, and
// waits for it. Only the start and the wait are timed.
double runSeconds(const std::vector<std::string>& arguments, const std::vector<std::string>& env,
                  const std::string& input) {
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) std::abort();
    // No child is reading yet: input larger than the pipe can hold would block here for good.
    if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) std::abort();
    // With the write end closed, the child sees end of input after the last byte instead of
    // waiting for more.
    close(in[1]);

    std::vector<char*> argv, envp;
    // These pointers reach into the caller's strings, which must stay alive and unchanged until
    // the spawn.
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy on descriptor 0 survives the exec, while the original is closed by its
    // close-on-exec flag.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) std::abort();
    int status = 0;
    waitpid(pid, &status, 0);
    auto end = Clock::now();

    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    return std::chrono::duration<double>(end - start).count();
}

// The app's side: answers each connection as the scenario needs, on its own thread.
class Server {
public:
    Server(std::filesystem::path path, bool held) : path_(std::move(path)), held_(held) {
        // A socket file left at this path would make bind fail.
        std::filesystem::remove(path_);
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 16) != 0)
            std::abort();
        // Started last, when the socket already listens: a hook run right after construction can
        // connect and wait in the queue.
        thread_ = std::thread([this] { serve(); });
    }
    ~Server() {
        stopping_ = true;
        // Wakes a blocked accept4 with an error. The flag is set before, so the loop sees it and
        // ends. The descriptor is closed only after the join, while no thread can still be using
        // it.
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        close(fd_);
        std::filesystem::remove(path_);
    }

private:
    void serve() {
        const std::string allow = DecisionOutput::permission(true);
        while (!stopping_) {
            int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            // The line is read before held_ is looked at, so an event that gets no answer is still
            // taken in before its connection closes.
            if (Wire::line(c, 1.0, Bridge::lineLimit) && held_) {
                Wire::send(BridgeReply::ready(60.0), c, 0.05);
                Wire::send(BridgeReply::output(allow), c, 0.05);
                // Keeps the connection open until the hook's last line or the time limit; what it
                // says is not used.
                Wire::line(c, 1.0, Bridge::lineLimit);  // "printed"
            }
            close(c);
        }
    }

    std::filesystem::path path_;
    bool held_;
    int fd_ = -1;
    // Written by the destroying thread and read by the serving one, hence atomic.
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

void compareWithTrue(benchmark::State& state, const std::string& socket, const std::string& event,
                     const std::string& input) {
    // This is the child's whole environment; nothing is inherited from the bench.
    const std::vector<std::string> env{"PINDLE_SOCKET=" + socket, "HOME=" + scratch().string(),
                                       "PATH=/usr/bin:/bin"};
    const std::vector<std::string> hook{hookPath, "claude", event};
    const std::vector<std::string> truth{"/bin/true", "claude", event};
    double hookTotal = 0, trueTotal = 0;
    for (auto _ : state) {
        double hookSeconds = runSeconds(hook, env, input);
        trueTotal += runSeconds(truth, env, input);
        hookTotal += hookSeconds;
        // Only the hook's time is handed to the library. The run of /bin/true goes into the
        // counters alone.
        state.SetIterationTime(hookSeconds);
    }
    state.counters["true_us"] = benchmark::Counter(trueTotal * 1e6 / static_cast<double>(state.iterations()));
    // A ratio of totals, not a mean of ratios: hook runs of 900 and 1100 µs beside true runs of
    // 400 and 600 µs give 2000 / 1000 = 2, with true_us at 500.
    state.counters["vs_true"] = benchmark::Counter(trueTotal > 0 ? hookTotal / trueTotal : 0);
}

void BM_HookWithoutListener(benchmark::State& state) {
    // No server is started on this path, so the hook finds nobody to connect to.
    compareWithTrue(state, (scratch() / "nobody.sock").string(), "PermissionRequest", permissionInput);
}

void BM_HookNonHeldEvent(benchmark::State& state) {
    // Lives for this call only. The library may call the function several times while settling on
    // an iteration count, and each call binds the path afresh.
    Server server(scratch() / "plain.sock", false);
    compareWithTrue(state, (scratch() / "plain.sock").string(), "PostToolUse", postToolInput);
}

void BM_HookHeldPermissionAnsweredAtOnce(benchmark::State& state) {
    Server server(scratch() / "held.sock", true);
    compareWithTrue(state, (scratch() / "held.sock").string(), "PermissionRequest", permissionInput);
}

}  // namespace

// Without manual time the library would ignore the time set in each iteration and count both
// processes.
BENCHMARK(BM_HookWithoutListener)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HookNonHeldEvent)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HookHeldPermissionAnsweredAtOnce)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs after the last benchmark, since they share this directory for their sockets and as the
    // children's HOME.
    std::filesystem::remove_all(scratch());
    return 0;
}
