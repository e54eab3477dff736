/*
 * Turns the panel's placement, the current readings and its moving view state at one time into a
 * NotchFrame of positions, sizes, modes and opacities, then builds drawing layers from that frame.
 * notchFrame samples the motions first, because the mascot, limits, strip and content are placed
 * from the mode, layout, shape and row it has already stored. The layer functions read the
 * finished frame and work in canvas units; its canvasTransform then maps the canvas into the
 * widget. The surface, mascot and keep-awake drawing share one group transform with the bounce,
 * while limits and counters follow only the surface's left edge.
 */
#include "panel/NotchFrame.h"

#include <algorithm>

#include "panel/LimitCard.h"
#include "panel/LimitRules.h"
#include "panel/LimitTiles.h"
#include "panel/LimitViews.h"
#include "settings/CaffeineViews.h"

namespace pindle {

namespace {

// f is not clamped, so a value past 1 carries the result beyond b: from 10 to 20 at 1.1 gives 21.
// Motions that overshoot therefore overshoot here too.
double lerp(double a, double b, double f) { return a + f * (b - a); }

Rect lerp(const Rect& a, const Rect& b, double f) {
    return {lerp(a.x, b.x, f), lerp(a.y, b.y, f), lerp(a.width, b.width, f),
            lerp(a.height, b.height, f)};
}

// These are cut-offs on moving values. Below them a motion counts as settled, so a small remainder
// neither keeps the panel partly open nor stops the mascot's travel. scaleEpsilon treats a k this
// near 1 as exactly 1.
constexpr double partlyOpenAt = 0.0005;
constexpr double bubbleStageLimit = 0.01;
constexpr double stillAt = 0.01;
constexpr double largeSideFrom = 0.5;
constexpr double scaleEpsilon = 0.0001;

// The group transform of the surface: shifted right, then bounced about its top centre.
QTransform surfaceTransform(double shift, QPointF gulp) {
    // Qt applies the last call first: a point moves so that the canvas centre is at zero, is
    // scaled there, then moves back with the shift added. The shift itself is thus not scaled, and
    // the top edge stays at y 0 through the bounce.
    QTransform t;
    t.translate(canvasWidth / 2 + shift, 0);
    t.scale(gulp.x(), gulp.y());
    t.translate(-canvasWidth / 2, 0);
    return t;
}

// Needs the frame's mode, layout, motions, anchored card and row to be filled in already. While
// the panel is not even partly open the mascot sits in the row's slot; otherwise its frame is
// blended between three boxes.
void placeMascot(NotchFrame& f, const NotchPlacement& pl, const NotchReading& rd,
                 const NotchViewState& st) {
    const double k = f.k;
    const double closedSide = f.layout.closedSide();
    const double openSide = f.layout.openSideUnits();
    const double p = f.pet;
    const double s = f.stage;
    const bool anchored = f.anchoredCard.has_value();
    const double q = lerp(closedSide, openSide, p);
    auto& m = f.mascot;
    // Travel is dropped as soon as the stage passes 0.01, so the mascot holds its place while it
    // moves to or sits in the card slot.
    m.travel = s <= stillAt ? f.layout.travel : 0;
    if (!f.partlyOpen) {
        m.inSlot = true;
        m.open = false;
        m.side = closedSide;
        m.frame = {f.row.leading, (f.row.rect.height - q) / 2, q, q};
    } else {
        m.inSlot = false;
        m.open = f.showingOpen;
        const Rect closedBox{8 / pl.scale, (pl.compactHeight - closedSide) / 2, closedSide,
                             closedSide};
        const Rect headerSlot{12 * k, (88 * k - openSide) / 2, openSide, openSide};
        // The card slot's mascot follows the card's height within 72k to 128k, centred in a column
        // 128k wide. With k 1, a card 200 high gives side 128, x 12 and a drop of 36; one 40 high
        // gives side 72, x 40 and no drop.
        const double z = std::clamp(st.anchorHeight, 72 * k, 128 * k);
        // This is the row's bottom edge plus the padding placeContent puts above an anchored card.
        // Both must use the same 6 units, or the mascot drifts from its card while pet runs from 0
        // to 1.
        const double y0 = lerp(pl.compactHeight, 88 * k, p) + (anchored ? (1 - p) * 6 : 0);
        const Rect cardSlot{12 * k + (128 * k - z) / 2, y0 + std::max(0.0, (st.anchorHeight - z) / 2),
                            z, z};
        // The stage first chooses between header and card slot, then openness blends from the
        // closed box to that result. At openness 0 the stage has no effect.
        m.frame = lerp(closedBox, lerp(headerSlot, cardSlot, s), f.openness);
        // Unlike the frame, side jumps between fixed sizes: the closed side, the open side up to
        // stage 0.5, then 128k.
        m.side = f.openness <= partlyOpenAt ? closedSide : (s <= largeSideFrom ? openSide : 128 * k);
    }
    // The keep-awake cup grows with the mascot's frame.
    const double side = m.frame.width;
    const double span = openSide - closedSide;
    // u is how far the mascot has grown from closed to open side. If the two differ by less than
    // one unit the division is skipped, which avoids dividing by nearly zero. With sides 20 and
    // 60, a mascot of 50 gives u 0.75, a cup of 11.5 and an offset of 2.25, -2.75.
    const double u = std::clamp(std::abs(span) >= 1 ? (side - closedSide) / span : side - closedSide,
                                0.0, 1.0);
    m.cupSize = 7 + 6 * u;
    m.cupOffset = {3 - u, 1 - 5 * u};
    const bool bubbleMode = f.mode == PetBox::PanelMode::full || f.mode == PetBox::PanelMode::anchored;
    const double presence = st.bubble.value(f.time);
    // debugHover replaces the need for presence, but not the other two conditions: the bubble
    // still needs an open full or anchored panel and a stage near zero.
    m.bubble = bubbleMode && s < bubbleStageLimit && (presence > 0 || rd.debugHover);
    m.bubbleOpacity = rd.debugHover ? 1 : std::clamp(presence, 0.0, 1.0);
    m.bubbleScale = (0.6 + 0.4 * m.bubbleOpacity) * (std::abs(k - 1) >= scaleEpsilon ? k : 1);
}

// The closed strip's items, right-aligned at the row's trailing end and centred in its height.
void placeStrip(NotchFrame& f, const NotchReading& rd, const NotchViewState& st) {
    // Providers without a primary window get no entry, so stripItems can tell a missing reading
    // from a use of zero.
    std::map<Provider, double> used;
    for (const auto& [provider, limits] : rd.limits)
        if (const auto w = LimitRules::primaryWindow(limits)) used[provider] = w->used;
    const std::vector<StripItem> items =
        stripItems(f.right, rd.stripProviders, rd.providersWithLimits, rd.busy, used);
    // Items are packed from the trailing end backwards and inserted at the front, so f.strip keeps
    // the order of items. In a row 200 wide with trailing 4, two items of 30 and a spacing of 6
    // land at x 166 and 130.
    double x = f.row.rect.width - f.row.trailing;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        const double w = it->counter ? PetBox::counterWidth : PetBox::itemWidth(f.right.style);
        const double h = it->counter ? AgentCounter::side : f.row.rect.height;
        x -= w;
        const auto since = st.counters.started(std::string(rawValue(it->provider)));
        // A provider with no recorded counter start gets elapsed 0, which leaves its animation at
        // the beginning.
        f.strip.insert(f.strip.begin(),
                       {*it, {x, (f.row.rect.height - h) / 2, w, h}, since ? f.time - *since : 0});
        x -= PetBox::limitSpacing;
    }
}

// The kind chosen here decides whether notchFrame goes on to place the strip. A full panel with
// limits switched off keeps the closed strip, whereas an anchored one shows none. Top, opacity and
// fit are set only for tiles.
void placeLimits(NotchFrame& f, const NotchReading& rd) {
    auto& l = f.limits;
    switch (f.mode) {
        case PetBox::PanelMode::closed:
            l.kind = LimitsKind::closedLimits;
            break;
        case PetBox::PanelMode::compact:
            l.kind = LimitsKind::none;
            break;
        case PetBox::PanelMode::full:
            l.kind = rd.showLimits ? LimitsKind::limitTiles : LimitsKind::closedLimits;
            break;
        case PetBox::PanelMode::anchored:
            l.kind = rd.showLimits ? LimitsKind::limitTiles : LimitsKind::none;
            break;
    }
    if (l.kind == LimitsKind::limitTiles) {
        l.top = PetBox::openLimitTop(f.layout);
        l.opacity = f.alpha;
        l.fit = LimitHeader::fit(f.layout, static_cast<int>(rd.tileProviders.size()));
    }
}

void placeContent(NotchFrame& f) {
    auto& c = f.content;
    c.shown = f.showingOpen;
    if (!c.shown) return;
    const double topPad = f.anchoredCard ? (1 - f.pet) * 6 : 0;
    c.scale = std::abs(f.k - 1) >= scaleEpsilon ? f.k : 1;
    // The content is laid out before scaling, so its width is divided by the scale: a shape 650
    // wide at k 1.25 leaves 626, or 500.8 content units. The lower bounds keep the size from going
    // negative while the shape is still small.
    c.rect = {12, f.row.rect.height + topPad, std::max(0.0, (f.shape.width - 24) / c.scale),
              std::max(0.0, f.shape.height - f.row.rect.height - topPad - contentBottomPadding)};
    c.opacity = f.alpha;
    // The content starts 6 units off its place and settles there as alpha reaches 1.
    c.lift = (1 - f.alpha) * 6;
}

}  // namespace

