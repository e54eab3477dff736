#include "panel/PointerTracker.h"

namespace pindle {

namespace {

// Exactly equal coordinates; Qt's own comparison of points is fuzzy.
bool same(const std::optional<QPointF>& a, const std::optional<QPointF>& b) {
    if (!a || !b) return !a && !b;
    return a->x() == b->x() && a->y() == b->y();
}

}  // namespace

PointerTracker& PointerTracker::shared() {
    // Never released: observers may look at it until the very end.
    static auto* tracker = new PointerTracker;
    return *tracker;
}

void PointerTracker::send(std::optional<QPointF> value) {
    if (same(value, point_)) return;
    point_ = value;
    emit pointChanged(point_);
}

void PointerTracker::sendMove(std::optional<QPointF> global) { emit moved(global); }

QMetaObject::Connection PointerTracker::observe(
    QObject* context, std::function<void(const std::optional<QPointF>&)> observer) {
    observer(point_);
    return connect(this, &PointerTracker::pointChanged, context, std::move(observer));
}

}  // namespace pindle
