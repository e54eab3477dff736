// The saved list at its limit, in the app's own composition (the real store and parts, the list
// written on its own thread): U of the user's rows (default 30) come back from the last run, then
// S sessions of other processes (default 1,500) arrive, each row some 16 KB in the file, far more
// than sessions.json may hold. Each is taken in as the bridge hands it over, and the list is saved
// every B sessions (default 500) and at the end, as the app saves after its events.
// Reported: how many rows each save left out, how many of the user's rows are in the file and in
// the list at the end, how many of the others' the file holds, and the longest save on the main
// thread and on the writer's.
// Plain program: bench_list_limit [--user U] [--others S] [--every B]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <QApplication>

#include "Clocks.h"
#include "StoreComposition.h"
#include "RivirOzid/HookEvent.h"
#include "RivirOzid/SessionArchive.h"
#include "store/SessionStore.h"

namespace {

using namespace pindle;
using bench::wallMs;

std::string mine(int i) { return "mine-" + std::to_string(i) + "-4c6e-9a8d-2b7c1e3f4a50"; }

// About 16 KB in the file: an id and a folder as long as the hook sends them, the folder of
// characters the file writes six bytes each for.
HookEvent other(int i) {
    HookEvent event;
    event.agent = Agent::codex;
    event.event = "UserPromptSubmit";
    event.sessionID = std::to_string(i) + "-" + std::string(HookEvent::fieldLimit - 8, 's');
    event.cwd = std::string(2000, '\x02');
    event.requestID = newRequestID();
    return event;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int users = 30, others = 1500, every = 500;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const int value = std::max(1, std::atoi(argv[i + 1]));
        if (option == "--user") users = value;
        if (option == "--others") others = value;
        if (option == "--every") every = value;
    }
    const bench::BenchHome home;
    if (!home.made()) return 1;
    QApplication app(argc, argv);
    const std::filesystem::path folder = home.folder() / "list-limit";
    bench::Composition composition(folder, false);
    SessionStore& store = composition.app.store;
    const std::filesystem::path saved = folder / "data/Pindle/sessions.json";

    std::vector<ArchivedSession> last;
    for (int i = 0; i < users; ++i)
        last.emplace_back(Agent::claude, mine(i), "/home/dev/work", "Başlık", "Bitti", "Son mesaj",
                          Date::now() - 3000.0 + i, "", std::nullopt, false);
    store.archive().restore(last);

    double longestSave = 0, longestWrite = 0;
    std::vector<std::size_t> leftOut;
    const auto save = [&] {
        std::size_t before = store.sessions().size();
        const double from = wallMs();
        store.archive().save();
        longestSave = std::max(longestSave, wallMs() - from);
        store.archive().saveAndWait();
        longestWrite = std::max(longestWrite, wallMs() - from);
        // Ended, finished and removed rows left out of the file leave the list too; the rest
        // only the file.
        std::size_t rows = 0;
        for (const ArchivedSession& row : SessionArchive::load(saved)) rows += !row.hidden;
        leftOut.push_back(before - std::min(before, rows));
    };
    {
        bench::QuietStandardError quiet;
        for (int i = 0; i < others; ++i) {
            store.handle(other(i), false);
            if ((i + 1) % every == 0) save();
        }
        if (others % every != 0) save();
    }

    std::set<std::string> file;
    for (const ArchivedSession& row : SessionArchive::load(saved)) file.insert(row.sessionID);
    int mineInFile = 0, mineListed = 0, othersInFile = 0;
    for (int i = 0; i < users; ++i) {
        mineInFile += file.count(mine(i)) > 0;
        mineListed += store.record("claude:" + mine(i)).has_value();
    }
    for (int i = 0; i < others; ++i) othersInFile += file.count(other(i).sessionID) > 0;
    std::string cuts;
    for (std::size_t n : leftOut) cuts += (cuts.empty() ? "" : ", ") + std::to_string(n);
    std::error_code error;
    std::printf("%d of the user's rows, then %d others' of 16 KB, saved every %d: rows left out of each save %s | the "
                "user's rows: %d in the file, %d in the list | others' rows in the file: %d | sessions.json %.1f MB | "
                "longest save %.0f ms on the main thread, %.0f ms until written\n",
                users, others, every, cuts.c_str(), mineInFile, mineListed, othersInFile,
                static_cast<double>(std::filesystem::file_size(saved, error)) / 1e6, longestSave, longestWrite);
    return 0;
}
