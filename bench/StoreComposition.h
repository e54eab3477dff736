#pragma once
// The app's composition on a folder of the bench's own, started as the app starts it: the real
// store and parts (PanelApp), the store's standard-error trace and a panel view, its bridge
// listening on a socket in that folder.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "PanelApp.h"
#include "app/StoreTrace.h"
#include "panel/NotchView.h"
#include "panel/PanelClock.h"

namespace pindle::bench {

// Standard error to /dev/null while it lives: the trace's lines cost their formatting and
// their write, not a terminal's drawing.
class QuietStandardError {
public:
    QuietStandardError() : saved_(::dup(2)) {
        std::fflush(stderr);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, 2);
        ::close(null);
    }
    ~QuietStandardError() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_;
};

// Our files and the bridge's socket in `folder`, for the app built next.
inline void useFolder(const std::filesystem::path& folder) {
    // The data folder only: our own folder in it is made private by the app, as on a machine.
    std::filesystem::create_directories(folder / "data");
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
    // The bridge's socket goes in a folder only this user may enter, as the app's own does.
    std::filesystem::create_directories(folder / "run");
    std::filesystem::permissions(folder / "run", std::filesystem::perms::owner_all);
    setenv("PINDLE_SOCKET", (folder / "run/bridge.sock").c_str(), 1);
}

// Each composition begins with an empty list and writes its own sessions.json; the panel's
// view is open or closed.
struct Composition {
    Composition(const std::filesystem::path& folder, bool open)
        : app((useFolder(folder), folder)),
          trace(app.store),
          view(app.store, app.store.actions(), clock, desktop, app.viewSetup({1, 220 / scale, 24, scale, 0})) {
        view.resize(1008, 1064);
        showExposed(view);
        app.store.setActiveScreen(1);
        app.store.setExpanded(open);
        QuietStandardError quiet;
        app.store.start();
    }

    static constexpr double scale = 1.4;
    PanelApp app;
    StoreTrace trace;
    BenchDesktop desktop{false};
    PanelClock clock;
    NotchView view;
};

}  // namespace pindle::bench
