// A same-user process that floods the bridge with held permission requests and keeps them open:
//
//   bridge_flood <socket> <connections> <transcript> [processes] [session]
//
// Opens the connections one after another, sends a permission request of its own session (or
// of `session`, when given, for all of them) on each, and waits until every connection has
// either been told "ready" (held) or ended (refused), 30 s at most from the last answer. It keeps
// no more connections waiting for their answer than the app lets one process keep in its door,
// so none is turned away for coming too fast: it asks for as many places as it can, one batch
// after another. With `processes` (1 by default) the connections are shared out over that
// many processes of its own, so that the server sees as many peers. Prints "held H refused R
// silent S" on one line, summed over them, then keeps every held connection open until its
// standard input ends; it never reads what a held connection is told after "ready". Exit status
// 0, or 2 on bad arguments.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "RivirOzid/HookEvent.h"
#include "RivirOzid/Wire.h"

using namespace pindle;

namespace {

struct Counts {
    long held = 0, refused = 0, silent = 0;
};

// Connections one process may keep in the app's door at once.
constexpr std::size_t inTheDoor = 4;

// Sends `count` requests (sessions numbered from `first`), reports what became of them to
// `report` as a line, then holds them until standard input ends.
int flood(const std::string& socket, long first, long count, const std::string& transcript,
          const std::string& session, int report) {
    Counts counts;
    std::vector<int> held;
    std::vector<int> waiting;
    auto lastAnswer = std::chrono::steady_clock::now();
    // Takes the first answer of each waiting connection that has one: "ready", or the end of
    // the connection. False once nothing has been answered for 30 s.
    const auto collect = [&] {
        if (std::chrono::steady_clock::now() - lastAnswer > std::chrono::seconds(30)) return false;
        std::vector<pollfd> fds;
        for (int fd : waiting) fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 200) <= 0) return true;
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
                ++counts.refused;
                ::close(p.fd);
            }
        }
        if (still.size() < waiting.size()) lastAnswer = std::chrono::steady_clock::now();
        waiting.swap(still);
        return true;
    };

    bool answering = true;
    for (long i = first; i < first + count; ++i) {
        while (answering && waiting.size() >= inTheDoor) answering = collect();
        if (!answering) {
            ++counts.silent;
            continue;
        }
        // A full listener queue is waited out a little, as the load it is.
        const std::optional<int> fd = Wire::connect(socket, 2.0);
        if (!fd) {
            ++counts.silent;
            continue;
        }
        HookEvent event;
        event.agent = Agent::claude;
        event.event = "PermissionRequest";
        event.sessionID = session.empty() ? "flood-" + std::to_string(i) : session;
        event.transcript = transcript;
        event.cwd = "/home/dev/work";
        event.toolName = "Bash";
        event.toolInput = R"({"command":"true"})";
        event.requestID = newRequestID();
        if (Wire::send(event, *fd, 1.0)) {
            waiting.push_back(*fd);
        } else {
            ++counts.silent;
            ::close(*fd);
        }
    }
    while (answering && !waiting.empty()) answering = collect();

    counts.held = static_cast<long>(held.size());
    counts.silent += static_cast<long>(waiting.size());
    const std::string line = "held " + std::to_string(counts.held) + " refused " +
                             std::to_string(counts.refused) + " silent " +
                             std::to_string(counts.silent) + "\n";
    (void)!::write(report, line.data(), line.size());

    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    for (int fd : held) ::close(fd);
    for (int fd : waiting) ::close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 6) return 2;
    const std::string socket = argv[1];
    const long count = std::strtol(argv[2], nullptr, 10);
    const std::string transcript = argv[3];
    const long processes = argc >= 5 ? std::strtol(argv[4], nullptr, 10) : 1;
    const std::string session = argc == 6 ? argv[5] : "";
    if (count <= 0 || processes <= 0 || processes > count) return 2;

    // The flood's descriptors are its own, not the app's: as many as the hard limit allows.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);

    if (processes == 1) {
        std::fflush(stdout);
        return flood(socket, 0, count, transcript, session, STDOUT_FILENO);
    }

    // Each child sends its share and reports one line; they all end with standard input.
    int reports[2];
    if (::pipe(reports) != 0) return 1;
    std::vector<pid_t> children;
    long first = 0;
    for (long p = 0; p < processes; ++p) {
        const long share = count / processes + (p < count % processes ? 1 : 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(reports[0]);
            std::_Exit(flood(socket, first, share, transcript, session, reports[1]));
        }
        if (child > 0) children.push_back(child);
        first += share;
    }
    ::close(reports[1]);
    FILE* lines = ::fdopen(reports[0], "r");
    Counts total;
    for (std::size_t i = 0; i < children.size(); ++i) {
        Counts one;
        if (std::fscanf(lines, " held %ld refused %ld silent %ld", &one.held, &one.refused, &one.silent) != 3) break;
        total.held += one.held;
        total.refused += one.refused;
        total.silent += one.silent;
    }
    std::printf("held %ld refused %ld silent %ld\n", total.held, total.refused, total.silent);
    std::fflush(stdout);
    for (pid_t child : children) ::waitpid(child, nullptr, 0);
    std::fclose(lines);
    return 0;
}