// Returns the tiles' box in row units, without the surface's left edge, and an empty box when no
// tiles are shown. limitLayers takes the empty box as nothing to draw.
QRectF tileRow(const NotchFrame& f) {
    const LimitHeader::Fit& fit = f.limits.fit;
    if (f.limits.kind != LimitsKind::limitTiles || fit.tiles.empty()) return {};
    // The header's units, right-aligned in the row as the panel grows.
    const double k = f.k;
    // The gap between the last tile and openWidth is kept in scaled units, so the tiles hold to
    // the row's right end at every width. With k 1, a last tile ending 12 units short of openWidth
    // and a row 400 wide, they end at 388.
    const double right = f.row.rect.width - (PetBox::openWidth - fit.tiles.back().maxX()) * k;
    return {right - fit.width() * k, fit.tiles.front().y * k, fit.width() * k, PetBox::limitTileHeight * k};
}

// The clip is computed with the shape's left edge at 0 and then moved to its place on the canvas.
// The card must therefore be in shape units; without one, the frame's clipCard is used.
QPainterPath panelClipPath(const NotchFrame& f, std::optional<QRectF> card) {
    const Rect& c = f.clipCard;
    return LimitTiles::panelClip(QRectF(0, 0, f.shape.width, f.shape.height),
                                 card.value_or(QRectF(c.x, c.y, c.width, c.height)))
        .translated(surfaceLeft(f), 0);
}

