#pragma once
// The real store and what it needs, on a folder of the bench's own: the panel benchmarks drive
// the real view on it. Nothing is started, so no socket, probe or scan runs.
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include "app/AppParts.h"
#include "onboarding/SetupCheck.h"
#include "panel/NotchView.h"
#include "platform/DesktopEffects.h"
#include "settings/Settings.h"
#include "store/AutoOpenLog.h"
#include "platform/Clock.h"
#include "store/SessionStore.h"
#include "store/StoreServices.h"
#include "support/IdleCodexApproval.h"

namespace pindle::bench {

// Shows the view and waits until its window can be painted.
inline void showExposed(QWidget& view) {
    view.show();
    QElapsedTimer waited;
    waited.start();
    while ((!view.windowHandle() || !view.windowHandle()->isExposed()) && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A folder of the bench's own as the home, removed at the end.
class BenchHome {
public:
    BenchHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pindle-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) folder_ = pattern;
        if (made()) setenv("HOME", folder_.c_str(), 1);
    }
    ~BenchHome() {
        std::error_code ignored;
        if (made()) std::filesystem::remove_all(folder_, ignored);
    }
    BenchHome(const BenchHome&) = delete;
    BenchHome& operator=(const BenchHome&) = delete;

    bool made() const { return !folder_.empty(); }
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

// A desktop with or without a compositor, whose screen shows a busy picture, so the glass has
// work to do.
class BenchDesktop final : public DesktopEffects {
public:
    explicit BenchDesktop(bool composited) : composited_(composited) {}
    bool reduceMotion() const override { return false; }
    bool compositing() const override { return composited_; }
    bool blursBehind() const override { return false; }
    void setBlurBehind(unsigned long, const QRegion&) override {}
    QImage capture(QScreen&, const QRect& area) override {
        QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        for (int y = 0; y < area.height(); y += 16)
            for (int x = 0; x < area.width(); x += 16)
                p.fillRect(x, y, 16, 16, QColor::fromHsv((x + y) % 360, 160, 200));
        return image;
    }

private:
    bool composited_;
};

// A machine with no agent: the store's ticks look for them and find none.
inline SetupCheck::Services noAgents() {
    SetupCheck::Services services;
    services.detect = [] { return std::set<Agent>{}; };
    services.hooks = [](Agent) { return HookSetup::State::none; };
    return services;
}

struct PanelApp {
    explicit PanelApp(const std::filesystem::path& folder)
        : settings(folder / "settings.json"),
          log(folder / "autoopen.log", clock),
          setup(noAgents(), {}, settings, clock),
          parts(clock, approval, setup),
          store((useStandardParts(parts, settings), parts.storeServices(desktopStoreServices())),
                settings, clock, log) {}

    // A view's setup on `placement`, reading these parts.
    NotchViewSetup viewSetup(NotchPlacement placement) {
        NotchViewSetup view;
        view.placement = placement;
        view.services = parts.panelServices(settings);
        return view;
    }

    SystemClock clock;
    Settings settings;
    AutoOpenLog log;
    IdleCodexApproval approval;
    SetupCheck setup;
    AppParts parts;
    SessionStore store;
};

}  // namespace pindle::bench
