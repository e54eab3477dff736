// Crowds against one bridge server allowed a desktop login's 1,024 descriptors, each beside a
// typed session the user has been shown, whose 15 permission requests go one after another
// through the real pindle-hook (which waits 80 ms for "ready"):
//   1. 1,000 short connections (a plain event each, then closed), each from a process of its
//      own, let go at once, then one request: how long its "ready" takes, and how long until the
//      store had all 1,000;
//   2. 1,024 connections that trickle a byte every 0.9 s, or stay silent, from one process or
//      spread over 300, opened again as soon as the server lets one go;
//   3. 250 whole requests of sessions never shown, whose hooks never read past "ready", from
//      one process or one process each.
// Reports how many of the 15 requests were held and answered under each crowd.
// Then the held places' sharing ("places"):
//   4. a give-way storm: three rounds of 200 requests of sessions never shown, then 200 of one
//      shown session from one process, which take their places, then all closed: the server's
//      threads and descriptors after it, and 15 requests of another shown session; and 150
//      requests of sessions never shown whose hooks go away while they wait for evidence;
//   5. 260 requests of one shown session from one process, then one request of each of 15 other
//      shown sessions: how many places the one session holds, and how many of the 15 are held;
//   6. first prompts with session ids and transcript paths as long as an event keeps, enough to
//      pass the bytes of keys the filter remembers, then 250 requests of sessions never shown:
//      how many of a shown session's 15 requests are held.
// Then processes that loop ("loops"):
//   7. beside none, one and two processes that each connect, send the first prompt of a session
//      never shown and close, over and over as fast as they can: of a shown session, 10
//      permission requests and then 20 prompts through the real hook, one after another: how many
//      requests were held and answered, how long from each hook's start until the store had its
//      request or prompt, and how many connections the loops got into the listener's queue and
//      how many found it full.
//
//   bench_bridge_crowds [crowds|places|loops]   (all when not given)
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "Flood.h"
#include "HookProcess.h"
#include "RivirOzid/DecisionOutput.h"
#include "RivirOzid/DesktopFilter.h"
#include "RivirOzid/HookEvent.h"
#include "RivirOzid/Wire.h"
#include "bridge/BridgeServer.h"
#include "bridge/ShownSessions.h"

