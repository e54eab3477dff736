#include "support/PrivateXServer.h"

#include <chrono>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/ExecArgs.h"

extern char** environ;

namespace pindle::test {

namespace {

// Whether the server of display `number` takes connections on its local socket.
bool accepts(const std::string& number) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + number;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

PrivateXServer::PrivateXServer(const std::string& screen) {
    // With many servers starting at once on this machine, one now and then reports a display it
    // does not keep; a fresh one picks another.
    for (int attempt = 0; attempt < 3 && display_.empty(); ++attempt) start(screen);
}

void PrivateXServer::start(const std::string& screen) {
    static constexpr const char* program = "/usr/bin/Xvfb";
    if (::access(program, X_OK) != 0) return;
    int pipe[2];
    if (::pipe(pipe) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // No reset when the last client leaves: a server resetting refuses new clients for a
    // moment, and tests connect and disconnect all the time.
    const std::vector<std::string> args{program, "-displayfd", std::to_string(pipe[1]), "-noreset",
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
    while (::poll(&ready, 1, 60000) == 1 && ::read(pipe[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(pipe[0]);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!number.empty() && ::waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (accepts(number)) {
            display_ = ":" + number;
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
}

void PrivateXServer::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        // A server that has not ended within a minute of being asked is ended: the test
        // process must not wait on it past its own time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    pid_ = -1;
}

PrivateXServer::~PrivateXServer() { stop(); }

}  // namespace pindle::test
