// "Hepsini temizle" on N finished rows (default 300 and 2,000), in the app's own composition (the
// real store and parts, the trace, an open panel view, the list written on its own thread): the
// click's call is posted to the event loop as the button posts it, and the loop then runs until
// the list on disk holds none of the rows. Each row's id, folder, title and message are F bytes
// (default 40; try 4,096).
// Reported per N: the longest job the event loop ran (main-thread CPU and wall time), how many
// took over 100 ms, the whole clear's wall time, how often sessions.json was replaced, and the
// resident memory before, at its peak and after.
// Plain program: bench_clear_all [--rows N] [--field F]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

#include <QApplication>
#include <QMetaObject>

#include "Clocks.h"
#include "Memory.h"
#include "StoreComposition.h"
#include "TimedApplication.h"
#include "RivirOzid/SessionArchive.h"
#include "store/SessionStore.h"

namespace {

using namespace pindle;
using bench::threadMs;
using bench::wallMs;
using bench::TimedApplication;

std::string field(const std::string& head, std::size_t bytes) {
    std::string text = head;
    while (text.size() < bytes) text += 'x';
    return text;
}

// How many times the folder's sessions.json was replaced since the last call.
class Replacements {
public:
    explicit Replacements(const std::filesystem::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
    }
    ~Replacements() {
        if (fd_ >= 0) ::close(fd_);
    }
    Replacements(const Replacements&) = delete;
    Replacements& operator=(const Replacements&) = delete;
    int take() {
        int count = 0;
        alignas(inotify_event) char buffer[16384];
        for (ssize_t got; fd_ >= 0 && (got = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && std::string(event->name) == "sessions.json") ++count;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        return count;
    }

private:
    int fd_;
};

void run(TimedApplication& qapp, const std::filesystem::path& home, int rows, std::size_t bytes) {
    const std::filesystem::path folder = home / ("clear-" + std::to_string(rows));
    bench::Composition composition(folder, true);
    SessionStore& store = composition.app.store;
    bench::QuietStandardError quiet;

    const Date now = store.now();
    std::vector<Session> list;
    for (int i = 0; i < rows; ++i) {
        Session row;
        row.agent = Agent::claude;
        row.sessionID = field(std::to_string(i) + "-", bytes);
        row.cwd = field("/home/dev/" + std::to_string(i) + "/", bytes);
        row.title = field("Başlık " + std::to_string(i) + " ", bytes);
        row.message = field("Bitti " + std::to_string(i) + " ", bytes);
        row.state = SessionState::finished;
        row.updated = now - 60.0 - i;
        list.push_back(std::move(row));
    }
    store.setSessions(std::move(list));
    store.archive().saveAndWait();
    const std::filesystem::path saved = folder / "data/Pindle/sessions.json";
    Replacements replaced(saved.parent_path());
    const auto listed = [&] {
        std::size_t count = 0;
        for (const ArchivedSession& row : SessionArchive::load(saved)) count += !row.hidden;
        return count;
    };
    // What the panel needed to show them is in place before the click.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    replaced.take();
    const double before = bench::statusMegabytes("VmRSS");
    // The peak from here on.
    if (FILE* reset = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", reset);
        std::fclose(reset);
    }

    qapp.longestCpu = qapp.longestWall = 0;
    qapp.over100 = qapp.jobs = 0;
    qapp.recording = true;
    const double from = wallMs();
    QMetaObject::invokeMethod(&store, [&store] { store.actions().clearAll(); }, Qt::QueuedConnection);
    double peak = before;
    bool cleared = false;
    while (wallMs() - from < 900'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        peak = std::max(peak, bench::statusMegabytes("VmRSS"));
        if (store.sessions().empty() && listed() == 0) {
            cleared = true;
            break;
        }
    }
    const double whole = wallMs() - from;
    // What was left to deliver and draw.
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    qapp.recording = false;
    peak = std::max({peak, bench::statusMegabytes("VmHWM")});
    const double after = bench::statusMegabytes("VmRSS");
    std::printf("%d rows of %zu-byte fields cleared%s: longest main-thread job %.0f ms CPU (%.0f ms wall), %ld of %ld "
                "jobs over 100 ms, %.0f ms in all | sessions.json replaced %d times | memory %.0f MB before, %.0f MB "
                "at the peak, %.0f MB after\n",
                rows, bytes, cleared ? "" : " (NOT all)", qapp.longestCpu, qapp.longestWall, qapp.over100, qapp.jobs,
                whole, replaced.take(), before, peak, after);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::vector<int> counts;
    std::size_t bytes = 40;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--rows") counts.push_back(std::max(1, std::atoi(argv[i + 1])));
        if (std::string(argv[i]) == "--field") bytes = static_cast<std::size_t>(std::max(8, std::atoi(argv[i + 1])));
    }
    if (counts.empty()) counts = {300, 2000};
    const bench::BenchHome home;
    if (!home.made()) return 1;
    TimedApplication app(argc, argv);
    app.recording = false;
    for (int rows : counts) run(app, home.folder(), rows, bytes);
    return 0;
}
