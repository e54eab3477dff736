// Wire lines: whatever bytes arrive on a bridge connection, the line reader splits them without
// reading past a line or its limit, and every line that decodes as a BridgeReply or a HookEvent
// is sent and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "FuzzSupport.h"
#include "RivirOzid/HookEvent.h"
#include "RivirOzid/Wire.h"

using namespace pindle;

namespace {

struct SocketPair {
    int fd[2] = {-1, -1};
    SocketPair() {
        FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd) == 0);
        // Room for the largest input libFuzzer is given here, so writing never blocks.
        const int size = 1 << 20;
        ::setsockopt(fd[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        ::setsockopt(fd[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        Wire::configure(fd[0]);
        Wire::configure(fd[1]);
    }
    ~SocketPair() {
        ::close(fd[0]);
        ::close(fd[1]);
    }
};

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        FUZZ_CHECK(n > 0);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

template <typename T>
void sendAndRead(const T& value, std::optional<T> (*decode)(std::string_view)) {
    SocketPair pair;
    if (!Wire::send(value, pair.fd[1], 0)) return;  // a seconds value JSON cannot hold
    const auto line = Wire::line(pair.fd[0], 0, Bridge::lineLimit);
    FUZZ_CHECK(line.has_value());
    const auto back = decode(*line);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(*back == value);
}

// The bytes waiting behind a pipe, whose reader takes the line a byte at a time (a socket's
// reader peeks instead).
struct Pipe {
    int fd[2] = {-1, -1};
    explicit Pipe(std::string_view bytes) {
        FUZZ_CHECK(::pipe2(fd, O_CLOEXEC | O_NONBLOCK) == 0);
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd[1], bytes.data(), bytes.size());
            FUZZ_CHECK(n > 0);
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        ::close(fd[1]);
        fd[1] = -1;
    }
    ~Pipe() { ::close(fd[0]); }
};

// Reads every line of `bytes` with the limit, from a socket or a pipe; checks that each is
// exactly the next piece of the input and ends before the limit.
void readLines(std::string_view bytes, int limit, bool decode, bool socket) {
    SocketPair pair;
    std::optional<Pipe> pipe;
    int fd = pair.fd[0];
    if (socket) {
        writeAll(pair.fd[1], bytes);
        ::shutdown(pair.fd[1], SHUT_WR);
    } else {
        pipe.emplace(bytes);
        fd = pipe->fd[0];
    }
    std::size_t consumed = 0;
    for (;;) {
        const auto line = Wire::line(fd, 0, limit);
        if (!line) break;
        FUZZ_CHECK(line->size() < static_cast<std::size_t>(limit));
        FUZZ_CHECK(bytes.substr(consumed, line->size() + 1) == *line + "\n");
        consumed += line->size() + 1;
        if (!decode) continue;
        if (const auto reply = bridgeReplyFromJsonText(*line)) sendAndRead(*reply, bridgeReplyFromJsonText);
        if (const auto event = hookEventFromJsonText(*line)) sendAndRead(*event, hookEventFromJsonText);
    }
    // Reading stopped at the end, at a line that never ended, or at one over the limit.
    const std::string_view rest = bytes.substr(consumed);
    const std::size_t newline = rest.find('\n');
    FUZZ_CHECK(newline == std::string_view::npos || newline >= static_cast<std::size_t>(limit));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    readLines(bytes, Bridge::lineLimit, true, true);
    // A small limit, so the over-long line path is reached with short inputs too.
    readLines(bytes, 32, false, true);
    readLines(bytes.substr(0, 60000), 32, false, false);  // within a pipe's buffer
    return 0;
}