namespace {

// The clip is given in canvas units but a layer's clip is in its own, hence the inverse mapping.
// Call this only once each layer's transform is final, or the cut lands in the wrong place. A clip
// the layer already has is narrowed, not replaced.
void clipLimits(std::vector<Layer>& layers, const QPainterPath& clip) {
    for (Layer& layer : layers) {
        const QPainterPath local = layer.transform.inverted().map(clip);
        layer.clip = layer.clip ? layer.clip->intersected(local) : local;
    }
}

}  // namespace

// Resets card and help first, so early returns leave no stale values. The card is reported in row
// units at full size, while the help boxes are in canvas units, already moved by the surface's
// left edge.
std::vector<Layer> limitLayers(const NotchFrame& f, const NotchReading& rd, QRectF& card,
                               std::vector<LimitCard::Help>* help) {
    std::vector<Layer> layers;
    card = {};
    if (help) help->clear();
    // Placed on the row as the strip's counters are.
    const QTransform surface = QTransform::fromTranslate(surfaceLeft(f), 0);
    auto share = [&rd](Provider p) -> std::optional<double> {
        const auto found = rd.ringShares.find(p);
        return found == rd.ringShares.end() ? std::nullopt : std::optional(found->second);
    };
    auto reading = [&rd](Provider p) -> std::optional<AgentLimits> {
        const auto found = rd.limits.find(p);
        return found == rd.limits.end() ? std::nullopt : std::optional(found->second);
    };
    if (f.limits.kind == LimitsKind::closedLimits) {
        for (const NotchFrame::StripSlot& slot : f.strip) {
            // Counters share the strip's slots but are drawn by notchDisplayList; drawing them
            // here as well would double them.
            if (slot.item.counter) continue;
            MiniLimit::Input in{slot.item.provider, reading(slot.item.provider).value_or(AgentLimits{}),
                                slot.item.busy.working, slot.item.busy.waiting, rd.now,
                                f.right.showText(), f.right.textSide(), rd.showRemaining,
                                share(slot.item.provider)};
            Layer l = MiniLimit::layer(in, {slot.rect.x, slot.rect.y}, slot.rect.width, slot.rect.height,
                                       slot.elapsed);
            l.transform = l.transform * surface;
            l.opacity *= f.row.opacity;
            layers.push_back(std::move(l));
        }
        clipLimits(layers, panelClipPath(f));
        return layers;
    }
    const QRectF row = tileRow(f);
    if (row.isEmpty()) return layers;
    const double k = f.k;
    // With QTransform the left factor applies first: tile units are scaled by k, moved to the tile
    // row, then moved onto the surface.
    const QTransform place = QTransform::fromScale(k, k) * QTransform::fromTranslate(row.x(), row.y()) * surface;
    const LimitHeader::Fit& fit = f.limits.fit;
    // The row's x already includes the first tile's position, so tiles and card are placed
    // relative to it; otherwise that offset would count twice.
    const double x0 = fit.tiles.front().minX();
    // The fit and the provider list are walked together, and the shorter one ends the loop.
    for (std::size_t i = 0; i < fit.tiles.size() && i < rd.tileProviders.size(); ++i) {
        const Provider p = rd.tileProviders[i];
        const auto busy = rd.busy.find(p);
        const BusyCount counts = busy == rd.busy.end() ? BusyCount{} : busy->second;
        LimitTile::Input in{p, reading(p), counts.working, counts.waiting, rd.now,
                            fit.style == LimitHeader::Style::compact, rd.showRemaining, share(p)};
        std::vector<LimitTile::Help> tileHelp;
        Layer l = LimitTile::layer(in, {fit.tiles[i].minX() - x0, 0}, help ? &tileHelp : nullptr);
        l.transform = l.transform * place;
        if (help && f.showingOpen)
            for (const LimitTile::Help& h : tileHelp) help->push_back({l.transform.mapRect(h.rect), h.text});
        l.opacity *= f.limits.opacity;
        layers.push_back(std::move(l));
        // The card is built for the one tile whose provider it names, and it goes once the content
        // is hidden, even if the reading still names it.
        if (rd.limitCard != p || !f.showingOpen) continue;
        const auto tokens = rd.tokens.find(agent(p));
        LimitCard::Card c{p, reading(p),
                          tokens == rd.tokens.end() ? std::nullopt : std::optional(tokens->second), rd.now,
                          rd.showTokens, rd.showRemaining};
        double height = 0;
        std::vector<LimitCard::Help> cardHelp;
        Layer cardLayer = LimitCard::layer(c, height, &cardHelp);
        const QPointF offset(LimitHeader::cardX(fit.tiles[i]) - x0, LimitTiles::cardTop);
        // A card that opens from nothing fades in as it grows from 0.92, hanging from its top.
        const double grow = std::clamp(rd.cardGrowth, 0.0, 1.0);
        const double s = LimitCard::grownFrom + (1 - LimitCard::grownFrom) * grow;
        // Scales about the card's top centre by moving that point to zero and back. For a card 200
        // wide at scale 0.96, the left edge moves in to 4 and the right to 196.
        const QTransform growing = QTransform::fromTranslate(-LimitCard::width / 2, 0) * QTransform::fromScale(s, s) *
                                   QTransform::fromTranslate(LimitCard::width / 2, 0);
        cardLayer.transform = growing * QTransform::fromTranslate(offset.x(), offset.y()) * place;
        cardLayer.opacity *= f.limits.opacity * grow;
        if (help)
            for (const LimitCard::Help& h : cardHelp) help->push_back({cardLayer.transform.mapRect(h.rect), h.text});
        // The growth is left out on purpose of this rectangle: the clip below is cut for the
        // card's final size and does not change as the card grows.
        card = QRectF(row.x() + offset.x() * k, row.y() + offset.y() * k, LimitCard::width * k, height * k);
        layers.push_back(std::move(cardLayer));
    }
    // The limits belong to the mascot row, cut like the open content round the card just laid out.
    clipLimits(layers, panelClipPath(f, card.isEmpty() ? std::nullopt : std::optional(card)));
    return layers;
}

