#pragma once
#include <functional>
#include <optional>

#include <QMetaObject>
#include <QObject>
#include <QPointF>

namespace pindle {

// The pointer's position inside the open panel, in the panel's own points (from its window's
// top-left corner), or none while the pointer is not inside an open panel; and each move of the
// pointer. The pointer pass is its only writer; the limit tiles read the point, and the views'
// click guards both.
class PointerTracker : public QObject {
    Q_OBJECT

public:
    static PointerTracker& shared();

    const std::optional<QPointF>& point() const { return point_; }
    // Tells observers only of a value that differs from the current one.
    void send(std::optional<QPointF> value);
    // The pointer moved, to `global` (the desktop's points; none where the pointer is seen only
    // over the panels and is not over one), inside an open panel or not. Sent before the value
    // the move gives.
    void sendMove(std::optional<QPointF> global);
    // Runs `observer` with the current value at once and with every later one, for as long as
    // `context` lives.
    QMetaObject::Connection observe(QObject* context,
                                    std::function<void(const std::optional<QPointF>&)> observer);

signals:
    void pointChanged(const std::optional<QPointF>& point);
    // Only a move of the pointer: not a panel growing, shrinking or opening under it.
    void moved(const std::optional<QPointF>& global);

private:
    std::optional<QPointF> point_;
};

}  // namespace pindle
