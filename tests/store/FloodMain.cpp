// A same-user process that floods the bridge with held permission requests and keeps them open:
//
//   bridge_flood <socket> <connections> <transcript>
//
// Opens the connections one after another, sends a permission request of its own session on
// each, then waits (30 s at most) until every connection has either been told "ready" (held) or
// ended (refused). Prints "held H refused R silent S" on one line, then keeps every held
// connection open until its standard input ends. Exit status 0, or 2 on bad arguments.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include "RivirOzid/HookEvent.h"
#include "RivirOzid/Wire.h"

using namespace pindle;

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string socket = argv[1];
    const long count = std::strtol(argv[2], nullptr, 10);
    const std::string transcript = argv[3];
    if (count <= 0) return 2;

    // The flood's descriptors are its own, not the app's: as many as the hard limit allows.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);

    std::vector<int> open;
    for (long i = 0; i < count; ++i) {
        // A full listener queue is waited out a little, as the load it is.
        const std::optional<int> fd = Wire::connect(socket, 2.0);
        if (!fd) continue;
        HookEvent event;
        event.agent = Agent::claude;
        event.event = "PermissionRequest";
        event.sessionID = "flood-" + std::to_string(i);
        event.transcript = transcript;
        event.cwd = "/home/dev/work";
        event.toolName = "Bash";
        event.toolInput = R"({"command":"true"})";
        event.requestID = newRequestID();
        if (Wire::send(event, *fd, 1.0))
            open.push_back(*fd);
        else
            ::close(*fd);
    }

    // Every connection's first answer: "ready", or the end of the connection.
    const long silentConnects = count - static_cast<long>(open.size());
    std::vector<int> held;
    long refused = 0;
    std::vector<int> waiting = open;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!waiting.empty() && std::chrono::steady_clock::now() < end) {
        std::vector<pollfd> fds;
        for (int fd : waiting) fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 200) <= 0) continue;
        std::vector<int> still;
        for (const pollfd& p : fds) {
            if (!p.revents) {
                still.push_back(p.fd);
                continue;
            }
            const std::optional<std::string> line = Wire::line(p.fd, 1.0, Bridge::lineLimit);
            const auto reply = line ? bridgeReplyFromJsonText(*line) : std::nullopt;
            if (reply && reply->kind == ReplyKind::ready) {
                held.push_back(p.fd);
            } else {
                ++refused;
                ::close(p.fd);
            }
        }
        waiting.swap(still);
    }
    std::printf("held %zu refused %ld silent %ld\n", held.size(), refused,
                silentConnects + static_cast<long>(waiting.size()));
    std::fflush(stdout);

    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    for (int fd : held) ::close(fd);
    for (int fd : waiting) ::close(fd);
    return 0;
}