// Keeps the order of among. A provider whose reading has a problem but no window is included, so
// that its failure can be shown.
std::vector<Provider> providersWithLimits(const std::map<Provider, AgentLimits>& limits,
                                          const std::vector<Provider>& among, bool showLimits) {
    std::vector<Provider> out;
    if (!showLimits) return out;
    for (Provider p : among)
        if (const auto found = limits.find(p);
            found != limits.end() && (found->second.hasWindow() || found->second.problem))
            out.push_back(p);
    return out;
}

bool isOpenHere(const NotchPlacement& placement, const NotchReading& reading) {
    return reading.expanded && reading.activeScreen == placement.screenID;
}

// An automatically grown panel does not count as anchored even with a focused card; fullOpen is
// then true instead. While the panel is open here, exactly one of the two holds.
bool cardAnchored(const NotchPlacement& placement, const NotchReading& reading) {
    return isOpenHere(placement, reading) && reading.hasFocusedCard && !reading.autoGrown;
}

bool fullOpen(const NotchPlacement& placement, const NotchReading& reading) {
    return isOpenHere(placement, reading) && !cardAnchored(placement, reading);
}

Held currentHold(const NotchReading& reading) { return {reading.autoFocus, reading.autoGrown}; }

// When widening with busy sessions, limits and busy providers are counted apart. Otherwise the
// strip's providers are counted with no busy ones, and without widening an explicit zero is passed
// as the third argument.
PetBox::RightBlock rightBlock(const PetBox::Layout& layout, const NotchReading& reading) {
    if (reading.widen && !reading.busyProviders.empty())
        return PetBox::rightBlock(layout, static_cast<int>(reading.providersWithLimits.size()),
                                  static_cast<int>(reading.busyProviders.size()), std::nullopt);
    return PetBox::rightBlock(layout, static_cast<int>(reading.stripProviders.size()), 0,
                              reading.widen ? std::nullopt : std::optional<double>(0));
}

