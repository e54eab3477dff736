/*
 * Turns an effect's values and a time into a display list, with waveFrame choosing the builder by
 * the variant's type. The two warps compute pixels into the shared WaveCanvas in a fixed order:
 * size it, clear the last spans, warp, keep the new spans, then wrap the pixels as an image layer.
 * The glass and light effects keep nothing between frames: they work out a few numbers with
 * glassRing or lightStreaks and build vector shapes from them. Times past the end are clamped, so
 * a late frame repeats the final state.
 */
#include "mascot/WaveViews.h"

#include <algorithm>
#include <cmath>

namespace pindle {

namespace {

constexpr double warpFade = 0.15;

void setCommon(WarpArgs& args, QPointF origin, double time, double bang, double duration, const QColor& tint,
               double scale) {
    args.originX = static_cast<float>(origin.x());
    args.originY = static_cast<float>(origin.y());
    args.time = static_cast<float>(time);
    args.bang = static_cast<float>(bang);
    args.duration = static_cast<float>(duration);
    args.tint = {tint.redF(), tint.greenF(), tint.blueF(), tint.alphaF()};
    args.scale = static_cast<float>(scale);
}

// Borrows the image's memory without copying, so the result is valid only while the image lives
// unchanged. The stride is counted in pixels, hence the division by 4. An image of another format,
// a null one included, gives an empty input.
PixelsIn pixelsOf(const QImage& image) {
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_RGB32)
        return {};
    return {reinterpret_cast<const std::uint32_t*>(image.constBits()), image.width(), image.height(),
            static_cast<int>(image.bytesPerLine() / 4)};
}

// Makes the canvas the overlay's size in device pixels and clears what the last frame wrote.
void prepare(WaveCanvas& canvas, QSizeF size) {
    // Rounded up so a fractional last pixel is still covered: 301 points at scale 1.25 are 376.25,
    // so 377 pixels. The canvas is resized only when this size differs.
    const int width = static_cast<int>(std::ceil(size.width() * canvas.deviceScale));
    const int height = static_cast<int>(std::ceil(size.height() * canvas.deviceScale));
    if (canvas.pixels.width() != width || canvas.pixels.height() != height) canvas.pixels.resize(width, height);
}

// Keeps this frame's spans and notes what changed since the last one.
void keep(WaveCanvas& canvas, WarpSpans spans) {
    // Taken before keep replaces the old spans. The changed area must cover both frames, since
    // pixels only the old one wrote have been cleared and need repainting too.
    const WarpCanvas::Box before = WarpCanvas::bounds(canvas.pixels.last());
    const WarpCanvas::Box now = WarpCanvas::bounds(spans);
    canvas.pixels.keep(std::move(spans));
    if (before.width == 0 || now.width == 0) {
        canvas.changed = before.width == 0 ? now : before;
        return;
    }
    // The smallest box around both: columns 10 to 30 before and 25 to 35 now give x 10 and width
    // 25. An empty box is left out above, as its position would stretch the result.
    const int left = std::min(before.x, now.x);
    const int top = std::min(before.y, now.y);
    canvas.changed = {left, top, std::max(before.x + before.width, now.x + now.width) - left,
                      std::max(before.y + before.height, now.y + now.height) - top};
}

Layer canvasLayer(const std::string& name, const WaveCanvas& canvas, QSizeF size, double opacity) {
    // The QImage wraps the canvas memory and does not own it. The layer has to be painted before
    // the canvas is resized, cleared or destroyed.
    QImage picture(reinterpret_cast<const uchar*>(canvas.pixels.data()), canvas.pixels.width(),
                   canvas.pixels.height(), static_cast<qsizetype>(canvas.pixels.width()) * 4,
                   QImage::Format_ARGB32_Premultiplied);
    PaintOp op;
    op.kind = PaintOp::Kind::image;
    op.image = picture;
    op.rect = QRectF(QPointF(0, 0), size);
    return {name, opacity, {}, {op}};
}

// The still warp's soft edges: clear at the sides and the bottom, whole in the middle.
void feather(WarpCanvas& canvas) {
    const int width = canvas.width();
    const int height = canvas.height();
    // Ramps up over the first 28% of the width and down over the last 28%, sampled at pixel
    // centres: u = 0.14 gives 0.5.
    auto across = [width](int x) {
        const double u = (x + 0.5) / width;
        if (u < 0.28) return u / 0.28;
        if (u > 0.72) return (1 - u) / 0.28;
        return 1.0;
    };
    auto down = [height](int y) {
        const double v = (y + 0.5) / height;
        return v < 0.6 ? 1.0 : std::max(0.0, (1 - v) / 0.4);
    };
    std::uint32_t* pixels = canvas.pixels().data;
    for (const WarpSpan& span : canvas.last())
        for (int x = span.x0; x < span.x1; ++x) {
            std::uint32_t& p = pixels[static_cast<std::ptrdiff_t>(span.row) * width + x];
            // The factor as a fraction of 256, so 256 leaves a pixel exact. Halfway up both ramps
            // gives 0.5 × 0.5, so k = 64, and a channel of 200 becomes 50.
            const auto k = static_cast<std::uint32_t>(std::lround(across(x) * down(span.row) * 256));
            // Scales two channels per multiplication, with the gaps between them taking the carry.
            // Alpha is scaled along with the colours, which keeps the pixel validly premultiplied.
            p = ((((p & 0x00ff00ffu) * k) >> 8) & 0x00ff00ffu) | ((((p >> 8) & 0x00ff00ffu) * k) & 0xff00ff00u);
        }
}

DisplayList liveWarpFrame(const LiveWarp& view, double t, WaveCanvas& canvas, const QImage& band) {
    DisplayList list;
    // Returns before touching the canvas, so the spans of an earlier frame stay recorded for the
    // next clear.
    if (band.isNull()) return list;
    prepare(canvas, view.size);
    canvas.pixels.clearLast();
    NotchWarpArgs args;
    setCommon(args, view.origin, std::min(t, liveWarpDuration), liveWarpBang, liveWarpDuration, view.tint,
              canvas.deviceScale);
    args.width = static_cast<float>(view.size.width());
    args.height = static_cast<float>(view.size.height());
    keep(canvas, notchWarp(pixelsOf(band), canvas.pixels.pixels(), args));
    list.layers.push_back(canvasLayer("live-warp", canvas, view.size, 1));
    return list;
}

DisplayList warpWaveFrame(const WarpWave& view, double t, WaveCanvas& canvas) {
    DisplayList list;
    const double time = std::min(t, view.duration);
    prepare(canvas, view.size);
    canvas.pixels.clearLast();
    AirdropWarpArgs args;
    setCommon(args, view.origin, time, view.bang, view.duration, view.tint, canvas.deviceScale);
    args.glowX = static_cast<float>(view.glow.x());
    args.glowY = static_cast<float>(view.glow.y());
    keep(canvas, airdropWarp(pixelsOf(view.image), canvas.pixels.pixels(), args));
    // Has to follow keep, because feather walks the canvas's last spans; before it, they would
    // still be those of the previous frame.
    if (view.feather) feather(canvas.pixels);
    list.layers.push_back(canvasLayer("warp-wave", canvas, view.size, warpWaveOpacity(view.duration, time)));
    return list;
}

PaintOp filled(QPainterPath path, Brush brush, double blur = 0) {
    PaintOp op;
    op.kind = PaintOp::Kind::fill;
    op.path = std::move(path);
    op.brush = std::move(brush);
    op.blur = blur;
    return op;
}

PaintOp stroked(QPainterPath path, Brush brush, double width, double blur = 0) {
    PaintOp op = filled(std::move(path), std::move(brush), blur);
    op.kind = PaintOp::Kind::stroke;
    op.lineWidth = width;
    op.roundCap = true;
    return op;
}

QPainterPath circle(QPointF center, double radius) {
    QPainterPath path;
    path.addEllipse(center, radius, radius);
    return path;
}

QPainterPath ellipse(const QRectF& rect) {
    QPainterPath path;
    path.addEllipse(rect);
    return path;
}

DisplayList glassWaveFrame(const GlassWave& view, double t) {
    const GlassRing ring = glassRing(view, t);
    // The same inner edge as in ringShape, so the rim drawn below lies exactly on the pane's
    // border.
    const double inner = std::max(ring.radius - ring.thickness / 2, 0.0);
    const double outer = ring.radius + ring.thickness / 2;
    // Glass of our own: a faint pane with a bright inner rim and a quieter outer one.
    std::vector<PaintOp> ops = {
        filled(ringShape(view.origin, ring.radius, ring.thickness), QColor(255, 255, 255, 22)),
        stroked(circle(view.origin, outer), QColor(255, 255, 255, 60), 1),
    };
    if (inner > 0) ops.push_back(stroked(circle(view.origin, inner), QColor(255, 255, 255, 110), 1.2));
    // A thin blurred ring in the outer half of the glass, added to what is beneath. Its tint takes
    // the fade here and again through the layer's opacity, so it dims faster than the pane.
    PaintOp light = filled(ringShape(view.origin, ring.radius + 0.35 * ring.thickness, 3),
                           faded(view.tint, ring.fade * 0.55), 6);
    light.blend = Blend::plus;
    ops.push_back(light);
    DisplayList list;
    list.layers.push_back({"glass", ring.fade, {}, std::move(ops)});
    return list;
}

DisplayList lightWaveFrame(const LightWave& view, double t) {
    const LightStreaks s = lightStreaks(view, t);
    const double cx = view.size.width() / 2;
    std::vector<PaintOp> ops;
    // One pass for each side; the sign mirrors the distances from the centre.
    for (const double d : {-1.0, 1.0}) {
        const double headX = cx + s.head * d;
        const double tailX = cx + s.tail * d;
        QPainterPath line;
        line.moveTo(tailX, 1.5);
        line.lineTo(headX, 1.5);
        // Clear at the tail, 85% of the strength halfway and full at the head. The wide blurred
        // stroke goes under the narrow one and forms its glow.
        auto shading = [&](double alpha) {
            return LinearGradient{QPointF(tailX, 0), QPointF(headX, 0),
                                  {{0, faded(view.tint, 0)},
                                   {0.5, faded(view.tint, 0.85 * alpha)},
                                   {1, faded(view.tint, alpha)}}};
        };
        ops.push_back(stroked(line, shading(0.7), 14, 9));
        ops.push_back(stroked(line, shading(1), 4));
        ops.push_back(filled(ellipse(QRectF(headX - 12, -8, 24, 20)), view.tint, 6));
        ops.push_back(filled(ellipse(QRectF(headX - 5, -3, 10, 9)), QColor(Qt::white)));
    }
    // The flash is gone after a quarter of the run, 0.35 s, and its shape is then left out.
    if (s.flash > 0)
        ops.push_back(filled(ellipse(QRectF(cx - 110, view.notchHeight - 22, 220, 40)),
                             faded(view.tint, s.flash * 0.85), 18));
    DisplayList list;
    list.layers.push_back({"light", s.opacity, {}, std::move(ops)});
    return list;
}

}  // namespace

