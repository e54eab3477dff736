/*
 * Builds the paint operations for the limit ring, the weekly gauge, the header tile and the mini
 * indicator. Tile and mini each work in two steps: look turns the input into texts, colours and
 * flags, then layer lays these out and appends operations in painting order, later ones on top.
 * Both share LimitRing::ops, and colours follow the used share even when the remaining share is
 * printed. Stale or unreadable readings are dimmed by fade, which works on an index range of the
 * operation list, so its start must be noted before the operations are appended.
 */
#include "panel/LimitViews.h"

#include <algorithm>
#include <cmath>

#include "RivirOzid/LimitSelection.h"
#include "panel/LimitRules.h"
#include "limits/ProviderIcons.h"
#include "panel/AgentCounter.h"
#include "ui/PaintOps.h"
#include "ui/SystemColours.h"
#include "ui/TextStyle.h"

namespace pindle {

namespace {

using PaintOps::fill;
using PaintOps::stroke;
using PaintOps::white;
using TextStyle::run;

// A share of the full circle, 7.2 degrees, so that a tiny but non-zero value still leaves a
// visible arc.
constexpr double minimumArc = 0.02;
// The picture is drawn larger than the nominal icon size: 26 becomes a square of about 31.5.
constexpr double iconOverhang = 1.21;

PaintOp image(const QImage& picture, const QRectF& rect) {
    PaintOp op;
    op.kind = PaintOp::Kind::image;
    op.image = picture;
    op.rect = rect;
    return op;
}

// A line of text centred on `centreX` with its line box from `top`.
PaintOp centred(const QString& text, double size, int weight, QColor colour, double centreX, double top) {
    // Text operations are placed by their left end and baseline, so half the measured width is
    // taken off the centre and the ascent is added to the top.
    const double w = TextStyle::width(text, size, weight);
    return TextStyle::line({run(text, size, weight, colour)},
                           {centreX - w / 2, top + TextStyle::metrics(size, weight).ascent});
}

// Multiplies opacity into every operation from index `from` to the end of the list. Calling it
// twice over the same range would dim those operations twice, so callers take a fresh start index
// for each group.
void fade(std::vector<PaintOp>& ops, std::size_t from, double opacity) {
    if (opacity >= 1) return;
    for (std::size_t i = from; i < ops.size(); ++i) {
        PaintOp& op = ops[i];
        if (auto* c = std::get_if<QColor>(&op.brush)) *c = PaintOps::withAlpha(*c, opacity);
        if (auto* g = std::get_if<LinearGradient>(&op.brush))
            for (auto& stop : g->stops) stop.second = PaintOps::withAlpha(stop.second, opacity);
        for (TextRun& r : op.runs) r.colour = PaintOps::withAlpha(r.colour, opacity);
        if (op.kind == PaintOp::Kind::image) {
            // Images carry their fade in their pixels.
            QImage faded(op.image.size(), QImage::Format_ARGB32_Premultiplied);
            // A new QImage has undefined pixels, so it is cleared before the picture is blended
            // in.
            faded.fill(Qt::transparent);
            QPainter p(&faded);
            p.setOpacity(opacity);
            p.drawImage(0, 0, op.image);
            // Painting must finish before the image is copied into the operation, since QImage
            // shares its pixels between copies.
            p.end();
            op.image = faded;
        }
    }
}

std::optional<LimitWindow> windowOf(const std::optional<AgentLimits>& limits) {
    return limits ? LimitRules::primaryWindow(*limits) : std::nullopt;
}

}  // namespace

namespace LimitRing {

QPainterPath arcPath(const QRectF& box, double fraction) {
    QPainterPath p;
    // Qt measures angles anticlockwise from three o'clock, so 90 is the top and the negative sweep
    // runs clockwise; a fraction of 0.25 ends at three o'clock.
    p.arcMoveTo(box, 90);
    p.arcTo(box, 90, -360 * fraction);
    return p;
}

std::optional<double> arc(const std::optional<LimitWindow>& window, bool remaining,
                          std::optional<double> animated) {
    if (!window) return std::nullopt;
    // An animated value replaces the reading while the ring moves, and is a percentage in the same
    // sense as the displayed share.
    const double shown = animated ? *animated : LimitRules::displayed(window->used, remaining);
    // Zero, negative and NaN shares give no arc at all, so the round cap can't leave a dot on an
    // empty ring.
    if (!(shown > 0)) return std::nullopt;
    // 0.5 % gives 0.005 and is raised to 0.02; 130 % is held at a full circle.
    return std::min(std::max(shown / 100, minimumArc), 1.0);
}

std::vector<PaintOp> ops(Provider provider, const std::optional<LimitWindow>& window, bool remaining,
                         QPointF at, double size, double line, double icon,
                         std::optional<double> shown) {
    // A stroke straddles its path, so the circle is inset by half the line width to keep the ring
    // within `size`.
    const QRectF circle(at.x() + line / 2, at.y() + line / 2, size - line, size - line);
    std::vector<PaintOp> out{stroke(PaintOps::ellipse(circle), white(0.12), line)};
    if (const auto fraction = arc(window, remaining, shown)) {
        // arc returns a value only when there is a window, so the dereference holds. The colour
        // takes the used share, not the displayed or animated one: with 5 % remaining the arc is
        // short and red.
        PaintOp a = stroke(arcPath(circle, *fraction), LimitRules::limitColour(provider, window->used), line);
        a.roundCap = true;
        out.push_back(a);
    }
    const auto& icons = ProviderIcons::icons();
    // A provider without an icon gets just the ring.
    if (const auto found = icons.find(provider); found != icons.end()) {
        const double side = icon * iconOverhang;
        const QPointF centre = circle.center();
        out.push_back(image(found->second, QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side)));
    }
    return out;
}

}  // namespace LimitRing