namespace {

using namespace pindle;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const std::string hookProgram = PINDLE_BIN_DIR "/pindle-hook";
constexpr int requests = 15;

double millis(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Heard {
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> held;  // session, request id
    std::vector<std::pair<std::string, Clock::time_point>> heldAt;  // session, when
    std::vector<std::pair<std::string, Clock::time_point>> plainAt;  // session, when
    std::atomic<std::size_t> plain{0};
};

// The middle and the largest of `values` (milliseconds), "-" when there are none.
std::string spread(std::vector<double> values) {
    if (values.empty()) return "-";
    std::sort(values.begin(), values.end());
    char text[64];
    std::snprintf(text, sizeof text, "median %.1f ms, most %.1f ms", values[values.size() / 2], values.back());
    return text;
}

class Bench {
public:
    Bench() {
        char pattern[] = "/tmp/pindle-crowd-bench-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        socket_ = (dir_ / "support" / "bridge.sock").string();
        typed_ = (dir_ / "typed.jsonl").string();
        std::ofstream(typed_) << R"({"type":"user","entrypoint":"cli","isSidechain":false})" << "\n";
    }
    ~Bench() {
        server_.reset();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // A new server, started while this process may open 1,024 descriptors; the bench's own
    // helpers get their full share again afterwards.
    void restart() {
        server_.reset();
        heard_ = std::make_unique<Heard>();
        rlimit saved{};
        ::getrlimit(RLIMIT_NOFILE, &saved);
        rlimit desktop = saved;
        desktop.rlim_cur = 1024;
        ::setrlimit(RLIMIT_NOFILE, &desktop);
        server_ = std::make_unique<BridgeServer>(socket_, dir_ / "grok");
        BridgeCallbacks callbacks;
        Heard* heard = heard_.get();
        callbacks.receive = [heard](const HookEvent& event, std::optional<Clock::time_point> until) {
            const Clock::time_point now = Clock::now();
            std::lock_guard guard(heard->lock);
            if (!until) {
                heard->plainAt.emplace_back(event.sessionID, now);
                ++heard->plain;
                return;
            }
            heard->held.emplace_back(event.sessionID, event.requestID);
            heard->heldAt.emplace_back(event.sessionID, now);
        };
        server_->setCallbacks(callbacks);
        server_->start();
        saved.rlim_cur = saved.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &saved);
    }

    // The session's prompt reached the store.
    bool show(const std::string& session) {
        const std::size_t before = heard_->plain;
        const std::optional<int> fd = Wire::connect(socket_);
        if (!fd) return false;
        const bool sent = Wire::send(event("UserPromptSubmit", session), *fd, 1);
        ::close(*fd);
        if (!sent || !waitFor([&] { return heard_->plain > before; })) return false;
        // As the store does once the session has its row.
        server_->shown().show(ShownSessions::key(Agent::claude, session));
        return true;
    }

    HookEvent event(const std::string& name, const std::string& session, const std::string& transcript = {}) {
        HookEvent made;
        made.agent = Agent::claude;
        made.event = name;
        made.sessionID = session;
        made.transcript = transcript.empty() ? typed_ : transcript;
        made.cwd = "/home/dev/work";
        made.toolName = "Bash";
        made.toolInput = R"({"command":"ls"})";
        made.requestID = newRequestID();
        return made;
    }

    // One permission request of `session` through the real hook: held and answered.
    bool heldAndAnswered(const std::string& session) { return heldAndAnsweredIn(session).has_value(); }
    // The same, with the milliseconds from the hook's start until the store had the request;
    // nothing when it was not held and answered.
    std::optional<double> heldAndAnsweredIn(const std::string& session) {
        std::set<std::string> before;
        {
            std::lock_guard guard(heard_->lock);
            for (const auto& item : heard_->held) before.insert(item.second);
        }
        const nlohmann::json input = {{"session_id", session}, {"transcript_path", typed_},
                                      {"cwd", "/home/dev/work"}, {"hook_event_name", "PermissionRequest"},
                                      {"tool_name", "Bash"}, {"tool_input", {{"command", "ls"}}}};
        const Clock::time_point start = Clock::now();
        test::HookProcess asking(hookProgram, {"claude", "PermissionRequest"}, input.dump(),
                                 {"HOME=" + dir_.string(), "PINDLE_SOCKET=" + socket_});
        std::string request;
        Clock::time_point heldAt;
        waitFor([&] {
            std::lock_guard guard(heard_->lock);
            for (std::size_t i = 0; i < heard_->held.size(); ++i)
                if (heard_->held[i].first == session && !before.contains(heard_->held[i].second)) {
                    request = heard_->held[i].second;
                    heldAt = heard_->heldAt[i].second;
                }
            return !request.empty() || !asking.running();
        });
        if (request.empty()) {
            asking.wait();
            return std::nullopt;
        }
        const std::string allow = DecisionOutput::permission(true);
        {
            std::lock_guard guard(server_->lock());
            server_->decide(request, allow);
        }
        const test::HookResult answered = asking.wait();
        if (answered.exitCode != 0 || answered.out != allow + "\n") return std::nullopt;
        return millis(heldAt - start);
    }

    // One prompt of `session` through the real hook: the milliseconds from the hook's start until
    // the store had it (nothing when it did not within 30 s).
    std::optional<double> promptIn(const std::string& session) {
        const auto count = [&] {
            std::lock_guard guard(heard_->lock);
            return std::count_if(heard_->plainAt.begin(), heard_->plainAt.end(),
                                 [&](const auto& item) { return item.first == session; });
        };
        const auto before = count();
        const nlohmann::json input = {{"session_id", session}, {"transcript_path", typed_},
                                      {"cwd", "/home/dev/work"}, {"hook_event_name", "UserPromptSubmit"},
                                      {"prompt", "merhaba"}};
        const Clock::time_point start = Clock::now();
        test::HookProcess prompting(hookProgram, {"claude", "UserPromptSubmit"}, input.dump(),
                                    {"HOME=" + dir_.string(), "PINDLE_SOCKET=" + socket_});
        prompting.wait();
        if (!waitFor([&] { return count() > before; })) return std::nullopt;
        std::lock_guard guard(heard_->lock);
        Clock::time_point at{};
        for (const auto& [heardSession, when] : heard_->plainAt)
            if (heardSession == session) at = when;
        return millis(at - start);
    }

    int heldOf(const std::string& session, int count = requests) {
        int held = 0;
        for (int i = 0; i < count; ++i) held += heldAndAnswered(session) ? 1 : 0;
        return held;
    }
    std::string typed() const { return typed_; }

    bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto until = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    const std::string& socket() const { return socket_; }
    fs::path dir() const { return dir_; }
    BridgeServer& server() { return *server_; }
    Heard& heard() { return *heard_; }

private:
    fs::path dir_;
    std::string socket_;
    std::string typed_;
    std::unique_ptr<Heard> heard_;
    std::unique_ptr<BridgeServer> server_;
};

// This process's entries in /proc/self/`folder` ("task": threads, "fd": descriptors).
std::size_t entries(const char* folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(fs::path("/proc/self") / folder)) ++count;
    return count;
}

void crowds(Bench& bench);
void places(Bench& bench);
void loops(Bench& bench);

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    if (!only.empty() && only != "crowds" && only != "places" && only != "loops") {
        std::fprintf(stderr, "usage: bench_bridge_crowds [crowds|places|loops]\n");
        return 2;
    }
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);

    Bench bench;
    if (only.empty() || only == "crowds") crowds(bench);
    if (only.empty() || only == "places") places(bench);
    if (only.empty() || only == "loops") loops(bench);
    return 0;
}

