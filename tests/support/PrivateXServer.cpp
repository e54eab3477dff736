#include "support/PrivateXServer.h"

#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/ExecArgs.h"

extern char** environ;

namespace pindle::test {

PrivateXServer::PrivateXServer(const std::string& screen) {
    static constexpr const char* program = "/usr/bin/Xvfb";
    if (::access(program, X_OK) != 0) return;
    int pipe[2];
    if (::pipe(pipe) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::vector<std::string> args{program, "-displayfd", std::to_string(pipe[1]),
                                        "-nolisten", "tcp", "-screen", "0", screen};
    auto argv = execArray(args);
    const int spawned = ::posix_spawn(&pid_, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (spawned != 0) {
        pid_ = -1;
        ::close(pipe[0]);
        return;
    }
    // The server writes its display number once it accepts clients.
    std::string number;
    pollfd ready{pipe[0], POLLIN, 0};
    char c;
    while (::poll(&ready, 1, 20000) == 1 && ::read(pipe[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(pipe[0]);
    if (!number.empty()) display_ = ":" + number;
}

PrivateXServer::~PrivateXServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

}  // namespace pindle::test
