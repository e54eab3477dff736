#include "panel/HorizontalSwipe.h"

#include <cmath>

namespace pindle {

namespace {

bool isEnd(HorizontalSwipe::Phase phase) {
    return phase == HorizontalSwipe::Phase::ended || phase == HorizontalSwipe::Phase::cancelled;
}

}  // namespace

bool HorizontalSwipe::handle(const Event& e) {
    if (e.momentum != Phase::none) {
        const bool taken = owning_;
        if (isEnd(e.momentum)) owning_ = false;
        return taken;
    }
    if (!enabled || !e.inside) return false;
    if (e.phase == Phase::began) {
        total_ = 0;
        owning_ = false;
    }
    // A taken gesture always hears its end, even one whose last event moves nowhere: the row
    // must settle instead of staying a few units aside.
    const bool closing = owning_ && isEnd(e.phase);
    if (std::abs(e.dy) < std::abs(e.dx) || std::abs(total_) > lockDistance || closing) {
        owning_ = true;
        total_ += e.dx;
        if (changed) changed(total_);
        if (isEnd(e.phase)) {
            if (ended) ended(total_);
            total_ = 0;
        }
        return true;
    }
    return false;
}

HorizontalSwipe::Phase WheelGesture::phaseAt(double now) {
    const bool fresh = !running_ || now > endsAt();
    running_ = true;
    last_ = now;
    return fresh ? HorizontalSwipe::Phase::began : HorizontalSwipe::Phase::changed;
}

}  // namespace pindle
