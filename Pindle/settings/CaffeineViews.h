#pragma once
#include <optional>

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include "ui/ContentPiece.h"

// The keep-awake switch in the panel: the steaming cup badge shown while it is on, and the
// speech bubble with a cup, "Kafein" and a little switch that turns it on and off. Drawn in
// the panel's units; the panel drives their motion and routes the bubble's click.
namespace pindle::CaffeineViews {

QColor coffee();
QColor bubbleFill();

// Our own cup symbols, fitted into `box`.
struct SteamingCup {
    QPainterPath cup;
    QPainterPath waves[3];  // left to right
};
SteamingCup steamingCup(const QRectF& box);
QPainterPath cupAndSaucer(const QRectF& box);

// The badge: the steaming cup `size` units high on a black disc, its waves lighting up one
// after another with time `t` (seconds). `shown` is its entrance, 0 … 1: it fades in and
// grows from 0.4 of its size. Nothing while `shown` is 0. Its whole square keeps moving.
std::optional<ContentPiece> cup(double size, double shown, double t);
inline const QString cupHelp = QStringLiteral("Kafein açık: bilgisayar ve ekran uyumuyor");

struct Bubble {
    ContentPiece piece;  // drawn from x = 0; the tail reaches a little to the left of it
    QRectF button;       // where a click toggles the switch (nowhere while unavailable)
    QString help;        // tooltip
    QString accessibility;
};
inline constexpr double bubbleHeight = 44;
// The bubble for the switch. `knob` is the switch's travel from off (0) to on (1), `bounce`
// the cup's bounce after a change (0 … 1, 1 at rest). While keep-awake is `available` only on
// the desktop's say-so; otherwise the bubble is dimmed and says so.
Bubble bubble(bool on, bool available, double knob, double bounce);
// The width of the bubble, tail not counted.
double bubbleWidth();

}  // namespace pindle::CaffeineViews
