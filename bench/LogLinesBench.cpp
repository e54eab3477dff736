// What a line of autoopen.log costs the thread that writes it (the main thread in the app), for
// N lines (default 20,000) of the length an admitted card writes, in a folder of the bench's own:
//  - each line appended on its own, its folder judged and its file opened for it (LogFile);
//  - the log kept open, its folder judged once (OpenLog), each line written at once;
//  - the app's log, its lines handed to a thread of their own that writes them in batches
//    (AutoOpenLog in batches): the writer's time per line, then the wait until all are written.
// Reported: CPU and wall time per line on the writing thread, and how many times the folder was
// judged and the file opened.
// Plain program: bench_log_lines [--lines N]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/inotify.h>
#include <unistd.h>

#include "Clocks.h"
#include "PanelApp.h"
#include "RivirOzid/LogFile.h"
#include "store/AutoOpenLog.h"

namespace {

using namespace pindle;
using bench::threadMs;
using bench::wallMs;

// How many times the files of a folder were opened since the last call.
class Opens {
public:
    explicit Opens(const std::filesystem::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // The close between two opens keeps inotify from folding them into one.
        if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_CLOSE);
    }
    ~Opens() {
        if (fd_ >= 0) ::close(fd_);
    }
    Opens(const Opens&) = delete;
    Opens& operator=(const Opens&) = delete;
    long take() {
        long count = 0;
        alignas(inotify_event) char buffer[65536];
        for (ssize_t got; fd_ >= 0 && (got = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                count += (event->mask & IN_OPEN) != 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        return count;
    }

private:
    int fd_;
};

const std::string line = AutoOpenLog::line(Date::now(), "admit", "approval/question", Agent::claude,
                                           "f8362cf2-ef13-40b8-95f1-a6028b1026ad", "PermissionRequest", 3,
                                           std::nullopt, "tool=Bash") +
                         "\n";

void report(const char* what, int lines, double cpu, double wall, long opens, const std::string& more = "") {
    std::printf("%-48s %6.2f us CPU, %6.2f us wall per line | file opened %ld times%s\n", what, 1000 * cpu / lines,
                1000 * wall / lines, opens, more.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    int lines = 20000;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--lines") lines = std::max(1, std::atoi(argv[i + 1]));
    const bench::BenchHome home;
    if (!home.made()) return 1;
    const std::filesystem::path folder = home.folder() / "state/Pindle";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    std::printf("%d lines of %zu bytes\n", lines, line.size());

    {
        const LogFile log(folder / "each.log", Logs::autoOpen);
        Opens opens(folder);
        const double cpu = threadMs(), wall = wallMs();
        for (int i = 0; i < lines; ++i) (void)log.append(line);
        report("each line on its own (LogFile)", lines, threadMs() - cpu, wallMs() - wall, opens.take(),
               ", folder judged " + std::to_string(lines) + " times");
    }
    {
        OpenLog log(LogFile(folder / "open.log", Logs::autoOpen));
        Opens opens(folder);
        const double cpu = threadMs(), wall = wallMs();
        for (int i = 0; i < lines; ++i) (void)log.append(line);
        report("kept open, at once (OpenLog)", lines, threadMs() - cpu, wallMs() - wall, opens.take(),
               ", folder judged " + std::to_string(log.judgements()) + " times");
    }
    {
        const SystemClock clock;
        AutoOpenLog log(folder / "autoopen.log", clock, AutoOpenLog::Writing::inBatches);
        Opens opens(folder);
        const double cpu = threadMs(), wall = wallMs();
        for (int i = 0; i < lines; ++i)
            log.write("admit", "approval/question", Agent::claude, "f8362cf2-ef13-40b8-95f1-a6028b1026ad",
                      "PermissionRequest", 3, std::nullopt, "tool=Bash");
        const double written = wallMs();
        const double cpuSpent = threadMs() - cpu, wallSpent = written - wall;
        log.flush();
        char waited[96];
        std::snprintf(waited, sizeof waited, ", folder judged %zu times; all written %.0f ms after the last",
                      log.folderJudgements(), wallMs() - written);
        report("in batches on a thread of their own (AutoOpenLog)", lines, cpuSpent, wallSpent, opens.take(), waited);
    }
    return 0;
}
