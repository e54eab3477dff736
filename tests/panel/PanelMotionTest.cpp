#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "PanelTestSupport.h"
#include "panel/PanelMotion.h"
#include "panel/ReplyCard.h"
#include "ui/Spring1D.h"
#include "ui/Transition.h"

namespace pindle {
namespace {

// The spring's equation of motion integrated step by step (fourth-order Runge-Kutta), as an
// independent check of the closed form.
Spring1D::State integrate(const Spring1D& s, double elapsed) {
    const double w = 2 * std::numbers::pi / s.response;
    const double z = s.damping;
    double x = s.from - s.target;
    double v = s.velocity;
    const int steps = 20000;
    const double h = elapsed / steps;
    auto acc = [&](double px, double pv) { return -w * w * px - 2 * z * w * pv; };
    for (int i = 0; i < steps; ++i) {
        const double k1x = v, k1v = acc(x, v);
        const double k2x = v + h / 2 * k1v, k2v = acc(x + h / 2 * k1x, v + h / 2 * k1v);
        const double k3x = v + h / 2 * k2v, k3v = acc(x + h / 2 * k2x, v + h / 2 * k2v);
        const double k4x = v + h * k3v, k4v = acc(x + h * k3x, v + h * k3v);
        x += h / 6 * (k1x + 2 * k2x + 2 * k3x + k4x);
        v += h / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
    }
    return {x, v};
}

struct SpringCase {
    const char* name;
    Spring1D spring;
};

const SpringCase springs[] = {
    {"opening", {0, 0, 1, 10, 0.4, 0.9, false, 0.0005}},
    {"closing", {1, 0, 0, 10, 0.24, 1.0, false, 0.0005}},
    {"height growing with speed", {32, 400, 300, 10, 0.4, 0.9, false, 0.05}},
    {"height shrinking against speed", {300, 150, 100, 10, 0.24, 1.0, false, 0.05}},
    {"bouncy", {0, -3, 1, 10, 0.5, 0.3, false, 0.0005}},
};

class SpringCases : public ::testing::TestWithParam<SpringCase> {};

TEST_P(SpringCases, ClosedFormMatchesTheEquationOfMotion) {
    const Spring1D& s = GetParam().spring;
    for (double e : {0.0, 0.01, 0.05, 0.1, 0.2, 0.35, 0.6}) {
        const auto expected = integrate(s, e);
        const auto state = s.state(e);
        const double scale = std::max(1.0, std::abs(s.from - s.target));
        EXPECT_NEAR(state.displacement, expected.displacement, 1e-6 * scale) << "after " << e;
        EXPECT_NEAR(state.velocity, expected.velocity, 1e-5 * scale) << "after " << e;
    }
}

TEST_P(SpringCases, SettlesAtTheFirstStepWithinTolerance) {
    const Spring1D& s = GetParam().spring;
    const double settle = s.settleTime();
    EXPECT_GT(settle, s.start);
    EXPECT_TRUE(s.settled(s.state(settle - s.start)));
    EXPECT_FALSE(s.settled(s.state(settle - s.start - 1.0 / 240)));
    // A settled spring snaps onto its target and carries no speed into a retarget.
    EXPECT_EQ(s.value(settle + 0.001), s.target);
    EXPECT_EQ(s.velocityAt(settle + 0.001), 0);
    EXPECT_NE(s.value(settle - 1.0 / 240), s.target);
}

// The settle time found by stepping the spring at 1/240 s from its start, as the panel defines it.
double simulatedSettle(const Spring1D& s) {
    if (s.atRest() || s.instant) return s.start;
    int i = 0;
    while (i < 720 && !s.settled(s.state(i / 240.0))) ++i;
    return s.start + i * (1.0 / 240);
}

TEST_P(SpringCases, SettleTimeIsSteppedOnceForEachMotion) {
    Spring1D s = GetParam().spring;
    const std::uint64_t before = Spring1D::settleSearches();
    EXPECT_EQ(s.settleTime(), simulatedSettle(s));
    // Frame after frame, and in every copy, the motion is not stepped through again.
    for (int frame = 0; frame < 100; ++frame) EXPECT_EQ(s.settleTime(), simulatedSettle(s));
    const Spring1D copy = s;
    EXPECT_EQ(copy.settleTime(), simulatedSettle(s));
    EXPECT_EQ(Spring1D::settleSearches(), before + 1);
    // The same motion started later settles as much later.
    s.start += 2.5;
    EXPECT_EQ(s.settleTime(), simulatedSettle(s));
    EXPECT_EQ(Spring1D::settleSearches(), before + 1);
    // A new target, or any other change of the motion, is stepped through once more.
    s.target += 0.75;
    EXPECT_EQ(s.settleTime(), simulatedSettle(s));
    EXPECT_EQ(s.settleTime(), simulatedSettle(s));
    EXPECT_EQ(Spring1D::settleSearches(), before + 2);
    s.velocity += 1;
    EXPECT_EQ(s.settleTime(), simulatedSettle(s));
    s.tolerance *= 2;
    EXPECT_EQ(s.settleTime(), simulatedSettle(s));
    EXPECT_EQ(Spring1D::settleSearches(), before + 4);
    // What the spring remembers is no part of its value.
    EXPECT_EQ(s, (Spring1D{s.from, s.velocity, s.target, s.start, s.response, s.damping, s.instant, s.tolerance}));
}

TEST(TransitionTest, CardsAtRestCostNoSteppingFrameAfterFrame) {
    // A card state whose springs all moved once: its rest time is stepped through once per
    // spring, however many frames ask for it.
    ReplyCard::State state;
    state.hoverCard(std::string("a"), 10);
    state.hover(std::string("decision:r1:allow"), 10);
    state.followReplyRows({{"a", false}}, 10, true);
    state.followReplyRows({{"a", true}}, 10.1, true);
    const std::uint64_t before = Spring1D::settleSearches();
    const double rests = state.restsAt();
    EXPECT_GT(rests, 10.1);
    for (int frame = 0; frame < 200; ++frame) EXPECT_EQ(state.restsAt(), rests);
    EXPECT_EQ(Spring1D::settleSearches(), before + 2);  // the hover's and the reply row's springs
    // A new target is one more search.
    const std::uint64_t retargeting = Spring1D::settleSearches();
    state.hoverCard(std::nullopt, 10.2);
    for (int frame = 0; frame < 200; ++frame) EXPECT_GT(state.restsAt(), 10.2);
    EXPECT_EQ(Spring1D::settleSearches(), retargeting + 1);
}

INSTANTIATE_TEST_SUITE_P(Springs, SpringCases, ::testing::ValuesIn(springs),
                         [](const auto& info) { return test::caseName(info.param.name); });

TEST(Spring1DTest, TextbookCurvesFromRest) {
    // From rest at 0 towards 1: critically damped 1 − (1 + ωt)e^(−ωt); underdamped
    // 1 − e^(−ζωt)(cos ω_d t + ζω/ω_d sin ω_d t).
    const Spring1D critical{0, 0, 1, 0, 0.24, 1.0, false, 0.0005};
    const Spring1D over{0, 0, 1, 0, 0.24, 2.5, false, 0.0005};
    const Spring1D under{0, 0, 1, 0, 0.4, 0.9, false, 0.0005};
    const double wc = 2 * std::numbers::pi / 0.24;
    const double wu = 2 * std::numbers::pi / 0.4;
    const double wd = wu * std::sqrt(1 - 0.81);
    for (double t : {0.02, 0.08, 0.15, 0.3}) {
        const double c = 1 - (1 + wc * t) * std::exp(-wc * t);
        EXPECT_NEAR(critical.value(t), c, 1e-12) << t;
        // Any damping of 1 or more follows the critically damped curve.
        EXPECT_NEAR(over.value(t), c, 1e-12) << t;
        const double u =
            1 - std::exp(-0.9 * wu * t) * (std::cos(wd * t) + 0.9 * wu / wd * std::sin(wd * t));
        EXPECT_NEAR(under.value(t), u, 1e-12) << t;
    }
}

TEST(Spring1DTest, DampingBelowOneOvershootsSlightly) {
    const Spring1D s{0, 0, 1, 0, 0.4, 0.9, false, 0.0005};
    double peak = 0;
    for (int i = 1; i < 480; ++i) peak = std::max(peak, s.value(i / 480.0));
    EXPECT_GT(peak, 1.0);
    EXPECT_LT(peak, 1.01);
    const Spring1D critical{0, 0, 1, 0, 0.4, 1.0, false, 0.0005};
    for (int i = 1; i < 480; ++i) EXPECT_LE(critical.value(i / 480.0), 1.0);
}

TEST(Spring1DTest, RestInstantAndBeforeStart) {
    const Spring1D rest{5, 0, 5, 2, 0.4, 0.9, false, 0.0005};
    EXPECT_EQ(rest.settleTime(), 2);
    for (double t : {2.0, 2.1, 9.0}) EXPECT_EQ(rest.value(t), 5);

    const Spring1D instant{0, 4, 1, 2, 0.4, 0.9, true, 0.0005};
    EXPECT_EQ(instant.value(1.5), 0);  // before the start: from, even when instant
    EXPECT_EQ(instant.value(2.0), 0);
    EXPECT_EQ(instant.value(2.0001), 1);
    EXPECT_EQ(instant.settleTime(), 2);
    EXPECT_EQ(instant.velocityAt(1), 0);
    EXPECT_EQ(instant.velocityAt(3), 0);

    const Spring1D moving{0, 4, 1, 2, 0.4, 0.9, false, 0.0005};
    EXPECT_EQ(moving.value(1), 0);
    EXPECT_EQ(moving.velocityAt(2), 4);
}

TEST(Spring1DTest, SettleTimeGivesUpAfterThreeSeconds) {
    // Tolerance 0: never settles.
    const Spring1D s{0, 0, 1, 7, 0.4, 0.9, false, 0};
    EXPECT_NEAR(s.settleTime(), 10, 1e-9);
}

// --- PanelMotion ---------------------------------------------------------------------------

TEST(PanelMotionTest, FreshMotionRestsClosedWithNoContent) {
    const PanelMotion m(32);
    EXPECT_FALSE(m.open);
    EXPECT_EQ(m.changedAt, -1000000);
    EXPECT_EQ(m.height.value(100), 32);
    EXPECT_EQ(m.height.tolerance, 0.05);
    EXPECT_EQ(m.openness.tolerance, 0.0005);
    EXPECT_EQ(m.contentAlpha(0), 0);
    EXPECT_FALSE(m.contentVisible(0));
}

TEST(PanelMotionTest, OpeningRetargetsOnlyTheOpenness) {
    PanelMotion m(32);
    m.setOpen(true, false, 32, 100);
    EXPECT_TRUE(m.open);
    EXPECT_EQ(m.changedAt, 100);
    EXPECT_EQ(m.openness, (Spring1D{0, 0, 1, 100, 0.4, 0.9, false, 0.0005}));
    EXPECT_EQ(m.height, PanelMotion(32).height);
    EXPECT_EQ(m.pet, PanelMotion(32).pet);
    // Same state again: nothing moves, not even the change time.
    const PanelMotion before = m;
    m.setOpen(true, true, 50, 101);
    EXPECT_EQ(m, before);
}

TEST(PanelMotionTest, ContentFadesInWithAnEaseOutCubicAndOutLinearly) {
    PanelMotion m(32);
    m.setOpen(true, false, 32, 100);
    struct Point {
        double at;
        double alpha;
    };
    // Opening: nothing for 0.12 s, then 1 − (1 − p)³ over 0.22 s.
    for (const Point& p : {Point{100.0, 0.0}, Point{100.12, 0.0}, Point{100.23, 0.875},
                           Point{100.34, 1.0}, Point{101.0, 1.0}})
        EXPECT_NEAR(m.contentAlpha(p.at), p.alpha, 1e-9) << p.at;
    EXPECT_NEAR(m.contentAlpha(100.25, 0.02), 0.875, 1e-9);  // the delay postpones it
    EXPECT_TRUE(m.contentVisible(100.0));

    // Closing mid-fade starts from the opacity reached and falls linearly over 0.1 s.
    m.setOpen(false, false, 32, 100.23);
    EXPECT_NEAR(m.alphaAtChange, 0.875, 1e-9);
    EXPECT_NEAR(m.contentAlpha(100.28), 0.4375, 1e-9);
    EXPECT_NEAR(m.contentAlpha(100.28, 5), 0.4375, 1e-9);  // no delay when closing
    EXPECT_TRUE(m.contentVisible(100.329));
    EXPECT_FALSE(m.contentVisible(100.331));
}

TEST(PanelMotionTest, ClosingSpringsCarryTheirSpeedAndHeadForTheStrip) {
    PanelMotion m(32);
    m.setOpen(true, false, 32, 100);
    m.retargetHeight(300, 100, false);
    const double t = 100.1;
    const double openness = m.openness.value(t);
    const double openVelocity = m.openness.velocityAt(t);
    const double height = m.height.value(t);
    m.setOpen(false, false, 32, t);
    EXPECT_EQ(m.openness, (Spring1D{openness, openVelocity, 0, t, 0.24, 1.0, false, 0.0005}));
    EXPECT_EQ(m.height.from, height);
    EXPECT_EQ(m.height.target, 32);
    EXPECT_EQ(m.height.response, 0.24);
    EXPECT_EQ(m.height.damping, 1.0);
    EXPECT_EQ(m.pet.target, 0);
    EXPECT_EQ(m.pet.start, t);
}

TEST(PanelMotionTest, ClosingUnderReduceMotionHoldsThenJumps) {
    PanelMotion m(32);
    m.setOpen(true, true, 32, 100);
    EXPECT_EQ(m.openness.value(100.001), 1);  // instant
    m.retargetHeight(300, 100, true);
    EXPECT_EQ(m.height.value(100.01), 300);
    m.setOpen(false, true, 32, 101);
    // Held for 0.18 s, then the closed shape at once.
    EXPECT_EQ(m.openness.value(101.1), 1);
    EXPECT_EQ(m.height.value(101.18), 300);
    EXPECT_EQ(m.openness.value(101.1801), 0);
    EXPECT_EQ(m.height.value(101.1801), 32);
    // The content fades out linearly over those 0.18 s and stays visible until then.
    EXPECT_NEAR(m.contentAlpha(101.09), 0.5, 1e-9);
    EXPECT_TRUE(m.contentVisible(101.17));
    EXPECT_FALSE(m.contentVisible(101.19));
    EXPECT_NEAR(m.settledAt(), 101.58, 1e-9);
}

TEST(PanelMotionTest, HeightRetargetsOnlyWhileOpenAndBeyondAQuarterUnit) {
    PanelMotion m(32);
    const PanelMotion closed = m;
    m.retargetHeight(300, 5, false);
    EXPECT_EQ(m, closed);

    m.setOpen(true, false, 32, 10);
    m.retargetHeight(32.25, 10, false);
    EXPECT_EQ(m.height, closed.height);
    m.retargetHeight(200, 10, false);
    EXPECT_EQ(m.height, (Spring1D{32, 0, 200, 10, 0.4, 0.9, false, 0.05}));  // growing
    // Still on its way up at 10.05 s: a lower target above the current height still grows.
    const double early = m.height.value(10.05);
    const double rising = m.height.velocityAt(10.05);
    ASSERT_LT(early, 120);
    m.retargetHeight(120, 10.05, false);
    EXPECT_EQ(m.height, (Spring1D{early, rising, 120, 10.05, 0.4, 0.9, false, 0.05}));
    // Past it: shrinking, without overshoot.
    const double at = m.height.value(10.5);
    const double speed = m.height.velocityAt(10.5);
    ASSERT_GT(at, 80);
    m.retargetHeight(80, 10.5, false);
    EXPECT_EQ(m.height, (Spring1D{at, speed, 80, 10.5, 0.24, 1.0, false, 0.05}));
    m.retargetHeight(80.2, 10.6, false);
    EXPECT_EQ(m.height.target, 80);
}

TEST(PanelMotionTest, PetAndStage) {
    PanelMotion m(32);
    m.setPet(false, false, 3);
    EXPECT_EQ(m.pet, PanelMotion(32).pet);  // already heading to 0
    m.setPet(true, false, 3);
    EXPECT_EQ(m.pet, (Spring1D{0, 0, 1, 3, 0.4, 0.9, false, 0.0005}));
    m.setPet(false, true, 3.1);
    EXPECT_TRUE(m.pet.instant);
    EXPECT_EQ(m.pet.response, 0.24);

    // Stage: a new target springs unless snapped or reduced.
    m.setStage(true, false, false, 4);
    EXPECT_EQ(m.stage, (Spring1D{0, 0, 1, 4, 0.4, 0.9, false, 0.0005}));
    // Snap while still moving toward the same target: it jumps there.
    m.setStage(true, true, false, 4.05);
    EXPECT_EQ(m.stage, (Spring1D{1, 0, 1, 4.05, 0.4, 0.9, false, 0.0005}));
    // Snap while already there: nothing changes.
    const PanelMotion there = m;
    m.setStage(true, true, false, 6);
    EXPECT_EQ(m, there);
    // Reduce Motion snaps a new target.
    m.setStage(false, false, true, 7);
    EXPECT_EQ(m.stage, (Spring1D{0, 0, 0, 7, 0.4, 0.9, false, 0.0005}));
}

TEST(PanelMotionTest, SettledAtIsTheLatestOfSpringsAndFades) {
    PanelMotion m(32);
    EXPECT_EQ(m.settledAt(), 0);  // every spring rests from time 0
    m.setOpen(true, false, 32, 50);
    EXPECT_EQ(m.settledAt(), std::max(m.openness.settleTime(), 50.58));
    m.retargetHeight(700, 50, false);
    EXPECT_EQ(m.settledAt(), std::max({m.openness.settleTime(), m.height.settleTime(), 50.58}));
    EXPECT_GT(m.settledAt(), 50.58);
}

TEST(PanelMotionTest, OpenDelayIsWhereTheOpeningCoversSeventyPercent) {
    EXPECT_EQ(PanelMotion::openDelay(true), 0);
    EXPECT_DOUBLE_EQ(PanelMotion::openDelay(false), 69.0 / 480.0);
    const Spring1D opening{0, 0, 1, 0, 0.4, 0.9, false, 0.0005};
    EXPECT_GE(opening.value(69.0 / 480.0), 0.7);
    EXPECT_LT(opening.value(68.0 / 480.0), 0.7);
}

// --- Transition --------------------------------------------------------------------------

TEST(TransitionTest, EasesAndSpringsStartFromWhereTheValueIs) {
    const Transition rest = Transition::resting(10);
    EXPECT_EQ(rest.value(5), 10);
    const Transition eased = rest.easeTo(30, 1, 0.2, Transition::Curve::easeInOut);
    EXPECT_EQ(eased.value(1), 10);
    EXPECT_NEAR(eased.value(1.1), 20, 1e-9);  // halfway in time is halfway in value
    EXPECT_NEAR(eased.value(1.05), 12.5, 1e-9);
    EXPECT_EQ(eased.value(1.2), 30);
    EXPECT_EQ(eased.endTime(), 1.2);
    const Transition out = rest.easeTo(0, 1, 0.18, Transition::Curve::easeOut);
    EXPECT_NEAR(out.value(1.09), 2.5, 1e-9);  // 1 − (1 − ½)² = ¾ of the way
    // Retargeting mid-ease starts from the current value with no speed.
    const Transition turned = eased.springTo(0, 1.1, 0.38, 0.9);
    EXPECT_NEAR(turned.value(1.1), 20, 1e-9);
    EXPECT_EQ(turned.spring.velocity, 0);
    EXPECT_EQ(turned.value(turned.endTime() + 0.01), 0);
}

}  // namespace
}  // namespace pindle
