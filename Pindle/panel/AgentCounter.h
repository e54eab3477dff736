#pragma once
#include <map>
#include <optional>
#include <string>

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>

#include "RivirOzid/Provider.h"
#include "ui/DisplayList.h"

// The two small always-moving badges: the counter of one agent's busy sessions in the closed
// strip (a ring with the number, a white arc spinning while a session works, filled and
// pulsing while one waits for the user) and the spinner that marks a working session on its
// badge. Each is a pure function of its inputs and the seconds since its animations began; a
// BadgeClock keeps when that was, so that the same counts again leave the animations running
// and any change restarts them.
namespace pindle {

namespace AgentCounter {

inline constexpr double side = 20;
inline constexpr double spinPeriod = 1.2;
inline constexpr double pulseHalf = 0.8;
inline constexpr double pulseScale = 1.08;

QColor colour(Provider provider);
// "<provider>:<working>:<waiting>": the state a counter was last drawn for.
std::string signature(Provider provider, int working, int waiting);
// "<display name>: <working> çalışıyor, <waiting> seni bekliyor"
QString helpText(Provider provider, int working, int waiting);

// The counter with its top-left corner at `at`, `elapsed` seconds after its state last
// changed; no ops when nothing is busy.
Layer layer(Provider provider, int working, int waiting, double elapsed, QPointF at);
// The counter's pulse at `elapsed` while a session waits: 1 … 1.08 and back every 1.6 s.
double pulse(double elapsed);
// The arc's turn at `elapsed`, in degrees on screen (counter-clockwise, as the layers turn).
double spin(double elapsed);
// The seconds after which the counter looks the same again: a turn of the arc, a pulse, or
// both together; none while nothing moves.
double loopPeriod(int working, int waiting);

}  // namespace AgentCounter

namespace AgentSpinner {

inline constexpr double side = 10;
QColor colour(Provider provider);
// The spinner drawn into `box` (designed 10 × 10, scaled to the box).
std::vector<PaintOp> ops(Provider provider, double elapsed, const QRectF& box);

}  // namespace AgentSpinner

// When each badge's animations began, by the badge's key: a new signature for a key restarts
// them at `now`; the same signature keeps them.
class BadgeClock {
public:
    double since(const std::string& key, const std::string& signature, double now);
    // When the badge's animations began; none for a badge never seen.
    std::optional<double> started(const std::string& key) const;
    // Forgets badges not in `keep`.
    template <typename Keep>
    void retain(const Keep& keep) {
        std::erase_if(started_, [&keep](const auto& entry) { return !keep(entry.first); });
    }

private:
    std::map<std::string, std::pair<std::string, double>> started_;
};

}  // namespace pindle
