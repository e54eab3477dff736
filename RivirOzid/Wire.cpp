#include "RivirOzid/Wire.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>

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

enum class Take { more, done, failed };

// Takes what is waiting on a socket, up to `room` bytes and never past the first line feed:
// the bytes are peeked first and only the line's own bytes are consumed, so the next line stays
// on the socket. One byte per system call would cost milliseconds on a 64 KiB line.
// `notSocket` is set when the descriptor can't be peeked (not a socket).
Take takeChunk(int fd, std::size_t room, std::string& buffer, bool& notSocket) {
    char chunk[4096];
    const std::size_t want = std::min(room, sizeof chunk);
    const ssize_t peeked = ::recv(fd, chunk, want, MSG_PEEK);
    if (peeked < 0 && errno == ENOTSOCK) {
        notSocket = true;
        return Take::more;
    }
    if (peeked <= 0) return Take::failed;
    const auto* feed = static_cast<const char*>(std::memchr(chunk, '\n', static_cast<std::size_t>(peeked)));
    const std::size_t take = feed ? static_cast<std::size_t>(feed - chunk) + 1 : static_cast<std::size_t>(peeked);
    if (::recv(fd, chunk, take, 0) != static_cast<ssize_t>(take)) return Take::failed;
    buffer.append(chunk, feed ? take - 1 : take);
    return feed ? Take::done : Take::more;
}

}  // namespace

std::optional<std::string> line(int fd, double timeout, int limit) {
    Deadline deadline = deadlineAfter(timeout);
    const std::size_t cap = static_cast<std::size_t>(std::max(limit, 0));
    std::string buffer;
    bool notSocket = false;
    while (buffer.size() < cap) {
        if (!pollFor(fd, POLLIN, deadline)) return std::nullopt;
        if (!notSocket) {
            switch (takeChunk(fd, cap - buffer.size(), buffer, notSocket)) {
                case Take::done: return buffer;
                case Take::failed: return std::nullopt;
                case Take::more: if (!notSocket) continue;
            }
        }
        char byte;
        if (::read(fd, &byte, 1) != 1) return std::nullopt;
        if (byte == '\n') return buffer;
        buffer.push_back(byte);
    }
    return std::nullopt;
}

std::optional<uid_t> peerUid(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred)
        return std::nullopt;
    return cred.uid;
}

bool peerIsSameUser(int fd) {
    const std::optional<uid_t> peer = peerUid(fd);
    return peer && *peer == ::getuid();
}

std::optional<int> connect(std::string_view path, double queueFullBudget) {
    auto addr = address(path);
    if (!addr) return std::nullopt;
    const Deadline deadline = deadlineAfter(queueFullBudget);
    // A full queue is the only failure worth another try; it clears as the app accepts.
    std::chrono::microseconds pause(500);
    for (;;) {
        // Close-on-exec: a child process of the app must not keep a bridge connection open.
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::nullopt;
        configure(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), addressLength) == 0) {
            if (peerIsSameUser(fd)) return fd;
            ::close(fd);
            return std::nullopt;
        }
        const int error = errno;
        ::close(fd);
        if (error != EAGAIN || Clock::now() + pause > deadline) return std::nullopt;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(8000));
    }
}

}  // namespace Wire
}  // namespace pindle