double openHeightLimit(const NotchPlacement& placement) {
    return std::min(placement.room, PetBox::openMaxHeight);
}

// The order of steps matters: the hold gives the anchored card, which gives the mode, which gives
// the header. The layout comes before the right block and widths, and the row before the placing
// calls. Each motion is sampled at the same t, so the parts agree within a frame.
NotchFrame notchFrame(const NotchPlacement& pl, const NotchReading& rd, const NotchViewState& st,
                      double t, double widgetWidth) {
    NotchFrame f;
    f.time = t;
    f.openHere = isOpenHere(pl, rd);
    f.cardAnchored = cardAnchored(pl, rd);
    // Once closed, the hold saved in the view state is used, so the panel can shrink from the card
    // it was opened for.
    f.hold = f.openHere ? currentHold(rd) : st.held;
    f.showingOpen = st.motion.contentVisible(t);
    // The held card may have left the list. It is then not anchored, and an open panel falls back
    // to full mode.
    if (f.hold.anchor &&
        std::find(rd.cards.begin(), rd.cards.end(), *f.hold.anchor) != rd.cards.end())
        f.anchoredCard = f.hold.anchor;
    if (!f.showingOpen)
        f.mode = PetBox::PanelMode::closed;
    else if (!f.anchoredCard)
        f.mode = PetBox::PanelMode::full;
    else
        f.mode = f.hold.grown ? PetBox::PanelMode::anchored : PetBox::PanelMode::compact;
    f.k = PetBox::readingFactor(pl.scale);
    f.header = f.mode == PetBox::PanelMode::compact ? pl.compactHeight : 88 * f.k;
    f.openLimit = openHeightLimit(pl);
    f.openness = st.motion.openness.value(t);
    f.height = st.motion.height.value(t);
    f.pet = st.motion.pet.value(t);
    f.stage = st.motion.stage.value(t);
    f.alpha = st.motion.contentAlpha(t, 0);
    // While closing, the content can be hidden before openness has run out; the panel stays partly
    // open until then, so the mascot does not jump into its slot.
    f.partlyOpen = f.showingOpen || f.openness > partlyOpenAt;

    f.layout = PetBox::layout(pl.scale, pl.scale * pl.compactHeight, pl.notchGap);
    f.right = rightBlock(f.layout, rd);
    f.extraUnits = st.widening.value(t) / pl.scale;
    f.closedWidth = pl.compact + f.extraUnits;
    f.reportedWidening = f.showingOpen ? 0 : f.right.extra;

    const double o = f.openness;
    const double k = f.k;
    // Width and corner sizes follow openness together. With a closed width of 200 and k 1, half
    // open gives a width of 360 and corner values 8 and 16.
    const double width = lerp(f.closedWidth, 520 * k, o);
    f.shape = {width, f.height, lerp(6, 10 * k, o), lerp(10, 22 * k, o)};
    // The shape is centred, so shifting it by half the widening puts the whole widening on the
    // right. A closed 200 widened by 40 reaches 120 left of centre; the shift of 20 brings that
    // back to 100, where it was.
    f.surfaceShift = (1 - o) * f.extraUnits / 2;
    f.surfaceSize = {width * pl.scale, f.height * pl.scale};
    if (st.gulpStart) f.gulp = gulpScale(t - *st.gulpStart, rd.reduceMotion);
    // With reduced motion, fade runs linearly from the moment of change, upwards when opening and
    // downwards when closing, and stops at its end value.
    if (st.motion.reduced) {
        const double p = std::clamp((t - st.motion.changedAt) / PanelFade::reducedDuration, 0.0, 1.0);
        f.fade = st.motion.open ? p : 1 - p;
    }
    f.look = {f.showingOpen, pl.compactHeight, rd.glassTint, rd.reduceTransparency, rd.solid};

    const double p = f.pet;
    f.row.leading = lerp(8 / pl.scale, 12 * k, p);
    f.row.trailing = lerp(4 / pl.scale, 12 * k, p);
    f.row.rect = {0, 0, width, lerp(pl.compactHeight, 88 * k, p)};
    // The row makes way for the card an opening was aimed at while that card shows. Once the
    // panel has closed, the hold still names the card for its next opening, and the strip
    // shows again: the counters say the card still waits.
    f.row.opacity = f.anchoredCard && f.showingOpen ? std::max(0.0, p - 0.5) * 2 : 1;
    // The limits kind must be known before the strip is placed, and placeContent needs the
    // finished row and shape.
    placeMascot(f, pl, rd, st);
    placeLimits(f, rd);
    if (f.limits.kind == LimitsKind::closedLimits) placeStrip(f, rd, st);
    placeContent(f);

    if (st.beam && t < st.beam->end()) f.beam = st.beam;
    // Brings the card from scaled canvas units to units from the shape's left edge. With scale 2,
    // a canvas of 800 and a width of 520, an x of 600 becomes 300 - 140 = 160. A card without
    // height leaves clipCard untouched.
    if (st.limitCard.height > 0) {
        const Rect& c = st.limitCard;
        f.clipCard = {c.x / pl.scale - (canvasWidth - width) / 2, c.y / pl.scale,
                      c.width / pl.scale, c.height / pl.scale};
    }
    // Centres the scaled canvas in the widget. A canvas of 800 at scale 1.5 in a widget 1000 wide
    // starts at -100, so the excess hangs over equally on both sides.
    f.canvasTransform =
        QTransform(pl.scale, 0, 0, pl.scale, (widgetWidth - canvasWidth * pl.scale) / 2, 0);
    return f;
}

