#pragma once
#include <optional>
#include <vector>

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include "RivirOzid/LimitHeader.h"
#include "RivirOzid/Provider.h"

// The row of limit tiles in the open panel's header and the detail card that hovering or
// tapping a tile opens: which tile the pointer is on, what keeps the card open, where the card
// sits, and the hover state with its delays. The delays are handed out as values with a token;
// the view runs them later, and one whose token is outdated does nothing.
namespace pindle::LimitTiles {

// The provider whose tile lies under `x` (from the first tile's left edge); none in a gap,
// past the last tile, before the first, or for an x that is not a number.
std::optional<Provider> providerAt(double x, const std::vector<Provider>& providers, double tileWidth,
                                   double spacing);
// The row (grown 4 up and down), the card (grown 4 all round) or the corridor between them
// holds the point.
bool keepsCard(QPointF point, const QRectF& row, const QRectF& card);
// Where the card of `shown` sits, in the row's coordinates: under its tile, scaled as the row
// is drawn; the empty rect when no card shows.
QRectF cardRect(const QRectF& row, const LimitHeader::Fit& fit, const std::vector<Provider>& providers,
                std::optional<Provider> shown, double cardHeight);
// The panel's clip: its rectangle, reaching down round a card that hangs below it.
QPainterPath panelClip(const QRectF& rect, const QRectF& card);

inline constexpr double armAfter = 0.6;
inline constexpr double openAfter = 0.35;
inline constexpr double closeAfter = 0.25;
inline constexpr double cardTop = 56;

// A delayed step to run `after` seconds from now.
struct Delay {
    enum class Kind { open, close };
    Kind kind = Kind::open;
    double after = 0;
    int token = 0;
    Provider provider = Provider::claude;
    bool operator==(const Delay&) const = default;
};

struct Geometry {
    QRectF row;  // the tile row's frame, in the pointer's coordinates
    LimitHeader::Fit fit;
    std::vector<Provider> providers;
    double cardHeight = 0;
};

class Hover {
public:
    explicit Hover(std::optional<Provider> initial = std::nullopt) : shown_(initial) {}

    // The pointer moved to `point` (none: it left the open panel) at `now`.
    std::optional<Delay> pointerMoved(std::optional<QPointF> point, double now, const Geometry& g);
    // A tap on a tile: opens its card at once; true when the card was already open, so the
    // provider's usage page should open instead.
    bool tap(Provider provider);
    // Runs a delayed step unless something happened since it was handed out.
    void fire(const Delay& delay);

    std::optional<Provider> shown() const { return shown_; }
    // Whether the card last opened from nothing (it grows in) or replaced another at once.
    bool grewIn() const { return grewIn_; }
    // How many times a card was shown; each showing asks for fresh token counts.
    int showings() const { return showings_; }
    bool armed() const { return armed_; }

private:
    std::optional<Delay> hover(Provider provider);
    void show(Provider provider);

    std::optional<Provider> shown_;
    int token_ = 0;
    bool armed_ = false;
    std::optional<double> enteredAt_;
    bool pointerIn_ = false;
    bool grewIn_ = false;
    int showings_ = 0;
};

}  // namespace pindle::LimitTiles
