// Load on one bridge server from many pindle-hook runs at once:
//   1. plain events (not held): every run sends its event and ends;
//   2. held permission requests: all of them wait at the same time, then the store answers each.
// Reports events per second and the p50/p99 round trips, and checks that every held request
// got its answer, that every run printed what it should and exited 0, and that after stop()
// the server left no descriptor or thread behind.
//
//   bench_bridge [held-runs] [plain-runs]     (defaults 500 and 500)
//
// Runs are started one after another from one thread, as fast as the system starts processes
// (an agent's hooks never all start in the same instant); each run's exit is timed by a
// watcher on its pidfd, so a run's round trip does not depend on when it is collected.
#include <algorithm>

#include <nlohmann/json.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "HookProcess.h"
#include "RivirOzid/DecisionOutput.h"
#include "bridge/BridgeServer.h"

namespace {

using namespace pindle;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The adjacent string literals join at compile time, so the build must define PINDLE_BIN_DIR as a
// quoted literal.
const std::string hookProgram = PINDLE_BIN_DIR "/pindle-hook";

// The iterator itself keeps a descriptor open on the folder while it counts, so a count of
// /proc/self/fd is one higher than without it. The same extra is in the count before and the count
// after, and cancels out when main compares them.
int countEntries(const char* folder) {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
    return count;
}

double millis(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Takes the vector by value because it sorts it. The rank is rounded to the nearest index: with
// 500 values, p 0.99 gives 0.99 * 499 + 0.5 = 494.51, so index 494, the 495th smallest. An empty
// list gives 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// What the server hands to the "store".
struct Store {
    // The callbacks change the fields below under this lock, and waitUntil holds it whenever it
    // evaluates its condition.
    std::mutex lock;
    std::condition_variable changed;
    std::size_t plain = 0;
    // Keyed by session id, which works because input() gives each run of a phase its own session.
    // A second held request of the same session would replace the first.
    std::map<std::string, std::string> requestOfSession;  // held requests
    std::size_t printed = 0;
    // Counts endings per request id instead of keeping a set, so that a request ended twice shows
    // up as 2.
    std::map<std::string, int> expired;

    // The callbacks capture this store by pointer, so it must outlive the server. In main it is
    // declared before the server, and the server is reset first.
    BridgeCallbacks callbacks() {
        BridgeCallbacks c;
        c.receive = [this](const HookEvent& event, std::optional<Clock::time_point> heldUntil) {
            std::lock_guard guard(lock);
            // A deadline marks a held request, whose id is needed later to answer it; a plain
            // event is just counted.
            if (heldUntil)
                requestOfSession[event.sessionID] = event.requestID;
            else
                ++plain;
            changed.notify_all();
        };
        c.printed = [this](const std::string&) {
            std::lock_guard guard(lock);
            ++printed;
            changed.notify_all();
        };
        c.expired = [this](const std::string& id) {
            std::lock_guard guard(lock);
            ++expired[id];
            changed.notify_all();
        };
        return c;
    }

    // Waits for `done`, looking again at least every 50 ms (it may watch more than the store).
    template <class Done>
    bool waitUntil(Done done, std::chrono::seconds limit) {
        // `done` runs with the store's lock held, so it must read the fields directly and never
        // take that lock, which would deadlock. It may call ExitClock, whose methods never take
        // the store's lock. It is tested before the time limit, so a condition that is already
        // true wins even when the limit has passed.
        const auto end = Clock::now() + limit;
        std::unique_lock guard(lock);
        while (!done()) {
            if (Clock::now() >= end) return false;
            // The timeout matters for conditions that count exited runs: ExitClock never notifies
            // this condition variable, so without it such a change could go unseen.
            changed.wait_for(guard, std::chrono::milliseconds(50));
        }
        return true;
    }
};

// Notes the moment each watched process exits, without reaping it.
class ExitClock {
public:
    // Each slot of ended_ starts at the epoch, the mark for a run not seen to exit. The thread
    // starts in the constructor's body, after all members exist, because loop() uses them at once.
    explicit ExitClock(std::size_t count) : ended_(count), wake_(::eventfd(0, EFD_CLOEXEC)) {
        thread_ = std::thread([this] { loop(); });
    }
    // The order matters: the flag is set before the poke, since the loop may be blocked in a poll
    // without a timeout, and the join comes before the closes, since the loop still uses watched_
    // and wake_ until it returns.
    ~ExitClock() {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        poke();
        thread_.join();
        for (auto& [fd, index] : watched_) ::close(fd);
        ::close(wake_);
    }

    void watch(pid_t pid, std::size_t index) {
        // A pidfd turns readable when its process exits. One opened on a process that has already
        // exited but is not yet reaped is readable at once, so a very short run is still noticed.
        int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0) return;
        {
            // New descriptors go through fresh_ because the loop may be inside poll() with an
            // array built from watched_; it takes them over at the start of its next turn.
            std::lock_guard guard(lock_);
            fresh_.emplace_back(fd, index);
        }
        poke();
    }

    // When run `index` exited; the epoch when it was not seen to.
    Clock::time_point ended(std::size_t index) {
        std::lock_guard guard(lock_);
        return ended_[index];
    }
    std::size_t exited() {
        std::lock_guard guard(lock_);
        return exited_;
    }

private:
    // The eventfd's counter stays above zero until it is read, so a poke that comes before the
    // loop reaches poll() still wakes it.
    void poke() {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
    }

    void loop() {
        while (true) {
            {
                std::lock_guard guard(lock_);
                if (stopping_) return;
                for (auto& item : fresh_) watched_.push_back(item);
                fresh_.clear();
            }
            // Slot 0 is the wake descriptor, so watched_[i] sits at fds[i + 1]. The scan after the
            // poll relies on this offset, and watched_ must not change in between.
            std::vector<pollfd> fds{{wake_, POLLIN, 0}};
            for (auto& [fd, index] : watched_) fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) <= 0) continue;
            // Taken before the lock, so waiting for the lock adds nothing to a run's time. Exits
            // found by the same poll share one moment.
            const auto now = Clock::now();
            if (fds[0].revents) {
                std::uint64_t count;
                // Reading sets the counter back to zero; otherwise each later poll would return at
                // once and the loop would spin. Several pokes may merge into one read, which loses
                // nothing because the next turn takes all of fresh_.
                [[maybe_unused]] auto got = ::read(wake_, &count, sizeof count);
            }
            // The survivors go into a new list instead of being erased in place, which would shift
            // the indexes away from those of fds.
            std::vector<std::pair<int, std::size_t>> still;
            std::lock_guard guard(lock_);
            for (std::size_t i = 0; i < watched_.size(); ++i) {
                if (fds[i + 1].revents) {
                    ended_[watched_[i].second] = now;
                    ++exited_;
                    ::close(watched_[i].first);
                } else {
                    still.push_back(watched_[i]);
                }
            }
            watched_.swap(still);
        }
    }

    std::mutex lock_;
    std::vector<Clock::time_point> ended_;
    std::vector<std::pair<int, std::size_t>> fresh_;
    std::vector<std::pair<int, std::size_t>> watched_;  // only the loop's thread touches it
    bool stopping_ = false;
    std::size_t exited_ = 0;
    int wake_;
    std::thread thread_;
};

