/*
 * Maps pointer positions to tiles and cards and decides when a card opens, switches or closes.
 * Hover::pointerMoved looks for a tile with providerAt, then asks keepsCard whether the point
 * still belongs to the open card, and hands back a Delay that the caller later passes to fire. The
 * hover path, taps and scheduled closes all advance one shared token, so only the newest Delay can
 * act.
 */
#include "panel/LimitTiles.h"

#include <algorithm>
#include <cmath>

namespace pindle::LimitTiles {

namespace {
// Contains on the minimum edges and inside, not on the maximum ones.
bool holds(const QRectF& r, QPointF p) {
    return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}
}  // namespace

std::optional<Provider> providerAt(double x, const std::vector<Provider>& providers, double tileWidth,
                                   double spacing) {
    const double pitch = tileWidth + spacing;
    if (!(x >= 0) || !std::isfinite(x) || !(pitch > 0)) return std::nullopt;
    const double index = std::floor(x / pitch);
    if (index >= static_cast<double>(providers.size())) return std::nullopt;
    const auto k = static_cast<std::size_t>(index);
    // With tiles 100 wide and 10 apart, x = 215 gives index 1 and offset 105, which lies in the
    // gap; an offset of exactly 100 still hits the tile.
    if (x - index * pitch > tileWidth) return std::nullopt;
    return providers[k];
}

bool keepsCard(QPointF p, const QRectF& row, const QRectF& card) {
    if (holds(row.adjusted(0, -4, 0, 4), p)) return true;
    if (holds(card.adjusted(-4, -4, 4, 4), p)) return true;
    if (card.width() > 0) {
        // The corridor runs from the row's top to 4 past the card's top at the card's width, so
        // the pointer can cross the space between them without closing the card.
        const QRectF corridor(card.left(), row.top(), card.width(), std::max(card.top() - row.top(), 0.0) + 4);
        return holds(corridor, p);
    }
    return false;
}

QRectF cardRect(const QRectF& row, const LimitHeader::Fit& fit, const std::vector<Provider>& providers,
                std::optional<Provider> shown, double cardHeight) {
    if (!shown || fit.tiles.empty() || !(fit.width() > 0)) return {};
    const auto found = std::find(providers.begin(), providers.end(), *shown);
    const auto i = static_cast<std::size_t>(found - providers.begin());
    // There may be fewer fitted tiles than providers, so the index is checked against both lists.
    if (found == providers.end() || i >= fit.tiles.size()) return {};
    const double scale = row.width() / fit.width();
    return {row.left() + scale * (LimitHeader::cardX(fit.tiles[i]) - fit.tiles.front().minX()),
            row.top() + scale * cardTop, scale * LimitHeader::cardWidth, scale * cardHeight};
}

QPainterPath panelClip(const QRectF& r, const QRectF& card) {
    QPainterPath path;
    path.addRect(r);
    if (card.height() > 0 && card.bottom() > r.bottom())
        path.addRect(card.left() - 26, r.bottom(), card.width() + 52, card.bottom() - r.bottom() + 34);
    return path.simplified();
}

std::optional<Delay> Hover::pointerMoved(std::optional<QPointF> point, double now, const Geometry& g) {
    auto leave = [&]() -> std::optional<Delay> {
        if (!pointerIn_ || !shown_) return std::nullopt;
        // Clearing the flag hands out one close per departure: further moves outside return none
        // and leave the token alone, so the pending close stays valid.
        pointerIn_ = false;
        return Delay{Delay::Kind::close, closeAfter, ++token_, *shown_};
    };
    if (!point || g.row.width() <= 0) {
        armed_ = false;
        enteredAt_.reset();
        return leave();
    }
    std::optional<Provider> under;
    if (holds(g.row, *point))
        under = providerAt((point->x() - g.row.left()) / g.row.width() * g.fit.width(), g.providers,
                           g.fit.tileWidth, g.fit.spacing);
    if (!enteredAt_) enteredAt_ = now;
    if (armed_) {
        if (under) {
            pointerIn_ = true;
            return hover(*under);
        }
    } else {
        // Until armed, tiles ignore a pointer that has been inside for less than armAfter, so
        // merely crossing the row opens nothing.
        if (!under || now - *enteredAt_ < armAfter) return std::nullopt;
        armed_ = true;
    }
    if (shown_ && std::find(g.providers.begin(), g.providers.end(), *shown_) != g.providers.end() &&
        keepsCard(*point, g.row, cardRect(g.row, g.fit, g.providers, shown_, g.cardHeight))) {
        pointerIn_ = true;
        return hover(*shown_);
    }
    return leave();
}

std::optional<Delay> Hover::hover(Provider provider) {
    // The token advances even when this card is already open, which cancels a pending close. With
    // no card open, each move over a tile outdates the previous open delay.
    const int t = ++token_;
    if (shown_ == provider) return std::nullopt;
    if (shown_) {
        show(provider);
        return std::nullopt;
    }
    return Delay{Delay::Kind::open, openAfter, t, provider};
}

void Hover::show(Provider provider) {
    ++showings_;
    grewIn_ = !shown_;
    shown_ = provider;
}

bool Hover::tap(Provider provider) {
    if (shown_ == provider) return true;
    armed_ = true;
    pointerIn_ = true;
    ++token_;
    show(provider);
    return false;
}

void Hover::fire(const Delay& delay) {
    if (delay.token != token_) return;
    if (delay.kind == Delay::Kind::open) {
        if (!shown_) show(delay.provider);
    } else {
        shown_.reset();
    }
}

}  // namespace pindle::LimitTiles
