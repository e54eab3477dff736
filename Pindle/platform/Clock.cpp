/*
 * Runs one-shot actions on Qt timers, held in a map by id from arming until they fire or are
 * cancelled. The destructor deletes those still pending, so their actions never run.
 */
#include "platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <QTimer>

namespace pindle {

SystemClock::~SystemClock() {
    for (auto& [id, timer] : timers_) delete timer;
}

Date SystemClock::now() const { return Date::now(); }

Clock::TimerID SystemClock::after(double seconds, std::function<void()> action) {
    const TimerID id = next_++;
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    // Rounding up keeps a timer from firing early: 0.0004 s is 0.4 ms and becomes 1 ms. Negative
    // delays become 0; infinite or NaN ones become 2.0e9 ms, about 23 days, which still fits an
    // int.
    const double ms = std::isfinite(seconds) ? std::clamp(seconds * 1000.0, 0.0, 2.0e9) : 2.0e9;
    timer->setInterval(std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(ms))));
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, action = std::move(action)] {
        // Forget the timer before running the action, which may arm new ones.
        auto it = timers_.find(id);
        if (it == timers_.end()) return;
        QTimer* done = it->second;
        timers_.erase(it);
        // The timer is still emitting its signal, so its deletion waits for the event loop.
        done->deleteLater();
        action();
    });
    timers_.emplace(id, timer);
    timer->start();
    return id;
}

void SystemClock::cancel(TimerID id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second->stop();
    it->second->deleteLater();
    timers_.erase(it);
}

}  // namespace pindle
