// The onboarding window's motion in closed form: where the backdrop, the screens, their parts
// and the primary title stand at chosen moments, with full motion, with Reduce Motion and with
// the still look, and that nothing moves once each has come to rest.
#include <gtest/gtest.h>

#include "onboardingui/OnboardingMotion.h"

namespace pindle {
namespace {

using Step = OnboardingStep;
using Look = OnboardingMotion::Look;

// The motion is asked for its state at times the tests pass in, so no clock runs and each expected
// number follows from the given moments. A test creates it with a step, a look and the time of
// entry, reports changes of step, bar, hover or press with their time, and then reads positions,
// levels and the moment of rest. In a Look the first flag is Reduce Motion and the second the
// still look; full has neither.
constexpr Look full{false, false};
constexpr Look reduced{true, false};
constexpr Look still{false, true};

TEST(OnboardingMotionTest, PartsEnterOneAfterAnotherRiseOrFadeAsTheLookSays) {
    struct Case {
        const char* what;
        Look look;
        int index;
        double t;
        double opacity;  // within 0.02
        double drop;     // within 0.3
    };
    // The last part, index 6, starts 0.3 s late, which at even spacing is 0.05 s a part: index 3
    // would start at 0.15 s and is still hidden at 0.14 s. Under Reduce Motion the fade takes 0.25
    // s, so 0.1 s is 0.4 of the way, and an ease-out of 1 - 0.6 * 0.6 gives 0.64.
    const Case cases[] = {
        {"first part at the entry", full, 0, 0, 0, 14},
        {"a later part waits its turn", full, 3, 0.14, 0, 14},
        {"the first part nearly in place", full, 0, 0.3, 0.99, 0.2},
        {"the last part at rest", full, 6, 3, 1, 0},
        {"reduced: hidden at the entry, not lowered", reduced, 0, 0, 0, 0},
        {"reduced: no stagger, the last part as far as the first", reduced, 6, 0.1, 0.64, 0},
        {"reduced: shown after a quarter second", reduced, 6, 0.25, 1, 0},
        {"still: shown at once", still, 6, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OnboardingMotion motion(Step::agents, c.look, 0);
        const OnboardingMotion::Reveal r = motion.reveal(c.index, c.t);
        EXPECT_NEAR(r.opacity, c.opacity, 0.02);
        EXPECT_NEAR(r.drop, c.drop, 0.3);
    }
    // Under Reduce Motion every part is at the same point of the same fade.
    const OnboardingMotion reducedMotion(Step::agents, reduced, 0);
    // Compared exactly, not within a tolerance: the index must play no part in the reduced fade.
    EXPECT_EQ(reducedMotion.reveal(0, 0.1).opacity, reducedMotion.reveal(6, 0.1).opacity);
}

TEST(OnboardingMotionTest, AChangeOfStepMovesTheBackdropAndSwapsTheScreens) {
    struct Case {
        const char* what;
        Look look;
        double t;  // after the change
        QPointF wall;
        double shade;
        bool leaving;
        // A negative value marks a moment between the two ends. Such a row is checked by ranges,
        // and its wall, shade, rise and entering values are not read.
        double leavingOpacity;
        double rise;
        double entering;
    };
    // The first row is the welcome's resting backdrop, {40, 0} with shade 0.1, and the settled one
    // is that of the agents step, {18, 24} with shade 0.24. Reduce Motion keeps the height and the
    // shade but holds the sideways offset at 0.
    const Case cases[] = {
        {"at the change", full, 0, {40, 0}, 0.1, true, 1, 0, 0},
        {"half way", full, 0.14, {0, 0}, 0, true, -1, -1, -1},
        {"settled", full, 0.5, {18, 24}, 0.24, false, 0, 0, 1},
        {"reduced: straight down, only fading", reduced, 0.5, {0, 24}, 0.24, false, 0, 0, 1},
        {"still: at once", still, 0, {18, 24}, 0.24, false, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OnboardingMotion motion(Step::welcome, c.look, 0);
        // The change comes 10 s after the entry, when the entrance is long over, so only the
        // change of step is measured.
        motion.goTo(Step::agents, 10);
        const double t = 10 + c.t;
        const auto leaving = motion.leaving(t);
        EXPECT_EQ(leaving.has_value(), c.leaving);
        if (c.leavingOpacity < 0) {
            // Between the two ends: both screens show, the old one on its way up.
            ASSERT_TRUE(leaving);
            EXPECT_EQ(leaving->step, Step::welcome);
            EXPECT_GT(leaving->opacity, 0);
            EXPECT_LT(leaving->opacity, 1);
            // The two screens share one fade: what the old one loses the new one gains, so the
            // opacities add up to 1 throughout.
            EXPECT_NEAR(leaving->opacity + motion.entering(t), 1, 1e-9);
            EXPECT_GT(leaving->rise, 0);
            EXPECT_LT(leaving->rise, 10);
            EXPECT_GT(motion.wallOffset(t).x(), 18);
            EXPECT_LT(motion.wallOffset(t).x(), 40);
            EXPECT_GT(motion.wallShade(t), 0.1);
            continue;
        }
        // A settled row has no leaving screen, so its zeros for opacity and rise are not compared.
        if (leaving) {
            EXPECT_NEAR(leaving->opacity, c.leavingOpacity, 1e-9);
            EXPECT_NEAR(leaving->rise, c.rise, 1e-9);
        }
        EXPECT_NEAR(motion.entering(t), c.entering, 1e-9);
        EXPECT_NEAR(motion.wallOffset(t).x(), c.wall.x(), 1e-9);
        EXPECT_NEAR(motion.wallOffset(t).y(), c.wall.y(), 1e-9);
        EXPECT_NEAR(motion.wallShade(t), c.shade, 1e-9);
    }
    // The old screen only fades under Reduce Motion.
    OnboardingMotion motion(Step::agents, reduced, 0);
    // The moment read below, 5.1, lies 0.1 s into the change, while the old screen is still
    // fading; after the change there would be no leaving screen to look at.
    motion.goTo(Step::test, 5);
    ASSERT_TRUE(motion.leaving(5.1));
    EXPECT_EQ(motion.leaving(5.1)->rise, 0);
    EXPECT_EQ(motion.wallOffset(5.1).x(), 0) << "no sideways drift at any moment";
}

TEST(OnboardingMotionTest, ANewPrimaryTitleCrossFadesWithTheLast) {
    OnboardingMotion motion(Step::agents, full, 0);
    // The bar passed in is the one being replaced, and the motion keeps it whole, second title
    // included, to draw it fading out. The mix is the new bar's share: 0 at the change and 1 after
    // 0.18 s.
    motion.barChanged({QStringLiteral("Bağla"), QStringLiteral("Şimdilik geç"), true}, 2);
    EXPECT_EQ(motion.title(2).previous.primary, QStringLiteral("Bağla"));
    EXPECT_EQ(motion.title(2).previous.secondary, QStringLiteral("Şimdilik geç"));
    EXPECT_EQ(motion.title(2).mix, 0);
    EXPECT_GT(motion.title(2.09).mix, 0.5) << "an ease-out: past half way at half time";
    EXPECT_EQ(motion.title(2.18).mix, 1);

    OnboardingMotion stillMotion(Step::agents, still, 0);
    stillMotion.barChanged({QStringLiteral("Bağla"), std::nullopt, false}, 2);
    EXPECT_EQ(stillMotion.title(2).mix, 1);
}

TEST(OnboardingMotionTest, NothingMovesOnceEverythingHasComeToRest) {
    OnboardingMotion motion(Step::welcome, full, 0);
    EXPECT_TRUE(motion.moving(0));
    const double entrance = motion.restsAt();
    EXPECT_GT(entrance, 0.3) << "the last part starts 0.3 s late";
    EXPECT_LT(entrance, 3.5);
    // The moment of rest itself already counts as still, so a caller may stop redrawing exactly
    // then.
    EXPECT_FALSE(motion.moving(entrance));
    motion.goTo(Step::agents, 20);
    EXPECT_TRUE(motion.moving(20.1));
    // restsAt() is asked again because the change at 20 moved it; the value read before belongs to
    // the entrance.
    EXPECT_FALSE(motion.moving(motion.restsAt()));

    OnboardingMotion reducedMotion(Step::welcome, reduced, 0);
    EXPECT_DOUBLE_EQ(reducedMotion.restsAt(), 0.25);

    OnboardingMotion stillMotion(Step::welcome, still, 0);
    // Under the still look neither a new step nor a new bar may start any motion, so both are
    // reported before asking.
    stillMotion.goTo(Step::agents, 20);
    stillMotion.barChanged({QStringLiteral("Başla"), std::nullopt, false}, 20);
    EXPECT_FALSE(stillMotion.moving(0));
    EXPECT_FALSE(stillMotion.moving(20));
}

TEST(OnboardingMotionTest, AControlsHighlightAndPressEaseInAndOut) {
    OnboardingMotion motion(Step::agents, full, 0);
    // One second after the entrance has come to rest, so that moving() below answers for the hover
    // and the press alone.
    const double start = motion.restsAt() + 1;
    // The first argument is the control left and the second the one entered; an empty one means no
    // control.
    motion.hoverChanged(std::nullopt, std::string("primary"), start);
    motion.pressChanged(std::nullopt, std::string("needs"), start);
    struct Case {
        const char* what;
        std::string id;
        bool press;
        double t;  // after the change
        // Empty means that no easing is running for the control, so its look follows from whether
        // it is hovered or pressed right now.
        std::optional<double> level;
    };
    // Both middle rows stand at half time, 0.075 of 0.15 s and 0.07 of 0.14 s, where the ease-out
    // gives 1 - 0.5 * 0.5 = 0.75.
    const Case cases[] = {
        {"hover starts from nothing", "primary", false, 0, 0.0},
        {"the primary's hover eases in over 0.15 s", "primary", false, 0.075, 0.75},
        {"and then rests with the pointer's state", "primary", false, 0.15, std::nullopt},
        {"a press eases in over 0.14 s", "needs", true, 0.07, 0.75},
        {"untouched controls have no level", "back", false, 0.07, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto level = c.press ? motion.pressLevel(c.id, start + c.t) : motion.hoverLevel(c.id, start + c.t);
        ASSERT_EQ(level.has_value(), c.level.has_value());
        if (level) {
            EXPECT_NEAR(*level, *c.level, 1e-9);
        }
    }
    EXPECT_TRUE(motion.moving(start + 0.1));
    // The hover is the longer of the two, so everything rests once its 0.15 s are over; the press
    // ended 0.01 s earlier.
    EXPECT_FALSE(motion.moving(start + 0.15));

    // Leaving half way eases out from where it was.
    motion.hoverChanged(std::string("primary"), std::nullopt, start + 2);
    // The pointer comes back after 0.05 s, before the ease-out is finished.
    motion.hoverChanged(std::nullopt, std::string("primary"), start + 2.05);
    // Read at the very moment of the return: a level strictly between 0 and 1 shows that the new
    // easing starts from the current level and does not jump to either end.
    const double part = *motion.hoverLevel("primary", start + 2.05);
    EXPECT_GT(part, 0);
    EXPECT_LT(part, 1);

    OnboardingMotion stillMotion(Step::agents, still, 0);
    stillMotion.hoverChanged(std::nullopt, std::string("primary"), 5);
    // No level even at the moment of the change, so the highlight appears at once.
    EXPECT_FALSE(stillMotion.hoverLevel("primary", 5));
    EXPECT_FALSE(stillMotion.moving(5));
}

}  // namespace
}  // namespace pindle
