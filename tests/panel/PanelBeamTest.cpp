// The light round the outline: its phase at chosen moments, the agents' colours, the comets'
// slices (where each lies along its half and how bright it is) and the heads. The expected
// figures are worked out here by hand from the beam's formulas, not by calling the beam.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "PanelTestSupport.h"
#include "panel/PanelBeam.h"

namespace pindle {
namespace {

struct PhaseRow {
    bool reduced;
    double t;
    double u, v, w, a;
    bool done;
};

TEST(PanelBeamTest, ThePhaseAtChosenMoments) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const PhaseRow rows[] = {
        // The run: g = t / 1.1, u = 0.65 g + 0.35 (1 − (1 − g)²), v = min(u, 0.32), w = min(t / 0.1, 1).
        {false, 0, 0, 0, 0, 0, false},  // nothing visible yet
        {false, 0.05, 0.0606405, 0.0606405, 0.5, 0, false},
        {false, 0.1, 0.1198347, 0.1198347, 1, 0, false},  // full intensity
        {false, 0.275, 0.315625, 0.315625, 1, 0, false},  // the tail still as long as the way gone
        {false, 0.55, 0.5875, 0.32, 1, 0, false},         // the tail at its full 0.32
        {false, 1.0, 0.9380165, 0.32, 1, 0, false},
        // The flare: x = 2 (t − 1.1), v = 0.32 (1 − x)², w = 1 − x, A = 0.4 min(x / 0.12, 1) (1 − x)^1.6.
        {false, 1.1, 1, 0.32, 1, 0, false},  // the heads meet at the bottom centre
        {false, 1.13, 1, 0.282752, 0.94, 0.1811484, false},
        {false, 1.16, 1, 0.247808, 0.88, 0.3260110, false},  // the glow at its height
        {false, 1.35, 1, 0.08, 0.5, 0.1319508, false},
        {false, 1.59, 1, 0.000128, 0.02, 0.0007651, false},
        {false, 1.6, 0, 0, 0, 0, true},
        {false, 2.5, 0, 0, 0, 0, true},
        {false, -0.1, 0, 0, 0, 0, true},
        {false, nan, 0, 0, 0, 0, true},
        // Reduce Motion: A = min(t / 0.2, 1) × 0.5 × min((1 − t) / 0.45, 1), nothing else.
        {true, 0, 0, 0, 0, 0, false},
        {true, 0.1, 0, 0, 0, 0.25, false},
        {true, 0.4, 0, 0, 0, 0.5, false},
        {true, 0.82, 0, 0, 0, 0.2, false},
        {true, 1.0, 0, 0, 0, 0, true},
        {true, -0.01, 0, 0, 0, 0, true},
    };
    for (const PhaseRow& r : rows) {
        SCOPED_TRACE(std::string(r.reduced ? "reduced " : "") + "t=" + std::to_string(r.t));
        const PanelBeam::Phase p = PanelBeam::phase(r.reduced, r.t);
        EXPECT_EQ(p.done, r.done);
        EXPECT_NEAR(p.head, r.u, 1e-6);
        EXPECT_NEAR(p.tail, r.v, 1e-6);
        EXPECT_NEAR(p.intensity, r.w, 1e-6);
        EXPECT_NEAR(p.flare, r.a, 1e-6);
    }
}

void expectColour(const QColor& got, const BeamPalette::RGB& rgb, double opacity) {
    EXPECT_NEAR(got.redF(), rgb.r, 2e-3);
    EXPECT_NEAR(got.greenF(), rgb.g, 2e-3);
    EXPECT_NEAR(got.blueF(), rgb.b, 2e-3);
    EXPECT_NEAR(got.alphaF(), opacity, 2e-3);
}

TEST(PanelBeamTest, EachAgentHasItsMainLightAndGlowColours) {
    const struct {
        Agent agent;
        BeamPalette::RGB main, light, glow;
    } rows[] = {
        {Agent::claude, {1.0, 0.47, 0.05}, {1.0, 0.84, 0.6}, {1.0, 0.36, 0.0}},
        {Agent::codex, {1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}, {0.8, 0.87, 1.0}},
        {Agent::grok, {0.66, 0.4, 1.0}, {0.9, 0.82, 1.0}, {0.55, 0.25, 1.0}},
        {Agent::antigravity, {0.36, 0.6, 1.0}, {0.8, 0.9, 1.0}, {0.2, 0.45, 1.0}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(rawValue(r.agent)));
        const BeamPalette::Colours c = BeamPalette::colours(r.agent);
        EXPECT_EQ(c.main, r.main);
        EXPECT_EQ(c.light, r.light);
        EXPECT_EQ(c.glow, r.glow);
    }
}

const NotchShape shape{300, 120, 10, 20};
constexpr double frameWidth = 400;

// Where a share of a half's length lies, measured by the painter path itself.
QPointF along(const QPainterPath& half, double share) {
    return half.pointAtPercent(half.percentAtLength(share * half.length()));
}

const Layer* named(const std::vector<Layer>& layers, const std::string& name) {
    for (const Layer& l : layers)
        if (l.name == name) return &l;
    return nullptr;
}

struct Slice {
    int n;
    double from, to, fade;
};

// The slices of one half for a layer of step s at head u and tail v, as the formulas give them.
std::vector<Slice> slices(int s, double u, double v) {
    std::vector<Slice> out;
    for (int n = 0; n < 20; n += s)
        out.push_back({n, std::max(0.0, u - v * (n + s) / 20), std::max(0.0, u - v * n / 20),
                       std::pow(1 - (n + (s - 1) / 2.0) / 20, 1.8)});
    return out;
}

TEST(PanelBeamTest, TheCometsAreSlicedAlongBothHalvesAndFadeTowardsTheirTails) {
    // t = 0.55 on a Claude run: u = 0.5875, v = 0.32, w = 1.
    const BeamRun run{Agent::claude, 10, false};
    const double u = 0.5875, v = 0.32, w = 1;
    const std::vector<Layer> layers = PanelBeam::layers(run, 10.55, shape, frameWidth, QTransform());
    ASSERT_EQ(layers.size(), 4u);  // no flare while the comets run
    const BeamPalette::Colours c = BeamPalette::colours(Agent::claude);
    const QPainterPath halves[2] = {shape.half(frameWidth, true), shape.half(frameWidth, false)};

    const struct {
        const char* name;
        int step;
        double width, blur, strength;
    } kinds[] = {{"beam-glow", 4, 11, 9, 0.85}, {"beam-core", 2, 3.6, 2.5, 1}, {"beam-line", 1, 2, 0, 1}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const Layer* layer = named(layers, kind.name);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->blend, Blend::plus);
        EXPECT_DOUBLE_EQ(layer->blur, kind.blur);
        const std::vector<Slice> expected = slices(kind.step, u, v);
        ASSERT_EQ(layer->ops.size(), 2 * expected.size());
        for (std::size_t i = 0; i < layer->ops.size(); ++i) {
            const PaintOp& op = layer->ops[i];
            const QPainterPath& half = halves[i / expected.size()];  // right, then left
            const Slice& slice = expected[i % expected.size()];
            SCOPED_TRACE(slice.n);
            EXPECT_EQ(op.kind, PaintOp::Kind::stroke);
            EXPECT_DOUBLE_EQ(op.lineWidth, kind.width);
            const QPointF start = op.path.elementAt(0);
            const QPointF end = op.path.currentPosition();
            EXPECT_LT(QLineF(start, along(half, slice.from)).length(), 0.75);
            EXPECT_LT(QLineF(end, along(half, slice.to)).length(), 0.75);
            const QColor colour = std::get<QColor>(op.brush);
            const double opacity = slice.fade * kind.strength * w;
            if (std::string(kind.name) == "beam-glow") {
                expectColour(colour, c.glow, opacity);
            } else if (std::string(kind.name) == "beam-core" || slice.n >= 5) {
                expectColour(colour, c.main, opacity);
            } else if (slice.n == 0) {
                expectColour(colour, c.light, opacity);  // the head's slice is the light colour
            } else {
                // On the way from light to main: every channel between the two.
                EXPECT_LE(colour.greenF(), c.light.g + 2e-3);
                EXPECT_GE(colour.greenF(), c.main.g - 2e-3);
                EXPECT_LE(colour.blueF(), c.light.b + 2e-3);
                EXPECT_GE(colour.blueF(), c.main.b - 2e-3);
                EXPECT_NEAR(colour.alphaF(), opacity, 2e-3);
            }
        }
    }
    // The two halves mirror each other about the outline's middle.
    const Layer* line = named(layers, "beam-line");
    EXPECT_NEAR(line->ops[0].path.currentPosition().x() + line->ops[20].path.currentPosition().x(), frameWidth, 0.01);
    EXPECT_NEAR(line->ops[0].path.currentPosition().y(), line->ops[20].path.currentPosition().y(), 0.01);
}