QPainterPath ringShape(QPointF center, double radius, double thickness) {
    QPainterPath path;
    // With odd-even filling the inner circle cuts a hole in the outer one. When the inner radius
    // would be 0 or less, no hole is added.
    path.setFillRule(Qt::OddEvenFill);
    path.addEllipse(center, radius + thickness / 2, radius + thickness / 2);
    const double inner = std::max(radius - thickness / 2, 0.0);
    if (inner > 0) path.addEllipse(center, inner, inner);
    return path;
}

// Clamps the time itself, so it may be called with one past the end. With a duration of 2.4, time
// 2.325 gives 0.075 / 0.15 = 0.5.
double warpWaveOpacity(double duration, double t) {
    const double time = std::min(t, duration);
    if (time <= duration - warpFade) return 1;
    return std::max((duration - time) / warpFade, 0.0);
}

GlassRing glassRing(const GlassWave& wave, double t) {
    const double p = std::clamp(t / glassWaveDuration, 0.0, 1.0);
    const double e = 1 - std::pow(1 - p, 2.2);
    // The distance from the middle of the top edge to a bottom corner. A 600 × 400 overlay gives
    // 500, so the ring ends at radius 549 and thickness 94, its inner edge at 502.
    const double reach = std::hypot(wave.size.width() / 2, wave.size.height());
    // The fade holds at 1 for three quarters of the run, then falls evenly: p = 0.9 gives 0.4. The
    // ring itself starts at radius 24 and thickness 34, so it has a hole from the first frame.
    return {p < 0.75 ? 1 : std::max(4 * (1 - p), 0.0), e * reach * 1.05 + 24, e * 60 + 34};
}

