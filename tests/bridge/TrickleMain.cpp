// A same-user process that keeps connections to the bridge that send their event a byte at a
// time:
//
//   bridge_trickle <socket> <connections> <interval-ms> [processes]
//
// Keeps `connections` connections open, each sending the next byte of a permission request's
// line every `interval-ms` milliseconds (the first one right after connecting), and opens a new
// connection for each one the server closes. With an interval of 0 they send nothing at all.
// With `processes` (1 by default) the connections are shared out over that many processes of
// its own, so that the server sees a crowd of many peers. Prints "filled" once every connection
// has been opened and has sent its first byte (or, when silent, once every one is open). Runs
// until its standard input ends, then closes them all. Exit status 0, or 2 on bad arguments.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "RivirOzid/HookEvent.h"
#include "RivirOzid/Wire.h"

using namespace pindle;
using Clock = std::chrono::steady_clock;

namespace {

struct Trickle {
    int fd;
    std::size_t sent;
    Clock::time_point next;
};

std::string requestLine(long number) {
    HookEvent event;
    event.agent = Agent::claude;
    event.event = "PermissionRequest";
    event.sessionID = "trickle-" + std::to_string(number);
    event.cwd = "/home/dev/work";
    event.toolName = "Bash";
    event.toolInput = R"({"command":"true"})";
    event.requestID = newRequestID();
    return toJson(event).dump() + "\n";
}

// Sends the connection's next byte; false when the server no longer takes it.
bool sendNext(Trickle& trickle, const std::string& line, Clock::duration interval) {
    const char byte = line[trickle.sent % line.size()];
    if (::send(trickle.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) return false;
    ++trickle.sent;
    trickle.next += interval;
    return true;
}

// Keeps `count` connections until standard input ends. Says it is filled by writing one byte to
// `filled`, or by printing "filled" when that is -1.
int keep(const std::string& socket, long count, long millis, int filled) {
    const bool silent = millis == 0;
    // A silent crowd still looks now and then for connections to open again.
    const auto interval = std::chrono::milliseconds(silent ? 50 : millis);

    const std::string line = requestLine(0);
    std::vector<Trickle> open;
    bool announced = false;
    while (true) {
        while (open.size() < static_cast<std::size_t>(count)) {
            const std::optional<int> fd = Wire::connect(socket, 0.5);
            if (!fd) break;
            Trickle trickle{*fd, 0, Clock::now()};
            if (silent || sendNext(trickle, line, interval))
                open.push_back(trickle);
            else
                ::close(*fd);
        }
        if (!announced && open.size() == static_cast<std::size_t>(count)) {
            if (filled >= 0) {
                (void)!::write(filled, "f", 1);
            } else {
                std::printf("filled\n");
                std::fflush(stdout);
            }
            announced = true;
        }

        Clock::time_point wake = Clock::now() + interval;
        if (!silent)
            for (const Trickle& trickle : open) wake = std::min(wake, trickle.next);
        std::vector<pollfd> polled;
        polled.push_back({STDIN_FILENO, POLLIN, 0});
        for (const Trickle& trickle : open) polled.push_back({trickle.fd, POLLIN, 0});
        // Nothing connected (the server gone): try again a little later instead of spinning.
        const int wait = open.empty() ? 50 : Wire::remainingMillis(wake, Clock::now());
        ::poll(polled.data(), polled.size(), wait);
        if (polled[0].revents != 0) break;  // standard input ended

        // A connection the server closed (or answered) is replaced; the others send when due.
        const Clock::time_point now = Clock::now();
        std::vector<Trickle> still;
        for (std::size_t i = 0; i < open.size(); ++i) {
            Trickle& trickle = open[i];
            const bool closed = polled[i + 1].revents != 0;
            if (!closed && (silent || trickle.next > now || sendNext(trickle, line, interval)))
                still.push_back(trickle);
            else
                ::close(trickle.fd);
        }
        open.swap(still);
    }
    for (const Trickle& trickle : open) ::close(trickle.fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) return 2;
    const std::string socket = argv[1];
    const long count = std::strtol(argv[2], nullptr, 10);
    const long millis = std::strtol(argv[3], nullptr, 10);
    const long processes = argc == 5 ? std::strtol(argv[4], nullptr, 10) : 1;
    if (count <= 0 || millis < 0 || processes <= 0 || processes > count) return 2;

    // Its descriptors are its own, not the app's: as many as the hard limit allows.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);

    if (processes == 1) return keep(socket, count, millis, -1);

    // Each child keeps its share and ends with standard input, which they all share.
    int filled[2];
    if (::pipe(filled) != 0) return 1;
    std::vector<pid_t> children;
    for (long p = 0; p < processes; ++p) {
        const long share = count / processes + (p < count % processes ? 1 : 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(filled[0]);
            std::_Exit(keep(socket, share, millis, filled[1]));
        }
        if (child > 0) children.push_back(child);
    }
    ::close(filled[1]);
    std::size_t told = 0;
    char byte;
    while (told < children.size() && ::read(filled[0], &byte, 1) == 1) ++told;
    if (told == children.size()) {
        std::printf("filled\n");
        std::fflush(stdout);
    }
    for (pid_t child : children) ::waitpid(child, nullptr, 0);
    return 0;
}