// The session number is what ties a run to its request: run 7 sends "bench-session-7", and main
// looks up the held request under that same name. Both phases use the same ids, but plain events
// leave nothing in requestOfSession.
std::string input(const std::string& event, const std::string& transcript, std::size_t n) {
    nlohmann::json json = {
        {"session_id", "bench-session-" + std::to_string(n)},
        {"transcript_path", transcript},
        {"cwd", "/home/dev/work"},
        {"hook_event_name", event},
        {"tool_name", "Bash"},
        {"tool_input", {{"command", "touch made-by-bench.txt"}, {"description", "create file"}}},
    };
    return json.dump();
}

// Both lists share one index, which is also the run's number in its session id and its slot in
// ExitClock.
struct Runs {
    std::vector<std::unique_ptr<test::HookProcess>> processes;
    std::vector<Clock::time_point> started;
};

Runs start(std::size_t count, const char* event, const std::string& transcript,
           const std::vector<std::string>& environment, ExitClock& exits) {
    Runs runs;
    for (std::size_t i = 0; i < count; ++i) {
        // Noted before the process is created, so the round trip includes the cost of starting it.
        runs.started.push_back(Clock::now());
        runs.processes.push_back(std::make_unique<test::HookProcess>(
            hookProgram, std::vector<std::string>{"claude", event}, input(event, transcript, i),
            environment));
        exits.watch(runs.processes.back()->pid(), i);
    }
    return runs;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t heldRuns = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 500;
    const std::size_t plainRuns = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 500;

    // Each held run costs the server one descriptor and this process two pipe ends and a pidfd.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // At four descriptors a run, 500 held runs need about 2,000, more than the common soft limit
    // of 1,024, so the soft limit is raised to the hard one.
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    // A writable array, because mkdtemp replaces the X's in place. A failure here exits with 2,
    // apart from the 1 that failed checks give.
    char pattern[] = "/tmp/pindle-bridge-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    const fs::path dir = pattern;
    const std::string socket = (dir / "support" / "bridge.sock").string();
    const std::string transcript = (dir / "typed.jsonl").string();
    std::ofstream(transcript) << R"({"type":"user","entrypoint":"cli"})" << "\n";
    const std::vector<std::string> environment = {"HOME=" + dir.string(), "PINDLE_SOCKET=" + socket};

    // Both counts come before the server exists. Each phase below runs in its own block, so its
    // ExitClock and processes are destroyed before the counts are taken again.
    const int descriptorsBefore = countEntries("/proc/self/fd");
    const int threadsBefore = countEntries("/proc/self/task");
    bool ok = true;
    // Notes a failure and carries on, so one run reports all failed checks; `ok` then decides the
    // exit code.
    auto check = [&ok](bool condition, const char* what) {
        if (!condition) {
            std::printf("FAILED: %s\n", what);
            ok = false;
        }
    };

    Store store;
    // On the heap so that it can be destroyed before the final counts while the store still lives.
    auto server = std::make_unique<BridgeServer>(socket, dir / "grok");
    server->setCallbacks(store.callbacks());
    server->start();

    // 1. Plain events.
    {
        ExitClock exits(plainRuns);
        const auto begin = Clock::now();
        Runs runs = start(plainRuns, "PostToolUse", transcript, environment, exits);
        std::size_t quiet = 0;
        for (auto& process : runs.processes) {
            test::HookResult result = process->wait();
            quiet += result.exitCode == 0 && result.out.empty() && result.err.empty();
        }
        // A hook's exit does not prove that its event has reached the store, so the count is
        // waited for separately.
        bool all = store.waitUntil([&] { return store.plain >= plainRuns; }, std::chrono::seconds(30));
        // Covers starting and collecting the processes too, so the rate is that of the whole path,
        // not of the server alone.
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        std::vector<double> trips;
        for (std::size_t i = 0; i < plainRuns; ++i)
            trips.push_back(millis(exits.ended(i) - runs.started[i]));
        std::printf("plain: %zu runs, %zu events reached the store in %.2f s: %.0f events/s\n",
                    plainRuns, store.plain, seconds, store.plain / seconds);
        std::printf("plain: round trip (start to exit) p50 %.2f ms, p99 %.2f ms\n",
                    percentile(trips, 0.5), percentile(trips, 0.99));
        check(all, "every plain event reached the store");
        check(quiet == plainRuns, "every plain run exited 0 and printed nothing");
    }

    // 2. Held permission requests, all waiting at the same time.
    {
        ExitClock exits(heldRuns);
        const auto begin = Clock::now();
        Runs runs = start(heldRuns, "PermissionRequest", transcript, environment, exits);
        // Until every run is held, or has ended without being held (it lost its event or its
        // "ready" to a deadline).
        store.waitUntil([&] { return store.requestOfSession.size() + exits.exited() >= heldRuns; },
                        std::chrono::seconds(60));
        bool allHeld;
        {
            // Looked up again because the wait also ends when runs exit without being held, or
            // when its time runs out.
            std::lock_guard guard(store.lock);
            allHeld = store.requestOfSession.size() == heldRuns;
        }
        const double arrival = std::chrono::duration<double>(Clock::now() - begin).count();
        std::size_t pendingAtOnce;
        {
            // The server's own count is checked beside the store's, which only grows and would
            // still include a request that is no longer pending.
            std::lock_guard guard(server->lock());
            pendingAtOnce = server->pendingLocked().size();
        }
        // A copy, so the answering loop needs no store lock. A request that arrives after it
        // counts as never held.
        std::map<std::string, std::string> requestOfSession;
        {
            std::lock_guard guard(store.lock);
            requestOfSession = store.requestOfSession;
        }
        std::printf("held: %zu of %zu requests held at once, all in after %.2f s (%.0f events/s)\n",
                    pendingAtOnce, heldRuns, arrival, requestOfSession.size() / arrival);
        check(allHeld && pendingAtOnce == heldRuns, "every request held at once");

        const std::string allow = DecisionOutput::permission(true);
        // The epoch marks a run that was given no answer; the loops below tell the two kinds of
        // run apart by it.
        std::vector<Clock::time_point> answeredAt(heldRuns);
        std::size_t delivered = 0;
        const auto answering = Clock::now();
        for (std::size_t i = 0; i < heldRuns; ++i) {
            auto id = requestOfSession.find("bench-session-" + std::to_string(i));
            if (id == requestOfSession.end()) continue;
            // Taken before the server's lock, so time spent waiting for that lock is part of the
            // round trip. The lock is taken anew for each answer, which lets the server's threads
            // in between them.
            answeredAt[i] = Clock::now();
            std::lock_guard guard(server->lock());
            delivered += server->decide(id->second, allow);
        }
        // A run that was never held (it lost its event or its "ready" to the wire's deadlines)
        // must still have ended quietly.
        std::size_t printedRight = 0, lostQuietly = 0;
        for (std::size_t i = 0; i < heldRuns; ++i) {
            test::HookResult result = runs.processes[i]->wait();
            const bool clean = result.exitCode == 0 && result.err.empty();
            if (answeredAt[i] != Clock::time_point())
                printedRight += clean && result.out == allow + "\n";
            else
                lostQuietly += clean && result.out.empty();
        }
        const std::size_t held = requestOfSession.size();
        // Runs from the first answer until the last process is collected, so the answers per
        // second include the hooks' own exit.
        const double total = std::chrono::duration<double>(Clock::now() - answering).count();
        std::vector<double> trips;
        for (std::size_t i = 0; i < heldRuns; ++i)
            if (answeredAt[i] != Clock::time_point())
                trips.push_back(millis(exits.ended(i) - answeredAt[i]));
        // The callbacks may come after the hooks have exited. The wait accepts at least `held` of
        // each, and the checks below then demand exactly that many, so a surplus fails too.
        bool allEnded = store.waitUntil(
            [&] { return store.expired.size() >= held && store.printed >= held; },
            std::chrono::seconds(30));
        std::printf("held: %zu answers written, %zu runs printed theirs and exited, %.2f s after "
                    "the first answer (%.0f answers/s)\n",
                    delivered, printedRight, total, delivered / total);
        std::printf("held: round trip (answer written to hook exited) p50 %.2f ms, p99 %.2f ms\n",
                    percentile(trips, 0.5), percentile(trips, 0.99));
        if (held < heldRuns)
            std::printf("held: %zu runs never held (deadline missed), %zu of them ended quietly\n",
                        heldRuns - held, lostQuietly);
        check(lostQuietly == heldRuns - held, "every run that was not held ended quietly");
        check(delivered == held, "every held request took its answer");
        check(printedRight == held, "every answered run printed its answer and exited 0");
        check(allEnded && store.printed == held, "every answer acknowledged as printed");
        // Both halves are needed: the size alone would miss a request ended twice, and the counts
        // alone would miss one that never ended.
        bool once = store.expired.size() == held &&
                    std::all_of(store.expired.begin(), store.expired.end(),
                                [](const auto& item) { return item.second == 1; });
        check(once, "every held request ended exactly once");
    }

    // The server must be stopped and destroyed before the counts below, or its own descriptors and
    // threads would be counted as left behind.
    server->stop();
    server.reset();
    struct stat info {};
    // lstat looks at the path itself without following a link; a failed call is taken to mean that
    // the socket file is gone.
    check(::lstat(socket.c_str(), &info) != 0, "socket file removed");
    const int descriptorsAfter = countEntries("/proc/self/fd");
    const int threadsAfter = countEntries("/proc/self/task");
    std::printf("after stop: descriptors %d (before start %d), threads %d (before start %d)\n",
                descriptorsAfter, descriptorsBefore, threadsAfter, threadsBefore);
    check(descriptorsAfter == descriptorsBefore, "no descriptor left open");
    check(threadsAfter == threadsBefore, "no thread left running");

    // With an error code the removal does not throw on a file system error, so a failed cleanup
    // leaves the result of the checks as it is.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    std::printf("%s\n", ok ? "all checks passed" : "SOME CHECKS FAILED");
    return ok ? 0 : 1;
}
