// The store's cost as the number of sessions grows, in the app's own composition: the real
// store and parts, the standard-error trace of the store (StoreTrace, as main builds it, its
// lines sent to /dev/null) and a closed panel view on the store, offscreen.
//  - arriving: N new sessions, one UserPromptSubmit each, handled one after another as the
//    bridge hands them over; CPU time of the main thread per session, over all N;
//  - an event: one PostToolUse of one of the N sessions, mean over a few hundred;
//  - a save: the list of N sessions written to sessions.json;
//  - a restore: a fresh app starting on a sessions.json of R rows (default 30,000), the time
//    from the start of the store's start-up until its bridge listens;
//  - a hostile restore: the same on a small, well-formed sessions.json of E empty strings
//    (default 1,999,990, about 6 MB), none of them a row;
//  - waiting rows: a fresh app starting on a sessions.json of W rows (default 3,000) still
//    asking in their terminals, all naming one transcript that ends in the tool call and 60 KB
//    of "[" on a line; the panel open, CPU time of the main thread per tick (the first ticks,
//    then once every transcript was read) and per event;
//  - a waiting restore: a fresh app starting on a sessions.json of A rows (default 30,000) saved
//    waiting, all naming one transcript: once one that ends in the tool call, once one whose
//    tool call is followed by 64 KB of short lines of bookkeeping; the time from the start of
//    the store's start-up until its bridge listens, and until the rows it keeps have their
//    transcript read;
//  - a burst: B held permission requests (default 250) reaching an open panel together, taken
//    in the bridge's slices, each slice applied as one batch (as the app takes them) and, for
//    comparison, each request followed by the view on its own; CPU time of the main thread
//    for the whole burst.
// Plain program: bench_store_scale [sessions...] [--rows R] [--hostile E] [--waiting W] [--asking A]
//                [--burst B]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThreadPool>
#include <QWindow>

#include "Clocks.h"
#include "StoreComposition.h"
#include "RivirOzid/Files.h"
#include "RivirOzid/HookEvent.h"
#include "RivirOzid/SessionArchive.h"
#include "app/StoreTrace.h"
#include "panel/NotchView.h"
#include "panel/PanelClock.h"
#include "bridge/BridgeInbox.h"
#include "store/SessionStore.h"

