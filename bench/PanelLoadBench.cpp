// The panel's cost as the number of live sessions grows, offscreen at scale 1.4, with the real
// view on the real store, at 10, 100, 1,000 and 2,500 working sessions:
//  - a closed frame: what the closed strip's spinner asks for 30 times a second on the running
//    clock (the view's moving area worked out and repainted);
//  - an open frame: what the frame driver runs while the open panel moves, on the running clock
//    (the view's handlers at the frame's time, then the whole panel repainted);
//  - an event: one hook event (PostToolUse of one of the sessions) handled by the store, the
//    view following it, with the panel closed.
// Each is reported as CPU time of the main thread, mean and 99th percentile.
// Plain program: bench_panel_load [sessions...]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QWindow>

#include "Clocks.h"
#include "RivirOzid/HookEvent.h"
#include "onboarding/SetupCheck.h"
#include "panel/NotchView.h"
#include "panel/PanelClock.h"
#include "platform/DesktopEffects.h"
#include "settings/Settings.h"
#include "store/AutoOpenLog.h"
#include "platform/Clock.h"
#include "store/SessionStore.h"
#include "store/StoreServices.h"
#include "PanelApp.h"
#include "support/IdleCodexApproval.h"

namespace {

using namespace pindle;
using bench::threadMs;
using bench::wallMs;
using bench::showExposed;

constexpr double scale = 1.4;
constexpr std::uint32_t screenID = 1;
constexpr int frames = 300;
constexpr int events = 300;

using App = bench::PanelApp;

struct Figures {
    double mean = 0, p99 = 0;
};

Figures figures(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    Figures f;
    for (double s : samples) f.mean += s;
    if (!samples.empty()) {
        f.mean /= static_cast<double>(samples.size());
        f.p99 = samples[(samples.size() * 99) / 100];
    }
    return f;
}

std::string sessionName(int i) { return "bench-session-" + std::to_string(i); }

std::vector<Session> workingSessions(int count, Date now) {
    std::vector<Session> list;
    list.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Session s;
        s.agent = Agent::claude;
        s.sessionID = sessionName(i);
        s.cwd = "/tmp/bench/project-" + std::to_string(i % 40);
        s.state = SessionState::working;
        s.updated = now;
        s.stoppedAt = distantPast;
        s.title = "Bench session " + std::to_string(i);
        list.push_back(std::move(s));
    }
    return list;
}

void measure(App& app, int count) {
    bench::BenchDesktop desktop(false);
    PanelClock clock;
    NotchView view(app.store, app.store.actions(), clock, desktop, app.viewSetup({screenID, 220 / scale, 24, scale, 0}));
    view.resize(2 * static_cast<int>(std::ceil(720 * scale / 2)), static_cast<int>(std::ceil(760 * scale)));
    showExposed(view);
    app.store.setActiveScreen(screenID);
    app.store.setExpanded(false);
    clock.setFrozen(Date{1000});
    app.store.setSessions(workingSessions(count, app.clock.now()));
    QCoreApplication::processEvents();
    view.repaint();

    // The closed strip: its spinner's frames, on the running clock.
    clock.setFrozen(std::nullopt);
    std::vector<double> closed;
    for (int i = 0; i < frames; ++i) {
        const double from = threadMs();
        const QRegion region = view.movingRegion(clock.now().seconds);
        view.repaint(region.isEmpty() ? view.rect() : region);
        closed.push_back(threadMs() - from);
    }

    // One hook event after another, each for one of the sessions, the panel closed.
    std::vector<double> handled;
    for (int i = 0; i < events; ++i) {
        HookEvent event;
        event.agent = Agent::claude;
        event.event = "PostToolUse";
        event.sessionID = sessionName((i * 7919) % count);
        event.cwd = "/tmp/bench/project-" + std::to_string(i % 40);
        event.toolName = "Bash";
        const double from = threadMs();
        app.store.handle(event, false);
        QCoreApplication::sendPostedEvents();
        handled.push_back(threadMs() - from);
    }

    // The open panel, a frame at a time while it opens and after.
    app.store.setExpanded(true);
    std::vector<double> open;
    for (int i = 0; i < frames; ++i) {
        const double from = threadMs();
        view.frameTick();
        view.repaint();
        open.push_back(threadMs() - from);
    }
    app.store.setExpanded(false);
    QCoreApplication::processEvents();

    const Figures c = figures(closed), e = figures(events == 0 ? std::vector<double>{} : handled),
                  o = figures(open);
    std::printf("%5d sessions: closed frame mean %.3f p99 %.3f ms | event mean %.3f p99 %.3f ms | "
                "open frame mean %.3f p99 %.3f ms\n",
                count, c.mean, c.p99, e.mean, e.p99, o.mean, o.p99);
    std::fflush(stdout);
    app.store.setSessions({});
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::max(1, std::atoi(argv[i])));
    if (counts.empty()) counts = {10, 100, 1000, 2500};
    const bench::BenchHome home;
    if (!home.made()) return 1;
    {
        QApplication qapp(argc, argv);
        App app(home.folder());
        std::printf("panel at scale %.1f, CPU time of the main thread per frame and per event\n", scale);
        for (int n : counts) measure(app, n);
    }
    return 0;
}
