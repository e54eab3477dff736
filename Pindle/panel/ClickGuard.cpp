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

void ClickGuard::shown(const std::vector<PaintedControls::Control>& buttons, double t) {
    std::map<std::string, Seen> seen;
    for (const PaintedControls::Control& b : buttons) {
        const auto was = seen_.find(b.id);
        const bool still = was != seen_.end() && samePlace(was->second.rect, b.rect);
        seen[b.id] = {b.rect, still ? was->second.since : t};
    }
    seen_ = std::move(seen);
}

bool ClickGuard::takes(const std::string& key, const QRectF& rect, double t) const {
    const auto found = seen_.find(key);
    return found != seen_.end() && samePlace(found->second.rect, rect) && t - found->second.since >= settleSeconds;
}

}  // namespace pindle
