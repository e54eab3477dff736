#pragma once
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QRectF>
#include <QString>

#include "RivirOzid/Date.h"
#include "RivirOzid/Limits.h"
#include "RivirOzid/Provider.h"
#include "ui/DisplayList.h"

// The small limit views: the ring of a window round the provider's icon, the seven-segment
// weekly gauge, the tile of the open panel's header and the closed strip's mini ring. Each is
// first a value of what it shows (what tests read), then paint ops in its own box.
namespace pindle {

namespace LimitRing {
// The part of the circle in `box` from twelve o'clock, clockwise, `fraction` of the way round.
QPainterPath arcPath(const QRectF& box, double fraction);
// The arc's share of the circle: none draws no arc; any positive share shows at least 2 %.
// `shown`, when given, is the share to draw in place of the window's own (the arc on its way
// to a new value).
std::optional<double> arc(const std::optional<LimitWindow>& window, bool remaining,
                          std::optional<double> shown = std::nullopt);
// Track, arc and icon in a square of `size` at `at`.
std::vector<PaintOp> ops(Provider provider, const std::optional<LimitWindow>& window, bool remaining,
                         QPointF at, double size, double line, double icon,
                         std::optional<double> shown = std::nullopt);
// The arc eases to a new share over this long.
inline constexpr double arcSeconds = 0.6;
}  // namespace LimitRing

namespace WeekGauge {
inline constexpr int segments = 7;
// How full segment i is, 0…1.
double segmentFill(double used, int i);
// Where the pace marker's leading edge sits from the gauge's leading edge.
double markerX(double pace, double width, double gap);
std::vector<PaintOp> ops(double used, std::optional<double> pace, QColor colour, double gap,
                         const QRectF& box);
}  // namespace WeekGauge

namespace LimitTile {

inline constexpr double height = 48;
inline constexpr double richWidth = 128;
inline constexpr double compactWidth = 74;

struct Input {
    Provider provider = Provider::claude;
    std::optional<AgentLimits> limits;
    int working = 0;
    int waiting = 0;
    Date now;
    bool compact = false;
    bool remaining = false;
    std::optional<double> arcShown;  // the ring's share as it animates
};

// What a tile shows.
struct Look {
    enum class Body { windows, problem, loading };
    Body body = Body::loading;
    bool stale = false;
    std::optional<LimitWindow> ring;   // the primary window
    QString badge;                     // "%42"; empty without a primary window
    QColor badgeColour;
    int count = 0;                     // busy sessions; 0 shows no count badge
    bool countFilled = false;          // a session waits
    QString weekLabel;                 // "Hafta", "Hafta kalan"; compact "hafta", "kalan"
    QString weekValue;                 // "%17" or "—"
    QColor weekColour;
    double gaugeUsed = 0;
    std::optional<double> gaugePace;
    QColor gaugeColour;
    QString footer;                    // reset day and time, or the reading's age when stale
    bool problemDot = false;
    long long credits = 0;             // free resets shown in the chip; 0 shows none
    QString creditsHelp;               // the chip's tooltip: "2 ücretsiz reset hakkı"
    QString problem;
    QString spokenLabel;
};

Look look(const Input& input);
// "Claude Code: 5 saat kullanılan yüzde 42, haftalık kullanılan yüzde 17".
QString spokenLabel(const Input& input);

// A tooltip over part of the tile, in the layer's units.
struct Help {
    QRectF rect;
    QString text;
    bool operator==(const Help&) const = default;
};

// The tile's layer with its top-left corner at `at`; `help`, when given, is set to its
// tooltips (the reset chip's).
Layer layer(const Input& input, QPointF at, std::vector<Help>* help = nullptr);

}  // namespace LimitTile

namespace MiniLimit {

inline constexpr double ringSide = 18;

struct Input {
    Provider provider = Provider::claude;
    AgentLimits limits;
    int working = 0;
    int waiting = 0;
    Date now;
    bool showText = false;
    bool side = false;
    bool remaining = false;
    std::optional<double> arcShown;  // the ring's share as it animates
};

struct Look {
    bool stale = false;
    bool unreadable = false;           // no window, and a problem
    std::optional<LimitWindow> ring;
    QString text;                      // "%42", "?", "—"; empty when the style shows none
    QColor textColour;
    enum class Mark { none, waiting, working };
    Mark mark = Mark::none;
    QString help;                      // "Codex · 5 saat %63"
    QString spokenLabel;               // "Claude Code 5 saat limiti yüzde 42"
};

Look look(const Input& input);
// The item in a box `width` wide and `height` high at `at`; `elapsed` turns the spinner.
Layer layer(const Input& input, QPointF at, double width, double height, double elapsed);

}  // namespace MiniLimit

}  // namespace pindle
