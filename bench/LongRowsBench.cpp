// The main thread's longest job while N sessions (default 2,000) with long fields arrive
// through the app's socket and stay on the panel, in the app's own composition (the real store
// and parts, the trace, a closed panel view, the bridge listening), with the event loop running
// as the app runs it. Another program of the user writes each event straight to the socket, as
// only the hook should: an id, a folder and a tool name of F bytes each (default 4,096, the
// hook's own bound; try 20,000) and a message of F characters. Each session sends a prompt,
// then a tool use; the loop then runs on for a few seconds so the saves, ticks and title
// refreshes they asked for run too.
// Reported: every job the event loop ran (a posted call, a timer, a notifier), the longest in
// CPU time of the main thread and in wall time, and how many took over 100 ms of CPU; the saved
// list's bytes and rows.
// Plain program: bench_long_rows [--sessions N] [--field F] [--open 1] (the panel open)
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>

#include "Clocks.h"
#include "StoreComposition.h"
#include "TimedApplication.h"
#include "RivirOzid/Files.h"
#include "RivirOzid/HookEvent.h"
#include "RivirOzid/SessionArchive.h"
#include "RivirOzid/Wire.h"
#include "store/SessionStore.h"

namespace {

using namespace pindle;
using bench::threadMs;
using bench::wallMs;
using bench::TimedApplication;

// `bytes` bytes: the session's number, then a filler of two-byte letters.
std::string longField(const std::string& head, std::size_t bytes) {
    std::string text = head;
    while (text.size() + 2 <= bytes) text += "\u015F";
    return text;
}

HookEvent event(const std::string& name, int i, std::size_t field, const std::string& transcript) {
    HookEvent e;
    e.agent = Agent::claude;
    e.event = name;
    e.sessionID = longField("s" + std::to_string(i) + "-", field);
    e.cwd = longField("/tmp/bench/" + std::to_string(i) + "/", field);
    e.transcript = transcript;
    e.message = longField("", field);
    if (name == "PostToolUse") e.toolName = longField("Bash", field);
    e.delta = "";
    e.requestID = newRequestID();
    return e;
}

// Turns the event loop for `ms` of wall time.
void runFor(double ms) {
    const double until = wallMs() + ms;
    while (wallMs() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int sessions = 2000;
    std::size_t field = HookEvent::fieldLimit;
    bool open = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--sessions") sessions = std::max(1, std::atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--open") open = std::atoi(argv[i + 1]) != 0;
        if (std::string(argv[i]) == "--field") field = static_cast<std::size_t>(std::max(16, std::atoi(argv[i + 1])));
    }
    const bench::BenchHome home;
    if (!home.made()) return 1;
    TimedApplication app(argc, argv);
    const std::filesystem::path folder = home.folder() / "long-rows";
    // A transcript a person typed in: every session passes the desktop-session filter.
    std::filesystem::create_directories(folder);
    const std::string transcript = (folder / "typed.jsonl").string();
    Files::check(Files::writeAtomically(transcript, "{\"type\":\"user\",\"entrypoint\":\"cli\"}\n"));
    bench::Composition composition(folder, open);
    SessionStore& store = composition.app.store;
    const std::string socket = (folder / "run/bridge.sock").string();

    bench::QuietStandardError quiet;
    app.longestCpu = app.longestWall = 0;
    app.over100 = app.jobs = 0;
    std::atomic<int> sent{0};
    std::thread writer([&] {
        for (const char* name : {"UserPromptSubmit", "PostToolUse"})
            for (int i = 0; i < sessions; ++i) {
                const HookEvent e = event(name, i, field, transcript);
                // The bridge may be busy for a moment: try again, as nothing is lost by it. Each
                // is sent once the bridge has ended the one before, as one process may.
                for (int tries = 0; tries < 100; ++tries) {
                    const std::optional<int> fd = Wire::connect(socket);
                    if (!fd) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        continue;
                    }
                    const bool ok = Wire::send(e, *fd, 1);
                    pollfd ended{*fd, POLLIN, 0};
                    if (ok) ::poll(&ended, 1, 10000);
                    ::close(*fd);
                    if (ok) break;
                }
                ++sent;
            }
    });
    const auto shown = [&] {
        std::size_t cards = 0;
        for (const Session& record : store.sessions()) cards += !record.dismissed;
        return cards;
    };
    const double from = wallMs();
    while (sent < 2 * sessions || shown() < static_cast<std::size_t>(sessions)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (wallMs() - from > 600'000) break;
    }
    writer.join();
    runFor(5000);
    const double cpu = app.longestCpu, wall = app.longestWall;
    const long over = app.over100, jobs = app.jobs;
    store.archive().saveAndWait();
    const std::filesystem::path list = folder / "data/Pindle/sessions.json";
    std::error_code error;
    const auto bytes = std::filesystem::file_size(list, error);
    const std::size_t rows = SessionArchive::load(list).size();
    std::printf("%d sessions, fields of %zu bytes, %zu shown, panel %s: longest main-thread job %.0f ms CPU (%.0f ms wall), "
                "%ld of %ld jobs over 100 ms | sessions.json %.1f MB, %zu rows\n",
                sessions, field, shown(), open ? "open" : "closed", cpu, wall, over, jobs, error ? 0.0 : static_cast<double>(bytes) / 1e6, rows);
    std::printf("the longest: %s\n", app.longestWhat.c_str());
    return 0;
}