TEST(PanelBeamTest, TheHeadsGlowAtTheCometsTipsUntilTheTailsAreGone) {
    const BeamRun run{Agent::grok, 0, false};
    const BeamPalette::Colours c = BeamPalette::colours(Agent::grok);
    const QPainterPath halves[2] = {shape.half(frameWidth, true), shape.half(frameWidth, false)};
    const struct {
        double t, u, w;
        bool heads;
    } rows[] = {
        {0.55, 0.5875, 1, true},
        {1.1, 1, 1, true},
        {1.5, 1, 0.2, true},     // v = 0.0128: still more than 0.01
        {1.52, 1, 0.16, false},  // v = 0.008192 with u = 1: gone
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.t);
        const std::vector<Layer> layers = PanelBeam::layers(run, r.t, shape, frameWidth, QTransform());
        const Layer* heads = named(layers, "beam-heads");
        ASSERT_EQ(heads != nullptr, r.heads);
        if (!heads) continue;
        ASSERT_EQ(heads->ops.size(), 2u);
        for (int side = 0; side < 2; ++side) {
            const PaintOp& op = heads->ops[side];
            const QPointF tip = along(halves[side], r.u);
            EXPECT_LT(QLineF(op.path.boundingRect().center(), tip).length(), 0.75);
            EXPECT_NEAR(op.path.boundingRect().width(), 32, 1e-6);
            EXPECT_NEAR(op.path.boundingRect().height(), 32, 1e-6);
            const auto& gradient = std::get<RadialGradient>(op.brush);
            EXPECT_DOUBLE_EQ(gradient.r0, 0);
            EXPECT_DOUBLE_EQ(gradient.r1, 16);
            ASSERT_EQ(gradient.stops.size(), 3u);
            EXPECT_DOUBLE_EQ(gradient.stops[0].first, 0);
            expectColour(gradient.stops[0].second, c.light, 0.85 * r.w);
            EXPECT_DOUBLE_EQ(gradient.stops[1].first, 0.3);
            expectColour(gradient.stops[1].second, c.glow, 0.35 * r.w);
            EXPECT_DOUBLE_EQ(gradient.stops[2].first, 1);
            expectColour(gradient.stops[2].second, c.glow, 0);
        }
    }
}

