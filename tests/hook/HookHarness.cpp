/*
 * Plays both neighbours of the hook: the agent, which starts it with pipes for its three standard
 * streams, and the app, which listens on a socket. For a run that should connect, the Listener has
 * to be bound before the Hook starts, so that the connection waits in its queue until accept()
 * hands it over as a Connection. Waits on the socket end after ten seconds. finish() closes
 * standard input, reaps the process and then collects the rest, so a test must first answer or
 * close a connection the hook still waits on.
 */
#include "HookHarness.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/HookUnderTest.h"

extern char** environ;

namespace pindle::test {
namespace {

// Bounds every wait of the test side, so that a broken hook fails a test instead of hanging it.
constexpr double safetySeconds = 10.0;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Everything up to the end of the stream (blocking) or, on a non-blocking end, what is there.
std::string drain(int fd) {
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

Connection::~Connection() {
    if (fd_ >= 0) ::close(fd_);
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

std::optional<std::string> Connection::line() {
    if (fd_ < 0) return std::nullopt;
    return Wire::line(fd_, safetySeconds, Bridge::lineLimit);
}

bool Connection::ended() {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(safetySeconds * 1000)) <= 0) return false;
    char byte;
    // Reading one byte tells an end of stream (0) from stray data (1), since poll reports both as
    // readable; the byte read is lost to later calls.
    const ssize_t got = ::recv(fd_, &byte, 1, 0);
    // A hook that exits without reading what the app sent resets the connection.
    return got == 0 || (got < 0 && errno == ECONNRESET);
}

std::optional<HookEvent> Connection::event() {
    auto text = line();
    if (!text) return std::nullopt;
    return hookEventFromJsonText(*text);
}

bool Connection::send(const BridgeReply& reply) {
    return fd_ >= 0 && Wire::send(reply, fd_, safetySeconds);
}

bool Connection::sendRaw(const std::string& bytes) {
    // MSG_NOSIGNAL turns a write to a hook that has already gone into a failed send; without it
    // SIGPIPE would end the test program. A short write counts as failure too.
    return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                           static_cast<ssize_t>(bytes.size());
}

void Connection::endWriting() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

Listener::Listener(const std::filesystem::path& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(fd_ >= 0, "socket");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string p = path.string();
    // Equality is refused as well, so that a zero byte still ends the path: with Linux's 108-byte
    // field the longest one is 107 bytes.
    if (p.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long");
    std::memcpy(addr.sun_path, p.data(), p.size());
    check(::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0, "bind");
    check(::listen(fd_, 8) == 0, "listen");
}

// Leaves the socket file in place, so a second Listener on the same path fails to bind until the
// file is removed.
Listener::~Listener() { ::close(fd_); }

Connection Listener::accept() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(safetySeconds * 1000)) <= 0) return Connection(-1);
    return Connection(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
}

bool Listener::hasPending() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

std::string hookBinary() { return hookUnderTest(); }

std::string fixture(const std::string& name) {
    return readFile(std::filesystem::path(PINDLE_FIXTURES) / "hook" / name);
}

nlohmann::json fixtureJson(const std::string& name) { return nlohmann::json::parse(fixture(name)); }

Hook::Hook(HookRun run, const std::filesystem::path& socket) {
    int in[2], out[2], err[2];
    check(::pipe2(in, O_CLOEXEC) == 0 && ::pipe2(out, O_CLOEXEC) == 0 &&
              ::pipe2(err, O_CLOEXEC) == 0,
          "pipe");
    // Room for the largest answer, so the hook never waits on us while we wait on it.
    ::fcntl(out[1], F_SETPIPE_SZ, 1 << 20);
    ::fcntl(err[1], F_SETPIPE_SZ, 1 << 20);

    std::vector<std::string> argv;
    if (run.parent) {
        std::filesystem::path program = dir_ / *run.parent;
        std::filesystem::create_symlink("/bin/sh", program);
        // The shell stays the hook's parent: the command after the hook keeps it from exec'ing.
        argv = {program.string(), "-c", "\"$0\" \"$1\" \"$2\"; exit $?", hookBinary()};
        // The script hands on just $1 and $2, so a run with a parent needs exactly two arguments.
        // The parentArguments follow from $3 on and are seen only in the shell's command line.
        argv.insert(argv.end(), run.arguments.begin(), run.arguments.end());
        argv.insert(argv.end(), run.parentArguments.begin(), run.parentArguments.end());
    } else {
        argv = run.under;
        argv.push_back(hookBinary());
        argv.insert(argv.end(), run.arguments.begin(), run.arguments.end());
    }

    std::map<std::string, std::string> env{
        {"PINDLE_SOCKET", socket.string()}, {"HOME", testHome().string()}, {"PATH", "/usr/bin:/bin"}};
    // Sanitizer settings of the test run reach the sanitized hook too.
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.starts_with("ASAN_") || entry.starts_with("UBSAN_") || entry.starts_with("LSAN_"))
            env.emplace(entry.substr(0, entry.find('=')), entry.substr(entry.find('=') + 1));
    }
    // Removal comes before the additions, so a name can be in both and ends up with the value from
    // `environment`.
    for (const std::string& name : run.without) env.erase(name);
    for (const auto& [k, v] : run.environment) env[k] = v;
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);

    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    for (auto& e : envStrings) cenv.push_back(e.data());
    cargv.push_back(nullptr);
    cenv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipes were made close-on-exec; the copies that dup2 puts on 0, 1 and 2 are not, so these
    // are the pipe ends the child keeps.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    int rc = posix_spawn(&pid_, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) throw std::runtime_error("posix_spawn failed");

    // Keeping this read end open lets finish() see what was left, and keeps a write to a hook that
    // already ended from raising SIGPIPE.
    inputProbe_ = in[0];
    input_ = in[1];
    output_ = out[0];
    error_ = err[0];
    setNonBlocking(output_);
    if (!run.input.empty())
        check(::write(input_, run.input.data(), run.input.size()) ==
                  static_cast<ssize_t>(run.input.size()),
              "write input");
    if (run.endInput) {
        ::close(input_);
        input_ = -1;
    }
}

Hook::~Hook() {
    // After finish() the process is reaped and its id could belong to another one, so it must not
    // be signalled again.
    if (!finished_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    for (int fd : {input_, inputProbe_, output_, error_})
        if (fd >= 0) ::close(fd);
}

std::string Hook::outputSoFar() {
    // Reading empties the pipe, so the text is collected in printed_ and a call returns everything
    // since the start.
    printed_ += drain(output_);
    return printed_;
}

Finished Hook::finish() {
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    finished_ = true;

    Finished done;
    // Every writer has ended: the rest of the output and standard error are complete.
    done.output = outputSoFar();
    std::string errors = drain(error_);
    // Set only after the hook has ended: the flag belongs to the open pipe end shared with its
    // standard input, and set earlier it would have made the hook's own reads non-blocking.
    setNonBlocking(inputProbe_);
    done.unreadInput = drain(inputProbe_);

    EXPECT_TRUE(WIFEXITED(status)) << "the hook ended by signal " << WTERMSIG(status);
    if (WIFEXITED(status)) {
        // Under a parent shell, a hook killed by a signal shows up here as 128 plus the signal:
        // 139 for a segmentation fault.
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(errors, "") << "the hook wrote to standard error";
    return done;
}

}  // namespace pindle::test
