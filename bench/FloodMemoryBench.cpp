// The memory one bridge server keeps through floods of long lines from a same-user script:
// each flood is 1,100 first prompts and 1,100 other events of sessions never judged, every line
// about 64 KB (as long as the wire allows), naming a transcript that is never written. The prompts
// wait until their time runs out; then the next flood comes. Reports the process's resident
// memory before the floods, once each flood is in, and once its prompts have gone.
// The memory a flood took is given back the way the app does it (malloc_trim after it passed).
//
//   bench_flood_memory [floods] [events]     (defaults 3 and 1100)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include "RivirOzid/Wire.h"
#include "bridge/BridgeServer.h"
#include "Memory.h"

namespace {

using namespace pindle;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Resident memory of this process, in MB.
double residentMB() { return bench::statusMegabytes("VmRSS"); }

HookEvent longEvent(const std::string& name, const std::string& session, const std::string& transcript) {
    HookEvent event;
    event.agent = Agent::claude;
    event.event = name;
    event.sessionID = session;
    event.transcript = transcript;
    event.cwd = "/home/dev/work";
    event.requestID = newRequestID();
    // The rest of the line: as long as a line may be.
    event.message = std::string(Bridge::lineLimit - 2048, 'x');
    return event;
}

// Sends `count` events named `name`, a few connections at a time as one process may keep them,
// each waited for until the server has ended it.
void flood(const std::string& socket, const std::string& name, int count, int round,
           const std::string& transcript) {
    constexpr int together = 4;
    for (int first = 0; first < count; first += together) {
        std::vector<pollfd> open;
        for (int i = first; i < std::min(count, first + together); ++i) {
            const std::optional<int> fd = Wire::connect(socket, 5.0);
            if (!fd) continue;
            const std::string session = name + "-" + std::to_string(round) + "-" + std::to_string(i);
            if (Wire::send(longEvent(name, session, transcript), *fd, 5))
                open.push_back({*fd, POLLIN, 0});
            else
                ::close(*fd);
        }
        for (pollfd& p : open) {
            char byte;
            while (::poll(&p, 1, 5000) > 0 && ::read(p.fd, &byte, 1) > 0) {
            }
            ::close(p.fd);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int floods = argc > 1 ? std::atoi(argv[1]) : 3;
    const int events = argc > 2 ? std::atoi(argv[2]) : 1100;

    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    char pattern[] = "/tmp/pindle-flood-memory-XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    const fs::path dir = pattern;
    const std::string socket = (dir / "support" / "bridge.sock").string();
    const std::string transcript = (dir / "never-written.jsonl").string();

    auto server = std::make_unique<BridgeServer>(socket, dir / "grok");
    BridgeSettings settings;
    settings.afterFlood = [] { ::malloc_trim(0); };
    server->setSettings(std::move(settings));
    server->setCallbacks({});
    server->start();
    std::printf("before the floods: %.1f MB\n", residentMB());

    for (int round = 1; round <= floods; ++round) {
        const auto started = Clock::now();
        flood(socket, "UserPromptSubmit", events, round, transcript);
        flood(socket, "PostToolUse", events, round, transcript);
        std::printf("flood %d in after %.1f s: %.1f MB, %zu events waiting\n", round,
                    std::chrono::duration<double>(Clock::now() - started).count(), residentMB(),
                    server->gate().waiting());
        // The prompts' time runs out, then a moment for what follows that.
        const auto drainedBy = Clock::now() + std::chrono::seconds(90);
        while (server->gate().waiting() > 0 && Clock::now() < drainedBy)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::printf("flood %d gone after %.1f s: %.1f MB, %zu events waiting\n", round,
                    std::chrono::duration<double>(Clock::now() - started).count(), residentMB(),
                    server->gate().waiting());
    }
    server.reset();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