QTransform surfaceGroupTransform(const NotchFrame& frame) {
    return surfaceTransform(frame.surfaceShift, frame.gulp);
}

MascotPlacement mascotPlacement(const NotchFrame& f, const NotchPlacement& pl) {
    const Rect& m = f.mascot.frame;
    // The surface shift is left out here because callers add it through the group transform;
    // adding it twice would move the mascot off the surface.
    const double left = (canvasWidth - f.shape.width) / 2;
    return {QRectF(left + m.x, m.y, m.width, m.height), f.mascot.open, pl.scale, f.mascot.travel};
}

std::vector<Layer> placedMascotLayers(const NotchFrame& frame, const NotchPlacement& placement,
                                      const MascotLook& look, CharacterCache& characters,
                                      std::optional<double> sleepingSince) {
    std::vector<Layer> layers = mascotLayers(mascotPlacement(frame, placement), look, characters,
                                             frame.time, sleepingSince);
    const QTransform group = surfaceGroupTransform(frame);
    for (Layer& layer : layers) layer.transform = layer.transform * group;
    return layers;
}

KeepAwakeDrawing placedKeepAwake(const NotchFrame& frame, const NotchPlacement& placement, bool on,
                                 bool available) {
    KeepAwakeDrawing drawn;
    const QRectF box = mascotPlacement(frame, placement).box;
    const auto& m = frame.mascot;
    // The cup and the bubble are measured in the frame's units; the box may be scaled.
    const double k = m.frame.width > 0 ? box.width() / m.frame.width : 1;
    const QTransform group = surfaceGroupTransform(frame);
    if (std::optional<ContentPiece> cup = CaffeineViews::cup(m.cupSize, on ? 1 : 0, frame.time)) {
        // Bottom-trailing on the mascot's frame, nudged by the frame's offset.
        const QTransform at = QTransform::fromScale(k, k) *
                              QTransform::fromTranslate(box.right() + (m.cupOffset.x() - m.cupSize) * k,
                                                        box.bottom() + (m.cupOffset.y() - m.cupSize) * k);
        for (Layer& layer : cup->layers) {
            layer.transform = layer.transform * at * group;
            drawn.layers.push_back(std::move(layer));
        }
    }
    if (m.bubble) {
        CaffeineViews::Bubble bubble = CaffeineViews::bubble(on, available, on ? 1 : 0, 1);
        // Leading-aligned beside the frame, scaled from its top-leading corner.
        const double scale = m.bubbleScale * k;
        // The bubble's start is measured from the open side, not the mascot's current width, so it
        // stays put horizontally while the mascot changes size.
        const QTransform at = QTransform::fromScale(scale, scale) *
                              QTransform::fromTranslate(box.left() + (frame.layout.openSideUnits() - 6) * k, box.top());
        for (Layer& layer : bubble.piece.layers) {
            layer.transform = layer.transform * at * group;
            layer.opacity *= m.bubbleOpacity;
            drawn.layers.push_back(std::move(layer));
        }
        // The bubble and button boxes use the same transform as the drawing, bounce included, so
        // they match what is shown. An empty button leaves drawn.button unset.
        const QTransform toCanvas = at * group;
        drawn.bubble = toCanvas.mapRect(QRectF(0, 0, CaffeineViews::bubbleWidth(), CaffeineViews::bubbleHeight));
        if (!bubble.button.isEmpty()) drawn.button = toCanvas.mapRect(bubble.button);
    }
    return drawn;
}

