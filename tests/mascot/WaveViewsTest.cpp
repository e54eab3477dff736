// The arrival wave's warps over pixels and its four views at given times.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <QImage>
#include <QPainter>

#include "mascot/Warps.h"
#include "mascot/WaveViews.h"

namespace pindle {
namespace {

// A picture whose every pixel differs from its neighbours, opaque.
QImage busyPicture(int width, int height) {
    // Red rises by 7 per column and by 3 per row, modulo 256, so even a shift by one pixel shows.
    // Being opaque, the colours are the same premultiplied or not and can be stored as they are.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7 + y * 3) & 0xff, ((x / 8 + y / 8) % 2) ? 220 : 40, (y * 5) & 0xff));
    return image;
}

// A view on the image's own memory, without a copy, so the image has to outlive it. The last
// member is the row length in pixels, not bytes: 3200 / 4 = 800 for a picture 800 wide.
PixelsIn in(const QImage& image) {
    return {reinterpret_cast<const std::uint32_t*>(image.constBits()), image.width(), image.height(),
            static_cast<int>(image.bytesPerLine() / 4)};
}

// Either warp's arguments for a picture of 400 × 150 points at scale 2, at time t.
template <typename Args>
Args argsAt(float t, WarpTint tint) {
    Args a;
    // In points: at scale 2 the origin lies at pixel (400, 32), near the top in the middle of an
    // 800 × 300 picture.
    a.originX = 200;
    a.originY = 16;
    a.time = t;
    a.tint = tint;
    a.scale = 2;
    return a;
}

NotchWarpArgs notchArgs(float t) {
    NotchWarpArgs a = argsAt<NotchWarpArgs>(t, {1, 0.5f, 0, 1});
    // The band's size in points, which at scale 2 covers the full 800 × 300 pixels.
    a.width = 400;
    a.height = 150;
    return a;
}

AirdropWarpArgs airdropArgs(float t) {
    AirdropWarpArgs a = argsAt<AirdropWarpArgs>(t, {0.2f, 0.6f, 1, 1});
    // The glow sits straight below the origin, 22 points further down.
    a.glowX = 200;
    a.glowY = 38;
    return a;
}

// Spans are half open, x1 being the first pixel after the run, so the difference is the exact
// count.
std::size_t pixelsIn(const WarpSpans& spans) {
    std::size_t count = 0;
    for (const WarpSpan& s : spans) count += static_cast<std::size_t>(s.x1 - s.x0);
    return count;
}

TEST(Warps, ThePictureIsUntouchedAtTheStartAndTheEndAndBentBetween) {
    const QImage picture = busyPicture(800, 300);
    std::vector<std::uint32_t> target(800 * 300, 0xdeadbeef);
    const PixelsOut out{target.data(), 800, 300, 800};
    struct Moment {
        const char* effect;
        float t;
        bool bends;
    };
    // The ends of both runs are tested exactly: the notch warp is over at 1.3 and the airdrop warp
    // at 2.4, and at 0 neither has begun. A time far past the end, 5, must not start anything
    // again.
    const Moment moments[] = {{"notch", 0, false},     {"notch", 0.3f, true},   {"notch", 0.45f, true},
                              {"notch", 0.9f, true},   {"notch", 1.3f, false},  {"notch", 5, false},
                              {"airdrop", 0, false},   {"airdrop", 0.5f, true}, {"airdrop", 1.5f, true},
                              {"airdrop", 2.4f, false}};
    for (const Moment& m : moments) {
        const WarpSpans spans = std::string(m.effect) == "notch" ? notchWarp(in(picture), out, notchArgs(m.t))
                                                                 : airdropWarp(in(picture), out, airdropArgs(m.t));
        // An empty list of spans is how a warp says that the picture stays as it is; the target is
        // not looked at here.
        EXPECT_EQ(!spans.empty(), m.bends) << m.effect << " at " << m.t;
    }
}

TEST(Warps, OnlyTheSpansAreWrittenAndTheyHoldThePicturesPixelsBentAndLit) {
    const QImage picture = busyPicture(800, 300);
    // The filler marks untouched pixels. Its alpha is 0xde, so a pixel that a span claims but the
    // warp never wrote fails the check for opacity further down.
    std::vector<std::uint32_t> target(800 * 300, 0xdeadbeef);
    const PixelsOut out{target.data(), 800, 300, 800};
    const WarpSpans spans = notchWarp(in(picture), out, notchArgs(0.8f));
    ASSERT_FALSE(spans.empty());
    std::vector<bool> written(target.size(), false);
    for (const WarpSpan& s : spans) {
        // Checked before the mask is indexed, since a span outside the row would mark pixels of a
        // neighbouring row or run off the end. x1 may equal 800 because it is exclusive.
        ASSERT_LE(0, s.x0);
        ASSERT_LE(s.x1, 800);
        for (int x = s.x0; x < s.x1; ++x) written[static_cast<std::size_t>(s.row) * 800 + x] = true;
    }
    std::size_t moved = 0;
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (!written[i]) {
            ASSERT_EQ(target[i], 0xdeadbeefu) << "pixel " << i << " written outside the spans";
            continue;
        }
        EXPECT_EQ(target[i] >> 24, 0xffu);  // the opaque picture stays opaque
        // Compares with the source pixel at the same place. One index serves both because rows of
        // 800 four-byte pixels have no padding.
        if (target[i] != reinterpret_cast<const std::uint32_t*>(picture.constBits())[i]) ++moved;
    }
    // Most of the ring shows something else than what lies under it.
    EXPECT_GT(moved, pixelsIn(spans) / 2);
}

TEST(Warps, PixelsComeOutTheSameInGroupsOfFourAndOneByOne) {
    // The same picture one pixel further right, with the origin too: every run starts one
    // pixel later, so pixels worked four at a time in one are worked alone in the other.
    const QImage picture = busyPicture(800, 300);
    QImage shifted(801, 300, QImage::Format_ARGB32_Premultiplied);
    shifted.fill(Qt::black);
    // The painter is a temporary and ends with this statement, so the drawing is finished before
    // the pixels are read.
    QPainter(&shifted).drawImage(1, 0, picture);
    std::vector<std::uint32_t> a(800 * 300, 0), b(801 * 300, 0);
    NotchWarpArgs args = notchArgs(0.7f);
    args.originX = 150;  // the band's far side sets the ring's reach, the same for both
    const WarpSpans spans = notchWarp(in(picture), {a.data(), 800, 300, 800}, args);
    args.originX += 0.5f;  // one pixel at scale 2
    // The far side moves along with the origin: 400 - 150 and 400.5 - 150.5 are both 250 points,
    // so the two rings reach equally far.
    args.width += 0.5f;
    notchWarp(in(shifted), {b.data(), 801, 300, 801}, args);
    ASSERT_FALSE(spans.empty());
    int far = 0;
    // Pixels that read past the picture's left edge differ: one picture has its black column
    // there.
    constexpr int edge = 100;
    for (const WarpSpan& s : spans)
        for (int x = std::max(s.x0, edge); x < s.x1; ++x) {
            const std::uint32_t p = a[static_cast<std::size_t>(s.row) * 800 + x];
            // The same picture point in the shifted result: one column further right, in rows of
            // 801 pixels.
            const std::uint32_t q = b[static_cast<std::size_t>(s.row) * 801 + x + 1];
            // Goes through the four 8-bit channels one by one. A difference of up to 3 levels
            // passes, so the two ways of working need not round alike.
            for (int shift = 0; shift < 32; shift += 8)
                if (std::abs(static_cast<int>((p >> shift) & 0xff) - static_cast<int>((q >> shift) & 0xff)) > 3)
                    ++far;
        }
    EXPECT_EQ(far, 0);
}

TEST(Warps, NoPixelIsReadFartherThanTheReach) {
    // A picture black but for one white column: wherever a bent pixel shows white, it was read
    // from that column, so its distance to it bounds how far the warp reached.
    QImage picture(800, 300, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::black);
    for (int y = 0; y < 300; ++y) picture.setPixel(500, y, qRgb(255, 255, 255));
    std::vector<std::uint32_t> target(800 * 300, 0);
    // Samples the whole airdrop run, from 0.05 to about 2.35, since the reach has to hold at each
    // stage of the wave.
    for (float t = 0.05f; t < 2.4f; t += 0.1f) {
        AirdropWarpArgs args = airdropArgs(t);
        // No tint, or its light on a black pixel would be taken for white read from the column.
        args.tint = {0, 0, 0, 0};
        // The target isn't cleared between moments. Only the spans of the current moment are
        // searched, so white left by earlier ones doesn't count.
        const WarpSpans spans = airdropWarp(in(picture), {target.data(), 800, 300, 800}, args);
        for (const WarpSpan& s : spans)
            for (int x = s.x0; x < s.x1; ++x)
                if ((target[static_cast<std::size_t>(s.row) * 800 + x] & 0xff) > 8) {
                    // The reach is in points, hence the factor 2 for the scale; two more pixels
                    // are allowed as a margin.
                    ASSERT_LE(std::abs(x - 500), airdropWarpReach * 2 + 2) << t;
                }
    }
}

TEST(Warps, TheCanvasClearsOnlyWhatItsLastFrameWrote) {
    const QImage picture = busyPicture(800, 300);
    WarpCanvas canvas;
    canvas.resize(800, 300);
    // The warp writes straight into the canvas and returns where it wrote. Handing those spans to
    // keep() is what lets clearLast() find the pixels again.
    canvas.keep(notchWarp(in(picture), canvas.pixels(), notchArgs(0.4f)));
    const WarpCanvas::Box box = WarpCanvas::bounds(canvas.last());
    // Makes sure that the frame wrote something; otherwise the search for leftovers below would
    // pass on a canvas never drawn on.
    EXPECT_GT(box.width, 0);
    canvas.clearLast();
    EXPECT_TRUE(canvas.last().empty());
    // Goes over the whole canvas, so it would also find pixels written outside the kept spans.
    for (int i = 0; i < 800 * 300; ++i) ASSERT_EQ(canvas.data()[i], 0u) << i;
}

// --- The views --------------------------------------------------------------------------

const Layer* only(const DisplayList& list) { return list.layers.size() == 1 ? &list.layers[0] : nullptr; }

TEST(WaveViews, TheGlassRingGrowsAndFadesOverTwoPointFourSeconds) {
    const GlassWave glass{QSizeF(1000, 700), QPointF(500, 16), Qt::red};
    const double reach = std::hypot(500.0, 700.0);
    struct Moment {
        double t, fade, radius, thickness;
    };
    // The share of the run still left, 1 - t / 2.4, is raised to 2.2 and taken from 1. At 1.8 s a
    // quarter is left, the growth is about 0.953, the radius about 884 and the thickness about 91.
    // The fade stays 1 until 1.8 and then falls evenly to 0 at 2.4. Times past the end give the
    // final values.
    for (const Moment& m : {Moment{0, 1, 24, 34}, Moment{1.8, 1, (1 - std::pow(0.25, 2.2)) * reach * 1.05 + 24,
                                                            (1 - std::pow(0.25, 2.2)) * 60 + 34},
                            Moment{2.1, 0.5, (1 - std::pow(0.125, 2.2)) * reach * 1.05 + 24, 0},
                            Moment{2.4, 0, reach * 1.05 + 24, 94}, Moment{9, 0, reach * 1.05 + 24, 94}}) {
        const GlassRing ring = glassRing(glass, m.t);
        EXPECT_NEAR(ring.fade, m.fade, 1e-9) << m.t;
        EXPECT_NEAR(ring.radius, m.radius, 1e-6) << m.t;
        // A thickness of 0 in the table means that it isn't checked at that moment.
        if (m.thickness > 0) {
            EXPECT_NEAR(ring.thickness, m.thickness, 1e-6) << m.t;
        }
    }
    WaveCanvas canvas;
    // Kept in a variable because only() returns a pointer into this list.
    const DisplayList start = waveFrame(glass, 0, canvas);
    ASSERT_NE(only(start), nullptr);
    EXPECT_EQ(only(start)->opacity, 1);
    // The tint's ring sits 0.35 of the thickness outside the middle: 24 + 11.9.
    const PaintOp& light = only(start)->ops.back();
    EXPECT_EQ(light.blur, 6);
    EXPECT_EQ(light.blend, Blend::plus);
    // The path's half width includes 1.5 beyond the ring's middle line, 37.4 in all.
    EXPECT_NEAR(light.path.boundingRect().width() / 2, 35.9 + 1.5, 1e-6);
    // The list is a temporary here, but it lives until the end of the statement, so the pointer
    // from only() still holds. At the end the layer remains, with opacity 0.
    EXPECT_EQ(only(waveFrame(glass, 2.4, canvas))->opacity, 0);
}

TEST(WaveViews, TheRingIsADiscOnceItIsThickerThanItsRadiusIsLong) {
    // The edges are the radius minus and plus half the thickness, 24 - 17 and 24 + 17. The probes
    // lie half a unit to either side of each.
    const QPainterPath ring = ringShape(QPointF(0, 0), 24, 34);  // inner edge 7, outer 41
    EXPECT_FALSE(ring.contains(QPointF(0, 0)));
    EXPECT_FALSE(ring.contains(QPointF(6.5, 0)));
    EXPECT_TRUE(ring.contains(QPointF(7.5, 0)));
    EXPECT_TRUE(ring.contains(QPointF(40.5, 0)));
    EXPECT_FALSE(ring.contains(QPointF(41.5, 0)));
    // Here the inner edge is 10 - 20 / 2 = 0, so the hole is gone and the centre belongs to the
    // shape, while the outer edge lies at 20.
    const QPainterPath disc = ringShape(QPointF(0, 0), 10, 20);
    EXPECT_TRUE(disc.contains(QPointF(0, 0)));
    EXPECT_TRUE(disc.contains(QPointF(19.5, 0)));
}

TEST(WaveViews, TheLightStreaksRunFromTheNotchToTheEdgesAndFade) {
    const LightWave light{QSizeF(1200, 90), 32, QColor(0, 120, 255)};
    struct Moment {
        double t, opacity, flash, head, tail;
    };
    // -1 marks a value that isn't checked, as 0 is a real position for the tail. The run lasts 1.4
    // s and fades from 0.98 on, so 1.19 is halfway with opacity 0.5. The head ends at 600, half
    // the width.
    for (const Moment& m : {Moment{0, 1, 1, 40, 0}, Moment{0.35, 1, 0, -1, -1}, Moment{0.98, 1, 0, -1, -1},
                            Moment{1.19, 0.5, 0, -1, -1}, Moment{1.4, 0, 0, 600, 200}, Moment{3, 0, 0, 600, 200}}) {
        const LightStreaks s = lightStreaks(light, m.t);
        EXPECT_NEAR(s.opacity, m.opacity, 1e-9) << m.t;
        EXPECT_NEAR(s.flash, m.flash, 1e-9) << m.t;
        if (m.head >= 0) {
            EXPECT_NEAR(s.head, m.head, 1e-9) << m.t;
        }
        if (m.tail >= 0) {
            EXPECT_NEAR(s.tail, m.tail, 1e-9) << m.t;
        }
    }
    WaveCanvas canvas;
    const DisplayList start = waveFrame(light, 0, canvas);
    ASSERT_NE(only(start), nullptr);
    // Per side a glow, a core, a head glow and a spark; then the flash under the notch.
    const std::vector<PaintOp>& ops = only(start)->ops;
    ASSERT_EQ(ops.size(), 9u);
    EXPECT_EQ(ops[0].lineWidth, 14);
    EXPECT_EQ(ops[0].blur, 9);
    EXPECT_TRUE(ops[0].roundCap);
    EXPECT_EQ(ops[1].lineWidth, 4);
    // The core runs from the middle, 600, out to the head at 40, so it covers 560 to 600 on the
    // left; ops[5] is its mirror image from 600 to 640. A level line has a bounding box of height
    // 0.
    EXPECT_EQ(ops[1].path.boundingRect(), QRectF(560, 1.5, 40, 0));
    EXPECT_EQ(ops[5].path.boundingRect(), QRectF(600, 1.5, 40, 0));
    // The flash is 220 wide and centred on 600 as well.
    EXPECT_EQ(ops[8].path.boundingRect(), QRectF(490, 10, 220, 40));
    EXPECT_NEAR(std::get<QColor>(ops[8].brush).alphaF(), 0.85, 0.01);
    // The flash is gone by a quarter of the run.
    EXPECT_EQ(only(waveFrame(light, 0.35, canvas))->ops.size(), 8u);
}

TEST(WaveViews, TheStillWarpFadesOverItsLastHundredAndFiftyMilliseconds) {
    // The fade starts at 2.4 - 0.15 = 2.25, so 2.325 is its middle. Past the end the opacity stays
    // at 0 and doesn't go negative.
    for (const auto& [t, opacity] : std::vector<std::pair<double, double>>{
             {0, 1}, {2.25, 1}, {2.325, 0.5}, {2.4, 0}, {5, 0}})
        EXPECT_NEAR(warpWaveOpacity(2.4, t), opacity, 1e-9) << t;
    QImage still = busyPicture(400, 300);
    // The picture has as many pixels as the view has points, so this wave works at one pixel per
    // point. The last value leaves the feather off.
    const WarpWave wave{still, QSizeF(400, 300), QPointF(200, 16), QPointF(200, 38), Qt::green, 2.4, 0.75, false};
    WaveCanvas canvas;
    const DisplayList frame = waveFrame(wave, 1.2, canvas);
    ASSERT_NE(only(frame), nullptr);
    EXPECT_EQ(only(frame)->ops[0].kind, PaintOp::Kind::image);
    EXPECT_EQ(only(frame)->ops[0].rect, QRectF(0, 0, 400, 300));
    // Halfway through the run something is bent, so the canvas has to report a changed area.
    EXPECT_GT(canvas.changed.width, 0);
    // The opacity from warpWaveOpacity reaches the layer itself; the pixels need not be dimmed for
    // it.
    EXPECT_NEAR(only(waveFrame(wave, 2.325, canvas))->opacity, 0.5, 1e-9);
}

TEST(WaveViews, TheFeatherClearsTheStillWarpsSidesAndBottom) {
    QImage still = busyPicture(400, 300);
    // The same wave as in the test before, but with the feather on.
    WarpWave wave{still, QSizeF(400, 300), QPointF(200, 16), QPointF(200, 38), Qt::green, 2.4, 0.75, true};
    WaveCanvas canvas;
    waveFrame(wave, 1.0, canvas);
    // Fetched after the frame is drawn, because waveFrame is what gives the canvas its size.
    const std::uint32_t* pixels = canvas.pixels.data();
    for (const WarpSpan& s : canvas.pixels.last()) {
        // A span that starts at 0 touches the left edge. The feather has to bring its first pixel
        // down to almost clear, an alpha of at most 3 out of 255.
        if (s.x0 == 0) {
            EXPECT_LE(pixels[static_cast<std::size_t>(s.row) * 400] >> 24, 3u);
        }
        // Row 299 is the last of the 300, where the feather has to end at the bottom.
        if (s.row == 299) {
            EXPECT_LE(pixels[static_cast<std::size_t>(s.row) * 400 + s.x0] >> 24, 3u);
        }
    }
}

TEST(WaveViews, TheLiveWarpDrawsNothingBeforeItsFirstPicture) {
    const LiveWarp live{QSizeF(760, 300), QPointF(380, 16), Qt::yellow};
    WaveCanvas canvas;
    // Without a picture there isn't even an empty layer, so nothing covers the screen while the
    // first one is awaited.
    EXPECT_TRUE(waveFrame(live, 0.5, canvas).layers.empty());
    const QImage band = busyPicture(760, 300);
    // Same time and canvas as before, so the layer that now appears is due to the picture alone.
    const DisplayList frame = waveFrame(live, 0.5, canvas, band);
    ASSERT_NE(only(frame), nullptr);
    EXPECT_EQ(only(frame)->ops[0].rect, QRectF(0, 0, 760, 300));
    // Past its length the band stays as the screen is: nothing bent.
    waveFrame(live, 2, canvas, band);
    // The canvas has just been used at 0.5 s, so an empty list also shows that the record of that
    // frame was replaced.
    EXPECT_TRUE(canvas.pixels.last().empty());
}

}  // namespace
}  // namespace pindle
