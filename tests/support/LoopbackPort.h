#pragma once
#include <cstdint>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pindle::test {

// A TCP socket bound to a free loopback port, not yet listening: a connection to it is refused
// until the owner listens. `port` is 0 when it could not be bound.
struct LoopbackPort {
    int fd = -1;
    std::uint16_t port = 0;
};

inline LoopbackPort bindLoopbackPort() {
    LoopbackPort bound;
    bound.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bound.fd >= 0 && ::bind(bound.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(bound.fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        bound.port = ntohs(address.sin_port);
    return bound;
}

}  // namespace pindle::test
