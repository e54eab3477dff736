// The longest job of the main thread while held requests are withdrawn all at once, in the app's
// own composition (store, parts, trace, an open panel) with its bridge listening: N permission
// requests (default 200) of N typed sessions are held as cards, then
//  - their hooks end: every held connection closes together;
//  - their sessions end: each session's "SessionEnd" arrives, one right after the other.
// A job is one event the main thread's loop hands out (a queued call, a timer, a paint), timed
// from the moment the loop gives it out until it returns: the longest one is how long a click
// or a quit signal may have to wait. The quit is timed too: with N requests held, what the quit
// path does before its list is on disk, and the whole path. So is the panel opening on N requests
// that came while it was closed.
// Plain program: bench_withdrawal [--held N]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>

#include "Clocks.h"
#include "RivirOzid/Files.h"
#include "RivirOzid/HookEvent.h"
#include "RivirOzid/Wire.h"
#include "StoreComposition.h"
#include "store/SessionStore.h"

namespace {

using namespace pindle;
using bench::threadMs;
using bench::wallMs;

// Times every event the loop hands out (not the ones sent from inside another).
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_ > 0) return QApplication::notify(receiver, event);
        ++depth_;
        // Read now: a deferred delete takes the receiver with it.
        const char* kind = receiver->metaObject()->className();
        const int type = event->type();
        const double from = wallMs();
        const bool result = QApplication::notify(receiver, event);
        const double took = wallMs() - from;
        --depth_;
        if (recording_) {
            if (took > longest_) longestWhat_ = std::string(kind) + ", event type " + std::to_string(type);
            longest_ = std::max(longest_, took);
            total_ += took;
            ++jobs_;
        }
        return result;
    }

    void record() {
        recording_ = true;
        longest_ = total_ = 0;
        jobs_ = 0;
    }
    void pause() { recording_ = false; }
    double longest() const { return longest_; }
    const std::string& longestWhat() const { return longestWhat_; }
    double total() const { return total_; }
    long jobs() const { return jobs_; }

private:
    int depth_ = 0;
    bool recording_ = false;
    double longest_ = 0;
    double total_ = 0;
    long jobs_ = 0;
    std::string longestWhat_;
};

