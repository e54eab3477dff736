// The whole app at rest: Pindle on a private X server (Xvfb, no compositor), its panel closed,
// with N sessions working. Sessions arrive through the real pindle-hook, one UserPromptSubmit
// each; once the app has taken the last one, settled and finished its start-up (20 s after
// launch), the app's CPU time is read over 10 s, from /proc/PID/stat and from its threads'
// schedstat, and reported as a share of one core.
//
//   bench_app_idle [sessions...]     (defaults 1 and 1000)
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "HookProcess.h"
#include "support/AppProcess.h"
#include "support/PrivateXServer.h"
#include "support/TempDir.h"

namespace {

using namespace pindle::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string hookProgram = PINDLE_BIN_DIR "/pindle-hook";
constexpr int measureSeconds = 10;
// The app's start-up work that runs once, on timers of its own, is over by then (the first
// update check goes out 15 s after launch): rest is measured after it.
constexpr auto startupOver = std::chrono::seconds(20);
// Hooks run this many at a time, as agents in many terminals would.
constexpr std::size_t hooksAtOnce = 16;

// User plus system time of the process, in seconds; negative when it cannot be read.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return -1;
    // The command name may hold spaces: the fields start after its closing parenthesis.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(line.substr(close + 2));
    std::vector<std::string> f;
    for (std::string word; fields >> word;) f.push_back(word);
    // Fields 14 and 15 of the line (utime, stime) are the 12th and 13th after the name.
    if (f.size() < 13) return -1;
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return (std::stod(f[11]) + std::stod(f[12])) / ticks;
}

// The time the scheduler ran the process's threads, in seconds, as it measures it: exact, where
// the user and system times above are counted in whole clock ticks charged to whoever runs at
// a tick, which weighs short wake-ups that fall on ticks heavily. Negative when unreadable.
double runSeconds(pid_t pid) {
    std::error_code error;
    double total = 0;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "schedstat");
        double nanoseconds = 0;
        if (in >> nanoseconds) total += nanoseconds / 1e9;
    }
    return error ? -1 : total;
}

std::string sessionName(int i) {
    char text[64];
    std::snprintf(text, sizeof text, "b3c4%04x-0000-4000-8000-%012d", i & 0xffff, i);
    return text;
}

bool run(int sessions) {
    PrivateXServer x("1920x1080x24");
    if (x.display().empty()) {
        std::fprintf(stderr, "no private X server\n");
        return false;
    }
    TempDir home;
    const fs::path transcripts = home / ".claude/projects/-tmp-bench";
    // A prompt the user typed, as the agent writes it.
    const std::string typed = readFile(fs::path(PINDLE_FIXTURES) / "store-events/claude-typed.jsonl");
    makeFolders(home / "run");
    // Kept where it was built, onboarding done: nothing but the panel shows.
    const std::string folder = fs::canonical(AppProcess::program).parent_path().string();
    writeFile(home / ".config/Pindle/settings.json",
              nlohmann::json{{"placementSkipped", {{"text", folder}}}, {"onboardingDone", {{"integer", 1}}}}.dump());
    AppProcess app({"HOME=" + home.path().string(), "TMPDIR=" + (home / "run").string(), "PATH=/usr/bin:/bin",
                    "DISPLAY=" + x.display(), "DBUS_SESSION_BUS_ADDRESS=disabled:", "GSETTINGS_BACKEND=memory"});
    const auto launched = std::chrono::steady_clock::now();
    std::fprintf(stderr, "app started on %s\n", x.display().c_str());
    if (!app.waitFor("bridge listening on")) {
        std::fprintf(stderr, "the app did not start:\n%s\n", app.err.c_str());
        return false;
    }
    std::fprintf(stderr, "app listening; feeding %d sessions\n", sessions);
    const auto input = nlohmann::json::parse(R"({"hook_event_name": "UserPromptSubmit", "cwd": "/tmp/bench",
        "prompt": "go on", "prompt_id": "25c73ae1-65e7-408b-94f9-df1fbec1697a", "permission_mode": "default"})");
    const auto fedFrom = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<HookProcess>> running;
    int failed = 0;
    const auto drain = [&] {
        for (auto& hook : running) failed += hook->wait().exitCode != 0;
        running.clear();
    };
    for (int i = 0; i < sessions; ++i) {
        nlohmann::json event = input;
        event["session_id"] = sessionName(i);
        // Each session's transcript is its own file, named by its id.
        const fs::path transcript = transcripts / (sessionName(i) + ".jsonl");
        writeFile(transcript, typed);
        event["transcript_path"] = transcript.string();
        running.push_back(std::make_unique<HookProcess>(hookProgram, std::vector<std::string>{"claude", "UserPromptSubmit"},
                                                        event.dump(),
                                                        std::vector<std::string>{"HOME=" + home.path().string()}));
        if (running.size() == hooksAtOnce) drain();
    }
    drain();
    // The app logs each session's new state; the last one tells every event was taken.
    if (!app.waitFor("claude:" + sessionName(sessions - 1) + " Çalışıyor", 120s)) {
        std::fprintf(stderr, "the app did not take every session (%d hooks failed):\n%s\n", failed,
                     app.err.substr(app.err.size() > 3000 ? app.err.size() - 3000 : 0).c_str());
        return false;
    }
    const double fed = std::chrono::duration<double>(std::chrono::steady_clock::now() - fedFrom).count();
    // Whatever the arrivals set moving comes to rest first, and the start-up's one-off work ends.
    std::this_thread::sleep_for(3s);
    std::this_thread::sleep_until(launched + startupOver);
    app.readAvailable();
    const double before = cpuSeconds(app.pid());
    const double ranBefore = runSeconds(app.pid());
    const auto from = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(measureSeconds));
    const double after = cpuSeconds(app.pid());
    const double ranAfter = runSeconds(app.pid());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    app.readAvailable();
    std::printf("%5d working sessions, panel closed: %.2f %% of one core over %.1f s, %.2f %% by the "
                "scheduler's run time (fed in %.1f s, %d hooks failed)\n",
                sessions, 100 * (after - before) / wall, wall, 100 * (ranAfter - ranBefore) / wall, fed, failed);
    std::fflush(stdout);
    app.stop(SIGTERM);
    return before >= 0 && after >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::max(1, std::atoi(argv[i])));
    if (counts.empty()) counts = {1, 1000};
    bool ok = true;
    for (int n : counts) ok = run(n) && ok;
    return ok ? 0 : 1;
}
