// A same-user process that connects to the bridge, sends the first prompt of a session no one is
// shown and closes, over and over, as fast as it can:
//
//   bridge_loop <socket> <transcript> [processes]
//
// Each connection is a session of its own. A connect never waits: one that finds the listener's
// queue full counts as refused, and the next is tried at once. With `processes` (1 by default)
// as many processes of its own loop side by side. Prints "looping" once every process has had a
// connection taken, runs until its standard input ends, then prints "connected C refused R"
// summed over them. Exit status 0, or 2 on bad arguments.
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "RivirOzid/HookEvent.h"
#include "RivirOzid/Wire.h"

using namespace pindle;

namespace {

struct Counts {
    long connected = 0, refused = 0;
};

bool inputEnded() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return ::poll(&input, 1, 0) > 0;
}

// Loops until standard input ends. Says it is under way by writing one byte to `started`, and
// reports its counts as a line to `report`.
int loop(const std::string& socket, const std::string& transcript, int started, int report) {
    const auto address = Wire::address(socket);
    if (!address) return 2;
    // One line made once; each connection writes its own count into the session id.
    constexpr int digits = 12;
    HookEvent event;
    event.agent = Agent::claude;
    event.event = "UserPromptSubmit";
    event.sessionID = "loop-" + std::to_string(::getpid()) + "-" + std::string(digits, '0');
    event.transcript = transcript;
    event.cwd = "/home/dev/work";
    event.requestID = newRequestID();
    std::string line = toJson(event).dump() + "\n";
    const std::size_t count = line.find(event.sessionID) + event.sessionID.size() - digits;

    Counts counts;
    bool told = false;
    for (unsigned long n = 0;; ++n) {
        if (n % 1024 == 0 && inputEnded()) break;
        char number[digits + 1];
        std::snprintf(number, sizeof number, "%0*lu", digits, n);
        std::memcpy(line.data() + count, number, digits);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), Wire::addressLength) == 0) {
            ++counts.connected;
            (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (!told) {
                (void)!::write(started, "s", 1);
                told = true;
            }
        } else if (errno == EAGAIN) {
            ++counts.refused;
        }
        ::close(fd);
    }
    const std::string text =
        "connected " + std::to_string(counts.connected) + " refused " + std::to_string(counts.refused) + "\n";
    (void)!::write(report, text.data(), text.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return 2;
    const std::string socket = argv[1];
    const std::string transcript = argv[2];
    const long processes = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 1;
    if (processes <= 0) return 2;

    int started[2], reports[2];
    if (::pipe(started) != 0 || ::pipe(reports) != 0) return 1;
    std::vector<pid_t> children;
    for (long p = 0; p < processes; ++p) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(started[0]);
            ::close(reports[0]);
            std::_Exit(loop(socket, transcript, started[1], reports[1]));
        }
        if (child > 0) children.push_back(child);
    }
    ::close(started[1]);
    ::close(reports[1]);
    std::size_t told = 0;
    char byte;
    while (told < children.size() && ::read(started[0], &byte, 1) == 1) ++told;
    if (told == children.size()) {
        std::printf("looping\n");
        std::fflush(stdout);
    }
    FILE* lines = ::fdopen(reports[0], "r");
    Counts total;
    for (std::size_t i = 0; i < children.size(); ++i) {
        Counts one;
        if (std::fscanf(lines, " connected %ld refused %ld", &one.connected, &one.refused) != 2) break;
        total.connected += one.connected;
        total.refused += one.refused;
    }
    std::printf("connected %ld refused %ld\n", total.connected, total.refused);
    std::fflush(stdout);
    for (pid_t child : children) ::waitpid(child, nullptr, 0);
    std::fclose(lines);
    ::close(started[0]);
    return 0;
}
