#include "limits/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace pindle {

namespace {

// waitid's id type for a pidfd (P_PIDFD of the kernel's headers).
constexpr int pidfdIdType = 3;

// Called directly: this C library's header declares the wrappers without C linkage for C++.
int openPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
int sendThroughPidfd(int pidfd, int number) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, number, nullptr, 0));
}

void removeScratch(const std::optional<std::string>& scratch) {
    if (!scratch) return;
    std::error_code ignored;
    std::filesystem::remove_all(*scratch, ignored);
}

// The child's standard streams: the given descriptor, or the null device.
bool addStream(posix_spawn_file_actions_t& actions, int given, int target, int openFlags) {
    if (given >= 0) return posix_spawn_file_actions_adddup2(&actions, given, target) == 0;
    return posix_spawn_file_actions_addopen(&actions, target, "/dev/null", openFlags, 0) == 0;
}

// A fresh child gets default signal handling and an empty mask, whatever the app set for
// itself (an ignored SIGPIPE would otherwise be inherited across exec).
bool defaultSignals(posix_spawnattr_t& attributes) {
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    return posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
           posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
           posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
}

}  // namespace

ChildProcess::ChildProcess(pid_t pid, int pidfd, std::optional<std::string> scratch)
    : pid_(pid), pidfd_(pidfd), scratch_(std::move(scratch)) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), pidfd_(other.pidfd_), scratch_(std::move(other.scratch_)),
      reaped_(other.reaped_), status_(other.status_) {
    other.pid_ = -1;
    other.pidfd_ = -1;
    other.scratch_.reset();
    other.reaped_ = true;
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !reaped_) {
        signal(SIGKILL);
        reap();
    }
}

std::optional<ChildProcess> ChildProcess::start(Launch launch, Streams streams) {
    if (launch.argv.empty()) {
        removeScratch(launch.scratch);
        return std::nullopt;
    }
    std::vector<char*> argv;
    for (std::string& argument : launch.argv) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> pairs;
    for (const auto& [name, value] : launch.environment) pairs.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& pair : pairs) envp.push_back(pair.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    bool ready = addStream(actions, streams.input, STDIN_FILENO, O_RDONLY) &&
                 addStream(actions, streams.output, STDOUT_FILENO, O_WRONLY) &&
                 addStream(actions, streams.error, STDERR_FILENO, O_WRONLY) &&
                 defaultSignals(attributes);
    if (ready && launch.directory)
        ready = posix_spawn_file_actions_addchdir_np(&actions, launch.directory->c_str()) == 0;
    pid_t pid = -1;
    const int failure =
        ready ? posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) : EINVAL;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failure != 0) {
        removeScratch(launch.scratch);
        return std::nullopt;
    }
    // The child is ours and unreaped, so its id cannot have been reused yet.
    return ChildProcess(pid, openPidfd(pid), std::move(launch.scratch));
}

bool ChildProcess::running() const { return !waitExit(0); }

bool ChildProcess::waitExit(double seconds) const {
    if (reaped_) return true;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        // Rounded up: a wait cut to whole milliseconds must not end before the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        const int wait = static_cast<int>(std::max<long long>(0, left.count()));
        if (pidfd_ >= 0) {
            pollfd ready{pidfd_, POLLIN, 0};
            const int result = poll(&ready, 1, wait);
            if (result > 0) return true;
            if (result < 0 && errno == EINTR) continue;
            if (result == 0) return false;
        }
        // Without a pidfd: look without reaping, every 20 ms.
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            return errno != EINTR;
        if (info.si_pid != 0) return true;
        if (wait == 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait, 20)));
    }
}

void ChildProcess::signal(int number) const {
    if (pid_ <= 0 || reaped_) return;
    if (pidfd_ >= 0)
        sendThroughPidfd(pidfd_, number);
    else
        ::kill(pid_, number);  // still unreaped, so still this child
}

int ChildProcess::reap() {
    if (reaped_ || pid_ <= 0) return status_;
    // Through the pidfd when there is one: should someone else have reaped the child and a
    // new child of this process taken its id, waiting by id would take that one instead.
    siginfo_t info{};
    int result;
    if (pidfd_ >= 0)
        while ((result = waitid(static_cast<idtype_t>(pidfdIdType), static_cast<id_t>(pidfd_), &info,
                                WEXITED)) < 0 && errno == EINTR) {
        }
    else
        while ((result = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED)) < 0 && errno == EINTR) {
        }
    reaped_ = true;
    if (pidfd_ >= 0) close(pidfd_);
    pidfd_ = -1;
    removeScratch(scratch_);
    if (result == 0 && info.si_code == CLD_EXITED)
        status_ = info.si_status;
    else if (result == 0 && (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED))
        status_ = 128 + info.si_status;
    return status_;
}

void ChildProcess::finishInBackground(ChildProcess child, double grace) {
    child.signal(SIGTERM);
    auto finish = [grace](ChildProcess& ending) {
        if (!ending.waitExit(grace)) ending.signal(SIGKILL);
        ending.reap();
    };
    try {
        std::thread([finish, ending = std::move(child)]() mutable { finish(ending); }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the dropped copy of the child has been killed and reaped.
    }
}

}  // namespace pindle