// Turns the event loop until `done`, for 60 s at most.
bool turnUntil(const std::function<bool()>& done) {
    const double until = wallMs() + 60000;
    while (!done()) {
        if (wallMs() > until) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

std::size_t cardsOf(const SessionStore& store) {
    return static_cast<std::size_t>(std::count_if(store.sessions().begin(), store.sessions().end(),
                                                  [](const Session& s) { return s.isDecision(); }));
}

HookEvent hookEvent(const std::string& name, const std::string& session, const std::string& transcript) {
    HookEvent event;
    event.agent = Agent::claude;
    event.event = name;
    event.sessionID = session;
    event.transcript = transcript;
    event.cwd = "/tmp/bench/withdraw";
    if (name == "PermissionRequest") {
        event.toolName = "Bash";
        event.toolInput = R"({"command":"ls -la /tmp/bench/withdraw"})";
        event.requestID = newRequestID();
    }
    return event;
}

// Holds one permission request of each session as a hook does: connected, event sent, "ready"
// read, one after another as one process may. The connections, or nothing when one was not held.
std::optional<std::vector<int>> hold(const std::string& socket, const std::vector<std::string>& sessions,
                                     const std::string& transcript) {
    std::vector<int> held;
    for (const std::string& session : sessions) {
        const std::optional<int> fd = Wire::connect(socket, 5);
        if (!fd) return std::nullopt;
        held.push_back(*fd);
        if (!Wire::send(hookEvent("PermissionRequest", session, transcript), *fd, 5)) return std::nullopt;
        if (!Wire::line(*fd, 10, 65536)) return std::nullopt;
    }
    return held;
}

// Sends one event on a connection of its own and waits until the bridge has ended it.
bool deliver(const std::string& socket, const HookEvent& event) {
    const std::optional<int> fd = Wire::connect(socket, 5);
    if (!fd) return false;
    const bool sent = Wire::send(event, *fd, 5);
    pollfd ended{*fd, POLLIN, 0};
    ::poll(&ended, 1, 10000);
    ::close(*fd);
    return sent;
}

struct Round {
    const char* what;
    // Withdraws every request held on `held` of `sessions`, through the bridge at `socket`.
    std::function<bool(std::vector<int>& held, const std::vector<std::string>& sessions, const std::string& socket)>
        withdraw;
};

void run(TimedApplication& qapp, const std::filesystem::path& home, int count, const Round& round,
         const std::string& name) {
    bench::Composition composition(home / name, true);
    SessionStore& store = composition.app.store;
    const std::string socket = composition.app.parts.bridge->path();
    const std::string transcript = (home / "typed.jsonl").string();
    std::vector<std::string> sessions;
    for (int i = 0; i < count; ++i) sessions.push_back(name + "-" + std::to_string(i) + "-0000-4000-8000-000000000000");

    bench::QuietStandardError quiet;
    qapp.record();
    const double coming = wallMs();
    std::optional<std::vector<int>> held = hold(socket, sessions, transcript);
    const bool shown = held && turnUntil([&] { return cardsOf(store) == sessions.size(); });
    if (!shown) {
        std::printf("%s: the %d requests were not all held (%zu cards)\n", round.what, count, cardsOf(store));
        if (held)
            for (int fd : *held) ::close(fd);
        return;
    }
    // The cards come while the panel is open: it places each, drawing only a few at a time.
    turnUntil([&] { return store.unsaved().received == 0; });
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::printf("%d requests held at once, before %s: longest main-thread job %.1f ms (%s) | %ld jobs over %.0f ms\n",
                count, round.what, qapp.longest(), qapp.longestWhat().c_str(), qapp.jobs(), wallMs() - coming);
    qapp.pause();
    qapp.record();
    const double from = wallMs();
    const bool sent = round.withdraw(*held, sessions, socket);
    const bool gone = sent && turnUntil([&] { return cardsOf(store) == 0 && store.unsaved().received == 0; });
    const double whole = wallMs() - from;
    qapp.pause();
    for (int fd : *held) ::close(fd);
    std::printf("%d held requests withdrawn at once, %s: longest main-thread job %.1f ms (%s) | %ld jobs, %.0f ms "
                "busy over %.0f ms%s\n",
                count, round.what, qapp.longest(), qapp.longestWhat().c_str(), qapp.jobs(), qapp.total(), whole,
                gone ? "" : " (NOT all gone)");
    std::fflush(stdout);
}

// The panel opening on `count` held requests that came while it was closed: none of their cards
// has been drawn yet. The longest job until the panel has placed every card as drawn.
void opening(TimedApplication& qapp, const std::filesystem::path& home, int count) {
    bench::Composition composition(home / "opening", false);
    SessionStore& store = composition.app.store;
    std::vector<std::string> sessions;
    for (int i = 0; i < count; ++i) sessions.push_back("open-" + std::to_string(i) + "-0000-4000-8000-000000000000");
    bench::QuietStandardError quiet;
    std::optional<std::vector<int>> held =
        hold(composition.app.parts.bridge->path(), sessions, (home / "typed.jsonl").string());
    const bool shown = held && turnUntil([&] { return cardsOf(store) == sessions.size(); });
    store.setExpanded(false);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    qapp.record();
    const double from = wallMs();
    // Opened from the loop, as a click or a request opens it: the opening is a job too.
    QTimer::singleShot(0, &store, [&store] { store.setExpanded(true); });
    const auto placed = [&] { return composition.view.cardState().heights.size() >= sessions.size(); };
    const bool whole = shown && turnUntil(placed);
    const double took = wallMs() - from;
    qapp.pause();
    if (held)
        for (int fd : *held) ::close(fd);
    std::printf("the panel opens on %d held requests: longest main-thread job %.1f ms (%s) | %ld jobs, every card "
                "placed as drawn after %.0f ms%s\n",
                count, qapp.longest(), qapp.longestWhat().c_str(), qapp.jobs(), took, whole ? "" : " (NOT all)");
    std::fflush(stdout);
}

// The quit path with `count` requests held and their events still in the inbox: the time until
// the list is on disk, and the whole path (the bridge's stop with it).
void quitting(const std::filesystem::path& home, int count) {
    bench::Composition composition(home / "quit", true);
    SessionStore& store = composition.app.store;
    const std::string socket = composition.app.parts.bridge->path();
    std::vector<std::string> sessions;
    for (int i = 0; i < count; ++i) sessions.push_back("quit-" + std::to_string(i) + "-0000-4000-8000-000000000000");
    bench::QuietStandardError quiet;
    std::optional<std::vector<int>> held = hold(socket, sessions, (home / "typed.jsonl").string());
    // The main thread has not taken them yet.
    const double waited = wallMs() + 10000;
    while (held && store.unsaved().received < sessions.size() && wallMs() < waited) ::usleep(2000);
    const std::size_t waiting = store.unsaved().received;
    const double from = wallMs();
    store.archive().keepAsking();
    store.applyReceived(std::chrono::seconds(3));
    const bool saved = store.archive().save();
    const double listSaved = wallMs() - from;
    composition.app.parts.bridge->stop();
    const double stopped = wallMs() - from;
    if (held)
        for (int fd : *held) ::close(fd);
    std::printf("quit with %d held requests, %zu of them not taken yet: list %s after %.0f ms, bridge closed "
                "after %.0f ms\n",
                count, waiting, saved ? "saved" : "NOT saved", listSaved, stopped);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int count = 200;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--held" && i + 1 < argc) count = std::max(1, std::atoi(argv[++i]));
    // Room for the held requests in the bridge's bounds, both ends of each in this process.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);

    const bench::BenchHome home;
    if (!home.made()) return 1;
    // A transcript typed at a terminal: the bridge takes its sessions as a person's.
    Files::check(Files::writeAtomically(home.folder() / "typed.jsonl",
                                        R"({"type":"user","entrypoint":"cli","isSidechain":false})" "\n"));
    TimedApplication qapp(argc, argv);
    const Round hooksEnd{"their hooks end", [](std::vector<int>& held, const std::vector<std::string>&,
                                               const std::string&) {
                             for (int& fd : held) {
                                 ::close(fd);
                                 fd = -1;
                             }
                             std::erase(held, -1);
                             return true;
                         }};
    run(qapp, home.folder(), count, hooksEnd, "hooks");
    const std::string transcript = (home.folder() / "typed.jsonl").string();
    const Round sessionsEnd{"their sessions end", [&](std::vector<int>&, const std::vector<std::string>& sessions,
                                                      const std::string& socket) {
                                for (const std::string& session : sessions)
                                    if (!deliver(socket, hookEvent("SessionEnd", session, transcript))) return false;
                                return true;
                            }};
    run(qapp, home.folder(), count, sessionsEnd, "sessions");
    opening(qapp, home.folder(), count);
    quitting(home.folder(), count);
    return 0;
}
