#include "platform/FrameLoop.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace pindle {

FrameLoop::FrameLoop(std::unique_ptr<ServerPictures> pictures) : pictures_(std::move(pictures)) {
    // A coarse timer may fire a little early or late, sharing a wake-up with other timers; each
    // step shows the frame due at that moment, so the loop keeps its pace all the same.
    timer_.setTimerType(Qt::CoarseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { step(); });
}

int FrameLoop::frameAt(double elapsed, int frames, double period) {
    if (frames < 1 || !(period > 0)) return 0;
    const double into = std::fmod(std::max(elapsed, 0.0), period);
    return std::clamp(static_cast<int>(std::floor(into / period * frames)), 0, frames - 1);
}

bool FrameLoop::play(const QRect& area, int frames, double period, double elapsed, Draw draw) {
    stop();
    if (frames < 1 || !(period > 0) || !draw || !pictures_->cover(area)) return false;
    frames_ = frames;
    period_ = period;
    draw_ = std::move(draw);
    origin_ = Steady::now() - std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(elapsed));
    step();
    return pictures_->covering();
}

void FrameLoop::stop() {
    timer_.stop();
    pictures_->uncover();
    draw_ = nullptr;
}

void FrameLoop::step() {
    if (!pictures_->covering()) return;
    const double elapsed = std::chrono::duration<double>(Steady::now() - origin_).count();
    const int index = frameAt(elapsed, frames_, period_);
    if (!pictures_->show(std::to_string(index), [this, index] { return draw_(index); })) {
        stop();
        return;
    }
    shown_ = index;
    if (!timer_.isActive()) timer_.start(std::max(1, static_cast<int>(std::lround(period_ / frames_ * 1000))));
}

void FrameLoop::recheck() {
    if (!pictures_->covering()) return;
    pictures_->recheck([this] { return draw_(shown_); });
}

std::unique_ptr<FrameLoop> FrameLoop::create(QWindow* window) {
    auto pictures = ServerPictures::create(window);
    return pictures ? std::make_unique<FrameLoop>(std::move(pictures)) : nullptr;
}

}  // namespace pindle
