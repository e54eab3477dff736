#include "HookProcess.h"

#include <cerrno>
#include <stdexcept>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/ExecArgs.h"

namespace pindle::test {

namespace {

void closeIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

HookProcess::HookProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input, const std::vector<std::string>& environment) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    // The whole input is in the pipe and its end is marked before the hook starts, as an agent
    // that writes the event and closes does. Inputs here fit in the pipe's buffer.
    if (::fcntl(in[1], F_SETPIPE_SZ, 1 << 20) < 0 && input.size() > 65536)
        throw std::runtime_error("input too large for the pipe");
    if (::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        throw std::runtime_error("write input");
    ::close(in[1]);

    std::vector<std::string> command{program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    auto argv = execArray(command);
    auto envp = execArray(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
    if (spawned != 0) {
        closeIfOpen(out_);
        closeIfOpen(err_);
        pid_ = -1;
        throw std::runtime_error("posix_spawn failed");
    }
}

HookProcess::~HookProcess() {
    // A run nobody waited for (a failed test's) is not left holding on to its deadline.
    if (!waited_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait();
    }
    closeIfOpen(out_);
    closeIfOpen(err_);
}

bool HookProcess::running() const {
    if (waited_ || pid_ <= 0) return false;
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

HookResult HookProcess::wait() {
    HookResult result;
    // Drain both pipes until the hook closes them, so that it never blocks on a full pipe.
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
    closeIfOpen(out_);
    closeIfOpen(err_);
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

}  // namespace pindle::test
