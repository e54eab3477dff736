#include "platform/FrameLoop.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace pindle {

FrameLoop::FrameLoop(std::unique_ptr<ServerPictures> pictures) : pictures_(std::move(pictures)) {
    // A coarse timer may fire a little early or late, sharing a wake-up with other timers; each
    // step shows the frame due at that moment, so the loop keeps its pace all the same.
    timer_.setTimerType(Qt::CoarseTimer);
    timer_.setSingleShot(true);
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
    area_ = area;
    origin_ = Steady::now() - std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(elapsed));
    step();
    return pictures_->covering();
}

void FrameLoop::stop() {
    timer_.stop();
    queuedUntil_.reset();
    pictures_->uncover();
    draw_ = nullptr;
}

double FrameLoop::elapsed() const { return std::chrono::duration<double>(Steady::now() - origin_).count(); }

void FrameLoop::step() {
    if (!pictures_->covering()) return;
    const double now = elapsed();
    const double stepSeconds = period_ / frames_;
    // The server shows the frames handed to it: only more are handed over before they run out.
    if (queuedUntil_ && *queuedUntil_ > now + stepSeconds && queueFrom(*queuedUntil_, now)) return;
    // Otherwise the loop shows each frame itself; any still handed over show the same.
    queuedUntil_.reset();
    const int index = frameAt(now, frames_, period_);
    if (!pictures_->show(std::to_string(index), [this, index] { return draw_(index); })) {
        stop();
        return;
    }
    shown_ = index;
    // Once every frame is kept, the server may show the next rounds by itself.
    if (pictures_->kept() >= frames_ && queueFrom((std::floor(now / stepSeconds) + 1) * stepSeconds, now)) return;
    timer_.start(std::max(1, static_cast<int>(std::lround(stepSeconds * 1000))));
}

bool FrameLoop::queueFrom(double from, double now) {
    const double stepSeconds = period_ / frames_;
    std::vector<ServerPictures::Due> due;
    double at = from;
    for (; at < now + queueAhead; at += stepSeconds)
        due.push_back({std::to_string(frameAt(at + stepSeconds / 2, frames_, period_)), at - now});
    if (due.empty() || !pictures_->queue(due)) return false;
    queuedUntil_ = at;
    timer_.start(std::max(1, static_cast<int>(std::lround((at - now - queueLead) * 1000))));
    return true;
}

void FrameLoop::recheck() {
    if (!pictures_->covering()) return;
    if (!pictures_->recheck([this] { return draw_(shown_); }) || !queuedUntil_) return;
    // Frames already handed to the server would show the old drawing: start over.
    play(area_, frames_, period_, elapsed(), std::move(draw_));
}

std::unique_ptr<FrameLoop> FrameLoop::create(QWindow* window) {
    auto pictures = ServerPictures::create(window);
    return pictures ? std::make_unique<FrameLoop>(std::move(pictures)) : nullptr;
}

}  // namespace pindle
