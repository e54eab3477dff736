/*
 * Turns elapsed time into glowing strokes along the outline. `layers` asks `phase` how far the run
 * has come and returns nothing when it is done. Otherwise it strokes the whole outline for the
 * flare, then flattens each half into a `Polyline` and cuts that by shares of its length for the
 * comets and their heads. Colours come from the agent's palette, weighted by the phase. No state
 * is kept between calls, so frames can be asked for in any order.
 */
#include "panel/PanelBeam.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <QLineF>

#include "ui/PaintOps.h"

namespace pindle {

namespace BeamPalette {

Colours colours(Agent agent) {
    switch (agent) {
        case Agent::claude: return {{1.0, 0.47, 0.05}, {1.0, 0.84, 0.6}, {1.0, 0.36, 0.0}};
        case Agent::codex: return {{1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}, {0.8, 0.87, 1.0}};
        case Agent::grok: return {{0.66, 0.4, 1.0}, {0.9, 0.82, 1.0}, {0.55, 0.25, 1.0}};
        case Agent::antigravity: return {{0.36, 0.6, 1.0}, {0.8, 0.9, 1.0}, {0.2, 0.45, 1.0}};
    }
    // A value that matches none of the cases gets black for all three colours.
    return {};
}

// Only the opacity is clamped; the channels are expected to lie in 0 … 1 already, as those of the
// palette and of `mix` do.
QColor colour(const RGB& rgb, double opacity) {
    return QColor::fromRgbF(static_cast<float>(rgb.r), static_cast<float>(rgb.g),
                            static_cast<float>(rgb.b),
                            static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
}

namespace {

// The sRGB transfer curve, and below it the inverse. OKLab is defined on linear light, so 0.5 has
// to become about 0.214 before the matrices apply.
double toLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double toGamma(double c) {
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

struct Lab {
    double l, a, b;
};

Lab toLab(const RGB& c) {
    const double r = toLinear(c.r), g = toLinear(c.g), b = toLinear(c.b);
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

// Undoes `toLab`: cubes where that took cube roots, then the inverse matrix. A blend of two valid
// colours can land slightly outside sRGB, hence the clamp. A negative channel takes the straight
// branch of `toGamma`, so `pow` never sees it.
RGB fromLab(const Lab& c) {
    const double l = std::pow(c.l + 0.3963377774 * c.a + 0.2158037573 * c.b, 3);
    const double m = std::pow(c.l - 0.1055613458 * c.a - 0.0638541728 * c.b, 3);
    const double s = std::pow(c.l - 0.0894841775 * c.a - 1.2914855480 * c.b, 3);
    auto clamp = [](double v) { return std::clamp(toGamma(v), 0.0, 1.0); };
    return {clamp(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s),
            clamp(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s),
            clamp(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s)};
}

}  // namespace

RGB mix(const RGB& from, const RGB& to, double fraction) {
    const double f = std::clamp(fraction, 0.0, 1.0);
    // The ends come back exactly, without the rounding of a trip through OKLab.
    if (f <= 0) return from;
    if (f >= 1) return to;
    const Lab a = toLab(from), b = toLab(to);
    return fromLab({a.l + f * (b.l - a.l), a.a + f * (b.a - a.a), a.b + f * (b.b - a.b)});
}

}  // namespace BeamPalette

namespace PanelBeam {

namespace {

constexpr double runTime = 1.1;
// This and `reducedEnd` must match the 1.6 and 1.0 that `BeamRun::end()` adds. `phase` also counts
// on `flareEnd` lying 0.5 s after `runTime`.
constexpr double flareEnd = 1.6;
constexpr double reducedEnd = 1.0;
constexpr double tailShare = 0.32;
constexpr int slices = 20;
constexpr double visible = 0.001;

// A path flattened once, to cut many pieces from by length.
class Polyline {
public:
    explicit Polyline(const QPainterPath& path) {
        for (const QPolygonF& part : path.toSubpathPolygons()) {
            for (const QPointF& p : part) {
                // Subpaths are chained into one run, so a gap between two of them counts as length
                // too. The running totals never decrease, which the binary search in `at` needs.
                if (!points_.empty()) total_ += QLineF(points_.back(), p).length();
                points_.push_back(p);
                lengths_.push_back(total_);
            }
        }
    }

    // Both ends are interpolated and the points strictly between them kept. With points at lengths
    // 0, 10 and 30, `cut(0.2, 0.5)` starts at 6, passes 10 and ends at 15. An empty or reversed
    // range gives an empty path.
    QPainterPath cut(double from, double to) const {
        QPainterPath out;
        if (points_.size() < 2 || total_ <= 0) return out;
        const double a = std::clamp(from, 0.0, 1.0) * total_;
        const double b = std::clamp(to, 0.0, 1.0) * total_;
        if (b <= a) return out;
        out.moveTo(at(a));
        for (std::size_t i = 0; i < points_.size(); ++i)
            if (lengths_[i] > a && lengths_[i] < b) out.lineTo(points_[i]);
        out.lineTo(at(b));
        return out;
    }

private:
    QPointF at(double length) const {
        // Finds the first point at or beyond `length` and interpolates from the one before. With
        // lengths 0, 10 and 30, 15 gives i = 2 and f = 5 / 20 = 0.25.
        const auto it = std::lower_bound(lengths_.begin(), lengths_.end(), length);
        if (it == lengths_.begin()) return points_.front();
        if (it == lengths_.end()) return points_.back();
        const std::size_t i = static_cast<std::size_t>(it - lengths_.begin());
        const double span = lengths_[i] - lengths_[i - 1];
        const double f = span > 0 ? (length - lengths_[i - 1]) / span : 0;
        return points_[i - 1] + f * (points_[i] - points_[i - 1]);
    }

    std::vector<QPointF> points_;
    std::vector<double> lengths_;
    double total_ = 0;
};

Layer plusLayer(std::string name, const QTransform& transform, double blur) {
    Layer l;
    l.name = std::move(name);
    l.transform = transform;
    l.blur = blur;
    l.blend = Blend::plus;
    return l;
}

// One comet layer: each half's tail cut into slices of `step`, fading towards the tail.
template <typename Style>
Layer comet(std::string name, const Polyline halves[2], const Phase& ph, int step, double width,
            double blur, const QTransform& transform, Style style) {
    Layer l = plusLayer(std::move(name), transform, blur);
    for (int half = 0; half < 2; ++half) {
        // `step` must divide `slices`, or the last piece would reach past the tail's end. The
        // layers use 4, 2 and 1, giving 5, 10 and 20 pieces per half.
        for (int n = 0; n < slices; n += step) {
            const double from = std::max(0.0, ph.head - ph.tail * (n + step) / slices);
            const double to = std::max(0.0, ph.head - ph.tail * n / slices);
            QPainterPath piece = halves[half].cut(from, to);
            if (piece.isEmpty()) continue;
            // Fade is taken at the middle of the piece. With step 4 the first piece gets
            // 0.925^1.8, about 0.87, and the last 0.125^1.8, about 0.02.
            const double fade = std::pow(1 - (n + (step - 1) / 2.0) / slices, 1.8);
            l.ops.push_back(PaintOps::stroke(std::move(piece), style(n, fade), width));
        }
    }
    return l;
}

}  // namespace

Phase phase(bool reduced, double t) {
    Phase p;
    if (!std::isfinite(t) || t < 0) return p;
    if (reduced) {
        if (t >= reducedEnd) return p;
        p.done = false;
        // Rises to 0.5 within 0.2 s, holds until 0.55 s, then falls evenly to 0 at 1 s.
        p.flare = std::min(t / 0.2, 1.0) * 0.5 * std::min((1 - t) / 0.45, 1.0);
        return p;
    }
    if (t < runTime) {
        const double g = t / runTime;
        p.done = false;
        // The head starts fast and slows down: halfway through the run it is at 0.325 + 0.35 *
        // 0.75 = 0.5875. It reaches exactly 1 at `runTime`, where the next stage takes over
        // without a jump.
        p.head = 0.65 * g + 0.35 * (1 - (1 - g) * (1 - g));
        // The tail cannot be longer than the way already covered, so it grows out of the starting
        // point.
        p.tail = std::min(p.head, tailShare);
        p.intensity = std::min(t / 0.1, 1.0);
        return p;
    }
    if (t < flareEnd) {
        // Runs from 0 to 1 over the last 0.5 s. It stays below 1 here, so the base of the power
        // below stays positive.
        const double x = 2 * (t - runTime);
        p.done = false;
        p.head = 1;
        p.tail = tailShare * (1 - x) * (1 - x);
        p.intensity = 1 - x;
        p.flare = 0.4 * std::min(x / 0.12, 1.0) * std::pow(1 - x, 1.6);
    }
    return p;
}

QPainterPath trimmed(const QPainterPath& path, double from, double to) {
    return Polyline(path).cut(from, to);
}

std::vector<Layer> layers(const BeamRun& run, double time, const NotchShape& shape,
                          double frameWidth, const QTransform& transform) {
    const Phase ph = phase(run.reduced, time - run.start);
    std::vector<Layer> out;
    if (ph.done) return out;
    const BeamPalette::Colours c = BeamPalette::colours(run.agent);
    using BeamPalette::colour;
    const double w = ph.intensity;

    // The flare layers go in first, beneath the comets in the list.
    if (ph.flare > visible) {
        const QPainterPath outline = shape.path(frameWidth);
        Layer glow = plusLayer("beam-flare-glow", transform, 6);
        glow.ops.push_back(PaintOps::stroke(outline, colour(c.glow, 0.7 * ph.flare), 7));
        Layer line = plusLayer("beam-flare-line", transform, 0);
        line.ops.push_back(PaintOps::stroke(outline, colour(c.main, ph.flare), 1.2));
        out.push_back(std::move(glow));
        out.push_back(std::move(line));
    }

    if (ph.tail > 0.0005 && w > visible) {
        // Shares are measured from each path's start, so both halves must begin at the same end of
        // the outline for the comets to travel together. Flattening once serves every cut below.
        const Polyline halves[2] = {Polyline(shape.half(frameWidth, true)),
                                    Polyline(shape.half(frameWidth, false))};
        out.push_back(comet("beam-glow", halves, ph, 4, 11, 9, transform, [&](int, double f) {
            return colour(c.glow, f * 0.85 * w);
        }));
        out.push_back(comet("beam-core", halves, ph, 2, 3.6, 2.5, transform, [&](int, double f) {
            return colour(c.main, f * w);
        }));
        out.push_back(comet("beam-line", halves, ph, 1, 2, 0, transform, [&](int n, double f) {
            // The tip is the light colour and turns into the main one over the first five slices:
            // n = 2 is 0.4 of the way.
            return colour(BeamPalette::mix(c.light, c.main, std::min(n / 5.0, 1.0)), f * w);
        }));
        // Once the heads have met, their spots go when the tail has shrunk to 0.01, about 1.5 s
        // into the run, while the tail itself may still be drawn.
        if (ph.head < 0.999 || ph.tail > 0.01) {
            Layer heads = plusLayer("beam-heads", transform, 0);
            for (const Polyline& half : halves) {
                // Cut only for its end point, which is where the head is.
                const QPainterPath reach = half.cut(0, std::max(ph.head, 0.0005));
                if (reach.isEmpty()) continue;
                const QPointF at = reach.currentPosition();
                heads.ops.push_back(PaintOps::fill(
                    PaintOps::ellipse(QRectF(at.x() - 16, at.y() - 16, 32, 32)),
                    RadialGradient{at, 0, 16,
                                   {{0, colour(c.light, 0.85 * w)},
                                    {0.3, colour(c.glow, 0.35 * w)},
                                    {1, colour(c.glow, 0)}}}));
            }
            out.push_back(std::move(heads));
        }
    }
    return out;
}

}  // namespace PanelBeam

}  // namespace pindle