TEST(PanelBeamTest, TheFlareStrokesTheWholeOutlineAndReduceMotionKeepsOnlyIt) {
    const BeamPalette::Colours codex = BeamPalette::colours(Agent::codex);
    // t = 1.16: A = 0.3260110, and the shrinking comets are still there.
    std::vector<Layer> layers = PanelBeam::layers({Agent::codex, 0, false}, 1.16, shape, frameWidth, QTransform());
    ASSERT_EQ(layers.size(), 6u);
    const Layer* glow = named(layers, "beam-flare-glow");
    const Layer* line = named(layers, "beam-flare-line");
    ASSERT_TRUE(glow && line);
    EXPECT_DOUBLE_EQ(glow->blur, 6);
    EXPECT_EQ(glow->blend, Blend::plus);
    EXPECT_EQ(line->blend, Blend::plus);
    ASSERT_EQ(glow->ops.size(), 1u);
    EXPECT_DOUBLE_EQ(glow->ops[0].lineWidth, 7);
    expectColour(std::get<QColor>(glow->ops[0].brush), codex.glow, 0.7 * 0.3260110);
    EXPECT_EQ(glow->ops[0].path, shape.path(frameWidth));
    EXPECT_DOUBLE_EQ(line->ops[0].lineWidth, 1.2);
    expectColour(std::get<QColor>(line->ops[0].brush), codex.main, 0.3260110);

    // Reduce Motion at t = 0.4: the outline glows at 0.5, and nothing runs round it.
    const BeamPalette::Colours claude = BeamPalette::colours(Agent::claude);
    layers = PanelBeam::layers({Agent::claude, 0, true}, 0.4, shape, frameWidth, QTransform());
    ASSERT_EQ(layers.size(), 2u);
    expectColour(std::get<QColor>(named(layers, "beam-flare-line")->ops[0].brush), claude.main, 0.5);
    expectColour(std::get<QColor>(named(layers, "beam-flare-glow")->ops[0].brush), claude.glow, 0.35);

    // At the very start nothing shows; once done, nothing is drawn.
    EXPECT_TRUE(PanelBeam::layers({Agent::claude, 5, false}, 5, shape, frameWidth, QTransform()).empty());
    EXPECT_TRUE(PanelBeam::layers({Agent::claude, 5, false}, 6.6, shape, frameWidth, QTransform()).empty());
    EXPECT_TRUE(PanelBeam::layers({Agent::claude, 5, true}, 6, shape, frameWidth, QTransform()).empty());
}

}  // namespace
}  // namespace pindle
