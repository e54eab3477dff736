/*
 * Geometry and identity for the pieces the open panel's content is built from. A piece is laid out
 * on its own, then moved, joined to others and cut, and each of those steps carries the layers,
 * hits, scroll areas, swipe rows, moving parts and editors along together. None of them touches
 * `height`, which stays the caller's to set.
 */
#include "ui/ContentPiece.h"

#include <algorithm>
#include <iterator>

namespace pindle {

namespace {
constexpr double minThumb = 18;  // a thumb small enough to miss is no help
}

QRectF ScrollArea::thumb(double offset) const {
    if (!hasBar()) return {};
    // The track stands for the area (a cut area keeps its bar as it was).
    const double view = track.height();
    // A track 100 tall with 300 to scroll gives a thumb of 100 * 100 / 400 = 25; at offset 150 its
    // top is 37.5 down. The lower bound is capped by the track's height, since std::clamp needs
    // its bounds in order.
    const double h = std::clamp(track.height() * view / (view + std::max(maxOffset, 0.0)),
                                std::min(minThumb, track.height()), track.height());
    const double share = maxOffset > 0 ? std::clamp(offset / maxOffset, 0.0, 1.0) : 0;
    return {track.x(), track.top() + share * (track.height() - h), track.width(), h};
}

double ScrollArea::offsetForThumbAt(double top) const {
    // The inverse of thumb(), whose height is the same at every offset, so 0 serves. No room means
    // nothing to drag, and returning early avoids dividing by zero.
    const double room = track.height() - thumb(0).height();
    if (room <= 0 || maxOffset <= 0) return 0;
    return std::clamp((top - track.top()) / room, 0.0, 1.0) * maxOffset;
}

double ScrollArea::contentHeight() const { return (whole.isEmpty() ? rect : whole).height() + maxOffset; }

SeenSpans::Span ScrollArea::shown(double offset) const {
    // An area cut by 10 at its top and scrolled by 30 shows its content from 40 on.
    const double top = rect.top() - (whole.isEmpty() ? rect : whole).top() + offset;
    return {top, top + rect.height()};
}

void ContentPiece::shift(double dx, double dy) {
    const QTransform by = QTransform::fromTranslate(dx, dy);
    // Multiplied on the right, so the move is in the content's units, after the layer's own
    // scaling or turning.
    for (Layer& layer : layers) layer.transform = layer.transform * by;
    for (ContentHit& hit : hits) hit.rect.translate(dx, dy);
    for (ScrollArea& area : scrolls) {
        area.rect.translate(dx, dy);
        area.track.translate(dx, dy);
        area.whole.translate(dx, dy);
    }
    for (SwipeTarget& swipe : swipes) swipe.rect.translate(dx, dy);
    for (QRectF& rect : moving) rect.translate(dx, dy);
    for (EditorSlot& slot : editors) slot.rect.translate(dx, dy);
}

bool ContentHit::acts() const { return !is<Act::None>() && !is<Act::Reading>(); }

std::string_view ContentHit::id() const {
    return std::visit(
        [](const auto& a) -> std::string_view {
            if constexpr (requires { a.id; })
                return a.id;
            else
                return {};
        },
        action);
}

std::string ContentHit::key() const {
    // The variant's index tells apart different actions on the same session.
    std::string key = std::string(id()) + "|" + std::to_string(action.index());
    if (const auto* decide = std::get_if<Act::Decide>(&action))
        key += "|" + std::to_string(static_cast<int>(decide->action));
    if (const auto* option = std::get_if<Act::ToggleOption>(&action))
        key += "|" + std::to_string(option->question) + "/" + std::to_string(option->option);
    return key;
}

std::string ContentHit::guardKey() const { return request.empty() ? key() : key() + "|" + request; }

void ContentPiece::append(ContentPiece other) {
    auto move = [](auto& to, auto& from) {
        to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    };
    move(layers, other.layers);
    // Later pieces lie in front, so their hits come first.
    other.hits.insert(other.hits.end(), hits.begin(), hits.end());
    hits = std::move(other.hits);
    move(scrolls, other.scrolls);
    move(swipes, other.swipes);
    move(moving, other.moving);
    move(editors, other.editors);
}

void ContentPiece::clipTo(const QRectF& rect, const std::optional<QPainterPath>& drawn) {
    QPainterPath area;
    area.addRect(rect);
    if (drawn) area = *drawn;
    for (Layer& layer : layers) {
        // A layer's clip is in its own units, so the area is mapped back through its transform.
        const QPainterPath local = layer.transform.inverted().map(area);
        layer.clip = layer.clip ? layer.clip->intersected(local) : local;
    }
    auto cut = [&rect](auto& list, auto rectOf) {
        std::erase_if(list, [&](auto& item) {
            QRectF& r = rectOf(item);
            r = r.intersected(rect);
            return r.isEmpty();
        });
    };
    cut(hits, [](ContentHit& h) -> QRectF& { return h.rect; });
    // Must come before the cut below; an area cut twice keeps its first, full rectangle.
    for (ScrollArea& a : scrolls)
        if (a.whole.isEmpty()) a.whole = a.rect;
    cut(scrolls, [](ScrollArea& a) -> QRectF& { return a.rect; });
    cut(swipes, [](SwipeTarget& s) -> QRectF& { return s.rect; });
    cut(moving, [](QRectF& r) -> QRectF& { return r; });
    std::erase_if(editors, [&rect](const EditorSlot& slot) { return !rect.contains(slot.rect); });
}

}  // namespace pindle