// Applies the surface's shift and bounce first and the canvas mapping last, so the result is in
// widget units.
QPainterPath NotchFrame::outline() const {
    const QTransform t = surfaceTransform(surfaceShift, gulp) * canvasTransform;
    return t.map(shape.path(canvasWidth));
}

// Includes the shift but not the bounce, so whatever is placed by it keeps its size and position
// during a gulp.
double surfaceLeft(const NotchFrame& f) { return (canvasWidth - f.shape.width) / 2 + f.surfaceShift; }

// Layers are listed in drawing order: surface, beam, then counters.
DisplayList notchDisplayList(const NotchFrame& f) {
    DisplayList list;
    list.transform = f.canvasTransform;
    const QTransform group = surfaceTransform(f.surfaceShift, f.gulp);
    // The two surfaces have opposite opacities: at fade 0.25 the closed one has 0.75 and the open
    // one 0.25. The closed shape uses the closed width and top height, so it does not follow the
    // moving shape.
    if (f.fade < 1) {
        // Reduce Motion cross-fades the strip and the open panel instead of morphing.
        const NotchShape closed{f.closedWidth, f.look.topHeight, 6, 10};
        SurfaceLook closedLook = f.look;
        closedLook.open = false;
        SurfaceLook openLook = f.look;
        openLook.open = true;
        list.layers.push_back({"surface-closed", 1 - f.fade, group,
                               surfaceOps(closed, canvasWidth, closedLook)});
        if (f.fade > 0)
            list.layers.push_back({"surface", f.fade, group, surfaceOps(f.shape, canvasWidth, openLook)});
    } else {
        list.layers.push_back({"surface", 1, group, surfaceOps(f.shape, canvasWidth, f.look)});
    }
    if (f.beam)
        for (Layer& layer : PanelBeam::layers(*f.beam, f.time, f.shape, canvasWidth,
                                              QTransform::fromTranslate(f.surfaceShift, 0)))
            list.layers.push_back(std::move(layer));
    const QTransform row = QTransform::fromTranslate(surfaceLeft(f), 0);
    for (const NotchFrame::StripSlot& slot : f.strip) {
        if (!slot.item.counter) continue;
        Layer counter = AgentCounter::layer(slot.item.provider, slot.item.busy.working,
                                            slot.item.busy.waiting, slot.elapsed,
                                            {slot.rect.x, slot.rect.y});
        counter.transform = counter.transform * row;
        counter.opacity = f.row.opacity;
        list.layers.push_back(std::move(counter));
    }
    return list;
}

}  // namespace pindle
