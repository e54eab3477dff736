/*
 * Checks the state machine behind one screen's notch panel: how it opens, closes, widens, settles
 * and reports to its host. A test changes a reading, passes it to evaluate() with an explicit
 * time, then looks at three things: the state the model kept, the calls the host received, and the
 * frame computed for a moment. Evaluating starts springs and sends reports; asking for a frame
 * does neither, so frames can be sampled ahead of the last evaluation. Times are plain seconds
 * handed in by the tests, so no result depends on a real clock.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "panel/NotchViewModel.h"

namespace pindle {
namespace {

using Mode = PetBox::PanelMode;

// Stands in for the panel's surroundings and keeps what the model tells it. The vectors hold
// reports in order, so a test can check the latest with back() and also that no extra report came;
// the two counters are for calls without arguments.
struct RecordingHost : NotchViewModel::Host {
    void updateMascot() override { ++mascotUpdates; }
    void setLimitsPanelOpen(bool open) override { panelOpen.push_back(open); }
    void refreshLimits() override { ++refreshes; }
    void surfaceChanged(Size points) override { surfaces.push_back(points); }
    void closedExtraChanged(double points) override { widenings.push_back(points); }
    void limitCardChanged(Rect rect) override { cards.push_back(rect); }

    int mascotUpdates = 0;
    std::vector<bool> panelOpen;
    int refreshes = 0;
    std::vector<Size> surfaces;
    std::vector<double> widenings;
    std::vector<Rect> cards;
};

constexpr std::uint32_t here = 7;
constexpr double t0 = 1000;

// One screen's view model at scale 1 without a notch (the strip is 220 × 24).
struct Panel {
    // The first evaluation happens here, with a closed reading, so a later open() counts as a
    // change and animates. A test that needs the very first evaluation to find the panel open has
    // to build its own model.
    explicit Panel(NotchPlacement p = {here, 220, 24, 1, 0}) : placement(p), model(p, host) {
        model.evaluate(reading, t0);
    }
    // While measure is empty the content counts as having no height of its own, and 12 of bottom
    // padding is all that is measured.
    void at(double t) { model.evaluate(reading, t, measure); }
    void open(double t) {
        reading.expanded = true;
        reading.activeScreen = here;
        at(t);
    }
    void close(double t) {
        reading.expanded = false;
        at(t);
    }
    // Uses the reading as it stands now, even if it was changed after the last evaluation. The
    // canvas is 720 units wide, so its width in points is 720 times the scale.
    NotchFrame frame(double t) const { return model.frame(reading, t, placement.scale * 720); }
    // Lets everything come to rest, evaluating every frame as the view would.
    double settle(double from) {
        double t = from;
        // At most 600 steps of 1/60 s, which is 10 s: a model that never came to rest would end
        // the loop there instead of hanging the test. The time returned is that of the last
        // evaluated step.
        for (int i = 0; i < 600 && model.animating(t); ++i) {
            t += 1.0 / 60;
            at(t);
        }
        return t;
    }

    NotchPlacement placement;
    RecordingHost host;
    NotchReading reading;
    std::function<double(const NotchFrame&)> measure;
    // Declared after host because it is constructed with it and calls it during evaluations;
    // members are built in this order and destroyed in reverse.
    NotchViewModel model;
};

TEST(NotchViewModelTest, AppearsClosedAndReportsItsStrip) {
    Panel p;
    EXPECT_EQ(p.host.widenings, std::vector<double>{0});
    ASSERT_EQ(p.host.surfaces.size(), 1u);
    EXPECT_EQ(p.host.surfaces[0], (Size{220, 24}));
    EXPECT_FALSE(p.model.animating(t0));
    const NotchFrame f = p.frame(t0);
    EXPECT_EQ(f.mode, Mode::closed);
    EXPECT_EQ(f.shape, (NotchShape{220, 24, 6, 10}));
    EXPECT_EQ(f.surfaceShift, 0);
    EXPECT_EQ(p.host.refreshes, 0);
}

// The closed strip's width, with and without widening for working agents.
TEST(NotchViewModelTest, ClosedStripSizes) {
    struct Case {
        const char* name;
        NotchPlacement placement;
        std::vector<Provider> strip, busy, withLimits;
        bool widen;
        double extra;  // points
    };
    const std::vector<Provider> two{Provider::claude, Provider::codex};
    const std::vector<Provider> four{Provider::claude, Provider::codex, Provider::antigravity,
                                     Provider::grok};
    // The room in both groups works out as half the strip, less half the notch, less 8: 110 - 0 -
    // 8 = 102, and 150 - 94 - 8 = 48. The extra is what the items need beyond that, so three
    // counters needing 70 beside the notch give 70 - 48 = 22.
    const Case cases[] = {
        {"idle, no notch", {here, 220, 24, 1, 0}, two, {}, {}, true, 0},
        // 102 points of room right of the centre: four counters fit, a limit beside them not.
        {"four agents working", {here, 220, 24, 1, 0}, two, four, {}, true, 0},
        {"four working and a limit", {here, 220, 24, 1, 0}, two, four, {Provider::claude}, true, 38},
        {"widening switched off", {here, 220, 24, 1, 0}, two, four, {Provider::claude}, false, 0},
        // A notch 188 wide leaves 48 points: three counters need 70.
        {"notch, three working", {here, 300, 32, 1, 188}, two, {four.begin(), four.begin() + 3}, {},
         true, 22},
        {"notch, three working and a limit under its ring", {here, 300, 32, 1, 188}, two,
         {four.begin(), four.begin() + 3}, {Provider::codex}, true, 49},
        {"notch, idle", {here, 300, 32, 1, 188}, two, {}, {}, true, 0},
        {"notch, working but not widening", {here, 300, 32, 1, 188}, two,
         {four.begin(), four.begin() + 3}, {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NotchReading r;
        r.stripProviders = c.strip;
        r.busyProviders = c.busy;
        r.providersWithLimits = c.withLimits;
        r.widen = c.widen;
        RecordingHost host;
        NotchViewModel model(c.placement, host);
        model.evaluate(r, t0);
        const NotchFrame f = model.frame(r, t0, 720 * c.placement.scale);
        EXPECT_NEAR(f.right.extra, c.extra, 1e-9);
        EXPECT_NEAR(f.reportedWidening, c.extra, 1e-9);
        // The first evaluation reports the widening exactly once, also when it is 0.
        ASSERT_EQ(host.widenings.size(), 1u);
        EXPECT_NEAR(host.widenings[0], c.extra, 1e-9);
        // The strip widens on its right wing only: wider by the extra, moved by half of it.
        EXPECT_NEAR(f.shape.width, c.placement.compact + c.extra, 1e-9);
        // With 38 extra the strip is 258 wide and its centre moves 19 to the right, to 379. Its
        // left edge is then 379 - 129 = 250, the same as 360 - 110 without widening; the outline
        // starts 6 further left because of the ear.
        EXPECT_NEAR(f.surfaceShift, c.extra / 2, 1e-9);
        EXPECT_EQ(f.shape.height, c.placement.compactHeight);
        EXPECT_NEAR(f.outline().boundingRect().left(), 360 - c.placement.compact / 2 - 6, 1e-9);
    }
}

TEST(NotchViewModelTest, WideningAnimatesWhileItsReportChangesAtOnce) {
    Panel p;
    p.reading.busyProviders = {Provider::claude, Provider::codex, Provider::antigravity,
                               Provider::grok};
    p.reading.providersWithLimits = {Provider::claude};
    p.at(t0 + 1);
    // The host gets the final widening in the same evaluation that starts the spring, while the
    // drawn width still begins at 220.
    EXPECT_EQ(p.host.widenings.back(), 38);
    EXPECT_EQ(p.frame(t0 + 1).shape.width, 220);
    const double halfway = p.frame(t0 + 1.1).shape.width;
    EXPECT_GT(halfway, 220);
    EXPECT_LT(halfway, 258);
    EXPECT_TRUE(p.model.animating(t0 + 1.1));
    const double rest = p.settle(t0 + 1);
    EXPECT_NEAR(p.frame(rest).shape.width, 258, 1e-9);

    // Under Reduce Motion it eases over 0.2 s instead.
    p.reading.reduceMotion = true;
    p.reading.busyProviders.clear();
    p.at(rest);
    // Half of the 0.2 s gives the midpoint of 258 and 220. Clearing the working agents is enough
    // to drop the widening, although a provider with limits remains in the reading.
    EXPECT_NEAR(p.frame(rest + 0.1).shape.width, 239, 1e-9);
    EXPECT_EQ(p.frame(rest + 0.2).shape.width, 220);
}

TEST(NotchViewModelTest, OpeningMorphsTheStripIntoThePanel) {
    Panel p;
    p.open(t0);
    EXPECT_EQ(p.host.mascotUpdates, 1);
    EXPECT_EQ(p.host.panelOpen, std::vector<bool>{true});
    EXPECT_EQ(p.host.refreshes, 1);
    const auto& motion = p.model.state().motion;
    EXPECT_TRUE(motion.open);
    EXPECT_EQ(motion.changedAt, t0);
    // The empty content measures its bottom padding; the panel grows to the header and it.
    EXPECT_EQ(p.model.state().measured, 12);
    // The open header is 88 high, and the padding of 12 makes 100.
    EXPECT_EQ(motion.height.target, 88 + 12);
    EXPECT_EQ(motion.pet.target, 1);  // fully open: the mascot takes the header

    for (double e : {0.0, 0.05, 0.1, 0.2, 0.3}) {
        const NotchFrame f = p.frame(t0 + e);
        const double o = motion.openness.value(t0 + e);
        SCOPED_TRACE(e);
        EXPECT_EQ(f.mode, Mode::full);
        EXPECT_TRUE(f.showingOpen);
        // Width, ear and radius all follow the one openness value: at 0.5 they would be 370, 8 and
        // 16. The height has a spring of its own, because its target depends on the content.
        EXPECT_NEAR(f.shape.width, 220 + o * (520 - 220), 1e-9);
        EXPECT_NEAR(f.shape.ear, 6 + o * 4, 1e-9);
        EXPECT_NEAR(f.shape.radius, 10 + o * 12, 1e-9);
        EXPECT_EQ(f.shape.height, motion.height.value(t0 + e));
        EXPECT_NEAR(f.alpha, motion.contentAlpha(t0 + e), 1e-12);
        EXPECT_EQ(f.look.open, true);
        EXPECT_EQ(f.reportedWidening, 0);
    }
    const double rest = p.settle(t0);
    // settle() moves in whole frames, so it can stop up to one frame after the springs' computed
    // end.
    EXPECT_NEAR(rest, motion.settledAt(), 1.0 / 60);
    const NotchFrame open = p.frame(rest);
    EXPECT_EQ(open.shape, (NotchShape{520, 100, 10, 22}));
    EXPECT_EQ(open.alpha, 1);
    EXPECT_EQ(p.host.surfaces.back(), (Size{520, 100}));
    EXPECT_EQ(open.limits.kind, LimitsKind::limitTiles);
    EXPECT_EQ(open.mascot.frame.width, open.layout.openSideUnits());
}

TEST(NotchViewModelTest, ClosingShrinksBackAndThenLeavesNoFrameRunning) {
    Panel p;
    p.open(t0);
    const double opened = p.settle(t0);
    p.close(opened);
    EXPECT_EQ(p.host.panelOpen, (std::vector<bool>{true, false}));
    EXPECT_EQ(p.host.refreshes, 1);  // only opening refreshes the limits
    // The content fades out over 0.1 s; the mode stays full until then.
    EXPECT_EQ(p.frame(opened + 0.05).mode, Mode::full);
    EXPECT_EQ(p.frame(opened + 0.05).reportedWidening, 0);
    // No evaluation runs between these samples: the frame works out from its own time that the
    // fade is over.
    EXPECT_EQ(p.frame(opened + 0.11).mode, Mode::closed);
    const double rest = p.settle(opened);
    EXPECT_FALSE(p.model.animating(rest));
    EXPECT_EQ(p.frame(rest).shape, (NotchShape{220, 24, 6, 10}));
    EXPECT_EQ(p.host.surfaces.back(), (Size{220, 24}));
    EXPECT_EQ(p.frame(rest).limits.kind, LimitsKind::closedLimits);
    EXPECT_TRUE(p.frame(rest).mascot.inSlot);
}

TEST(NotchViewModelTest, ReopeningWhileTheContentFadesReusesItsHeightAtOnce) {
    Panel p;
    double measured = 200;
    // Captures the variable by reference, so the test can change the content's height between
    // openings.
    p.measure = [&](const NotchFrame&) { return measured; };
    p.open(t0);
    const double opened = p.settle(t0);
    EXPECT_EQ(p.model.state().motion.height.target, 88 + 212);
    p.close(opened);
    EXPECT_EQ(p.model.state().motion.height.target, 24);
    // Only 0.05 s into the 0.1 s fade, so the old content is still there: the target returns to 88
    // + 200 + 12 = 300 and the height spring starts anew at this moment.
    p.open(opened + 0.05);
    EXPECT_EQ(p.model.state().motion.height.target, 88 + 212);
    EXPECT_EQ(p.model.state().motion.height.start, opened + 0.05);

    // Closed long enough for the content to go: reopening waits for the content's height.
    p.close(opened + 1);
    const double closed = p.settle(opened + 1);
    measured = 50;
    p.open(closed);
    EXPECT_EQ(p.model.state().motion.height.target, 88 + 62);
}

TEST(NotchViewModelTest, ContentHeightIsCappedAtTheCanvas) {
    Panel p;
    p.measure = [](const NotchFrame&) { return 5000; };
    p.open(t0);
    // Without the cap the target would be 88 + 5000 + 12 = 5100.
    EXPECT_EQ(p.model.state().motion.height.target, 720);
}

TEST(NotchViewModelTest, ScaleAboveTheReadingLimitKeepsTheOpenPanelsWidth) {
    // Sizes in a placement are in units, so 220 / 1.4 units is a strip of 220 points on screen.
    Panel p({here, 220 / 1.4, 24, 1.4, 0});
    p.open(t0);
    const double rest = p.settle(t0);
    const NotchFrame f = p.frame(rest);
    const double k = 1.04 / 1.4;
    EXPECT_NEAR(f.k, k, 1e-12);
    // About 386.3 units, which times 1.4 gives the 540.8 points reported to the host. Frames are
    // in units, reports in points.
    EXPECT_NEAR(f.shape.width, 520 * k, 1e-9);
    // On screen: 520 × 1.04 points, not 520 × 1.4.
    EXPECT_NEAR(p.host.surfaces.back().width, 520 * 1.04, 1e-9);
    // The factor k shrinks the header but not the measured 12: about 65.4 + 12 = 77.4 units.
    EXPECT_NEAR(f.shape.height, 88 * k + 12, 1e-9);
    // The canvas is still 720 × 760 units scaled by 1.4 from the top centre.
    EXPECT_EQ(f.canvasTransform, QTransform(1.4, 0, 0, 1.4, 0, 0));
}

TEST(NotchViewModelTest, ModesFollowTheAnchoredCardAndItsGrowth) {
    Panel p;
    p.reading.cards = {"claude:s1:r1"};
    p.reading.autoFocus = "claude:s1:r1";
    p.reading.autoFocusAgent = Agent::claude;
    p.reading.hasFocusedCard = true;
    p.open(t0);
    EXPECT_EQ(p.frame(t0).mode, Mode::compact);
    EXPECT_EQ(p.frame(t0).header, 24);  // the strip's height in compact mode
    EXPECT_EQ(p.model.state().held, (Held{"claude:s1:r1", false}));
    EXPECT_EQ(p.model.state().motion.pet.target, 0);
    EXPECT_EQ(p.model.state().motion.stage.target, 1);
    // Compact mode keeps the strip's 24 as its header, so the target is 36 rather than 100.
    EXPECT_EQ(p.model.state().motion.height.target, 24 + 12);
    EXPECT_EQ(p.frame(t0).limits.kind, LimitsKind::none);
    const double opened = p.settle(t0);

    // Growing: the mode becomes anchored, the header and the pet return.
    p.reading.autoGrown = true;
    p.at(opened);
    EXPECT_EQ(p.frame(opened).mode, Mode::anchored);
    EXPECT_EQ(p.model.state().motion.height.target, 88 + 12);
    EXPECT_EQ(p.model.state().motion.pet.target, 1);
    EXPECT_EQ(p.model.state().motion.stage.target, 0);
    EXPECT_EQ(p.frame(opened).limits.kind, LimitsKind::limitTiles);
    // Changed without evaluating: the frame takes this setting straight from the reading.
    p.reading.showLimits = false;
    EXPECT_EQ(p.frame(opened).limits.kind, LimitsKind::none);

    // The card goes while closing: the closing panel keeps the hold it had.
    p.close(opened + 1);
    p.reading.autoFocus.reset();
    p.reading.autoGrown = false;
    p.at(opened + 1.02);
    EXPECT_EQ(p.model.state().held, (Held{"claude:s1:r1", true}));
    EXPECT_EQ(p.frame(opened + 1.02).mode, Mode::anchored);
}

TEST(NotchViewModelTest, LimitsByModeWhenLimitsAreHidden) {
    Panel p;
    p.reading.showLimits = false;
    p.open(t0);
    EXPECT_EQ(p.frame(t0).mode, Mode::full);
    // Hidden limits in full mode fall back to the closed kind, while the anchored panel in the
    // previous test shows none.
    EXPECT_EQ(p.frame(t0).limits.kind, LimitsKind::closedLimits);
}

TEST(NotchViewModelTest, BeamStartsForANewCardOnly) {
    Panel p;
    p.reading.cards = {"codex:a:1", "grok:b:2"};
    p.reading.hasFocusedCard = true;
    p.reading.autoFocus = "codex:a:1";
    p.reading.autoFocusAgent = Agent::codex;
    p.open(t0);
    ASSERT_TRUE(p.model.state().beam);
    EXPECT_EQ(*p.model.state().beam, (BeamRun{Agent::codex, t0, false}));
    EXPECT_TRUE(p.model.animating(t0 + 1.55));

    // The same card while open: the beam is not restarted.
    p.at(t0 + 0.5);
    EXPECT_EQ(p.model.state().beam->start, t0);
    // Another card: a new beam in its agent's colour.
    p.reading.autoFocus = "grok:b:2";
    p.reading.autoFocusAgent = Agent::grok;
    p.at(t0 + 0.6);
    EXPECT_EQ(*p.model.state().beam, (BeamRun{Agent::grok, t0 + 0.6, false}));
    // A card that matches no session: Claude's colour.
    p.reading.autoFocus = "gone";
    p.reading.autoFocusAgent.reset();
    p.at(t0 + 0.7);
    EXPECT_EQ(p.model.state().beam->agent, Agent::claude);
    EXPECT_EQ(p.model.state().beam->start, t0 + 0.7);
    // A grown panel starts none.
    p.reading.autoGrown = true;
    // Two things change here: the card is new, which would restart the beam, but the panel has
    // grown, and that wins.
    p.reading.autoFocus = "codex:a:1";
    p.at(t0 + 0.8);
    EXPECT_EQ(p.model.state().beam->start, t0 + 0.7);
    // Closing ends it.
    p.close(t0 + 0.9);
    EXPECT_FALSE(p.model.state().beam);
}

TEST(NotchViewModelTest, ReducedBeamIsShorter) {
    Panel p;
    p.reading.reduceMotion = true;
    p.reading.hasFocusedCard = true;
    p.reading.autoFocus = "claude:x";
    p.open(t0);
    ASSERT_TRUE(p.model.state().beam);
    EXPECT_EQ(p.model.state().beam->end(), t0 + 1.0);
    EXPECT_TRUE(p.frame(t0 + 0.99).beam.has_value());
    // The end is exclusive: the beam still shows at 0.99 s and is gone at exactly 1.0 s.
    EXPECT_FALSE(p.frame(t0 + 1.0).beam.has_value());
}

TEST(NotchViewModelTest, ReduceMotionCrossFadesTheSurfaces) {
    Panel p;
    p.reading.reduceMotion = true;
    p.open(t0);
    const auto& motion = p.model.state().motion;
    EXPECT_TRUE(motion.reduced);
    // At 0.09 s the two surfaces are equally strong; by 0.2 s the closed one is no longer in the
    // list at all.
    const DisplayList mid = notchDisplayList(p.frame(t0 + 0.09));
    ASSERT_EQ(mid.layers.size(), 2u);
    EXPECT_EQ(mid.layers[0].name, "surface-closed");
    EXPECT_NEAR(mid.layers[0].opacity, 0.5, 1e-9);
    EXPECT_EQ(mid.layers[1].name, "surface");
    EXPECT_NEAR(mid.layers[1].opacity, 0.5, 1e-9);
    // The closed one is the strip; the open one already has the open shape.
    EXPECT_EQ(mid.layers[0].ops.back().path, (NotchShape{220, 24, 6, 10}).path(720));
    EXPECT_EQ(p.frame(t0 + 0.09).shape.width, 520);
    EXPECT_EQ(notchDisplayList(p.frame(t0 + 0.2)).layers.size(), 1u);
    EXPECT_EQ(p.model.state().motion.height.target, 100);
    EXPECT_EQ(p.frame(t0 + 0.01).shape.height, 100);  // no spring: straight to its height
}

TEST(NotchViewModelTest, AViewBuiltWhileOpenShowsItOpenWithoutAnimating) {
    NotchPlacement placement{here, 220, 24, 1, 0};
    RecordingHost host;
    // Built without the Panel helper, whose constructor would evaluate a closed reading first and
    // turn this into an opening that animates.
    NotchViewModel model(placement, host);
    NotchReading r;
    r.expanded = true;
    r.activeScreen = here;
    model.evaluate(r, t0);
    const auto& m = model.state().motion;
    EXPECT_TRUE(m.open);
    EXPECT_EQ(m.alphaAtChange, 1);
    EXPECT_EQ(m.openness, (Spring1D{1, 0, 1, 0, 0.4, 0.9, false, 0.0005}));
    EXPECT_EQ(m.pet.value(t0), 1);
    EXPECT_EQ(m.stage.value(t0), 0);
    // The limits are refreshed even though the panel was found open rather than opened, unlike the
    // mascot update.
    EXPECT_EQ(host.refreshes, 1);
    EXPECT_EQ(host.mascotUpdates, 0);  // no open change happened
    EXPECT_EQ(model.frame(r, t0, 720).shape.width, 520);
    EXPECT_EQ(model.frame(r, t0, 720).alpha, 1);
}

TEST(NotchViewModelTest, PanelOpenOnAnotherScreenLeavesThisOneClosed) {
    Panel p;
    p.reading.expanded = true;
    // Expanded alone is not enough: the panel opens on the screen whose id matches the
    // placement's, and the other models send their hosts no open or close report.
    p.reading.activeScreen = here + 1;
    p.at(t0 + 1);
    EXPECT_FALSE(p.model.state().motion.open);
    EXPECT_EQ(p.frame(t0 + 1).mode, Mode::closed);
    EXPECT_TRUE(p.host.panelOpen.empty());
}

TEST(NotchViewModelTest, GulpBouncesTheSurfaceAndKeepsFramesComing) {
    Panel p;
    p.reading.gulpTick = 1;
    p.at(t0 + 1);
    EXPECT_EQ(p.model.state().gulpStart, t0 + 1);
    EXPECT_TRUE(p.model.animating(t0 + 1.9));
    EXPECT_FALSE(p.model.animating(t0 + 1 + gulpDuration));
    const NotchFrame f = p.frame(t0 + 1.45);
    EXPECT_GT(f.gulp.x(), 1);
    // Scaled about the top centre: the top edge stays on y = 0 and centred.
    const QRectF outline = f.outline().boundingRect();
    EXPECT_NEAR(outline.top(), 0, 1e-9);
    EXPECT_NEAR(outline.center().x(), 360, 1e-9);
    // At rest the outline is 232 wide: the strip's 220 and an ear of 6 on each side.
    EXPECT_GT(outline.width(), 232);
    p.reading.reduceMotion = true;
    EXPECT_EQ(p.frame(t0 + 1.45).gulp, QPointF(1, 1));
}

TEST(NotchViewModelTest, BubbleHidesOnlyAfterTheDelayUnlessTheMascotIsHoveredAgain) {
    Panel p;
    p.open(t0);
    const double opened = p.settle(t0);
    p.model.setBubble(true, opened);
    EXPECT_TRUE(p.model.state().showBubble);
    EXPECT_TRUE(p.frame(opened + 0.5).mascot.bubble);
    // Leaving hides nothing yet. It returns a ticket that the caller hands to hideBubble() once
    // the delay of 0.35 s has passed; here the test plays that timer itself.
    const int leave = p.model.setBubble(false, opened + 1);
    p.model.setBubble(true, opened + 1.2);  // back within 0.35 s
    // The pointer came back at 1.2, so this ticket is out of date and the call must change
    // nothing.
    p.model.hideBubble(leave, opened + 1.35);
    EXPECT_TRUE(p.model.state().showBubble);
    const int second = p.model.setBubble(false, opened + 2);
    p.model.hideBubble(second, opened + 2.35);
    EXPECT_FALSE(p.model.state().showBubble);
    EXPECT_FALSE(p.frame(opened + 2.6).mascot.bubble);
    // A bubble is never shown on the closed strip.
    p.model.setBubble(true, opened + 3);
    p.close(opened + 3);
    EXPECT_FALSE(p.frame(p.settle(opened + 3)).mascot.bubble);
}

TEST(NotchViewModelTest, LimitCardIsStoredReportedAndClipsInUnits) {
    Panel p({here, 220, 24, 2, 0});
    p.model.setLimitCard({300, 100, 268, 120});
    ASSERT_EQ(p.host.cards.size(), 1u);
    EXPECT_EQ(p.host.cards[0], (Rect{300, 100, 268, 120}));
    const NotchFrame f = p.frame(t0);
    // The host gets the rectangle in points as it was given; the frame halves it for scale 2 and
    // counts x from the surface's left edge. That edge is at (720 - 220) / 2 = 250 units, so x
    // becomes 150 - 250 = -100.
    EXPECT_EQ(f.clipCard, (Rect{150 - (720 - 220) / 2.0, 50, 134, 60}));
}

}  // namespace
}  // namespace pindle
