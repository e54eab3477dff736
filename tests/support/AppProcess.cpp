/*
 * Starts the app through posix_spawn with its standard error on a pipe, and gathers that text in
 * `err` while the waiting methods run. The constructor ties the child to the pipe, readSome()
 * moves bytes out of it, and waitFor(), wait() and endsWithin() loop on readSome() with different
 * conditions for stopping. Nothing is read between calls. Once the child is reaped pid_ goes back
 * to -1, which tells the destructor that there is nothing left to kill.
 */
#include "support/AppProcess.h"
#include "support/ExecArgs.h"
#include "support/TempDir.h"

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pindle::test {

const std::string AppProcess::program = PINDLE_BIN_DIR "/Pindle";

AppProcess::AppProcess(const std::vector<std::string>& environment,
                       const std::vector<std::string>& arguments,
                       const std::vector<std::string>& wrapper,
                       const std::filesystem::path& folder,
                       const std::filesystem::path& executable) {
    int err[2];
    // Close-on-exec leaves the child just the copy that dup2 makes as descriptor 2. The parent
    // closes its own write end after the spawn, or the stream would never end and wait() would
    // hang.
    if (::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<std::string> command = wrapper;
    command.push_back(executable.empty() ? program : executable.string());
    command.insert(command.end(), arguments.begin(), arguments.end());
    // The pointers lead into `command`, which must not change before the spawn. posix_spawn does
    // not search PATH, so a wrapper has to be given by its path.
    auto argv = execArray(command);
    auto envp = execArray(environment);
    const int spawned =
        ::posix_spawn(&pid_, command.front().c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(err[1]);
    err_ = err[0];
    if (spawned != 0) throw std::runtime_error("posix_spawn failed");
}

void AppProcess::unpack(const std::filesystem::path& bundle) {
    namespace fs = std::filesystem;
    const fs::path built = fs::path(program).parent_path();
    fs::create_directories(bundle);
    for (const char* part : {"Pindle", "pindle-hook"}) {
        std::error_code error;
        fs::create_hard_link(built / part, bundle / part, error);
        // Throws when the target already exists, so unpacking twice into one folder fails.
        if (error) fs::copy_file(built / part, bundle / part);
    }
    std::error_code error;
    fs::copy(built / "resources", bundle / "resources",
             fs::copy_options::recursive | fs::copy_options::create_hard_links, error);
    if (error) {
        // Linking that failed midway may leave part of the tree, and a plain copy stops at a file
        // that exists.
        fs::remove_all(bundle / "resources");
        fs::copy(built / "resources", bundle / "resources", fs::copy_options::recursive);
    }
}

std::filesystem::path AppProcess::install(const std::filesystem::path& home) {
    const std::filesystem::path bundle = home / "Applications/Pindle";
    unpack(bundle);
    return bundle / "Pindle";
}

AppProcess::~AppProcess() {
    if (pid_ > 0) stop(SIGKILL);
    ::close(err_);
}

bool AppProcess::waitFor(const std::string& text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (err.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end || !readSome(100)) return false;
    }
    return true;
}

int AppProcess::stop(int signal) {
    ::kill(pid_, signal);
    return wait();
}

int AppProcess::wait() {
    // Draining the pipe before waitpid keeps a child with much to say from blocking on a full pipe
    // and never exiting.
    while (readSome(-1)) {
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<int> AppProcess::endsWithin(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
        if (ended == pid_) {
            pid_ = -1;
            readAvailable();
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        // At the end of the stream readSome() returns at once; the sleep keeps the loop from
        // spinning until the app ends.
        if (!readSome(50)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

void AppProcess::readAvailable() {
    pollfd p{err_, POLLIN, 0};
    char buffer[4096];
    while (::poll(&p, 1, 0) > 0) {
        const ssize_t got = ::read(err_, buffer, sizeof buffer);
        // A closed pipe makes poll() report ready for good, so this return is what ends the loop.
        if (got <= 0) return;
        err.append(buffer, static_cast<std::size_t>(got));
    }
}

bool AppProcess::onlyOwnLines() const {
    std::size_t start = 0;
    while (start < err.size()) {
        const std::size_t end = err.find('\n', start);
        // An empty line fails, and so does a last line cut short inside the prefix, such as
        // "pind".
        if (err.compare(start, 8, "pindle: ") != 0) return false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return true;
}

bool AppProcess::readSome(int timeoutMs) {
    pollfd p{err_, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    // Silence is not the end of the stream: the caller's own deadline decides when to give up.
    if (ready == 0) return true;
    if (ready < 0) return errno == EINTR;
    char buffer[4096];
    const ssize_t got = ::read(err_, buffer, sizeof buffer);
    if (got <= 0) return false;
    err.append(buffer, static_cast<std::size_t>(got));
    return true;
}

}  // namespace pindle::test