LightStreaks lightStreaks(const LightWave& wave, double t) {
    const double u = std::clamp(t / lightWaveDuration, 0.0, 1.0);
    const double e = 1 - std::pow(1 - u, 2.4);
    const double cx = wave.size.width() / 2;
    LightStreaks s;
    s.flash = std::max(1 - 4 * u, 0.0);
    s.opacity = u < 0.7 ? 1 : std::max((1 - u) / 0.3, 0.0);
    s.head = e * (cx - 40) + 40;
    // The streak lengthens from 120 to 400, but its tail stays at the centre until the head is far
    // enough out. At the start 40 - 120 is cut to 0; in an overlay 1400 wide the head ends at 700
    // and the tail at 300.
    s.tail = std::max(s.head - (e * 280 + 120), 0.0);
    return s;
}

DisplayList waveFrame(const WaveView& view, double t, WaveCanvas& canvas, const QImage& band) {
    if (const auto* live = std::get_if<LiveWarp>(&view)) return liveWarpFrame(*live, t, canvas, band);
    if (const auto* warp = std::get_if<WarpWave>(&view)) return warpWaveFrame(*warp, t, canvas);
    if (const auto* glass = std::get_if<GlassWave>(&view)) return glassWaveFrame(*glass, t);
    // The last type is taken unchecked: a new alternative in WaveView without a branch above
    // compiles, but makes std::get throw here.
    return lightWaveFrame(std::get<LightWave>(view), t);
}

}  // namespace pindle