namespace {

using namespace pindle;
using bench::threadMs;
using bench::wallMs;
using bench::Composition;
using bench::QuietStandardError;
using bench::useFolder;

constexpr int events = 300;

std::string sessionName(int i) { return "bench-" + std::to_string(i) + "-0000-4000-8000-000000000000"; }

HookEvent event(const std::string& name, int i) {
    HookEvent e;
    e.agent = Agent::claude;
    e.event = name;
    e.sessionID = sessionName(i);
    e.cwd = "/tmp/bench/project-" + std::to_string(i % 40);
    if (name == "PostToolUse") e.toolName = "Bash";
    if (name == "PermissionRequest") {
        e.toolName = "Bash";
        e.toolInput = R"({"command":"ls -la /tmp/bench/project-)" + std::to_string(i % 40) + R"("})";
        e.requestID = "request-" + std::to_string(i);
    }
    return e;
}

// What a turn of the event loop does after an event: posted calls, and the timers each event
// replaces (a timer that is let go is deleted at the next turn; without that, the queue the
// bench keeps would grow with every event, as no running app's does).
void turn() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void arriving(const std::filesystem::path& home, int count) {
    Composition composition(home / ("arrive-" + std::to_string(count)), false);
    bench::PanelApp& app = composition.app;

    double arrival = 0, event = 0, save = 0;
    {
        QuietStandardError quiet;
        const double from = threadMs();
        for (int i = 0; i < count; ++i) {
            app.store.handle(::event("UserPromptSubmit", i), false);
            turn();
        }
        arrival = (threadMs() - from) / count;

        const double eventsFrom = threadMs();
        for (int i = 0; i < events; ++i) {
            app.store.handle(::event("PostToolUse", (i * 7919) % count), false);
            turn();
        }
        event = (threadMs() - eventsFrom) / events;

        const double saveFrom = wallMs();
        app.store.archive().save();
        save = wallMs() - saveFrom;
    }
    std::printf("%6d sessions: arriving %.1f us per session | event %.1f us | save %.1f ms\n", count,
                arrival * 1e3, event * 1e3, save);
    std::fflush(stdout);
}

// A fresh app starting on the sessions.json that `write` makes in its folder; `what` names it.
void restoring(const std::filesystem::path& folder, const std::string& what,
               const std::function<void(const std::filesystem::path&)>& write) {
    useFolder(folder);
    write(folder / "data/Pindle/sessions.json");
    const auto bytes = std::filesystem::file_size(folder / "data/Pindle/sessions.json");

    bench::PanelApp app(folder);
    StoreTrace trace(app.store);
    double listening = 0;
    {
        QuietStandardError quiet;
        const double from = wallMs();
        app.store.start();
        listening = wallMs() - from;
    }
    std::printf("restore of %s (%.1f MB): bridge %s %.0f ms after the start, %zu sessions listed\n", what.c_str(),
                static_cast<double>(bytes) / 1e6, app.store.bridgeUp() ? "listening" : "NOT listening", listening,
                app.store.sessions().size());
    std::fflush(stdout);
}

void restoring(const std::filesystem::path& home, int rows) {
    restoring(home / "restore", std::to_string(rows) + " rows", [rows](const std::filesystem::path& file) {
        std::vector<ArchivedSession> list;
        list.reserve(static_cast<std::size_t>(rows));
        const double now = SystemClock().now().seconds;
        for (int i = 0; i < rows; ++i)
            list.emplace_back(Agent::claude, sessionName(i), "/tmp/bench/project-" + std::to_string(i % 40),
                              "Bench session " + std::to_string(i), "Bitti", "Bitti, sonuçlar hazır.",
                              Date{now - i * 0.5}, "", std::nullopt, false);
        SessionArchive::save(list, file);
    });
}

// Values that pass for a list and fail one by one as rows.
void restoringEmptyStrings(const std::filesystem::path& home, int count) {
    restoring(home / "hostile", std::to_string(count) + " empty strings", [count](const std::filesystem::path& file) {
        std::string bytes = "[\"\"";
        bytes.reserve(static_cast<std::size_t>(count) * 3 + 1);
        for (int i = 1; i < count; ++i) bytes += ",\"\"";
        bytes += "]";
        Files::check(Files::makePrivateFolder(file.parent_path()));
        Files::check(Files::writeAtomically(file, bytes));
    });
}

// Turns the event loop until the restored rows' transcripts are read.
void untilTailsRead(SessionStore& store) {
    while (store.archive().readingTails()) {
        QThreadPool::globalInstance()->waitForDone(10);
        turn();
    }
}

// A fresh app on `count` rows saved waiting, all naming one transcript that ends in the tool
// call, or whose tool call is followed by a tail of short lines (`bookkeeping`): how soon the
// bridge listens, and how soon the rows shown are judged by their transcript.
void askingRestore(const std::filesystem::path& home, int count, bool bookkeeping) {
    const std::filesystem::path folder = home / (bookkeeping ? "asking-bookkeeping" : "asking");
    useFolder(folder);
    const std::filesystem::path transcript = folder / "asking.jsonl";
    {
        std::string bytes;
        for (int i = 0; bytes.size() < 70 * 1024; ++i)
            bytes += R"({"type":"user","message":{"role":"user","content":"please create made-)" + std::to_string(i) +
                     R"(.txt"}})" "\n";
        bytes += R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"tool_use","id":"toolu_1","name":"Bash","input":{"command":"touch made.txt"}}]}})" "\n";
        for (int i = 0; bookkeeping && i < 3000; ++i)
            bytes += R"({"type":"progress","n":)" + std::to_string(i) + "}\n";
        Files::check(Files::writeAtomically(transcript, bytes));
    }
    {
        std::vector<ArchivedSession> list;
        list.reserve(static_cast<std::size_t>(count));
        const double now = SystemClock().now().seconds;
        for (int i = 0; i < count; ++i)
            list.emplace_back(Agent::claude, sessionName(i), "/tmp/bench/project-" + std::to_string(i % 40),
                              "Bench session " + std::to_string(i), "Seni bekliyor", "", Date{now - i * 0.1},
                              transcript.string(), std::nullopt, false);
        SessionArchive::save(list, folder / "data/Pindle/sessions.json");
    }
    bench::PanelApp app(folder);
    StoreTrace trace(app.store);
    QuietStandardError quiet;
    const double from = wallMs();
    app.store.start();
    const double listening = wallMs() - from;
    untilTailsRead(app.store);
    const double read = wallMs() - from;
    std::size_t waiting = 0;
    for (const Session& record : app.store.sessions()) waiting += record.state == SessionState::waiting;
    std::fprintf(stdout, "%d rows saved waiting on one transcript (%s): bridge %s %.0f ms after the start, "
                 "transcripts read %.0f ms after it | %zu sessions listed, %zu waiting\n", count,
                 bookkeeping ? "64 KB of short lines after the call" : "the call last",
                 app.store.bridgeUp() ? "listening" : "NOT listening", listening, read, app.store.sessions().size(),
                 waiting);
    std::fflush(stdout);
}

