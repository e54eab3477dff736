// A typed session's first prompt while the first prompts of many never-judged sessions wait,
// through the real pindle-hook and one bridge server with the real session filter:
//   1. from the typed hook's exit to its event reaching the "store", for each of a few rounds,
//      the first while most strangers have not been judged yet;
//   2. a stop right after one more typed prompt: how long the stop takes, and whether the
//      prompt reached the store on the way out.
// The strangers' transcripts are plain lines that never say who types (each its own file, as
// long as the part of a transcript that is read), so none of them is ever shown.
//
//   bench_gate [strangers] [rounds]     (defaults 1000 and 5)
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <poll.h>
#include <unistd.h>

#include "HookProcess.h"
#include "RivirOzid/DesktopFilter.h"
#include "RivirOzid/Wire.h"
#include "bridge/BridgeServer.h"

namespace {

using namespace pindle;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const std::string hookProgram = PINDLE_BIN_DIR "/pindle-hook";

double millis(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// When each session's first event reached the "store".
struct Store {
    std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, Clock::time_point> arrived;

    BridgeCallbacks callbacks() {
        BridgeCallbacks c;
        c.receive = [this](const HookEvent& event, std::optional<Clock::time_point>) {
            std::lock_guard guard(lock);
            arrived.emplace(event.sessionID, Clock::now());
            changed.notify_all();
        };
        return c;
    }
    std::optional<Clock::time_point> waitFor(const std::string& session, std::chrono::seconds limit) {
        std::unique_lock guard(lock);
        if (!changed.wait_for(guard, limit, [&] { return arrived.contains(session); })) return std::nullopt;
        return arrived.at(session);
    }
    std::size_t count() {
        std::lock_guard guard(lock);
        return arrived.size();
    }
};

std::string prompt(const std::string& session, const std::string& transcript) {
    return nlohmann::json{{"session_id", session},
                          {"transcript_path", transcript},
                          {"cwd", "/home/dev/work"},
                          {"hook_event_name", "UserPromptSubmit"},
                          {"prompt", "merhaba"}}
        .dump();
}

// A plain transcript as long as the head the filter reads: lines with nothing that decides.
void writePlain(const fs::path& file) {
    std::string line = R"({"type":"summary","summary":")" + std::string(900, 'x') + "\"}\n";
    std::string bytes;
    while (bytes.size() < DesktopFilter::transcriptPrefixBytes) bytes += line;
    std::ofstream(file, std::ios::binary) << bytes;
}

// Runs the hook for a typed session's prompt: the time its process ended.
Clock::time_point typedPrompt(const std::string& session, const fs::path& dir,
                              const std::vector<std::string>& environment) {
    const fs::path transcript = dir / (session + ".jsonl");
    std::ofstream(transcript) << R"({"type":"user","entrypoint":"cli","sessionId":")" << session << "\"}\n";
    test::HookProcess hook(hookProgram, {"claude", "UserPromptSubmit"}, prompt(session, transcript.string()),
                           environment);
    hook.wait();
    return Clock::now();
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t strangers = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000;
    const std::size_t rounds = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 5;

    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    char pattern[] = "/tmp/pindle-gate-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    const fs::path dir = pattern;
    const std::string socket = (dir / "support" / "bridge.sock").string();
    const std::vector<std::string> environment = {"HOME=" + dir.string(), "PINDLE_SOCKET=" + socket,
                                                  "ASAN_OPTIONS=detect_leaks=0"};
    for (std::size_t i = 0; i < strangers; ++i) writePlain(dir / ("stranger-" + std::to_string(i) + ".jsonl"));

    Store store;
    auto server = std::make_unique<BridgeServer>(socket, dir / "grok");
    server->setCallbacks(store.callbacks());
    server->start();

    // The strangers' prompts as raw event lines (as the hook sends them), as many at once as
    // one process may keep in the bridge's door, each until the bridge has ended it: the typed
    // rounds start while the gate has judged few of them.
    const auto sendStart = Clock::now();
    constexpr std::size_t together = BridgeServer::perProcess;
    for (std::size_t first = 0; first < strangers; first += together) {
        std::vector<pollfd> open;
        for (std::size_t i = first; i < std::min(strangers, first + together); ++i) {
            const std::string session = "stranger-" + std::to_string(i);
            HookEvent event;
            event.agent = Agent::claude;
            event.event = "UserPromptSubmit";
            event.sessionID = session;
            event.transcript = (dir / (session + ".jsonl")).string();
            event.cwd = "/home/dev/work";
            event.requestID = "stranger-request-" + std::to_string(i);
            if (const std::optional<int> fd = Wire::connect(socket, 5)) {
                Wire::send(event, *fd, 5);
                open.push_back({*fd, POLLIN, 0});
            }
        }
        for (pollfd& p : open) {
            ::poll(&p, 1, 10000);
            ::close(p.fd);
        }
    }
    std::printf("strangers sent in %.0f ms\n", millis(Clock::now() - sendStart));
    // Timed from when every stranger's prompt waits in the gate: what the accept path costs is
    // not the gate's.
    const auto inBy = Clock::now() + std::chrono::minutes(2);
    while (server->gate().waiting() < strangers && Clock::now() < inBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::printf("strangers waiting in the gate: %zu after %.0f ms\n", server->gate().waiting(),
                millis(Clock::now() - sendStart));

    std::vector<double> latencies;
    for (std::size_t round = 0; round < rounds; ++round) {
        const std::string session = "typed-" + std::to_string(round);
        const Clock::time_point exited = typedPrompt(session, dir, environment);
        const std::optional<Clock::time_point> shown = store.waitFor(session, std::chrono::seconds(60));
        if (!shown) {
            std::printf("round %zu: not shown within 60 s\n", round);
            continue;
        }
        latencies.push_back(std::max(0.0, millis(*shown - exited)));
        std::printf("round %zu: %.1f ms from the hook's exit to the store\n", round, latencies.back());
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty())
        std::printf("typed prompt to store: median %.1f ms, max %.1f ms over %zu rounds\n",
                    latencies[latencies.size() / 2], latencies.back(), latencies.size());

    // A quit right after a typed prompt: the gate's last look hands it on if it is not yet.
    const std::string last = "typed-at-quit";
    typedPrompt(last, dir, environment);
    // The stop's first step, timed on its own; the stop then finds the gate closed.
    const auto stopStart = Clock::now();
    server->gate().finish(Clock::now() + EvidenceGate::lastLook);
    const double lastLookMs = millis(Clock::now() - stopStart);
    server->stop();
    const double stopMs = millis(Clock::now() - stopStart);
    std::printf("stop with %zu strangers: %.1f ms, the gate's last look %.1f of it; the last typed "
                "prompt %s\n",
                strangers, stopMs, lastLookMs,
                store.waitFor(last, std::chrono::seconds(0)) ? "reached the store" : "was lost");
    std::printf("sessions shown: %zu (expected %zu)\n", store.count(), rounds + 1);

    server.reset();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
