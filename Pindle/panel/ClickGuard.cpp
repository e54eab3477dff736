#include "panel/ClickGuard.h"

#include <cmath>

namespace pindle {

namespace {

// Drawn in the same place, give or take the rounding of a frame.
bool samePlace(const QRectF& a, const QRectF& b) {
    constexpr double slack = 0.5;
    return std::abs(a.left() - b.left()) <= slack && std::abs(a.top() - b.top()) <= slack &&
           std::abs(a.right() - b.right()) <= slack && std::abs(a.bottom() - b.bottom()) <= slack;
}

}  // namespace

void ClickGuard::shown(const Buttons& buttons, double t) {
    std::map<std::string, Seen> seen;
    for (const PaintedControls::Control& b : buttons) {
        const auto was = seen_.find(b.id);
        const bool still = was != seen_.end() && samePlace(was->second.rect, b.rect);
        seen[b.id] = {b.rect, still ? was->second.since : t};
    }
    seen_ = std::move(seen);
    // One that went and comes again comes anew.
    std::erase_if(pointedAt_, [this](const std::string& id) { return !seen_.contains(id); });
}

void ClickGuard::pointerAt(QPointF at, const std::function<Buttons()>& buttons) {
    // Told again where it rests (the panel grew under it, a window came and went), by either of
    // the two who tell, rounded their own way: no move.
    constexpr double still = 0.25;
    if (pointer_ && std::abs(pointer_->x() - at.x()) < still && std::abs(pointer_->y() - at.y()) < still) return;
    pointer_ = at;
    pointedAt_.clear();
    for (const PaintedControls::Control& b : buttons())
        if (b.rect.contains(at)) pointedAt_.insert(b.id);
}

bool ClickGuard::takes(const std::string& key, const QRectF& rect, double t) const {
    const auto found = seen_.find(key);
    return found != seen_.end() && samePlace(found->second.rect, rect) && t - found->second.since >= settleSeconds;
}

bool ClickGuard::takesPointer(const std::string& key, const QRectF& rect, double t) const {
    return pointedAt_.contains(key) && takes(key, rect, t);
}

}  // namespace pindle