// A fresh app on `count` rows that ask in their terminals, the panel open: what its ticks and
// events cost the main thread.
void waitingRows(const std::filesystem::path& home, int count) {
    const std::filesystem::path folder = home / "waiting";
    useFolder(folder);
    const std::filesystem::path transcript = folder / "crafted.jsonl";
    {
        std::string bytes = R"({"type":"user","message":{"role":"user","content":"please create made.txt"}})" "\n";
        bytes += R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"tool_use","id":"toolu_1","name":"Bash","input":{"command":"touch made.txt"}}]}})" "\n";
        bytes += std::string(60 * 1024, '[') + "\n";
        Files::check(Files::writeAtomically(transcript, bytes));
    }
    {
        std::vector<ArchivedSession> list;
        const double now = SystemClock().now().seconds;
        for (int i = 0; i < count; ++i)
            list.emplace_back(Agent::claude, sessionName(i), "/tmp/bench/project-" + std::to_string(i % 40),
                              "Bench session " + std::to_string(i), "Seni bekliyor", "", Date{now - i * 0.5},
                              transcript.string(), std::nullopt, false);
        SessionArchive::save(list, folder / "data/Pindle/sessions.json");
    }
    bench::PanelApp app(folder);
    StoreTrace trace(app.store);
    QuietStandardError quiet;
    app.store.start();
    app.store.setExpanded(true);
    untilTailsRead(app.store);
    std::size_t waiting = 0;
    for (const Session& record : app.store.sessions()) waiting += record.state == SessionState::waiting;
    const auto perTick = [&](int ticks) {
        const double from = threadMs();
        for (int i = 0; i < ticks; ++i) {
            app.store.upkeep().tick(SystemClock().now());
            turn();
        }
        return (threadMs() - from) / ticks;
    };
    const double first = perTick(10);
    // Every transcript read once; from then on a tick reads only what changed.
    perTick(static_cast<int>(waiting / DeclineWatch::readsPerTick) + 1);
    const double steady = perTick(20);
    const double eventFrom = threadMs();
    for (int i = 0; i < events; ++i) {
        app.store.handle(::event("PostToolUse", count + i % 10), false);
        turn();
    }
    const double event = (threadMs() - eventFrom) / events;
    std::fprintf(stdout, "%d rows asking in their terminals (%zu restored waiting), open panel: tick %.2f ms at first, "
                 "%.2f ms once read | event %.1f us\n", count, waiting, first, steady, event * 1e3);
    std::fflush(stdout);
}

// `held` requests arriving at an open panel within one turn of the bridge, taken a slice at a
// time; `batched` as the app takes a slice, otherwise the view follows each request.
double burstMs(const std::filesystem::path& home, int held, bool batched) {
    Composition composition(home / ("burst-" + std::to_string(held) + (batched ? "-batched" : "-single")), true);
    bench::PanelApp& app = composition.app;
    QuietStandardError quiet;
    const double from = threadMs();
    for (int first = 0; first < held; first += static_cast<int>(BridgeInbox::slice)) {
        const int last = std::min(held, first + static_cast<int>(BridgeInbox::slice));
        const auto slice = [&] {
            for (int i = first; i < last; ++i) app.store.handle(::event("PermissionRequest", i), true);
        };
        if (batched)
            app.store.applyBatch(slice);
        else
            slice();
        turn();
    }
    return threadMs() - from;
}

void burst(const std::filesystem::path& home, int held) {
    const double single = burstMs(home, held, false);
    const double batched = burstMs(home, held, true);
    std::printf("%d permission requests at once, open panel: %.0f ms in batches of %zu | %.0f ms followed one by one\n",
                held, batched, BridgeInbox::slice, single);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::vector<int> counts;
    int rows = 30000;
    int hostile = 1'999'990;
    int held = 250;
    int waiting = 3000;
    int asking = 30000;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--rows" && i + 1 < argc)
            rows = std::max(1, std::atoi(argv[++i]));
        else if (std::string(argv[i]) == "--hostile" && i + 1 < argc)
            hostile = std::max(1, std::atoi(argv[++i]));
        else if (std::string(argv[i]) == "--waiting" && i + 1 < argc)
            waiting = std::max(1, std::atoi(argv[++i]));
        else if (std::string(argv[i]) == "--asking" && i + 1 < argc)
            asking = std::max(1, std::atoi(argv[++i]));
        else if (std::string(argv[i]) == "--burst" && i + 1 < argc)
            held = std::max(1, std::atoi(argv[++i]));
        else
            counts.push_back(std::max(1, std::atoi(argv[i])));
    }
    if (counts.empty()) counts = {10, 1000, 5000, 20000};
    const bench::BenchHome home;
    if (!home.made()) return 1;
    {
        QApplication qapp(argc, argv);
        std::printf("the app's composition (store, parts, trace, closed panel), CPU time of the main thread\n");
        for (int n : counts) arriving(home.folder(), n);
        restoring(home.folder(), rows);
        restoringEmptyStrings(home.folder(), hostile);
        askingRestore(home.folder(), asking, false);
        askingRestore(home.folder(), asking, true);
        waitingRows(home.folder(), waiting);
        burst(home.folder(), held);
    }
    return 0;
}
