#include "RivirOzid/Wire.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "RivirOzid/HookEvent.h"

namespace pindle {

namespace Wire {

namespace {

constexpr int maxWaitMillis = 600000;
// Far enough to mean "no deadline" without overflowing the clock's representation.
constexpr double maxTimeoutSeconds = 1e9;

// JSON has no infinity or NaN; a value holding one cannot be encoded (the writer would turn
// it into null silently).
bool encodable(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::number_float:
        return std::isfinite(value.get<double>());
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object:
        return std::all_of(value.begin(), value.end(), [](const auto& v) { return encodable(v); });
    default:
        return true;
    }
}

std::optional<std::string> encode(const nlohmann::json& value) {
    if (!encodable(value)) return std::nullopt;
    try {
        return value.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a string that is not UTF-8
    }
}

bool pollFor(int fd, short events, Deadline deadline) {
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, remainingMillis(deadline, Clock::now()));
    return n > 0 && (p.revents & (events | POLLHUP)) != 0;
}

}  // namespace

std::optional<sockaddr_un> address(std::string_view path) {
    if (path.empty() || path.size() > maxPathBytes) return std::nullopt;
    if (path.find('\0') != std::string_view::npos) return std::nullopt;
    sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return addr;
}

void configure(int fd) {
    (void)::fcntl(fd, F_SETFL, O_NONBLOCK);
}

int remainingMillis(Deadline deadline, Deadline now) {
    double millis = std::chrono::duration<double, std::milli>(deadline - now).count();
    millis = std::clamp(millis, 0.0, static_cast<double>(maxWaitMillis));
    return static_cast<int>(millis);
}

Deadline deadlineAfter(double seconds, Deadline now) {
    if (!(seconds > 0)) return now;
    seconds = std::min(seconds, maxTimeoutSeconds);
    return now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

bool ready(int fd, short events, Deadline deadline) {
    return pollFor(fd, events, deadline);
}

bool send(const nlohmann::json& value, int fd, double timeout) {
    auto encoded = encode(value);
    if (!encoded) return false;
    encoded->push_back('\n');
    Deadline deadline = deadlineAfter(timeout);
    std::size_t written = 0;
    while (written < encoded->size()) {
        if (!pollFor(fd, POLLOUT, deadline)) return false;
        ssize_t n = ::send(fd, encoded->data() + written, encoded->size() - written, MSG_NOSIGNAL);
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

bool send(const HookEvent& event, int fd, double timeout) {
    return send(toJson(event), fd, timeout);
}

bool send(const BridgeReply& reply, int fd, double timeout) {
    return send(toJson(reply), fd, timeout);
}

namespace {

// A descriptor that is not a socket cannot be peeked, so it is read a byte at a time.
LineProgress takeByte(int fd, std::string& buffer, std::size_t cap) {
    char byte;
    const ssize_t got = ::read(fd, &byte, 1);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return LineProgress::partial;
    if (got != 1) return LineProgress::failed;
    if (byte == '\n') return LineProgress::complete;
    buffer.push_back(byte);
    return buffer.size() < cap ? LineProgress::partial : LineProgress::failed;
}

}  // namespace

// The bytes are peeked first and only the line's own bytes are consumed, so the next line stays
// on the socket. One byte per system call would cost milliseconds on a 64 KiB line.
LineProgress takeLine(int fd, std::string& buffer, int limit) {
    const std::size_t cap = static_cast<std::size_t>(std::max(limit, 0));
    char chunk[4096];
    while (buffer.size() < cap) {
        const std::size_t want = std::min(cap - buffer.size(), sizeof chunk);
        const ssize_t peeked = ::recv(fd, chunk, want, MSG_PEEK | MSG_DONTWAIT);
        if (peeked < 0 && errno == ENOTSOCK) return takeByte(fd, buffer, cap);
        if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return LineProgress::partial;
        if (peeked <= 0) return LineProgress::failed;
        const std::size_t got = static_cast<std::size_t>(peeked);
        const auto* feed = static_cast<const char*>(std::memchr(chunk, '\n', got));
        const std::size_t take = feed ? static_cast<std::size_t>(feed - chunk) + 1 : got;
        if (::recv(fd, chunk, take, MSG_DONTWAIT) != static_cast<ssize_t>(take))
            return LineProgress::failed;
        buffer.append(chunk, feed ? take - 1 : take);
        if (feed) return LineProgress::complete;
        if (got < want) return LineProgress::partial;  // nothing more has come yet
    }
    return LineProgress::failed;
}

std::optional<std::string> line(int fd, double timeout, int limit) {
    if (limit <= 0) return std::nullopt;
    const Deadline deadline = deadlineAfter(timeout);
    std::string buffer;
    while (pollFor(fd, POLLIN, deadline)) {
        switch (takeLine(fd, buffer, limit)) {
            case LineProgress::complete: return buffer;
            case LineProgress::failed: return std::nullopt;
            case LineProgress::partial: break;
        }
    }
    return std::nullopt;
}

namespace {

std::optional<ucred> peerCredentials(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred)
        return std::nullopt;
    return cred;
}

}  // namespace

std::optional<uid_t> peerUid(int fd) {
    const std::optional<ucred> cred = peerCredentials(fd);
    if (!cred) return std::nullopt;
    return cred->uid;
}

std::optional<pid_t> peerProcess(int fd) {
    const std::optional<ucred> cred = peerCredentials(fd);
    if (!cred || cred->pid <= 0) return std::nullopt;
    return cred->pid;
}

bool peerIsSameUser(int fd) {
    const std::optional<uid_t> peer = peerUid(fd);
    return peer && *peer == ::getuid();
}

std::optional<int> connect(std::string_view path, double queueFullBudget) {
    auto addr = address(path);
    if (!addr) return std::nullopt;
    const Deadline deadline = deadlineAfter(queueFullBudget);
    // A full queue is the only failure worth waiting through; it clears as the app accepts. The
    // connect waits in the kernel, which wakes it at each accept: a process that retries in a
    // tight loop would win every freed place from a caller that slept between its tries.
    for (;;) {
        // Close-on-exec: a child process of the app must not keep a bridge connection open.
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        timeval wait{};
        if (left.count() > 0) {
            wait.tv_sec = static_cast<time_t>(left.count() / 1'000'000);
            wait.tv_usec = static_cast<suseconds_t>(left.count() % 1'000'000);
        }
        // No budget left: a full queue fails at once rather than blocking without end.
        if (wait.tv_sec == 0 && wait.tv_usec == 0) wait.tv_usec = 1;
        (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), addressLength) == 0) {
            configure(fd);
            if (peerIsSameUser(fd)) return fd;
            ::close(fd);
            return std::nullopt;
        }
        const int error = errno;
        ::close(fd);
        // Interrupted by a signal, the wait goes on while there is budget.
        if ((error != EAGAIN && error != EINTR) || Clock::now() >= deadline) return std::nullopt;
    }
}

}  // namespace Wire
}  // namespace pindle