namespace {

void crowds(Bench& bench) {
    // 1. A thousand short connections queued at once, then a request.
    {
        bench.restart();
        if (!bench.show("burst")) return;
        constexpr int burst = 1000;
        // A process each, let go together, as a thousand hooks started together come.
        std::vector<std::string> lines;
        for (int i = 0; i < burst; ++i) lines.push_back(toJson(bench.event("PostToolUse", "burst")).dump());
        test::LineSenders senders(bench.socket(), lines);
        if (!senders.forked()) return;
        const auto begin = Clock::now();
        senders.release();
        const auto queued = Clock::now();
        const std::optional<int> asking = Wire::connect(bench.socket(), 2);
        double ready = -1;
        if (asking && Wire::send(bench.event("PermissionRequest", "burst"), *asking, 1)) {
            const auto sent = Clock::now();
            if (auto line = Wire::line(*asking, 10, Bridge::lineLimit)) ready = millis(Clock::now() - sent);
            ::close(*asking);
        }
        bench.waitFor([&] { return bench.heard().plain >= burst + 1; });
        std::printf("1,000 short connections from a process each sent in %.1f ms; a request sent behind them heard "
                    "\"ready\" after %.1f ms; all 1,000 in the store %.1f ms after the first was sent\n",
                    millis(queued - begin), ready, millis(Clock::now() - begin));
    }

    // 2. Crowds that never send a whole line.
    struct Crowd {
        const char* name;
        int connections, intervalMillis, processes;
    };
    const std::vector<Crowd> crowds = {
        {"1,024 trickling (a byte every 0.9 s), one process", 1024, 900, 1},
        {"1,024 silent, one process", 1024, 0, 1},
        {"1,024 trickling, spread over 300 processes", 1024, 900, 300},
        {"1,024 silent, spread over 300 processes", 1024, 0, 300},
    };
    int crowdIndex = 0;
    for (const Crowd& crowd : crowds) {
        bench.restart();
        const std::string session = "crowd-" + std::to_string(crowdIndex++);
        if (!bench.show(session)) return;
        test::TrickleProcess trickle(bench.socket(), crowd.connections, crowd.intervalMillis, crowd.processes);
        if (!trickle.filled()) return;
        std::printf("%s: %d of %d requests held\n", crowd.name, bench.heldOf(session), requests);
    }

    // 3. Whole requests of sessions never shown.
    const std::vector<std::pair<const char*, int>> floods = {{"one process", 1}, {"one process each", 250}};
    for (const auto& [name, processes] : floods) {
        bench.restart();
        const std::string session = "shown-" + std::to_string(processes);
        if (!bench.show(session)) return;
        test::FloodProcess flood(bench.socket(), 250, (bench.dir() / "never-written.jsonl").string(), processes);
        const std::optional<test::FloodCounts> counts = flood.counts();
        std::printf("250 requests of sessions never shown, %s (%ld held of %zu places): %d of %d "
                    "requests held\n",
                    name, counts ? counts->held : -1L, bench.server().limits().held, bench.heldOf(session), requests);
    }
}

void places(Bench& bench) {
    const std::string neverWritten = (bench.dir() / "never-written.jsonl").string();

    // 4. A give-way storm.
    {
        bench.restart();
        if (!bench.show("storm") || !bench.show("after-storm")) return;
        const std::size_t threadsBefore = entries("task"), fdsBefore = entries("fd");
        const auto begin = Clock::now();
        for (int round = 0; round < 3; ++round) {
            test::FloodProcess strangers(bench.socket(), 200, neverWritten);
            strangers.counts();
            test::FloodProcess asking(bench.socket(), 200, bench.typed(), 1, "storm");
            asking.counts();
        }
        std::printf("give-way storm (3 x 200 never shown, then 200 of a shown session, closed) in "
                    "%.0f ms; before it %zu threads, %zu descriptors\n",
                    millis(Clock::now() - begin), threadsBefore, fdsBefore);
        for (const int after : {2, 15}) {
            std::this_thread::sleep_until(begin + std::chrono::seconds(after));
            std::printf("  %2d s after: %zu threads, %zu descriptors, %zu requests waiting in the gate\n",
                        after, entries("task"), entries("fd"), bench.server().gate().waiting());
        }
        std::printf("  then %d of %d requests of another shown session held\n", bench.heldOf("after-storm"),
                    requests);
    }

    // 4b. Requests whose hooks go away while their sessions are judged.
    {
        bench.restart();
        const std::size_t threadsBefore = entries("task"), fdsBefore = entries("fd");
        {
            test::FloodProcess strangers(bench.socket(), 150, neverWritten);
            strangers.counts();
        }
        const auto closed = Clock::now();
        std::this_thread::sleep_until(closed + std::chrono::seconds(2));
        std::printf("150 requests of sessions never shown, their hooks gone: 2 s after, %zu threads "
                    "(%zu before), %zu descriptors (%zu before), %zu requests waiting in the gate\n",
                    entries("task"), threadsBefore, entries("fd"), fdsBefore, bench.server().gate().waiting());
    }

    // 5. One shown session asks for every place.
    {
        bench.restart();
        if (!bench.show("asks-all")) return;
        for (int i = 0; i < requests; ++i)
            if (!bench.show("other-" + std::to_string(i))) return;
        test::FloodProcess asking(bench.socket(), 260, bench.typed(), 1, "asks-all");
        const std::optional<test::FloodCounts> counts = asking.counts();
        int others = 0;
        for (int i = 0; i < requests; ++i) others += bench.heldOf("other-" + std::to_string(i), 1);
        std::printf("260 requests of one shown session from one process: %ld held, %ld refused (%zu "
                    "places); then %d of %d other shown sessions' requests held\n",
                    counts ? counts->held : -1L, counts ? counts->refused : -1L,
                    bench.server().limits().held, others, requests);
    }

    // 6. Long session ids, then sessions never shown.
    {
        bench.restart();
        if (!bench.show("mine")) return;
        constexpr std::size_t prompts = FilterMemo::keyBytes / (2 * HookEvent::fieldLimit) + 8;
        std::string transcript = (bench.dir() / "").string();
        transcript.resize(HookEvent::fieldLimit, 'x');
        for (std::size_t i = 0; i < prompts; ++i) {
            const std::optional<int> fd = Wire::connect(bench.socket(), 2);
            if (!fd) continue;
            std::string id = std::to_string(i) + "-";
            id.resize(HookEvent::fieldLimit, 'x');
            Wire::send(bench.event("UserPromptSubmit", id, transcript), *fd, 1);
            (void)Wire::line(*fd, 10, Bridge::lineLimit);  // until the server ends it
            ::close(*fd);
        }
        test::FloodProcess strangers(bench.socket(), 250, neverWritten);
        const std::optional<test::FloodCounts> counts = strangers.counts();
        std::printf("%zu first prompts with ids and transcripts of %zu bytes, then 250 requests of "
                    "sessions never shown (%ld held): %d of %d requests of a shown session held\n",
                    prompts, HookEvent::fieldLimit, counts ? counts->held : -1L, bench.heldOf("mine"), requests);
    }
}

void loops(Bench& bench) {
    const std::string neverWritten = (bench.dir() / "never-written.jsonl").string();
    constexpr int asks = 10, prompts = 20;
    for (const int processes : {0, 1, 2}) {
        bench.restart();
        const std::string session = "beside-" + std::to_string(processes);
        if (!bench.show(session)) return;
        std::optional<test::LoopProcess> loop;
        if (processes > 0) {
            loop.emplace(bench.socket(), neverWritten, processes);
            if (!loop->looping()) return;
        }
        const auto begin = Clock::now();
        std::vector<double> asked, told;
        for (int i = 0; i < asks; ++i)
            if (const std::optional<double> in = bench.heldAndAnsweredIn(session)) asked.push_back(*in);
        for (int i = 0; i < prompts; ++i)
            if (const std::optional<double> in = bench.promptIn(session)) told.push_back(*in);
        const double seconds = millis(Clock::now() - begin) / 1000;
        const std::optional<test::LoopCounts> counts = loop ? loop->stop() : std::nullopt;
        std::printf("beside %d looping process%s: %zu of %d requests held and answered (%s); %zu of %d "
                    "prompts in the store (%s)",
                    processes, processes == 1 ? "" : "es", asked.size(), asks, spread(asked).c_str(),
                    told.size(), prompts, spread(told).c_str());
        if (counts)
            std::printf("; the loops: %.0f connections a second taken into the queue, %.0f found it full",
                        double(counts->connected) / seconds, double(counts->refused) / seconds);
        std::printf("\n");
        std::fflush(stdout);
    }
}

}  // namespace
