// What the project names of Claude Code sessions cost the main thread when their transcripts are
// made to be costly to look at: S sessions (default 80) whose transcripts hold about 1.9 MB of
// lines that name "prompt_snapshot" beside long flat lists, in the app's own composition.
//  - an event: one PostToolUse of one session after its transcript grew by a line (as a working
//    session's does), CPU time of the main thread, mean over a few hundred;
//  - a refresh: the metadata refresh that every stop starts, applied to every record; CPU time
//    of the main thread for the whole refresh, and the wall time until every scan it asked for
//    had ended (off the main thread);
//  - the bytes of transcripts read for projects in all.
// Plain program: bench_project_scan [--sessions S]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include <QApplication>
#include <QThreadPool>

#include "Clocks.h"
#include "StoreComposition.h"
#include "RivirOzid/HookEvent.h"
#include "store/SessionStore.h"

namespace {

using namespace pindle;
using bench::threadMs;
using bench::wallMs;

// About 1.9 MB of lines that each pass the scan's byte tests and parse as a long flat list.
std::string costlyTranscript() {
    std::string line = R"({"type":"user","note":"\"prompt_snapshot\"","x":[)";
    for (int i = 0; i < 25000; ++i) line += "1,";
    line += "1]}\n";
    std::string bytes = R"({"type":"user","entrypoint":"cli","message":{"content":"merhaba"}})" "\n";
    while (bytes.size() + line.size() < 1900000) bytes += line;
    return bytes;
}

HookEvent event(const std::string& name, int i, const std::filesystem::path& transcript) {
    HookEvent e;
    e.agent = Agent::claude;
    e.event = name;
    e.sessionID = "bench-" + std::to_string(i) + "-0000-4000-8000-000000000000";
    e.cwd = "/tmp/bench/project-" + std::to_string(i);
    e.transcript = transcript.string();
    if (name == "PostToolUse") e.toolName = "Bash";
    return e;
}

void settle(const std::function<bool()>& done) {
    while (!done()) {
        QThreadPool::globalInstance()->waitForDone(5);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int sessions = 80;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--sessions") == 0) sessions = std::atoi(argv[i + 1]);
    bench::BenchHome home;
    if (!home.made()) return 1;
    QApplication application(argc, argv);
    bench::Composition composition(home.folder() / "scan", false);
    SessionStore& store = composition.app.store;

    const std::string bytes = costlyTranscript();
    std::vector<std::filesystem::path> transcripts;
    for (int i = 0; i < sessions; ++i) {
        transcripts.push_back(home.folder() / ("t" + std::to_string(i) + ".jsonl"));
        std::ofstream(transcripts.back(), std::ios::binary) << bytes;
    }
    const auto idle = [&] { return !store.titles().scanningProjects() && !store.titles().refreshingMetadata(); };
    {
        bench::QuietStandardError quiet;
        for (int i = 0; i < sessions; ++i) store.handle(event("UserPromptSubmit", i, transcripts[i]), false);
        settle(idle);
    }

    constexpr int events = 300;
    double eventMs = 0;
    {
        bench::QuietStandardError quiet;
        for (int n = 0; n < events; ++n) {
            const int i = (n * 7) % sessions;
            std::ofstream(transcripts[i], std::ios::app) << R"({"type":"assistant","message":{"content":"tamam"}})" "\n";
            const double from = threadMs();
            store.handle(event("PostToolUse", i, transcripts[i]), false);
            QCoreApplication::sendPostedEvents();
            eventMs += threadMs() - from;
            settle(idle);
        }
    }

    double refreshMs = 0, refreshWallMs = 0;
    {
        bench::QuietStandardError quiet;
        for (const auto& transcript : transcripts)
            std::ofstream(transcript, std::ios::app) << R"({"type":"assistant","message":{"content":"bitti"}})" "\n";
        const double from = threadMs();
        const double wallFrom = wallMs();
        store.titles().refreshMetadata();
        settle(idle);
        refreshMs = threadMs() - from;
        refreshWallMs = wallMs() - wallFrom;
    }
    std::printf("%d sessions, transcripts of %.1f MB: event %.2f ms of the main thread | refresh %.1f ms of the "
                "main thread, %.0f ms until every scan ended | %.1f MB read for projects\n",
                sessions, static_cast<double>(bytes.size()) / 1e6, eventMs / events, refreshMs, refreshWallMs,
                static_cast<double>(store.titles().transcriptProjects().bytesRead()) / 1e6);
    return 0;
}
