// The mascot as the panel draws it and the card's reply pulse: what each shows for the
// director's state at a moment, and the notch view that hosts the mascot.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>

#include <QCoreApplication>
#include <QMouseEvent>

#include "DirectorFixture.h"
#include "ModelFakes.h"
#include "PanelTestSupport.h"
#include "mascot/MascotMotion.h"
#include "mascot/MascotView.h"
#include "mascot/ReplyPulse.h"
#include "panel/NotchView.h"
#include "panel/PanelClock.h"
#include "ui/SystemColours.h"
#include "ui/TextStyle.h"

namespace pindle {
namespace {

using test::DirectorTest;

// The notch view is a widget: the application must be one before anything makes a plain one.
class WidgetApp : public ::testing::Environment {
public:
    // GoogleTest runs this once before the first test of the program, so the widget application is
    // there before any fixture is built.
    void SetUp() override { test::ensureWidgetApp(); }
};
// Registration has to happen before the tests run, and initialising a namespace-scope variable
// does that. GoogleTest takes ownership of the environment, so it must not be deleted here.
const auto* widgetApp = ::testing::AddGlobalTestEnvironment(new WidgetApp);

// Its centre is (120, 30); the expected positions in the transform cases below are worked out from
// these numbers and change with them.
const QRectF box(100, 10, 40, 40);

// Skips a layer of that name that has nothing to draw. The result points into the vector passed
// in, so the caller has to keep that vector alive while using it.
const PaintOp* firstOp(const std::vector<Layer>& layers, const std::string& layer) {
    for (const Layer& l : layers)
        if (l.name == layer && !l.ops.empty()) return &l.ops.front();
    return nullptr;
}

// Unlike firstOp, this also finds a layer without ops, which makes it the one to use for asking
// whether a layer exists. Its result points into the vector too.
const Layer* named(const std::vector<Layer>& layers, const std::string& name) {
    for (const Layer& l : layers)
        if (l.name == name) return &l;
    return nullptr;
}

// Frame i of the fixture's sheets is filled with frameColour(i).
QRgb centreColour(const QImage& image) { return image.pixel(image.width() / 2, image.height() / 2); }

TEST(MascotView, TheClosedStripShowsOnlyItsOwnClipsTheOpenPanelShowsEverything) {
    struct Case {
        const char* clip;
        int frame;
        bool open;
        const char* shown;
        int shownFrame;
    };
    // A clip the closed strip doesn't show becomes "idle" at frame 0, dropping the frame it had:
    // "walk" at 3 gives "idle" at 0. The same "walk" at 3 passes through unchanged when the panel
    // is open.
    const Case cases[] = {
        {"walk", 3, false, "idle", 0},         {"announceLoop", 3, false, "announceLoop", 3},
        {"sleep", 2, false, "sleep", 2},        {"wave", 4, false, "idle", 0},
        {"pointDown", 2, false, "idle", 0},     {"walk", 3, true, "walk", 3},
        {"pointDown", 2, true, "pointDown", 2}, {"askEnd", 1, false, "askEnd", 1},
    };
    for (const Case& c : cases) {
        MascotLook look;
        look.clip = c.clip;
        look.frame = c.frame;
        EXPECT_EQ(shownFrame(look, c.open), (std::pair<std::string, int>{c.shown, c.shownFrame}))
            << c.clip << (c.open ? " open" : " closed");
    }
}

TEST_F(DirectorTest, TheViewAsksForTwiceItsBoxAndDrawsTheFrameInside) {
    test::writePack(packs / "big", "Big", 128, {{"idle", 1, 8, {}}, {"walk", 6, 8, {}}});
    settings.set(SettingKey::pet, QStringLiteral("big"));
    // Points times scale times two: 38 * 1 * 2 = 76, and below 20 * 1.4 * 2 = 56.
    EXPECT_EQ(mascotPixels(38, 1), 76);
    EXPECT_EQ(mascotPixels(20, 1.4), 56);
    MascotLook look;
    look.clip = "walk";
    look.frame = 4;
    const std::vector<Layer> layers = mascotLayers({box, true, 1, 100}, look, cache(), 0, {});
    const PaintOp* picture = firstOp(layers, "mascot");
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->kind, PaintOp::Kind::image);
    // 38 points ask for 76 pixels; the cache cuts 128-pixel frames.
    EXPECT_EQ(picture->image.width(), 128);
    // Each frame of the sheet has its own colour, so the centre pixel tells which frame was cut.
    EXPECT_EQ(centreColour(picture->image), test::frameColour(4).rgb());
    // Fitted to the box, 1/1.04 of it about its centre.
    const double side = 40 / bounceScale;
    EXPECT_NEAR(picture->rect.width(), side, 1e-9);
    EXPECT_EQ(picture->rect.center(), box.center());
    EXPECT_EQ(named(layers, "mascot-z"), nullptr);
}

TEST_F(DirectorTest, WithoutAPictureTheViewDrawsTheOrangeSleepingMoon) {
    // The ASSERT_NE leaves only the lambda when it fails. That is enough to keep the null pointer
    // from being used, and it requires the lambda to return void.
    auto moonOf = [](CharacterCache& characters, const char* clip) {
        MascotLook look;
        look.clip = clip;
        const std::vector<Layer> layers = mascotLayers({box, true, 1, 0}, look, characters, 0, {});
        const PaintOp* moon = firstOp(layers, "mascot");
        ASSERT_NE(moon, nullptr) << clip;
        EXPECT_EQ(moon->kind, PaintOp::Kind::fill);
        EXPECT_EQ(std::get<QColor>(moon->brush), SystemColours::orange());
        EXPECT_TRUE(box.contains(moon->path.boundingRect())) << clip;
    };
    // A clip the pack lacks, and no pack at all.
    moonOf(cache(), "nowhere");
    // Declared before the cache that reads it, so the directory is removed only after the cache is
    // gone.
    test::TempDir empty;
    CharacterCache none(empty.path(), settings, clock);
    ASSERT_EQ(none.pack(), nullptr);
    moonOf(none, "idle");
    // With no pack loaded the label falls back to "Tovie"; otherwise it uses the pack's own name.
    EXPECT_EQ(mascotLabel(none, "idle"), "Tovie: idle");
    EXPECT_EQ(mascotLabel(cache(), "typing"), "Tov: typing");
}

TEST_F(DirectorTest, MirrorBounceWalkAndPeekMoveThePicture) {
    struct Case {
        bool open;
        bool mirrored;
        double bounce;
        double x;
        double peek;
        double travel;
        QPointF left;  // where the box's left centre ends up
        QPointF right;
    };
    const double cy = box.center().y();
    // The x of 300 exceeds the travel of 105, so the left edge goes from 100 to 205 and no
    // further. For the bounce, half the box is 20 * 1.04 = 20.8 on each side of 120, which gives
    // 99.2 and 140.8.
    const Case cases[] = {
        // Open: the walk moves it, at most by the travel.
        {true, false, 1, 30, 0, 105, {130, cy}, {170, cy}},
        {true, false, 1, 300, 0, 105, {205, cy}, {245, cy}},
        // Closed: never walked, but peeking down.
        {false, false, 1, 30, 18, 105, {100, cy + 18}, {140, cy + 18}},
        // Mirrored: left and right swap about the centre.
        {true, true, 1, 0, 0, 105, {140, cy}, {100, cy}},
        // A bounce grows it about its centre.
        {true, false, 1.04, 0, 0, 105, {99.2, cy}, {140.8, cy}},
    };
    for (const Case& c : cases) {
        MascotLook look;
        look.mirrored = c.mirrored;
        look.bounce = c.bounce;
        look.x = c.x;
        look.peek = c.peek;
        const std::vector<Layer> layers = mascotLayers({box, c.open, 1, c.travel}, look, cache(), 0, {});
        // Mapping both edges, not just one, tells a mirrored picture from a shifted one and also
        // shows its scale.
        const QTransform& t = named(layers, "mascot")->transform;
        const QPointF left = t.map(QPointF(box.left(), cy));
        const QPointF right = t.map(QPointF(box.right(), cy));
        EXPECT_NEAR(left.x(), c.left.x(), 1e-9) << c.x << c.mirrored << c.bounce;
        EXPECT_NEAR(left.y(), c.left.y(), 1e-9);
        EXPECT_NEAR(right.x(), c.right.x(), 1e-9) << c.x << c.mirrored << c.bounce;
    }
}

TEST_F(DirectorTest, TheSleepMarkRisesAndFadesEveryThreeSecondsOnlyWhileAsleep) {
    MascotLook look;
    look.clip = "sleep";
    // The cycle counts from when the sleep began, not from zero: 51.5 is halfway through the first
    // three seconds, 53 starts the next round and 54.5 is halfway through that.
    const double since = 50;
    struct Moment {
        double t;
        double opacity;
        double rise;
    };
    // Fading and rising share one eased progress, so the opacity is 0.7 times what is left of it
    // and the rise is 12 points times the progress.
    const double halfway = easeOutProgress(0.5);
    for (const Moment& m : {Moment{50, 0.7, 0}, Moment{51.5, 0.7 * (1 - halfway), 12 * halfway},
                            Moment{53, 0.7, 0}, Moment{54.5, 0.7 * (1 - halfway), 12 * halfway}}) {
        const std::vector<Layer> layers = mascotLayers({box, false, 1, 0}, look, cache(), m.t, since);
        const Layer* z = named(layers, "mascot-z");
        ASSERT_NE(z, nullptr) << m.t;
        EXPECT_NEAR(z->opacity, m.opacity, 1e-9) << m.t;
        // The rise is negative because y grows downwards in Qt.
        EXPECT_NEAR(z->transform.dy(), -m.rise, 1e-9) << m.t;
        ASSERT_EQ(z->ops.size(), 1u);
        ASSERT_EQ(z->ops[0].runs.size(), 1u);
        const TextRun& mark = z->ops[0].runs[0];
        EXPECT_EQ(mark.text, QStringLiteral("z"));
        EXPECT_EQ(mark.size, 11);
        // At the box's top trailing corner.
        EXPECT_NEAR(z->ops[0].origin.x() + TextStyle::width(mark.text, mark.size, mark.weight),
                    box.right(), 1e-9);
    }
    look.clip = "idle";
    // The start of the sleep is still passed in here, so the clip alone decides that there is no
    // mark.
    EXPECT_EQ(named(mascotLayers({box, false, 1, 0}, look, cache(), 51, since), "mascot-z"), nullptr);
}

TEST_F(DirectorTest, TheViewFollowsTheDirectorsAnimations) {
    // The open panel's first random activity is a walk (the first candidate): linear to the
    // travel over 1.5 s.
    tov().setTravel(90);
    tov().update("idle", true, false, false);
    while (tov().x() != 90 && now() < 60) at(now() + 0.05);
    // The loop above also gives up after 60 seconds, so this tells a walk that began from one that
    // never came.
    ASSERT_EQ(tov().x(), 90);
    const double t0 = tov().xAnimation().start.seconds;
    // x() jumps to the walk's target at once, while the look works out the position on the way. At
    // the start x() is already 90 and the picture is still at 0.
    EXPECT_NEAR(mascotLook(tov(), t0).x, 0, 1e-9);
    // Linear over 1.5 s, so after 0.75 s it is halfway: 45 of 90.
    EXPECT_NEAR(mascotLook(tov(), t0 + 0.75).x, 45, 1e-9);
    EXPECT_NEAR(mascotLook(tov(), t0 + 1.5).x, 90, 1e-9);
    EXPECT_NEAR(animationEnd(tov().xAnimation(), tov().x()), t0 + 1.5, 1e-9);

    // An attention with the panel closed peeks 18 points and eases back within 0.25 s.
    tov().update("waiting", false, false, false);
    const double t1 = clock.now().seconds;
    tov().attention("card", false, {});
    EXPECT_NEAR(mascotLook(tov(), t1).peek, 18, 1e-9);
    const double midway = mascotLook(tov(), t1 + 0.125).peek;
    EXPECT_GT(midway, 0);
    EXPECT_LT(midway, 9);  // eased out: most of the way back at half the time
    EXPECT_NEAR(mascotLook(tov(), t1 + 0.25).peek, 0, 1e-9);
}

TEST_F(DirectorTest, WakingBouncesTheMascotAndSettlesBack) {
    tov().update("idle", false, false, false);
    // Playing the clip by hand puts the mascot to sleep without waiting out the ten quiet minutes.
    run(tov().playClip("sleep", 1));
    const double t0 = clock.now().seconds;
    tov().wake();
    EXPECT_TRUE(tov().bounce());
    // The flag is already set, but the spring starts from the resting size, so nothing jumps at
    // the moment of waking.
    EXPECT_NEAR(mascotLook(tov(), t0).bounce, 1, 1e-9);
    double top = 1;
    // The bounce is sampled every 0.01 s for its highest value, so the test doesn't depend on when
    // exactly the spring peaks.
    for (double t = t0; t < t0 + 0.25; t += 0.01) top = std::max(top, mascotLook(tov(), t).bounce);
    EXPECT_GT(top, 1.03);
    at(now() + 0.3);
    EXPECT_FALSE(tov().bounce());
    // A spring only approaches its resting value, hence two more seconds and a wider tolerance
    // than elsewhere.
    const double later = clock.now().seconds + 2;
    EXPECT_NEAR(mascotLook(tov(), later).bounce, 1, 1e-3);
}

// --- The reply pulse ----------------------------------------------------------------------

ReplyPulseInput pulseInput(bool attended, bool pulse, bool waiting, bool focused) {
    ReplyPulseInput input;
    input.id = "claude:a";
    input.color = QColor(255, 149, 0);
    input.waiting = waiting;
    input.focused = focused;
    // An unattended card still gets an attention ID, that of another card, so the light has to
    // depend on the ID matching and not just on one being there.
    input.attentionID = attended ? std::optional<std::string>("claude:a") : std::string("codex:b");
    input.pulse = pulse;
    return input;
}

TEST(ReplyPulse, LightsOnlyForTheAttendedCardAndSweepsOnlyWhileWaitingUnfocusedAndUnlit) {
    struct Case {
        bool attended, pulse, waiting, focused;
        bool lit, sweeps, ring;
    };
    const Case cases[] = {
        {true, true, false, false, true, false, false},
        {false, true, true, false, false, true, false},  // someone else's attention
        {true, false, true, false, false, true, false},  // attended but not pointing yet
        {true, true, true, false, true, false, false},   // lit: no sweep
        {false, false, true, true, false, false, true},  // focused: the ring, no sweep
        {false, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        const ReplyPulseInput input = pulseInput(c.attended, c.pulse, c.waiting, c.focused);
        EXPECT_EQ(replyPulseLit(input), c.lit);
        EXPECT_EQ(replyPulseSweeps(input), c.sweeps);
        // Time runs from 0 and the layers are taken at 5, long after the quarter-second fade, so
        // the opacity is exactly 0 or 1.
        const ReplyPulseState state = followReplyPulse({}, input, 0);
        const std::vector<Layer> layers = replyPulseLayers(QRectF(0, 0, 300, 80), input, state, 5);
        const Layer* border = named(layers, "pulse-border");
        // The border is returned even when unlit, with opacity 0, while the sweep and the focus
        // ring are left out altogether when they don't apply.
        ASSERT_NE(border, nullptr);
        EXPECT_EQ(border->opacity, c.lit ? 1 : 0);
        EXPECT_EQ(border->ops[0].lineWidth, 2);
        // The light's progress sits in the layer's opacity, so the brush keeps its alpha of 0.9
        // whether lit or not.
        EXPECT_NEAR(std::get<QColor>(border->ops[0].brush).alphaF(), 0.9, 0.01);
        EXPECT_EQ(named(layers, "pulse-sweep") != nullptr, c.sweeps);
        EXPECT_EQ(named(layers, "pulse-focus") != nullptr, c.ring);
    }
}

TEST(ReplyPulse, TheLightEasesInAQuarterSecondAndTheSweepTurnsEveryTwoPointEightSeconds) {
    ReplyPulseInput input = pulseInput(true, false, true, false);
    ReplyPulseState state = followReplyPulse({}, input, 10);
    ASSERT_EQ(state.sweepStart, 10);
    struct Turn {
        double t;
        double angle;
    };
    // A turn takes 2.8 s, so 0.7 s after the start at 10 is a quarter, 90 degrees. At 12.8 the
    // turn is complete and the angle is back at 0.
    for (const Turn& turn : {Turn{10, 0}, Turn{10.7, 90}, Turn{11.4, 180}, Turn{12.8, 0}, Turn{13.5, 90}})
        EXPECT_NEAR(sweepAngle(state, input, turn.t), turn.angle, 1e-6) << turn.t;
    // The sweep has no end of its own, so a waiting card keeps asking for frames however late it
    // gets.
    EXPECT_TRUE(replyPulseMoving(state, input, 100));

    // The mascot points at the card: the border lights over 0.25 s, the sweep fades out.
    input.pulse = true;
    // The old state is passed in so that the fades start at 20 from what is showing then. An empty
    // state would lose the sweep that has to fade out.
    state = followReplyPulse(state, input, 20);
    EXPECT_NEAR(state.lit.value(20), 0, 1e-9);
    EXPECT_NEAR(state.lit.value(20.125), 0.5, 1e-9);
    EXPECT_NEAR(state.lit.value(20.25), 1, 1e-9);
    EXPECT_GT(state.sweep.value(20.1), 0);
    EXPECT_EQ(state.sweep.value(20.25), 0);
    // Once the light is full and the sweep gone nothing changes any more, so no further frames are
    // needed.
    EXPECT_FALSE(replyPulseMoving(state, input, 20.3));

    // Under Reduce Motion the sweep stands still.
    ReplyPulseInput still = pulseInput(false, false, true, false);
    still.reduceMotion = true;
    const ReplyPulseState calm = followReplyPulse({}, still, 0);
    // At 1.4 s a moving sweep would be at 180 degrees.
    EXPECT_EQ(sweepAngle(calm, still, 1.4), 0);
    EXPECT_FALSE(replyPulseMoving(calm, still, 1));
}

TEST(ReplyPulse, TheSweepIsAGlowAndALineOfTheCardsColourAroundItsCentre) {
    const ReplyPulseInput input = pulseInput(false, false, true, false);
    const ReplyPulseState state = followReplyPulse({}, input, 0);
    const QRectF card(20, 30, 300, 80);
    // 1.4 s is half of the 2.8 s turn, which gives the 180 degrees expected below.
    const std::vector<Layer> layers = replyPulseLayers(card, input, state, 1.4);
    const Layer* sweep = named(layers, "pulse-sweep");
    ASSERT_NE(sweep, nullptr);
    ASSERT_EQ(sweep->ops.size(), 2u);
    const PaintOp& glow = sweep->ops[0];
    const PaintOp& line = sweep->ops[1];
    EXPECT_EQ(glow.lineWidth, 7);
    EXPECT_EQ(glow.blur, 5);
    EXPECT_EQ(line.lineWidth, 1.6);
    EXPECT_EQ(line.blur, 0);
    const auto& g = std::get<ConicGradient>(line.brush);
    EXPECT_EQ(g.center, card.center());
    EXPECT_NEAR(g.angle, 180, 1e-6);
    ASSERT_EQ(g.stops.size(), 4u);
    EXPECT_NEAR(g.stops[1].second.alphaF(), 0.95, 0.01);
    EXPECT_EQ(g.stops[0].second.alpha(), 0);
    // The glow uses the line's gradient at 0.55 of its strength, so its peak is 0.95 * 0.55, about
    // 0.52.
    EXPECT_NEAR(std::get<ConicGradient>(glow.brush).stops[1].second.alphaF(), 0.95 * 0.55, 0.01);
}

// --- The notch view hosting the mascot ------------------------------------------------------

class HostedMascotTest : public DirectorTest {
protected:
    // Two clocks are in play: at() moves the director's, while the panel's stays frozen wherever
    // the test puts it. Tests call this before they look at the view, which doesn't exist until
    // then.
    void build(bool open) {
        NotchViewSetup setup;
        setup.placement = {screen, 220, 24, 1, 0};
        setup.mascot = &tov();
        setup.characters = &cache();
        setup.services = harness.panelServices();
        // The store is opened before the view is made, so the view finds the panel open from its
        // first moment.
        if (open) {
            harness.store->setActiveScreen(screen);
            harness.store->setExpanded(true);
        }
        // Frozen for the construction and then set ten seconds ahead, so an opening that began at
        // the first time is over by the second.
        panelClock.setFrozen(Date{900000000});
        view = std::make_unique<NotchView>(*harness.store, harness.store->actions(), panelClock, desktop, setup);
        view->resize(720, 760);
        // Let the opening settle.
        panelClock.setFrozen(Date{900000010});
    }
    // The list is kept in the fixture because the returned layer lives in it. Each call replaces
    // the list, so a pointer from an earlier call must not be used afterwards.
    const Layer* mascotLayer() {
        list = view->displayList(panelClock.now().seconds);
        return list.layer("mascot");
    }

    static constexpr std::uint32_t screen = 4;
    // The view is built from the harness, the clock and the desktop, so it is declared after them
    // and destroyed before them.
    test::StoreHarness harness;
    PanelClock panelClock;
    test::FakeDesktopEffects desktop;
    std::unique_ptr<NotchView> view;
    DisplayList list;
};

TEST_F(HostedMascotTest, TheClosedStripDrawsTheMascotInItsSlot) {
    build(false);
    run(tov().playClip("typing", 1));
    const Layer* mascot = mascotLayer();
    ASSERT_NE(mascot, nullptr);
    ASSERT_EQ(mascot->ops[0].kind, PaintOp::Kind::image);
    EXPECT_EQ(centreColour(mascot->ops[0].image), test::frameColour(0).rgb());
    // The panel's clock stands still here, so the new picture can only come from the director's
    // frame.
    at(now() + 0.26);  // typing frame 2
    EXPECT_EQ(centreColour(mascotLayer()->ops[0].image), test::frameColour(2).rgb());
    // Inside the strip, at its left.
    const QRectF r = view->mascotRect(panelClock.now().seconds);
    // 360 is half the view's width of 720.
    EXPECT_LT(r.right(), 360);
    EXPECT_LE(r.bottom(), 24.5);
    EXPECT_EQ(view->mascotLabel(), "Tov: typing");
    // Assistive tools find it as one picture with that label, where it is drawn.
    const std::vector<PlacedElement> elements = view->displayList(panelClock.now().seconds).elements();
    const auto found = std::find_if(elements.begin(), elements.end(),
                                    [](const PlacedElement& e) { return e.accessible.name == "Tov: typing"; });
    // Checked before use, since the search returns the end of the list when no element has that
    // label.
    ASSERT_NE(found, elements.end());
    EXPECT_EQ(found->accessible.role, Accessible::Role::image);
    EXPECT_EQ(found->rect, r);
}

TEST_F(HostedMascotTest, AtRestTheStripRedrawsOnlyTheMascotsBoxAsItsFramesChange) {
    build(false);
    test::PaintLog log(*view);
    view->show();
    // The condition never holds, so this simply runs the event loop for 100 ms and gets the first
    // full paints out of the way before the log is cleared.
    test::runUntil([] { return false; }, 100);
    log.regions.clear();
    run(tov().playClip("typing", 1));
    at(now() + 0.26);
    at(now() + 0.26);
    // Repaints are queued by Qt, so they reach the log only once the events are processed.
    QCoreApplication::processEvents();
    // Without a single paint the loop below would check nothing and pass.
    ASSERT_FALSE(log.regions.empty());
    const QRectF box = view->mascotRect(panelClock.now().seconds);
    for (const QRegion& region : log.regions) {
        const QRect r = region.boundingRect();
        EXPECT_TRUE(r.intersects(box.toAlignedRect()));
        // The box with the room its sleep mark rises into, never the whole panel.
        EXPECT_LE(r.width(), box.width() + 10);
        // Height gets more room than width because the sleep mark moves upwards out of the box.
        EXPECT_LE(r.height(), box.height() + sleepMarkRise + 12 + 10);
    }
}

TEST_F(HostedMascotTest, WhileTheSpinnerTurnsTheMascotsFramesArePaintedWithItsTicks) {
    // A working session is what puts the spinner in the strip.
    harness.store->appendSession(test::makeSession(Agent::claude, "w1", SessionState::working, harness.clock.now()));
    build(false);
    // The spinner needs real time, so the panel's clock is released, unlike in the other tests
    // here.
    panelClock.setFrozen(std::nullopt);
    test::PaintLog log(*view);
    view->show();
    ASSERT_TRUE(test::runUntil([&] { return view->badgeFramesRunning(); }, 2000));
    const QRect spinner = view->movingRegion(panelClock.now().seconds).boundingRect();
    ASSERT_FALSE(spinner.isEmpty());
    test::runUntil([] { return false; }, 100);
    log.regions.clear();
    run(tov().playClip("typing", 1));
    at(now() + 0.26);
    // Processed between the two frames so that a repaint asked for by the mascot alone would go
    // out by itself and show up in the log.
    QCoreApplication::processEvents();
    at(now() + 0.26);
    // Leaves time for a tick of the spinner to carry the second frame out.
    test::runUntil([] { return false; }, 120);
    const QRect box = view->mascotRect(panelClock.now().seconds).toAlignedRect();
    // If the two areas overlapped, a paint of the mascot alone would also count as touching the
    // spinner and the loop could not tell them apart.
    ASSERT_FALSE(box.intersects(spinner));
    // No paint of the mascot's box on its own, and its new frame did go out with a tick.
    bool mascotPainted = false;
    for (const QRegion& region : log.regions) {
        EXPECT_TRUE(region.intersects(spinner)) << region.boundingRect().x() << "," << region.boundingRect().width();
        mascotPainted = mascotPainted || region.intersects(box);
    }
    EXPECT_TRUE(mascotPainted);
}

TEST_F(HostedMascotTest, TheOpenPanelGivesTheDirectorItsWalkRoomAndATapPokesIt) {
    // A travel of 1 is set first so that the larger value read below must have come from the view.
    tov().setTravel(1);
    build(true);
    // The director refuses a poke while it believes the panel is closed, so it has to be told as
    // well as the store.
    tov().update("idle", true, false, false);
    EXPECT_GT(tov().travel(), 1);
    const QRectF r = view->mascotRect(panelClock.now().seconds);
    ASSERT_TRUE(view->rect().contains(r.toRect()));
    QMouseEvent press(QEvent::MouseButtonPress, r.center(), view->mapToGlobal(r.center()), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, r.center(), view->mapToGlobal(r.center()),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &press);
    QCoreApplication::sendEvent(view.get(), &release);
    EXPECT_EQ(tov().priority(), 1);  // the poke's clip plays

    // A press that drags away is no tap.
    at(now() + 5);
    ASSERT_EQ(tov().priority(), 0);
    const QPointF away = r.center() + QPointF(30, 0);
    QMouseEvent drag(QEvent::MouseButtonRelease, away, view->mapToGlobal(away), Qt::LeftButton,
                     Qt::NoButton, Qt::NoModifier);
    // Sending an event directly leaves its ownership with the caller, so the same press can be
    // used twice.
    QCoreApplication::sendEvent(view.get(), &press);
    QCoreApplication::sendEvent(view.get(), &drag);
    EXPECT_EQ(tov().priority(), 0);
}

TEST_F(HostedMascotTest, TheMascotPointingAtACardLightsItsReplyRowInsteadOfTheSweep) {
    Session card = test::makeSession(Agent::claude, "s1", SessionState::finished, harness.clock.now());
    // An open reply on a finished session is what makes the card wait, and so sweep.
    card.replyOpen = true;
    harness.store->appendSession(card);
    build(true);
    const double t = panelClock.now().seconds;
    const std::string border = "card:claude:s1:pulse-border";
    const std::string sweep = "card:claude:s1:pulse-sweep";
    list = view->displayList(t);
    // An unlit border can't be found in the panel's list, although replyPulseLayers itself returns
    // one with opacity 0.
    EXPECT_FALSE(list.layer(border));
    EXPECT_TRUE(list.layer(sweep));

    tov().update("waiting", true, false, false);
    // The ID has to be the agent and the session together, as in the layer names above, or the
    // card would not take the pulse as its own.
    tov().attention("claude:s1", false, [] {});
    at(0.2);
    // Ends the attention's body but keeps its ID, which the card still needs in order to light up.
    tov().stop();
    run(tov().playClip("pointDown", 1));
    at(0.5);  // frame 2 lights the pulse
    ASSERT_TRUE(tov().pulse());
    // The light eases in over a quarter second while the sweep fades away.
    list = view->displayList(t + 0.125);
    ASSERT_TRUE(list.layer(border));
    EXPECT_GT(list.layer(border)->opacity, 0);
    EXPECT_LT(list.layer(border)->opacity, 1);
    list = view->displayList(t + 0.3);
    ASSERT_TRUE(list.layer(border));
    EXPECT_DOUBLE_EQ(list.layer(border)->opacity, 1);
    EXPECT_FALSE(list.layer(sweep));
    // The card reports the end of the fade as the time from which it no longer needs redrawing.
    EXPECT_EQ(view->cardState().restsAt(), t + litFade);
}

}  // namespace
}  // namespace pindle
