/*
 * Checks the notch panel's drawing in two halves. The first half takes the paint operations,
 * gradients, paths, opacities and scales that the surface functions compute and compares them as
 * plain values, with no pixels involved. The second half builds display lists, paints them into an
 * off-screen image through render() and probes single pixels or compares whole images, sometimes
 * against a reference drawn another way. The last tests cover the box blur by itself. Two tests
 * also read running counters of shaped texts and painted layers, and judge them by their
 * difference, because the counts carry on from whatever ran before.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ui/BoxBlur.h"
#include "ui/DisplayList.h"
#include "panel/NotchSurface.h"
#include "ui/TextStyle.h"
#include "PanelTestSupport.h"

namespace pindle {
namespace {

using Kind = PaintOp::Kind;

// Expected colours go through the same fraction-to-QColor conversion wherever they are needed.
// QColor keeps each channel as a 16-bit integer, so a fraction such as 0.45 is rounded, and exact
// comparison works only when both sides round the same way.
QColor rgba(double r, double g, double b, double a) {
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
                            static_cast<float>(a));
}

std::vector<Kind> kinds(const std::vector<PaintOp>& ops) {
    std::vector<Kind> result;
    for (const auto& op : ops) result.push_back(op.kind);
    return result;
}

// Shared by the surface tests: 520 wide and 300 high, with 22 as the radius that the glass test
// hands on to glassBodyPath. Changing it also changes the gradient ends of 300 and the pane
// expected below.
const NotchShape open{520, 300, 10, 22};

TEST(NotchSurfaceTest, LayersOfEachForm) {
    struct Case {
        const char* name;
        SurfaceLook look;
        SurfaceForm form;
        std::vector<Kind> layers;
    };
    // The look's values are, in order: open, height of the top strip, tint, reduced transparency,
    // solid. The rows fix the precedence: a closed panel ignores both settings, and solid beats
    // reduced transparency. The kinds are listed in paint order, so the glass form's shadow comes
    // first and its top fade last.
    const Case cases[] = {
        {"glass", {true, 32, 0.4, false, false}, SurfaceForm::glass,
         {Kind::shadow, Kind::glass, Kind::fill, Kind::stroke, Kind::fill}},
        {"solid", {true, 32, 0.4, false, true}, SurfaceForm::solid, {Kind::fill, Kind::stroke}},
        {"solid wins over reduced transparency", {true, 32, 0.4, true, true}, SurfaceForm::solid,
         {Kind::fill, Kind::stroke}},
        {"reduced transparency", {true, 32, 0.4, true, false}, SurfaceForm::reduced, {Kind::fill}},
        {"closed", {false, 32, 0.4, false, false}, SurfaceForm::closed, {Kind::fill}},
        {"closed whatever the settings", {false, 32, 0.4, true, true}, SurfaceForm::closed,
         {Kind::fill}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(surfaceForm(c.look), c.form);
        const auto ops = surfaceOps(open, 720, c.look);
        // Comparing the kinds in order also catches two layers that have been swapped, which would
        // paint over each other differently. The check after it picks its operation by the last
        // kind: solid ends in a stroke, so its first operation is compared, while the other forms
        // end in a fill that must itself carry the outline.
        EXPECT_EQ(kinds(ops), c.layers);
        // Every form fills (or frames) exactly the outline.
        EXPECT_EQ(ops.back().kind == Kind::stroke ? ops.front().path : ops.back().path,
                  open.path(720));
    }
}

TEST(NotchSurfaceTest, FlatFormsAreBlackWithTheirRims) {
    const auto reduced = surfaceOps(open, 720, {true, 32, 0.4, true, false});
    // std::get throws if the brush holds the other alternative, so this also fails when a plain
    // colour has been replaced by a gradient.
    EXPECT_EQ(std::get<QColor>(reduced[0].brush), rgba(0, 0, 0, 1));

    const auto solid = surfaceOps(open, 720, {true, 32, 0.4, false, true});
    EXPECT_EQ(std::get<QColor>(solid[0].brush), rgba(0, 0, 0, 1));
    EXPECT_EQ(solid[1].lineWidth, 1);
    // The gradient runs from 0 to the shape's height of 300, so the rim goes from 4 % white at the
    // top edge to 20 % at the bottom.
    EXPECT_EQ(std::get<VerticalGradient>(solid[1].brush),
              (VerticalGradient{0, 300, {{0, rgba(1, 1, 1, 0.04)}, {1, rgba(1, 1, 1, 0.2)}}}));
}

TEST(NotchSurfaceTest, GlassLayersAndTheirValues) {
    const auto ops = surfaceOps(open, 720, {true, 32, 0.4, false, false});
    // Has to be an ASSERT: the lines below index up to ops[4], which would read past the end of a
    // shorter list.
    ASSERT_EQ(ops.size(), 5u);
    // A soft shadow thrown downwards, drawn only outside the outline.
    EXPECT_EQ(ops[0].path, open.path(720));
    EXPECT_EQ(std::get<QColor>(ops[0].brush), rgba(0, 0, 0, 0.45));
    EXPECT_EQ(ops[0].blur, 24);
    // The y axis points down, so a positive 6 moves the shadow below the shape.
    EXPECT_EQ(ops[0].offset, QPointF(0, 6));
    // The glass pane: square top, bottom corners of 0.87 × the outline's.
    EXPECT_EQ(ops[1].path, glassBodyPath(520, 300, 22, 720));
    // The black tint layer and the rim that brightens downwards.
    EXPECT_EQ(std::get<QColor>(ops[2].brush), rgba(0, 0, 0, 0.4));
    EXPECT_EQ(ops[3].lineWidth, 1);
    EXPECT_EQ(std::get<VerticalGradient>(ops[3].brush),
              (VerticalGradient{0, 300, {{0, rgba(1, 1, 1, 0.03)}, {1, rgba(1, 1, 1, 0.16)}}}));
    // Solid black over the strip, fading out over the 40 units below it.
    EXPECT_EQ(std::get<VerticalGradient>(ops[4].brush), topFade(32, 300));
}

TEST(NotchSurfaceTest, TintSetsTheGlassDarkness) {
    for (double tint : {0.0, 0.4, 0.9, 1.0}) {
        const auto ops = surfaceOps(open, 720, {true, 32, tint, false, false});
        // The tint is the alpha of the third operation, unchanged. The tolerance covers QColor's
        // rounding: 0.9 falls between two of its 65535 steps, and one step is about 0.000015.
        EXPECT_NEAR(std::get<QColor>(ops[2].brush).alphaF(), tint, 1e-4);
    }
}

TEST(NotchSurfaceTest, TopFadeStops) {
    struct Case {
        double topHeight, height, a, b;
    };
    // The first stop is topHeight / max(height, 1), capped at 0.9, and the second is (topHeight +
    // 40) / max(height, 1), capped at 1. For 24 in 100 that gives 0.24 and 64 / 100 = 0.64. For 32
    // in 60 the second would be 72 / 60 = 1.2 and becomes 1. The cap at 0.9 keeps the two stops
    // apart, so some fade is left even in a body hardly higher than the strip.
    const Case cases[] = {
        {32, 300, 32.0 / 300, 72.0 / 300},
        {24, 100, 0.24, 0.64},
        {32, 60, 32.0 / 60, 1},          // the fade would run past the bottom
        {32, 34, 0.9, 1},                // the solid part stops at 90 %
        {32, 1, 0.9, 1},                 // a body 1 high or less divides by 1
        {0.5, 0.5, 0.5, 1},
        {0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.topHeight << " in " << c.height);
        const VerticalGradient g = topFade(c.topHeight, c.height);
        EXPECT_EQ(g.y0, 0);
        // The end of the gradient is the height as given, even for 0 and 0.5; the minimum of 1
        // applies only to the division.
        EXPECT_EQ(g.y1, c.height);
        ASSERT_EQ(g.stops.size(), 3u);
        EXPECT_EQ(g.stops[0], (std::pair<double, QColor>{0, rgba(0, 0, 0, 1)}));
        EXPECT_DOUBLE_EQ(g.stops[1].first, c.a);
        // The first two stops are both solid black, which keeps the strip fully covered up to stop
        // a; the fade happens only between a and b.
        EXPECT_EQ(g.stops[1].second, rgba(0, 0, 0, 1));
        EXPECT_DOUBLE_EQ(g.stops[2].first, c.b);
        EXPECT_EQ(g.stops[2].second.alphaF(), 0);
    }
}

TEST(NotchSurfaceTest, GlassBodyIsAtLeastOneByOneAndRoundedOnlyBelow) {
    struct Case {
        double width, height, radius, corner;
    };
    // The corner is 0.87 times the smaller of the radius and half the height, and not below 0. At
    // 220 x 12 with radius 10, half the height is 6, so the corner is 0.87 × 6 = 5.22. A negative
    // radius gives square corners.
    const Case cases[] = {
        {520, 300, 22, 0.87 * 22},
        {220, 24, 10, 0.87 * 10},
        {220, 12, 10, 0.87 * 6},   // a short body: half its height
        {0, 0, 10, 0},
        {300, 100, -5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " r" << c.radius);
        const QPainterPath p = glassBodyPath(c.width, c.height, c.radius, 720);
        const QRectF bounds = p.boundingRect();
        EXPECT_NEAR(bounds.width(), std::max(c.width, 1.0), 1e-9);
        EXPECT_NEAR(bounds.height(), std::max(c.height, 1.0), 1e-9);
        // The last argument of glassBodyPath is the width the pane is centred in, so the middle is
        // at 720 / 2 = 360 whatever the pane's own width.
        EXPECT_NEAR(bounds.center().x(), 360, 1e-9);
        EXPECT_EQ(bounds.top(), 0);
        // Square at the top: the top corners are inside.
        EXPECT_TRUE(p.contains(bounds.topLeft() + QPointF(0.01, 0.01)));
        EXPECT_TRUE(p.contains(bounds.topRight() + QPointF(-0.01, 0.01)));
        // Rounded below by the corner radius: the bottom corner point lies outside when
        // rounded; a point just inside the arc lies inside.
        const double r = c.corner;
        const QPointF corner = bounds.bottomRight() + QPointF(-0.01, -0.01);
        // The probe sits 0.01 in from both edges. A square corner contains it, while the smallest
        // rounded corner in the table, 5.22, cuts it off.
        EXPECT_EQ(p.contains(corner), r < 0.02) << "corner " << r;
        if (r > 1) {
            // The arc's centre lies r in from the right and bottom edges. Going 0.7 r along both
            // axes from there ends at 0.7 × √2 ≈ 0.99 r from the centre, just within the arc. A
            // corner cut much deeper than r would leave this point out.
            const QPointF onArc(bounds.right() - r + r * 0.7, bounds.bottom() - r + r * 0.7);
            EXPECT_TRUE(p.contains(onArc));
        }
    }
}

// The opacity is 0.65 × first × (1 − second): 0.65 × 0.5 = 0.325, and 0.65 × (1 − 0.4) = 0.39. A
// second argument of 1 removes the veil altogether.
TEST(NotchSurfaceTest, VeilOpacity) {
    EXPECT_DOUBLE_EQ(veilOpacity(1, 0), 0.65);
    EXPECT_DOUBLE_EQ(veilOpacity(0.5, 0), 0.325);
    EXPECT_DOUBLE_EQ(veilOpacity(1, 0.4), 0.39);
    EXPECT_DOUBLE_EQ(veilOpacity(1, 1), 0);
    // The last two arguments are those of veilOpacity, so the fill must have the 0.39 from above
    // as its alpha, and its path must cover exactly the given rectangle.
    const PaintOp veil = veilOp({10, 20, 100, 40}, 12, 1, 0.4);
    EXPECT_EQ(veil.kind, Kind::fill);
    EXPECT_NEAR(std::get<QColor>(veil.brush).alphaF(), 0.39, 1e-4);
    EXPECT_EQ(veil.path.boundingRect(), QRectF(10, 20, 100, 40));
}

TEST(NotchSurfaceTest, GulpBouncesOnceAfterItsHold) {
    // Still for 0.36 s, then up towards 1.06 for 0.12 s and back to 1 by 0.93 s.
    for (double e : {-0.1, 0.0, 0.2, 0.36, 0.93, 2.0}) EXPECT_EQ(gulpScale(e, false), QPointF(1, 1)) << e;
    double peak = 1;
    double last = 1;
    // Samples each hundredth of a second from 0.01 to 0.92, so the last value kept is the one just
    // before the scale is fixed at 1 again.
    for (int i = 1; i < 93; ++i) {
        const QPointF s = gulpScale(i / 100.0, false);
        // The height grows by 0.8 of what the width grows: a horizontal scale of 1.05 goes with a
        // vertical one of 1.04.
        EXPECT_NEAR(s.y(), 1 + (s.x() - 1) * 0.8, 1e-12);
        peak = std::max(peak, s.x());
        last = s.x();
    }
    // The bounds say that the bounce is visible, yet turns back before it gets to the 1.06 it aims
    // for.
    EXPECT_GT(peak, 1.02);
    EXPECT_LT(peak, 1.06);
    EXPECT_NEAR(last, 1, 0.002);  // ends where it started, without a jump
    // The rise reaches its top at the hand-over to the second spring.
    EXPECT_GT(gulpScale(0.48, false).x(), gulpScale(0.42, false).x());
    // With the flag set the scale stays at exactly 1, here at three moments inside the 0.36 to
    // 0.93 s in which it would otherwise move.
    for (double e : {0.4, 0.5, 0.7}) EXPECT_EQ(gulpScale(e, true), QPointF(1, 1)) << e;
}

// --- The painting half --------------------------------------------------------------------

PaintOp fillOp(const QPainterPath& path, QColor colour) {
    // The kind is not set here, so the tests depend on a new PaintOp being a fill.
    PaintOp op;
    op.path = path;
    op.brush = colour;
    return op;
}

QImage render(const DisplayList& list, QSize size, const Backdrop& backdrop = {}) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents. Starting from transparent lets the tests read an alpha
    // of 0 as "nothing was painted here".
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintDisplayList(painter, list, backdrop);
    return image;
}

TEST(DisplayListPaintTest, FillsStrokesAndLayerOpacity) {
    QPainterPath square;
    square.addRect(10, 10, 20, 20);
    DisplayList list;
    list.layers.push_back({"solid", 1, {}, {fillOp(square, rgba(1, 0, 0, 1))}});
    list.layers.push_back({"half", 0.5, QTransform::fromTranslate(40, 0),
                           {fillOp(square, rgba(0, 0, 1, 1))}});
    // Lies right over the red square, so if a layer with opacity 0 were painted, the pixel at (20,
    // 20) would turn green.
    list.layers.push_back({"hidden", 0, {}, {fillOp(square, rgba(0, 1, 0, 1))}});
    const QImage image = render(list, {80, 40});
    EXPECT_EQ(image.pixelColor(20, 20), QColor(255, 0, 0));
    // The second layer's square is moved by 40 and covers x 50 to 70, clear of the red one. Opaque
    // blue at opacity 0.5 leaves an alpha of about 128.
    const QColor half = image.pixelColor(60, 20);
    EXPECT_NEAR(half.alpha(), 128, 1);
    EXPECT_EQ(half.red(), 0);
    EXPECT_EQ(image.pixelColor(5, 5).alpha(), 0);
}

TEST(DisplayListPaintTest, ShadowStaysOutsideTheOutline) {
    const NotchShape shape{200, 120, 8, 20};
    DisplayList list;
    // Only the first operation, the shadow, is taken. The other glass layers would cover the
    // inside of the outline and hide whether the shadow leaks into it.
    list.layers.push_back({"surface", 1, {}, {surfaceOps(shape, 400, {true, 24, 0.4, false, false})[0]}});
    const QImage image = render(list, {400, 240});
    // Inside the outline nothing is darkened; below it the shadow shows, fading with distance.
    EXPECT_EQ(image.pixelColor(200, 60).alpha(), 0);
    // The shape is centred in 400, so x = 200 is its middle, and its bottom edge is at 120. The
    // probes lie 4 and 30 below that edge; the one at 235 is beyond the shadow's reach.
    const int near = image.pixelColor(200, 124).alpha();
    const int far = image.pixelColor(200, 150).alpha();
    EXPECT_GT(near, 40);
    EXPECT_GT(near, far);
    EXPECT_EQ(image.pixelColor(200, 235).alpha(), 0);
}

TEST(DisplayListPaintTest, StretchedShadowMatchesTheShadowOfTheWholeOutline) {
    // The shadow of a wide or tall outline is stretched from a small one; it must look the
    // same as blurring the whole outline.
    struct Case {
        NotchShape shape;
        double scale;
    };
    const Case cases[] = {{{520, 600, 10, 22}, 1.4}, {{400, 100, 8, 16}, 1}, {{300, 60, 6, 10}, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shape.width << "x" << c.shape.height << " @" << c.scale);
        PaintOp sliced = surfaceOps(c.shape, 720, {true, 24, 0.4, false, false})[0];
        // If no outline were set, both drawings would take the same route and the comparison would
        // prove nothing.
        ASSERT_TRUE(sliced.outline);
        PaintOp whole = sliced;
        // Without the outline the painter has only the path to go by and blurs the shape as a
        // whole, which serves as the reference.
        whole.outline.reset();
        const QSize size(static_cast<int>(720 * c.scale), static_cast<int>(760 * c.scale));
        auto draw = [&](const PaintOp& op) {
            DisplayList list;
            list.transform = QTransform::fromScale(c.scale, c.scale);
            list.layers.push_back({"surface", 1, {}, {op}});
            return render(list, size);
        };
        const QImage a = draw(sliced);
        const QImage b = draw(whole);
        int worst = 0;
        int shaded = 0;
        // Takes every third pixel in both directions and keeps the largest alpha difference, on a
        // scale of 0 to 255. A local seam from the stretching therefore counts in full instead of
        // being averaged away.
        for (int y = 0; y < size.height(); y += 3) {
            for (int x = 0; x < size.width(); x += 3) {
                const int alpha = b.pixelColor(x, y).alpha();
                worst = std::max(worst, std::abs(a.pixelColor(x, y).alpha() - alpha));
                shaded += alpha > 20;
            }
        }
        EXPECT_LE(worst, 6);
        EXPECT_GT(shaded, 100);  // there is a shadow to compare
    }
}

TEST(DisplayListPaintTest, GlassShowsTheBackdropOnlyInsideItsPane) {
    QImage picture(200, 200, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(0, 200, 0));
    PaintOp glass;
    glass.kind = Kind::glass;
    // The pane is 40 wide, centred in 100, so it spans x 30 to 70 and y 0 to 40. The list's scale
    // of 2 makes that 60 to 140 and 0 to 80 in pixels, which is what the probes below are placed
    // by.
    glass.path = glassBodyPath(40, 40, 10, 100);
    DisplayList list;
    list.transform = QTransform::fromScale(2, 2);
    list.layers.push_back({"surface", 1, {}, {glass}});
    const QImage image = render(list, {200, 200}, {picture, {0, 0}});
    EXPECT_EQ(image.pixelColor(100, 20), QColor(0, 200, 0));  // inside the pane
    EXPECT_EQ(image.pixelColor(100, 95).alpha(), 0);           // below it
    EXPECT_EQ(image.pixelColor(20, 20).alpha(), 0);            // beside it
    // Without a backdrop the pane draws nothing.
    EXPECT_EQ(render(list, {200, 200}).pixelColor(100, 20).alpha(), 0);
}

TEST(DisplayListPaintTest, TextIsDrawnAsDrawTextDrawsItAndShapedOncePerLine) {
    test::ensureWidgetApp();
    struct Case {
        const char* name;
        QString text;
        double size;
        int weight;
        bool mono;
        QTransform transform;
        QPointF origin;
    };
    // Qt applies the left factor of a product first, so the shift is scaled as well: 0.37 × 1.4 =
    // 0.518 and 0.61 × 1.4 = 0.854 pixels. The text thus starts between whole pixels, where a
    // rounded position would show.
    const QTransform panel = QTransform::fromTranslate(0.37, 0.61) * QTransform::fromScale(1.4, 1.4);
    const Case cases[] = {
        {"a badge's number", "7", 11, TextStyle::semibold, false, QTransform::fromScale(1.4, 1.4), {7.3, 11.6}},
        {"two digits, moved by a fraction", "12", 11, TextStyle::semibold, false, panel, {5.71, 11.13}},
        {"Turkish at 1", "Çalışıyor: ğüşİı 12", 13, TextStyle::regular, false, {}, {3, 20}},
        {"bold, scaled and moved by a fraction", "Sohbeti aç", 12, 700, false,
         QTransform::fromTranslate(0.37, 0.61) * QTransform::fromScale(1.25, 1.25), {2.2, 16.9}},
        {"code", "const int x = 0;  // açıklama", 11, TextStyle::regular, true, QTransform::fromScale(2, 2), {1, 12}},
        {"both directions", "merhaba שלום dünya", 13, TextStyle::regular, false, panel, {4.4, 18.05}},
        {"a tab and an emoji", "a\tb ✓ 🙂", 13, TextStyle::regular, false, {}, {4, 18}},
    };
    for (const Case& c : cases) {
        const QSize size(480, 60);
        TextRun run;
        run.text = c.text;
        run.size = c.size;
        run.weight = c.weight;
        run.mono = c.mono;
        run.colour = rgba(1, 0.6, 0.2, 0.9);
        PaintOp op;
        op.kind = Kind::text;
        op.runs = {run};
        op.origin = c.origin;
        DisplayList list;
        list.layers.push_back({"text", 1, c.transform, {op}});

        QImage want(size, QImage::Format_ARGB32_Premultiplied);
        want.fill(Qt::transparent);
        {
            // The reference uses QPainter directly, with the same transform, pen and origin. The
            // inner block ends the painter before the image is compared.
            QPainter p(&want);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            p.setTransform(c.transform);
            // The font is made for the image's own vertical resolution; a different value would
            // change the glyph size and break the exact match.
            p.setFont(TextStyle::deviceFont(c.size, c.weight, want.logicalDpiY(), c.mono));
            p.setPen(run.colour);
            p.drawText(c.origin, c.text);
        }
        // Read after the reference has been drawn, so only the two renders count. The first shapes
        // the line and the second has to reuse it, hence exactly one more.
        const std::uint64_t shaped = shapedTextCount();
        const QImage first = render(list, size);
        const QImage again = render(list, size);
        EXPECT_EQ(shapedTextCount(), shaped + 1) << c.name;
        // Demands equality in each pixel, without a tolerance. The second image is checked too,
        // because reused shaping must not move or alter the text.
        EXPECT_TRUE(first == want) << c.name;
        EXPECT_TRUE(again == want) << c.name;
    }
}

// A repaint of part of the device paints only the layers that reach it, and what it paints
// there is what painting everything gives.
TEST(DisplayListPaintTest, APartialRepaintLeavesOutTheLayersItDoesNotReach) {
    test::ensureWidgetApp();
    QPainterPath square;
    square.addRect(0, 0, 20, 20);
    PaintOp ring;
    ring.kind = Kind::stroke;
    ring.path.addEllipse(QRectF(2, 2, 16, 16));
    ring.brush = rgba(1, 1, 1, 1);
    ring.lineWidth = 3;
    TextRun number;
    number.text = "3";
    number.size = 11;
    PaintOp text;
    text.kind = Kind::text;
    text.runs = {number};
    text.origin = {6, 14};
    PaintOp blurred = fillOp(square, rgba(0, 0, 1, 1));
    // This blur belongs to the operation, while the soft layer further down has its blur on the
    // layer. Both spread paint beyond the path, so both have to count when deciding whether a
    // layer reaches the repainted part.
    blurred.blur = 8;
    DisplayList list;
    list.transform = QTransform::fromScale(1.4, 1.4);
    QPainterPath strip;
    strip.addRoundedRect(QRectF(0, 0, 170, 66), 9, 9);
    list.layers.push_back({"back", 1, {}, {fillOp(strip, rgba(0, 0, 0, 1))}});
    list.layers.push_back({"badge", 1, QTransform::fromTranslate(100, 20), {ring, text}});
    list.layers.push_back({"far", 1, QTransform::fromTranslate(10, 30), {fillOp(square, rgba(1, 0, 0, 1))}});
    // Its square starts at x = 126, 6 units to the right of the badge's edge at 120, so only its
    // blur of 8 brings it into the repainted part.
    list.layers.push_back({"glow from beside", 1, QTransform::fromTranslate(126, 20), {blurred}});
    // Starts at y = 44, 4 units below the badge's lower edge at 40, and reaches the repainted part
    // only through the layer blur of 6.
    Layer soft("soft from beside", 1, QTransform::fromTranslate(100, 44), {fillOp(square, rgba(0, 1, 0, 1))});
    soft.blur = 6;
    list.layers.push_back(soft);
    const QSize size(240, 100);
    const QImage whole = render(list, size);

    // The badge's 20 x 20 square in device pixels, about 28 x 28 at (140, 28). toAlignedRect
    // rounds outwards, so no partly covered pixel is lost.
    const QRect dirty = QTransform::fromScale(1.4, 1.4).mapRect(QRectF(100, 20, 20, 20)).toAlignedRect();
    QImage part(size, QImage::Format_ARGB32_Premultiplied);
    part.fill(Qt::transparent);
    const std::uint64_t painted = paintedLayerCount();
    {
        QPainter painter(&part);
        // The clip is all that tells paintDisplayList which part is wanted; the list is the same
        // as for the whole image.
        painter.setClipRect(dirty);
        paintDisplayList(painter, list);
    }
    // Five layers are in the list. Only the far square, at x 10 to 30, stays clear of the clip;
    // leaving out a blurred neighbour as well would lower the count and change the pixels compared
    // next.
    EXPECT_EQ(paintedLayerCount(), painted + 4) << "all but the far square";
    EXPECT_TRUE(part.copy(dirty) == whole.copy(dirty));
    EXPECT_EQ(whole.pixelColor(20, 60), QColor(255, 0, 0));  // the far square is there when all is painted
}

// --- Blur ----------------------------------------------------------------------------------

TEST(BoxBlurTest, ThreeBoxesApproximateTheGaussian) {
    for (double sigma : {1.0, 3.0, 6.0, 12.0, 25.0}) {
        const BoxRadii r = boxRadiiForSigma(sigma);
        // The variance of the three boxes adds up to sigma².
        double variance = 0;
        for (int radius : r.r) {
            // A box of radius r covers 2r + 1 pixels and has a variance of (width² − 1) / 12.
            // Radius 1 gives (9 − 1) / 12 = 2/3, so three such boxes add up to 2, a sigma of about
            // 1.41. Radii are whole numbers, which is why sigma is met only within 0.6.
            const double width = 2 * radius + 1;
            variance += (width * width - 1) / 12;
        }
        EXPECT_NEAR(std::sqrt(variance), sigma, 0.6) << sigma;
    }
    // A sigma of 0 must give three radii of 0, boxes one pixel wide that change nothing.
    const BoxRadii none = boxRadiiForSigma(0);
    EXPECT_EQ(none.r[0] + none.r[1] + none.r[2], 0);
}

TEST(BoxBlurTest, SpreadsAnEdgeSymmetricallyAndKeepsFlatAreas) {
    QImage image(120, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    for (int y = 0; y < 20; ++y)
        for (int x = 60; x < 120; ++x) image.setPixelColor(x, y, Qt::white);
    boxBlur(image, 5);
    // These probes are far from the step but near the image's sides. QColor equality includes
    // alpha, so the blur must not mix in transparency from beyond the border.
    EXPECT_EQ(image.pixelColor(5, 10), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(115, 10), QColor(Qt::white));
    // The step lies between x = 59 and 60, so 55 and 64 are equally far from it. In a symmetric
    // blur what one side gains the other loses, and the two add up to about 255.
    const int a = image.pixelColor(55, 10).red();
    const int b = image.pixelColor(64, 10).red();
    EXPECT_GT(a, 10);
    EXPECT_LT(b, 245);
    EXPECT_NEAR(a + b, 255, 6);  // mirror images about the edge
    // Brightness must not drop anywhere across the step, so the blur adds no ripple or overshoot.
    for (int x = 50; x < 70; ++x)
        EXPECT_LE(image.pixelColor(x, 10).red(), image.pixelColor(x + 1, 10).red()) << x;
}

}  // namespace
}  // namespace pindle
