// The panel's paint cost and its idle cost, offscreen at scale 1.4:
//  - opens and closes one screen's panel 100 times, stepping its clock at 60 frames a second
//    and painting every frame, in the glass form (shadow, blurred backdrop, tint, rim, fade)
//    and in the flat form; reports frames painted and the mean and 99th-percentile paint time;
//  - opens and closes it 10 times more on the real clock, driven by its own frame timer, and reports
//    how many frames each spring got against what the screen's refresh allows;
//  - leaves an open panel alone for 10 s on the real clock and reports the CPU time used.
// Plain program: bench_panel [cycles]
#include <algorithm>
#include <chrono>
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
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include "onboarding/CodexApproval.h"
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
using bench::showExposed;

constexpr double scale = 1.4;
constexpr std::uint32_t screenID = 1;

using bench::BenchDesktop;

double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Times each paint of the view: on the wall clock, and as CPU time of the painting thread
// (what the paint costs whatever else the machine runs).
class TimedView final : public NotchView {
public:
    using NotchView::NotchView;
    std::vector<double> paints;  // milliseconds
    std::vector<double> cpu;     // milliseconds

protected:
    void paintEvent(QPaintEvent* event) override {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadSeconds();
        NotchView::paintEvent(event);
        cpu.push_back((threadSeconds() - cpuStart) * 1000);
        paints.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
};

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

using App = bench::PanelApp;

void report(const char* form, const char* clock, int cycles, const std::vector<double>& paints) {
    std::vector<double> sorted = paints;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double p : sorted) sum += p;
    const double mean = sorted.empty() ? 0 : sum / static_cast<double>(sorted.size());
    const double p99 = sorted.empty() ? 0 : sorted[(sorted.size() * 99) / 100];
    const double worst = sorted.empty() ? 0 : sorted.back();
    std::printf("%-6s %3d open/close cycles: %6zu frames painted, %s: mean %.3f ms, p99 %.3f ms, "
                "max %.3f ms\n",
                form, cycles, sorted.size(), clock, mean, p99, worst);
}

void cycles(App& app, DesktopEffects& desktop, const char* form, int count, double content) {
    PanelClock clock;
    TimedView view(app.store, app.store.actions(), clock, desktop, app.viewSetup({screenID, 220 / scale, 24, scale, 0}));
    // Content of this height (units) makes the open panel as tall as a list of sessions would.
    view.setContentMeasure([content](const NotchFrame&) { return content; });
    view.setAttribute(Qt::WA_TranslucentBackground);
    view.resize(2 * static_cast<int>(std::ceil(720 * scale / 2)), static_cast<int>(std::ceil(760 * scale)));
    showExposed(view);
    app.store.setActiveScreen(screenID);
    double t = 1000;
    clock.setFrozen(Date{t});
    view.repaint();
    view.paints.clear();
    view.cpu.clear();
    const auto step = [&] {
        // One frame at 60 Hz: what the frame driver asks for while something moves.
        do {
            t += 1.0 / 60;
            clock.setFrozen(Date{t});
            view.repaint();
        } while (view.model().animating(t));
    };
    for (int i = 0; i < count; ++i) {
        app.store.setExpanded(true);
        step();
        app.store.setExpanded(false);
        step();
    }
    report(form, "wall", count, view.paints);
    report(form, "cpu ", count, view.cpu);
    if (std::getenv("PANEL_BENCH_TRACE"))
        for (std::size_t i = 0; i < 80 && i < view.paints.size(); ++i) std::printf("%zu %.2f\n", i, view.cpu[i]);
}

// The panel's window at its size, shown, on the screen the store names.
void showOnItsScreen(App& app, TimedView& view) {
    view.resize(2 * static_cast<int>(std::ceil(720 * scale / 2)), static_cast<int>(std::ceil(760 * scale)));
    showExposed(view);
    app.store.setActiveScreen(screenID);
}

// Frames the view's own frame driver paints during each spring, on the real clock: a machine
// that keeps up paints one a refresh period.
void springs(App& app, DesktopEffects& desktop) {
    PanelClock clock;
    TimedView view(app.store, app.store.actions(), clock, desktop, app.viewSetup({screenID, 220 / scale, 24, scale, 0}));
    showOnItsScreen(app, view);
    std::vector<double> got, allowed;
    const auto spring = [&](bool open) {
        const auto before = view.frames().framesPainted();
        QElapsedTimer moving;
        moving.start();
        app.store.setExpanded(open);
        while (view.frames().running() && moving.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        got.push_back(static_cast<double>(view.frames().framesPainted() - before));
        allowed.push_back(moving.elapsed() / 1000.0 / view.frames().period());
    };
    for (int i = 0; i < 10; ++i) {
        spring(true);
        spring(false);
    }
    double sumGot = 0, sumAllowed = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        sumGot += got[i];
        sumAllowed += allowed[i];
    }
    std::printf("real frame driver, %zu springs: %.1f frames painted per spring, fewest %.0f; the refresh "
                "(%.1f ms) allows %.1f\n",
                got.size(), sumGot / got.size(), *std::min_element(got.begin(), got.end()),
                view.frames().period() * 1000, sumAllowed / allowed.size());
}

void idle(App& app, DesktopEffects& desktop) {
    PanelClock clock;
    TimedView view(app.store, app.store.actions(), clock, desktop, app.viewSetup({screenID, 220 / scale, 24, scale, 0}));
    showOnItsScreen(app, view);
    app.store.setExpanded(true);
    QElapsedTimer settle;
    settle.start();
    while (view.frames().running() && settle.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const auto framesBefore = view.frames().framesPainted();
    const double cpu = cpuSeconds();
    QEventLoop loop;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    std::printf("idle open panel, 10 s: %.2f ms CPU, %lld frames painted\n", (cpuSeconds() - cpu) * 1000,
                static_cast<long long>(view.frames().framesPainted() - framesBefore));
    app.store.setExpanded(false);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const bench::BenchHome home;
    if (!home.made()) return 1;
    {
        QApplication qapp(argc, argv);
        App app(home.folder());
        BenchDesktop glass(true);
        BenchDesktop flat(false);
        std::printf("panel at scale %.1f, %.0fx%.0f points\n", scale, 2 * std::ceil(720 * scale / 2),
                    std::ceil(760 * scale));
        std::printf("empty open panel (100 units high):\n");
        cycles(app, glass, "glass", count, 0);
        cycles(app, flat, "flat", count, 0);
        std::printf("open panel with 500 units of content (600 units high):\n");
        cycles(app, glass, "glass", count, 500);
        cycles(app, flat, "flat", count, 500);
        springs(app, glass);
        idle(app, glass);
    }
    return 0;
}
