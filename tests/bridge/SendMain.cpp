// A same-user process that sends lines to the bridge the way hooks started together do:
//
//   bridge_send <socket>
//
// Reads lines from its standard input up to an empty one and forks a process of its own for
// each, which waits to be let go; then prints "forked". At the next line of its standard input
// (or its end) it lets them all go at once: each connects (a connect that finds the listener's
// queue full waits there for room), sends its line and ends. Then prints "sent N", how many sent
// their whole line. Exit status 0, or 2 on bad arguments.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "RivirOzid/Wire.h"

using namespace pindle;

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const auto address = Wire::address(argv[1]);
    if (!address) return 2;
    int go[2];
    if (::pipe(go) != 0) return 1;
    std::vector<pid_t> children;
    std::string line;
    while (std::getline(std::cin, line) && !line.empty()) {
        line += '\n';
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(go[1]);
            char byte;
            if (::read(go[0], &byte, 1) != 1) std::_Exit(2);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), Wire::addressLength) != 0)
                std::_Exit(1);
            const bool whole = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
            std::_Exit(whole ? 0 : 1);
        }
        if (child > 0) children.push_back(child);
    }
    ::close(go[0]);
    std::printf("forked\n");
    std::fflush(stdout);
    std::getline(std::cin, line);
    const std::string bytes(children.size(), 'g');
    (void)!::write(go[1], bytes.data(), bytes.size());
    ::close(go[1]);
    int sent = 0;
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        sent += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
    }
    std::printf("sent %d\n", sent);
    return 0;
}