namespace WeekGauge {

double segmentFill(double used, int i) {
    // The used share is scaled to segments and the index subtracted, so earlier segments come out
    // full and one may be partial. With 4 segments, 60 % gives 2.4: indices 0 and 1 are full,
    // index 2 is at 0.4, index 3 is empty.
    const double v = used / 100 * segments - i;
    // clamp would pass NaN through, so a non-finite share leaves the segment empty.
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

double markerX(double pace, double width, double gap) {
    // The width of one segment once the gaps between segments are taken out; ops uses the same
    // formula, and the two must agree for the marker to line up.
    const double s = (width - (segments - 1) * gap) / segments;
    const double v = std::clamp(pace * segments, 0.0, static_cast<double>(segments));
    // Capping at the last index puts a pace of 1 at the end of the last segment instead of the
    // start of one beyond it.
    const double d = std::min(std::floor(v), static_cast<double>(segments - 1));
    // Whole segments advance by width plus gap, the rest by width alone, so the marker's centre
    // never falls inside a gap. With 4 segments, width 80 and gap 2, a segment is 18.5 wide and
    // pace 0.6 gives 41 + 7.4 - 0.75 = 47.65. The 0.75 is half the marker's width.
    return (gap + s) * d + s * (v - d) - 0.75;
}

std::vector<PaintOp> ops(double used, std::optional<double> pace, QColor colour, double gap,
                         const QRectF& box) {
    std::vector<PaintOp> out;
    const double h = box.height();
    const double s = (box.width() - (segments - 1) * gap) / segments;
    for (int i = 0; i < segments; ++i) {
        const QRectF segment(box.x() + i * (s + gap), box.y(), s, h);
        out.push_back(fill(PaintOps::rounded(segment, h / 2), white(0.11)));
        const double f = segmentFill(used, i);
        if (f <= 0) continue;
        const QRectF filled(segment.x(), segment.y(), s * f, h);
        // The corner radius is limited to half the filled width, because a barely filled segment
        // is narrower than its own height.
        out.push_back(fill(PaintOps::rounded(filled, std::min(h / 2, filled.width() / 2)),
                           LinearGradient{filled.topLeft(), filled.topRight(),
                                          {{0, PaintOps::withAlpha(colour, 0.75)}, {1, colour}}}));
    }
    if (pace) {
        // The marker stands 2.5 above and below the bar. It comes after all segments, and its
        // shadow before its fill, so that it stays readable on any fill colour.
        const QRectF marker(box.x() + markerX(*pace, box.width(), gap), box.y() - 2.5, 1.5, h + 5);
        PaintOp shadow;
        shadow.kind = PaintOp::Kind::shadow;
        shadow.path = PaintOps::capsule(marker);
        shadow.brush = PaintOps::black(0.6);
        shadow.blur = 1;
        out.push_back(shadow);
        out.push_back(fill(PaintOps::capsule(marker), white(0.85)));
    }
    return out;
}

}  // namespace WeekGauge

namespace LimitTile {

QString spokenLabel(const Input& in) {
    QStringList parts;
    const QString way = in.remaining ? "kalan" : "kullanılan";
    if (in.limits) {
        auto spoken = [&](const LimitWindow& w) {
            // Spoken numbers are truncated while the badge rounds, so 42.6 is read as 42 and drawn
            // as %43.
            return QString::number(LimitRules::spoken(LimitRules::displayed(w.used, in.remaining)));
        };
        if (in.limits->session) parts << "5 saat " + way + " yüzde " + spoken(*in.limits->session);
        if (in.limits->weekly) parts << "haftalık " + way + " yüzde " + spoken(*in.limits->weekly);
        if (in.limits->problem) parts << TextStyle::qt(*in.limits->problem);
    }
    return LimitRules::title(in.provider) + ": " + parts.join(", ");
}

Look look(const Input& in) {
    Look l;
    const bool hasWindows = in.limits && in.limits->hasWindow();
    // Windows win over a problem: when an attempt failed but figures are still at hand, the
    // figures are shown and the problem is reduced to a flag. Loading is left for a reading with
    // neither, or for no reading.
    l.body = hasWindows ? Look::Body::windows
             : in.limits && in.limits->problem ? Look::Body::problem
                                               : Look::Body::loading;
    l.stale = in.limits && LimitRules::stale(*in.limits, in.now);
    // The ring takes the session window when there is one, else the weekly one; in the latter case
    // ring and gauge show the same window.
    l.ring = windowOf(in.limits);
    if (l.ring) {
        // The number follows the used or remaining setting, but the colour below takes the raw
        // share. At 95 used with `remaining` on, the badge reads %5 in the alarm colour.
        l.badge = LimitRules::percentText(LimitRules::displayed(l.ring->used, in.remaining));
        l.badgeColour = LimitRules::valueColour(in.provider, l.ring->used);
    }
    l.count = in.working + in.waiting;
    l.countFilled = in.waiting >= 1;
    if (in.compact)
        l.weekLabel = in.remaining ? "kalan" : "hafta";
    else
        l.weekLabel = in.remaining ? "Hafta kalan" : "Hafta";
    const std::optional<LimitWindow> week = in.limits ? in.limits->weekly : std::nullopt;
    if (week) {
        l.gaugeUsed = LimitRules::displayed(week->used, in.remaining);
        l.weekValue = LimitRules::percentText(l.gaugeUsed);
        l.weekColour = LimitRules::valueColour(in.provider, week->used);
        l.gaugeColour = LimitRules::limitColour(in.provider, week->used);
    } else {
        l.weekValue = "—";
        l.weekColour = white(0.4);
        // A used share of 0 selects the provider's own colour for a gauge without a weekly
        // reading.
        l.gaugeColour = LimitRules::limitColour(in.provider, 0);
    }
    l.gaugePace = LimitSelection::pace(LimitRules::elapsedFraction(week, in.now, LimitRules::weekLength),
                                     in.remaining);
    if (in.limits) {
        // An old reading shows its age in place of the reset time. A reading counts as stale only
        // when it has a time, so asOf can be dereferenced here.
        if (l.stale)
            l.footer = LimitRules::duration(*in.limits->asOf, in.now) + " önce";
        else if (week && week->resetsAt)
            l.footer = *LimitRules::resetDayTime(week->resetsAt);
        l.problemDot = in.limits->problem.has_value();
        // Credits from an old reading are dropped and negative counts become 0, so the chip and
        // its tooltip appear only for a current, positive count.
        l.credits = l.stale ? 0 : std::max<long long>(in.limits->resetCredits, 0);
        if (l.credits >= 1) l.creditsHelp = QString::number(l.credits) + " ücretsiz reset hakkı";
        if (in.limits->problem) l.problem = TextStyle::qt(*in.limits->problem);
    }
    l.spokenLabel = spokenLabel(in);
    return l;
}


namespace {

// The text column of a rich tile, from (x, top) in an 80-wide column.
void richColumn(Layer& out, const Input& in, const Look& l, double x, std::vector<Help>* help) {
    const double w = 80;
    auto& ops = out.ops;
    if (l.body == Look::Body::windows) {
        const auto value = TextStyle::metrics(13, TextStyle::semibold);
        const auto foot = TextStyle::metrics(10, TextStyle::medium);
        // The heights of the text line, gap, bar, gap and footer are summed up front to centre the
        // block; the steps added to y below must match these numbers.
        const double total = value.lineHeight + 4 + 4.5 + 5 + foot.lineHeight;
        double y = (height - total) / 2;
        std::size_t from = ops.size();
        const double baseline = y + value.ascent;
        ops.push_back(TextStyle::line({run(l.weekLabel, 10, TextStyle::regular, white(0.5))}, {x, baseline}));
        // The value is measured so that it can end at the column's right edge, on the same
        // baseline as the label at the left.
        const double vw = TextStyle::width(l.weekValue, 13, TextStyle::semibold);
        ops.push_back(TextStyle::line({run(l.weekValue, 13, TextStyle::semibold, l.weekColour)}, {x + w - vw, baseline}));
        fade(ops, from, l.stale ? 0.45 : 1);
        y += value.lineHeight + 4;
        // A new start index keeps the gauge's fade from dimming the label and value a second time.
        from = ops.size();
        for (PaintOp& op : WeekGauge::ops(l.gaugeUsed, l.gaugePace, l.gaugeColour, 2, QRectF(x, y, w, 4.5)))
            ops.push_back(std::move(op));
        fade(ops, from, l.stale ? 0.4 : 1);
        y += 4.5 + 5;
        const QColor footColour = l.stale ? PaintOps::withAlpha(SystemColours::orange(), 0.9) : white(0.45);
        // A running x position: each footer part that is drawn moves it past itself and a gap of
        // 3, so absent parts leave no hole.
        double fx = x;
        const double fb = y + foot.ascent;
        if (l.stale) {
            // A small clock for an old reading.
            const QRectF clock(fx, fb - 7.5, 8, 8);
            ops.push_back(stroke(PaintOps::ellipse(clock), footColour, 1.2));
            fx += 11;
        }
        if (!l.footer.isEmpty()) {
            ops.push_back(TextStyle::line({run(l.footer, 10, TextStyle::medium, footColour)}, {fx, fb}));
            fx += TextStyle::width(l.footer, 10, TextStyle::medium) + 3;
            // The orange dot is left out for a stale reading, whose footer is already orange and
            // carries the clock.
            if (!l.stale && l.problemDot) {
                ops.push_back(fill(PaintOps::ellipse(QRectF(fx, fb - 6, 4, 4)), SystemColours::orange()));
                fx += 7;
            }
        }
        if (l.credits >= 1) {
            const QString n = QString::number(l.credits);
            // The number's width, 9 for the arrow and 2.5 of padding at each end.
            const double cw = TextStyle::width(n, 9, TextStyle::bold) + 9 + 5;
            const QRectF chip(fx, fb - 9.5, cw, 12);
            // The rectangle is in the tile's own coordinates, before the layer's translation is
            // applied.
            if (help) help->push_back({chip, l.creditsHelp});
            ops.push_back(fill(PaintOps::capsule(chip), LimitRules::providerColour(in.provider)));
            ops.push_back(TextStyle::line({run("↺" + n, 9, TextStyle::bold, Qt::black)}, {fx + 2.5, fb}));
        }
    } else if (l.body == Look::Body::problem) {
        const auto head = TextStyle::metrics(12, TextStyle::semibold);
        const auto body = TextStyle::metrics(10, TextStyle::regular);
        const std::vector<QString> lines = TextStyle::wrapLimited(l.problem, 10, TextStyle::regular, w, 2, "…");
        // The message wraps to at most two lines, and the block is centred by the lines it really
        // has.
        double y = (height - head.lineHeight - 2 - body.lineHeight * lines.size()) / 2;
        ops.push_back(TextStyle::line({run("Okunamadı", 12, TextStyle::semibold, SystemColours::orange())}, {x, y + head.ascent}));
        y += head.lineHeight + 2;
        for (const QString& line : lines) {
            ops.push_back(TextStyle::line({run(line, 10, TextStyle::regular, white(0.55))}, {x, y + body.ascent}));
            y += body.lineHeight;
        }
    } else {
        const auto big = TextStyle::metrics(15, TextStyle::semibold);
        const auto small = TextStyle::metrics(10, TextStyle::regular);
        double y = (height - big.lineHeight - small.lineHeight) / 2;
        ops.push_back(TextStyle::line({run("—", 15, TextStyle::semibold, white(0.5))}, {x, y + big.ascent}));
        y += big.lineHeight;
        ops.push_back(TextStyle::line({run("Yükleniyor", 10, TextStyle::regular, white(0.45))}, {x, y + small.ascent}));
    }
}

void compactColumn(Layer& out, const Look& l, double x) {
    const double w = 36;
    auto& ops = out.ops;
    if (l.body == Look::Body::windows) {
        const auto value = TextStyle::metrics(12, TextStyle::semibold);
        const auto foot = TextStyle::metrics(10, TextStyle::regular);
        double y = (height - value.lineHeight - 3 - 4 - 3 - foot.lineHeight) / 2;
        // The narrow column has no room for a footer with an age, so staleness colours the weekly
        // value orange, whatever its usage colour.
        const QColor c = l.stale ? PaintOps::withAlpha(SystemColours::orange(), 0.9) : l.weekColour;
        ops.push_back(TextStyle::line({run(l.weekValue, 12, TextStyle::semibold, c)}, {x, y + value.ascent}));
        y += value.lineHeight + 3;
        const std::size_t from = ops.size();
        for (PaintOp& op : WeekGauge::ops(l.gaugeUsed, l.gaugePace, l.gaugeColour, 1.5, QRectF(x, y, w, 4)))
            ops.push_back(std::move(op));
        fade(ops, from, l.stale ? 0.4 : 1);
        y += 4 + 3;
        ops.push_back(TextStyle::line({run(l.weekLabel, 10, TextStyle::regular, white(0.4))}, {x, y + foot.ascent}));
        // One dot after the label stands for both a problem and an old reading.
        if (l.problemDot || l.stale) {
            const double dx = x + TextStyle::width(l.weekLabel, 10, TextStyle::regular) + 3;
            ops.push_back(fill(PaintOps::ellipse(QRectF(dx, y + foot.ascent - 6, 4, 4)), SystemColours::orange()));
        }
    } else if (l.body == Look::Body::problem) {
        const auto foot = TextStyle::metrics(10, TextStyle::medium);
        // The 12-unit badge, the gap of 2 and the word below it are centred as one block.
        double y = (height - 12 - 2 - foot.lineHeight) / 2;
        ops.push_back(fill(PaintOps::capsule(QRectF(x, y, 12, 12)), SystemColours::orange()));
        ops.push_back(centred("!", 10, TextStyle::bold, Qt::black, x + 6, y));
        y += 12 + 2;
        ops.push_back(TextStyle::line({run("hata", 10, TextStyle::medium, PaintOps::withAlpha(SystemColours::orange(), 0.85))},
                                      {x, y + foot.ascent}));
    } else {
        const auto big = TextStyle::metrics(13, TextStyle::semibold);
        ops.push_back(TextStyle::line({run("—", 13, TextStyle::semibold, white(0.5))},
                                      {x, (height - big.lineHeight) / 2 + big.ascent}));
    }
}

}  // namespace

Layer layer(const Input& in, QPointF at, std::vector<Help>* help) {
    const Look l = look(in);
    // The list is emptied first, so a caller can reuse it for each draw without keeping outdated
    // tooltips.
    if (help) help->clear();
    Layer out;
    out.name = "limit-tile-" + std::string(rawValue(in.provider));
    out.transform = QTransform::fromTranslate(at.x(), at.y());
    const double ring = in.compact ? 34 : 40;
    // Operations are appended as ring, percentage badge, count badge and text column, so both
    // badges cover the ring's edge.
    std::size_t from = out.ops.size();
    for (PaintOp& op : LimitRing::ops(in.provider, l.ring, in.remaining, {0, (height - ring) / 2}, ring,
                                      in.compact ? 2.5 : 2.8, in.compact ? 26 : 31, in.arcShown))
        out.ops.push_back(std::move(op));
    fade(out.ops, from, l.stale ? 0.45 : 1);
    // The badge text is set exactly when there is a ring window, which is what makes the
    // dereference of l.ring below valid.
    if (!l.badge.isEmpty()) {
        from = out.ops.size();
        const double bw = TextStyle::width(l.badge, 9, TextStyle::bold) + 7;
        // Centred under the ring and hanging 5 below the tile's height.
        const QRectF badge(ring / 2 - bw / 2, height - 13 + 5, bw, 13);
        out.ops.push_back(fill(PaintOps::capsule(badge), QColor::fromRgbF(0.06f, 0.06f, 0.06f)));
        out.ops.push_back(stroke(PaintOps::capsule(badge),
                                 PaintOps::withAlpha(LimitRules::limitColour(in.provider, l.ring->used), 0.55), 0.8));
        const auto m = TextStyle::metrics(9, TextStyle::bold);
        out.ops.push_back(TextStyle::line({run(l.badge, 9, TextStyle::bold, l.badgeColour)},
                                          {badge.x() + 3.5, badge.y() + (13 - m.ascent - m.descent) / 2 + m.ascent}));
        fade(out.ops, from, l.stale ? 0.6 : 1);
    }
    if (l.count >= 1) {
        const QString n = QString::number(l.count);
        // The minimum equals the badge's height, so a single digit sits in a circle and longer
        // numbers stretch it into a capsule.
        const double bw = std::max(15.0, TextStyle::width(n, 9, TextStyle::bold) + 6);
        // The count overhangs the ring's left edge by 4 in the compact tile and its right edge by
        // 5 in the rich one.
        const double bx = in.compact ? -4 : ring - bw + 5;
        const QRectF badge(bx, -4, bw, 15);
        const QColor c = LimitRules::providerColour(in.provider);
        // With at least one agent waiting the badge is filled with black digits; with only working
        // ones it is black with coloured digits.
        out.ops.push_back(fill(PaintOps::capsule(badge), l.countFilled ? c : QColor(Qt::black)));
        out.ops.push_back(stroke(PaintOps::capsule(badge), c, 1.2));
        const auto m = TextStyle::metrics(9, TextStyle::bold);
        out.ops.push_back(centred(n, 9, TextStyle::bold, l.countFilled ? QColor(Qt::black) : c, badge.center().x(),
                                  badge.y() + (15 - m.ascent - m.descent) / 2));
    }
    const double x = ring + (in.compact ? 4 : 8);
    if (in.compact)
        compactColumn(out, l, x);
    else
        richColumn(out, in, l, x, help);
    // A tap opens the provider's card, as a click does.
    out.ops.push_back(accessibleElement(QRectF(0, 0, in.compact ? compactWidth : richWidth, height),
                                        Accessible::Role::button, l.spokenLabel));
    return out;
}

}  // namespace LimitTile

namespace MiniLimit {

Look look(const Input& in) {
    Look l;
    const AgentLimits& r = in.limits;
    l.stale = LimitRules::stale(r, in.now);
    l.ring = LimitRules::primaryWindow(r);
    // A problem makes the indicator unreadable only when no window is left to show; otherwise the
    // figure stays and the tooltip tells of the problem.
    l.unreadable = !l.ring && r.problem.has_value();
    const QString title = LimitRules::title(in.provider);
    const QString label = LimitRules::mainWindowLabel(r);
    // The 0 is only a placeholder: the text, tooltip and spoken label use this number only when a
    // ring window exists.
    const double shown = l.ring ? LimitRules::displayed(l.ring->used, in.remaining) : 0;
    if (in.showText) {
        if (!l.ring)
            l.text = r.problem ? "?" : "—";
        else
            l.text = LimitRules::percentText(shown);
        // Orange for old or unreadable data comes before the usage colours, so an outdated figure
        // can't pass for a current warning.
        if (l.stale || l.unreadable)
            l.textColour = PaintOps::withAlpha(SystemColours::orange(), 0.85);
        else if (!l.ring)
            l.textColour = white(0.4);
        else if (LimitRules::inProviderColour(l.ring->used))
            l.textColour = white(0.85);
        else
            l.textColour = LimitRules::limitColour(in.provider, l.ring->used);
    }
    // Waiting hides working, as there is room for one mark.
    l.mark = in.waiting >= 1 ? Look::Mark::waiting : in.working >= 1 ? Look::Mark::working : Look::Mark::none;
    l.help = title + " · " + label;
    // With 58 used and `remaining` on, this gives for example "Codex · 5 saat %42 kaldı", followed
    // by the notes on age and problem.
    if (l.ring) l.help += " " + LimitRules::percentText(shown) + (in.remaining ? " kaldı" : "");
    if (l.stale) l.help += " · eski veri";
    if (r.problem) l.help += " · okunamadı: " + TextStyle::qt(*r.problem);
    l.spokenLabel = title + " " + label + " limiti ";
    if (!l.ring)
        l.spokenLabel += "bilinmiyor";
    else
        l.spokenLabel += (in.remaining ? "kalan yüzde " : "yüzde ") + QString::number(LimitRules::spoken(shown));
    return l;
}

Layer layer(const Input& in, QPointF at, double width, double height, double elapsed) {
    const Look l = look(in);
    Layer out;
    out.name = "mini-limit-" + std::string(rawValue(in.provider));
    out.transform = QTransform::fromTranslate(at.x(), at.y());
    // Staleness dims the whole layer, text and marks included, whereas the tile fades its groups
    // separately.
    out.opacity = l.stale ? 0.7 : 1;
    const double textSize = in.side ? 8.5 : 8;
    const auto m = TextStyle::metrics(textSize, TextStyle::semibold);
    const bool text = in.showText && !l.text.isEmpty();
    // Beside: ring then text, centred as a row; under: ring over text, centred as a column.
    const double contentHeight = in.side || !text ? ringSide : ringSide + 1 + m.lineHeight;
    // Beside the ring, 2 of gap and 20 of text room are reserved whether or not there is text, so
    // the ring keeps its place when the text is turned off.
    const double ringX = in.side ? (width - ringSide - 2 - 20) / 2 : (width - ringSide) / 2;
    const double ringY = (height - contentHeight) / 2;
    const std::size_t from = out.ops.size();
    for (PaintOp& op : LimitRing::ops(in.provider, l.ring, in.remaining, {ringX, ringY}, ringSide, 2, 12, in.arcShown))
        out.ops.push_back(std::move(op));
    // This dims the ring and icon before the dashed outline is appended, which therefore keeps its
    // full strength.
    fade(out.ops, from, l.unreadable ? 0.5 : 1);
    const QRectF ring(ringX, ringY, ringSide, ringSide);
    if (l.unreadable) {
        QPainterPath dashes;
        // Dashes of 2.2 on and 2 off round the ring.
        const double r = (ringSide - 1.4) / 2;
        const double circumference = 2 * M_PI * r;
        for (double s = 0; s < circumference; s += 4.2) {
            QPainterPath piece;
            // Insetting by half the 1.4 stroke gives the radius r used for the circumference, so
            // lengths along the ring convert to angles exactly.
            const QRectF box = ring.adjusted(0.7, 0.7, -0.7, -0.7);
            piece.arcMoveTo(box, 90 - s / circumference * 360);
            // The last dash is cut to what remains of the circle, so it can't run over the first
            // one.
            piece.arcTo(box, 90 - s / circumference * 360, -std::min(2.2, circumference - s) / circumference * 360);
            dashes.addPath(piece);
        }
        out.ops.push_back(stroke(dashes, PaintOps::withAlpha(SystemColours::orange(), 0.9), 1.4));
    }
    const QColor c = LimitRules::providerColour(in.provider);
    if (l.mark == Look::Mark::waiting) {
        const QRectF dot(ring.right() - 6 + 2, ring.top(), 6, 6);
        out.ops.push_back(fill(PaintOps::ellipse(dot), c));
        // The black outline sets the dot apart from the ring it overlaps.
        out.ops.push_back(stroke(PaintOps::ellipse(dot), Qt::black, 1));
    } else if (l.mark == Look::Mark::working) {
        const double side = AgentSpinner::side * 0.7;
        // The spinner is shrunk to 70 % about the centre of its full-size box, so its position
        // doesn't depend on the scale.
        const QRectF box(ring.right() - AgentSpinner::side + 4.5 + (AgentSpinner::side - side) / 2,
                         ring.top() - 1 + (AgentSpinner::side - side) / 2, side, side);
        for (PaintOp& op : AgentSpinner::ops(in.provider, elapsed, box)) out.ops.push_back(std::move(op));
    }
    if (text) {
        QString shown = l.text;
        const double room = in.side ? 20 : width;
        const double w = TextStyle::width(shown, textSize, TextStyle::semibold);
        // Shrinks to 70 % before it would spill.
        const double size = w > room ? std::max(textSize * 0.7, textSize * room / w) : textSize;
        // For size 8 in a room of 20, a width of 24 gives about 6.7, while a width of 40 stops at
        // 5.6 and may still spill. The text is measured again at the final size so that centring
        // holds; the baseline keeps the metrics of the full size.
        const double drawn = TextStyle::width(shown, size, TextStyle::semibold);
        if (in.side)
            out.ops.push_back(TextStyle::line({run(shown, size, TextStyle::semibold, l.textColour)},
                                              {ring.right() + 2, ring.center().y() + (m.ascent - m.descent) / 2}));
        else
            out.ops.push_back(TextStyle::line({run(shown, size, TextStyle::semibold, l.textColour)},
                                              {(width - drawn) / 2, ring.bottom() + 1 + m.ascent}));
    }
    out.ops.push_back(accessibleElement(QRectF(0, 0, width, height), Accessible::Role::text, l.spokenLabel));
    return out;
}

}  // namespace MiniLimit

}  // namespace pindle
