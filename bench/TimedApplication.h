#pragma once
// An application that times every job its event loop hands out (the outermost delivery only),
// on the main thread's CPU clock and the wall's, while `recording`.
#include <algorithm>
#include <string>

#include <QApplication>

#include "Clocks.h"

namespace pindle::bench {

class TimedApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_++ > 0 || !recording) {
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        // Said before the job runs: it may delete its receiver.
        const std::string what = std::string(receiver->metaObject()->className()) + " event " +
                                 std::to_string(static_cast<int>(event->type()));
        const double cpuFrom = threadMs();
        const double wallFrom = wallMs();
        const bool handled = QApplication::notify(receiver, event);
        const double cpu = threadMs() - cpuFrom;
        if (cpu > longestCpu) longestWhat = what;
        longestCpu = std::max(longestCpu, cpu);
        longestWall = std::max(longestWall, wallMs() - wallFrom);
        over100 += cpu > 100;
        ++jobs;
        --depth_;
        return handled;
    }

    bool recording = true;
    double longestCpu = 0, longestWall = 0;
    std::string longestWhat;
    long over100 = 0, jobs = 0;

private:
    int depth_ = 0;
};

}  // namespace pindle::bench
