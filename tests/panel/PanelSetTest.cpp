// The panels of a running app on a private X server with two screens, and the pointer pass
// over them, on a store with fakes and a clock the test moves by hand.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QPointer>

#include "ModelFakes.h"
#include "panel/ClickGuard.h"
#include "panel/PanelClock.h"
#include "panel/PanelViews.h"
#include "panel/NotchPanel.h"
#include "panel/NotchFrame.h"
#include "panel/NotchView.h"
#include "panel/OpenContent.h"
#include "panel/SessionRow.h"
#include "panel/PanelSet.h"
#include "panel/PointerTracker.h"
#include "platform/DesktopEffects.h"
#include "RivirOzid/SessionArchive.h"
#include "store/SessionStore.h"
#include "support/FileEvents.h"
#include "support/PlatformFakes.h"
#include "support/PrivateX.h"

namespace pindle::test {
namespace {

// The left screen (832 high, with the server's output) shows its 720-wide panel at x 280, its
// strip 220 × 24 around x 640; the right one (1200 high, no output: id 0) its 1008-wide panel
// at x 1512, its strip around x 2016.
class PanelSetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        x = new PrivateX(2752, 1200,
                         {{"A", {0, 0, 1280, 832}, true, true}, {"B", {1280, 0, 1472, 1200}}});
        if (x->display().empty()) return;
        qputenv("DISPLAY", x->display().c_str());
        qputenv("QT_QPA_PLATFORM", "xcb");
        static int argc = 1;
        static char name[] = "pindle-test";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app;
        app = nullptr;
        delete x;
        x = nullptr;
    }

    void SetUp() override {
        if (!app) GTEST_SKIP() << "no Xvfb";
        harness = std::make_unique<StoreHarness>();
        harness->settings.prepareForLaunch();
        left = x->outputID();
        builds = 0;
        // Away from every strip, on the left screen.
        x->moveTo(900, 700);
        buildPanels();
    }
    // The panels over the harness's store.
    void buildPanels() {
        panels = std::make_unique<PanelSet>(PanelSet::Services{
            *harness->store, harness->log, harness->settings, harness->clock, pointer,
            notchViewFactory(panelClock, effects), harness->panelServices()});
        QObject::connect(panels.get(), &PanelSet::built, [this] { ++builds; });
        // As the app's global monitor does.
        QObject::connect(&pointer, &GlobalPointer::moved, panels.get(), &PanelSet::pointerPass);
        panels->build();
    }
    void TearDown() override {
        panels.reset();
        harness.reset();
        settle();
    }

    SessionStore& store() { return *harness->store; }
    // Lets the app take in what the X server sent.
    static void settle() {
        std::free(xcb_get_input_focus_reply(x->connection(),
                                            xcb_get_input_focus(x->connection()), nullptr));
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    // A real movement, reported as the raw-event watcher would.
    void moveTo(int px, int py) {
        x->moveTo(px, py);
        pointer.move();
        settle();
    }
    bool settleUntil(const std::function<bool()>& condition) {
        return waitUntil([&] {
            settle();
            return condition();
        });
    }

    static PrivateX* x;
    static QApplication* app;
    FakeGlobalPointer pointer;
    PanelClock panelClock;
    PlainDesktopEffects effects;
    std::unique_ptr<StoreHarness> harness;
    std::unique_ptr<PanelSet> panels;
    std::uint32_t left = 0;
    int builds = 0;
};

std::optional<QRectF> swipeRect(const ContentPiece& piece, const std::string& id) {
    for (const SwipeTarget& target : piece.swipes)
        if (target.id == id) return target.rect;
    return std::nullopt;
}

PrivateX* PanelSetTest::x = nullptr;
QApplication* PanelSetTest::app = nullptr;

TEST_F(PanelSetTest, EachScreenGetsAPanelUnderItsOutputsID) {
    ASSERT_EQ(panels->panels().size(), 2u);
    EXPECT_EQ(panels->panel(left)->geometry(), QRect(280, 0, 720, 760));
    EXPECT_EQ(panels->panel(0)->geometry(), QRect(1512, 0, 1008, 1064));
    EXPECT_EQ(panels->compactSize(0), QSizeF(220, 24));
    EXPECT_EQ(panels->screenMode(), "all");
}

TEST_F(PanelSetTest, LeavingClosesThePanelAMomentLaterUnlessSomethingHoldsItOpen) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool closes;
    };
    const std::vector<Case> cases{
        {"nothing", [] {}, true},
        {"a draft in a reply box",
         [this] {
             Session s = makeSession(Agent::claude, "s1", SessionState::finished, harness->clock.now());
             s.draft = "yarım";
             store().appendSession(s);
         },
         false},
        {"a focused reply box",
         [this] {
             Session s = makeSession(Agent::codex, "s2", SessionState::working, harness->clock.now());
             s.focused = true;
             store().appendSession(s);
         },
         false},
        {"onboarding just finished",
         [this] { panels->setHoldOpen(harness->clock.now() + 8); },
         false},
        {"a card, visited", [this] {
             store().appendSession(makeSession(Agent::claude, "s3", SessionState::finished, harness->clock.now()));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.arrange();
        moveTo(640, 10);
        ASSERT_TRUE(store().expanded());
        EXPECT_EQ(store().activeScreen(), left);
        EXPECT_TRUE(store().pointerVisited());
        moveTo(640, 600);
        EXPECT_FALSE(store().pointerInside());
        harness->clock.advance(0.59);
        EXPECT_TRUE(store().expanded());
        harness->clock.advance(0.02);
        EXPECT_EQ(store().expanded(), !c.closes);
        TearDown();
    }
}

TEST_F(PanelSetTest, APanelThatOpenedByItselfForACardStaysUntilVisited) {
    store().appendSession(makeSession(Agent::claude, "s", SessionState::finished, harness->clock.now()));
    store().setActiveScreen(left);
    store().setExpanded(true);
    moveTo(900, 700);
    harness->clock.advance(1);
    EXPECT_TRUE(store().expanded());

    // Coming back before the check is due cancels that check.
    moveTo(640, 10);
    moveTo(900, 700);
    harness->clock.advance(0.3);
    moveTo(640, 10);
    harness->clock.advance(0.5);
    EXPECT_TRUE(store().expanded());
    moveTo(900, 700);
    harness->clock.advance(0.6);
    EXPECT_FALSE(store().expanded());
}

// The pointer rests just below a panel that opened by itself for a card. The panel grows over
// the pointer and back (its spring overshooting as it opens, its content changing): that is no
// visit, and the panel stays. A pointer that moves in and out again closes it.
TEST_F(PanelSetTest, APanelThatGrowsOverARestingPointerIsNotVisited) {
    store().appendSession(makeSession(Agent::claude, "s", SessionState::finished, harness->clock.now()));
    store().setActiveScreen(left);
    store().setAutoFocus("claude:s");
    store().setExpanded(true);
    const auto* view = static_cast<NotchView*>(panels->panel(left)->content());
    ASSERT_TRUE(settleUntil([&] { return !view->frames().running(); }));
    const double height = view->frameAt(panelClock.now().seconds).shape.height;
    // The views learn of the pointer's moves, wherever it goes, and of nothing else.
    std::vector<std::optional<QPointF>> moves;
    QObject context;
    QObject::connect(&PointerTracker::shared(), &PointerTracker::moved, &context,
                     [&](const std::optional<QPointF>& global) { moves.push_back(global); });
    moveTo(640, static_cast<int>(height) + 10);
    ASSERT_FALSE(store().pointerInside());
    EXPECT_EQ(moves, (std::vector<std::optional<QPointF>>{QPointF(640, static_cast<int>(height) + 10)}));

    panels->surfaceChanged(left, QSizeF(520, height + 30));
    EXPECT_TRUE(store().pointerInside());
    panels->surfaceChanged(left, QSizeF(520, height));
    EXPECT_FALSE(store().pointerInside());
    harness->clock.advance(1);
    EXPECT_TRUE(store().expanded());
    EXPECT_EQ(moves.size(), 1u);

    // A pointer that moves onto the panel visits it (and may grow it): leaving it then closes it.
    moveTo(640, 40);
    EXPECT_EQ(moves.back(), QPointF(640, 40));
    moveTo(640, 820);
    harness->clock.advance(0.6);
    EXPECT_FALSE(store().expanded());
}

TEST_F(PanelSetTest, TheOtherScreensStripCountsAsInsideButDoesNotMoveTheOpenPanel) {
    moveTo(640, 10);
    ASSERT_EQ(store().activeScreen(), left);
    const auto token = store().hoverToken();
    moveTo(2016, 5);
    EXPECT_TRUE(store().pointerInside());
    EXPECT_TRUE(store().expanded());
    EXPECT_EQ(store().activeScreen(), left);
    EXPECT_GT(store().hoverToken(), token);
}

TEST_F(PanelSetTest, TheOpenSurfaceIsTheHitAreaOnceTheViewReportsIt) {
    moveTo(640, 10);
    ASSERT_TRUE(store().expanded());
    // The view reports its surface as it opens, 520 points wide at scale 1 and as high as its
    // content; the hit area is that surface with a margin of 4.
    const auto* view = static_cast<NotchView*>(panels->panel(left)->content());
    ASSERT_TRUE(settleUntil([&] { return !view->frames().running(); }));
    const NotchShape surface = view->frameAt(panelClock.now().seconds).shape;
    ASSERT_EQ(surface.width, 520);
    const QRegion open(QRectF(96, -4, 528, surface.height + 8).toAlignedRect());
    EXPECT_EQ(panels->panel(left)->hitArea(), open);
    moveTo(400, 80);
    EXPECT_TRUE(store().pointerInside());

    // The limit tiles read the pointer inside the open panel, in its own points.
    std::vector<std::optional<QPointF>> seen;
    QObject context;
    PointerTracker::shared().observe(&context, [&](const auto& p) { seen.push_back(p); });
    EXPECT_EQ(seen, (std::vector<std::optional<QPointF>>{QPointF(120, 80)}));
    moveTo(401, 80);
    moveTo(401, 80);  // the same place again is no news
    moveTo(700, 500);
    EXPECT_EQ(seen, (std::vector<std::optional<QPointF>>{QPointF(120, 80), QPointF(121, 80),
                                                         std::nullopt}));

    // A limit card below the surface takes the pointer too, with its margin.
    panels->limitCardChanged(left, QRectF(300, 200, 268, 150));
    moveTo(280 + 300 - 4, 300);
    EXPECT_TRUE(store().pointerInside());
    EXPECT_EQ(panels->panel(left)->hitArea(), open + QRegion(296, 196, 276, 158));
}

TEST_F(PanelSetTest, ACardDraggedAsideWithTheMouseSpringsBackOrIsRemovedPastAHundred) {
    store().appendSession(makeSession(Agent::claude, "s", SessionState::finished, harness->clock.now()));
    moveTo(640, 10);
    ASSERT_TRUE(store().expanded());
    const auto* view = static_cast<NotchView*>(panels->panel(left)->content());
    ASSERT_TRUE(settleUntil([&] { return !view->frames().running(); }));
    // Where the card is on the screen, in pixels per content unit.
    const double t = panelClock.now().seconds;
    const NotchFrame frame = view->frameAt(t);
    QRectF card;
    for (const SwipeTarget& target : view->contentAt(t).piece.swipes)
        if (target.id == "claude:s") card = (view->contentTransform(frame) * frame.canvasTransform).mapRect(target.rect);
    ASSERT_FALSE(card.isEmpty());
    const QPoint from = view->mapToGlobal(QPointF(card.left() + 40, card.center().y())).toPoint();
    const double k = frame.content.scale;
    auto drag = [&](double dx) {
        moveTo(from.x(), from.y());
        x->press();
        if (!settleUntil([] { return bool(QApplication::mouseButtons() & Qt::LeftButton); })) return false;
        for (int i = 1; i <= 5; ++i) moveTo(from.x() + static_cast<int>(dx * k * i / 5), from.y());
        x->release();
        // The server's events reach the app in their order: once it has the release, it has
        // had the whole drag.
        return settleUntil([] { return !(QApplication::mouseButtons() & Qt::LeftButton); });
    };
    ASSERT_TRUE(drag(-60));
    EXPECT_FALSE(store().cards().empty());
    ASSERT_TRUE(view->contentState().drags.contains("claude:s"));
    EXPECT_EQ(view->contentState().drags.at("claude:s").target(), 0);
    ASSERT_TRUE(drag(-140));
    EXPECT_TRUE(store().cards().empty());
}

// One session works and the pointer rests below its row: beside "Hepsini temizle", on it, or
// under the content's end. A second session's row, or its finished turn's card, shows while the
// pointer stays, whole, and nothing the pointer could click moves under it: it comes in below
// the pointer, the button stays where it was. Once the pointer leaves, it takes its place among
// the working rows or the cards. A row used to wait unseen until the pointer left; a card came
// in above the pointer and pushed the button down.
TEST_F(PanelSetTest, WhatComesShowsWhileThePointerRestsBelowTheRows) {
    struct Case {
        const char* what;
        // Where the pointer rests, in the content's units, from the button and the content's end.
        std::function<QPointF(const QRectF& clearAll, double end)> at;
    };
    const std::vector<Case> cases{
        {"beside Hepsini temizle", [](const QRectF& b, double) { return QPointF(b.left() - 80, b.center().y()); }},
        {"on Hepsini temizle", [](const QRectF& b, double) { return b.center(); }},
        // Just past where a row appended after the button would begin.
        {"under the content's end",
         [](const QRectF& b, double end) { return QPointF(b.left() - 80, end + OpenContent::spacing + 2); }},
    };
    for (const bool card : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(card ? "a finished turn's card, " : "a working row, ") + c.what);
            TearDown();
            SetUp();
            store().appendSession(makeSession(Agent::claude, "w1", SessionState::working, harness->clock.now() - 60));
            moveTo(640, 10);
            ASSERT_TRUE(store().expanded());
            const auto* view = static_cast<NotchView*>(panels->panel(left)->content());
            const auto rest = [&] { return settleUntil([&] { return !view->frames().running(); }); };
            ASSERT_TRUE(rest());
            const auto drawn = [&] { return view->contentAt(panelClock.now().seconds).piece; };
            const auto clearAll = [&] {
                for (const ContentHit& hit : drawn().hits)
                    if (hit.is<Act::ClearAll>()) return hit.rect;
                return QRectF();
            };
            const auto toScreen = [&](QPointF p) {
                const NotchFrame frame = view->frameAt(panelClock.now().seconds);
                return view->mapToGlobal((view->contentTransform(frame) * frame.canvasTransform).map(p)).toPoint();
            };
            const QRectF button = clearAll();
            ASSERT_FALSE(button.isEmpty());
            const QPoint aim = toScreen(c.at(button, drawn().height));
            moveTo(aim.x(), aim.y());
            ASSERT_TRUE(store().pointerInside());
            ASSERT_TRUE(rest());
            const QRectF buttonBefore = clearAll();
            // What a click where the pointer rests would land on, in the content's units.
            const auto underPointer = [&] {
                const NotchFrame frame = view->frameAt(panelClock.now().seconds);
                const QPointF p = (view->contentTransform(frame) * frame.canvasTransform)
                                      .inverted()
                                      .map(QPointF(view->mapFromGlobal(QPointF(aim))));
                std::vector<std::string> under;
                const ContentPiece piece = drawn();
                for (const ContentHit& hit : piece.hits)
                    if (hit.rect.contains(p)) under.push_back(hit.key());
                for (const SwipeTarget& row : piece.swipes)
                    if (row.rect.contains(p)) under.push_back(row.id);
                return std::pair{p, under};
            };
            const auto [pointer, before] = underPointer();

            Session came = makeSession(Agent::claude, "w2", card ? SessionState::finished : SessionState::working,
                                       harness->clock.now());
            if (card) {
                came.message = "Bitti, testler geçti.";
                came.replyOpen = true;
            }
            store().appendSession(came);
            ASSERT_EQ(store().panelState().isCard(came.id()), card);
            // Whole in the panel, once it has come in.
            const auto shown = [&]() -> std::optional<QRectF> {
                const std::optional<QRectF> r = swipeRect(drawn(), came.id());
                if (!r || (!card && r->height() != SessionRow::height)) return std::nullopt;
                const NotchFrame frame = view->frameAt(panelClock.now().seconds);
                const QRectF onCanvas = (view->contentTransform(frame) * frame.canvasTransform).mapRect(*r);
                return frame.canvasTransform.map(panelClipPath(frame)).boundingRect().contains(onCanvas)
                           ? r
                           : std::nullopt;
            };
            ASSERT_TRUE(settleUntil([&] { return shown() && !view->frames().running(); }));
            EXPECT_EQ(underPointer().second, before);
            EXPECT_EQ(clearAll(), buttonBefore);
            EXPECT_GT(shown()->top(), pointer.y());
            EXPECT_TRUE(store().pointerInside());

            // The pointer leaves the panel: the row goes up among the working rows, the card
            // among the cards.
            moveTo(640, 800);
            ASSERT_FALSE(store().pointerInside());
            EXPECT_TRUE(settleUntil([&] { return shown() && shown()->bottom() < clearAll().top(); }));
        }
}

// "Hepsini temizle" clicked under a panel of many finished rows and cards: they all go, the working
// row stays, and sessions.json is written once, the list changed once. Each row used to be saved
// on its own.
TEST_F(PanelSetTest, HepsiniTemizleClearsEveryFinishedRowWithOneSave) {
    panels.reset();
    const std::filesystem::path folder = harness->dir / "support";
    makeFolders(folder);
    harness->archive = folder / "sessions.json";
    harness->rebuild();
    buildPanels();
    const Date now = harness->clock.now();
    std::vector<Session> list = {makeSession(Agent::codex, "w", SessionState::working, now)};
    constexpr int rows = 120;
    for (int i = 0; i < rows; ++i) {
        Session row = makeSession(Agent::claude, "f" + std::to_string(i), SessionState::finished, now - 10.0 - i);
        row.message = "Bitti " + std::to_string(i);
        row.dismissed = i >= 3;
        list.push_back(row);
    }
    store().setSessions(list);
    store().archive().save();
    moveTo(640, 10);
    ASSERT_TRUE(store().expanded());
    const auto* view = static_cast<NotchView*>(panels->panel(left)->content());
    ASSERT_TRUE(settleUntil([&] { return !view->frames().running(); }));
    QRectF button;
    for (const ContentHit& hit : view->contentAt(panelClock.now().seconds).piece.hits)
        if (hit.is<Act::ClearAll>()) button = hit.rect;
    ASSERT_FALSE(button.isEmpty());
    const NotchFrame frame = view->frameAt(panelClock.now().seconds);
    const QPoint aim =
        view->mapToGlobal((view->contentTransform(frame) * frame.canvasTransform).map(button.center())).toPoint();
    int changes = 0, batches = 0;
    QObject::connect(&store(), &SessionStore::sessionsChanged, [&] { ++changes; });
    QObject::connect(&store(), &SessionStore::batchApplied, [&] { ++batches; });
    FileEvents written(folder, IN_MOVED_TO);

    moveTo(aim.x(), aim.y());
    // The pointer over the panel may let it grow: the button takes a click once it has stood
    // still where it is drawn for a moment.
    const auto still = std::chrono::steady_clock::now() + std::chrono::duration<double>(ClickGuard::settleSeconds + 0.3);
    settleUntil([&] { return std::chrono::steady_clock::now() >= still; });
    x->press();
    x->release();
    ASSERT_TRUE(settleUntil([&] { return store().sessions().size() == 1; })) << store().sessions().size();
    EXPECT_EQ(store().sessions().front().id(), "codex:w");
    EXPECT_EQ(store().hidden().size(), std::size_t(rows));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(batches, 1);
    EXPECT_EQ(written.count("sessions.json", IN_MOVED_TO), 1);
    EXPECT_EQ(SessionArchive::load(*harness->archive).size(), std::size_t(rows + 1));
}

// A compact panel opened for a finished turn, its reply box open. The pointer comes up from
// below onto the card and rests on the reply box: the panel stays compact and the box stays
// where the pointer found it, so a click there lands in it. It used to grow under the pointer,
// the limit tiles above pushing the box some 60 points down. Over the strip above the card,
// the pointer still grows the panel: the card moves down, away from it.
TEST_F(PanelSetTest, ACompactCardStaysUnderThePointerThatCameToIt) {
    Session card = makeSession(Agent::claude, "f1", SessionState::finished, harness->clock.now());
    card.message = "Bitti, testler geçti.";
    card.replyOpen = true;
    store().appendSession(card);
    store().setAutoFocus(card.id());
    store().setActiveScreen(left);
    store().setExpanded(true);
    const auto* view = static_cast<NotchView*>(panels->panel(left)->content());
    const auto rest = [&] { return settleUntil([&] { return !view->frames().running(); }); };
    ASSERT_TRUE(rest());
    ASSERT_EQ(view->frameAt(panelClock.now().seconds).mode, PetBox::PanelMode::compact);
    // The reply box on the screen.
    const auto replyBox = [&] {
        const NotchFrame frame = view->frameAt(panelClock.now().seconds);
        for (const ContentHit& hit : view->contentAt(panelClock.now().seconds).piece.hits)
            if (hit.action == ContentHit::Action{Act::FocusReply{card.id()}})
                return QRectF(view->mapToGlobal(
                    (view->contentTransform(frame) * frame.canvasTransform).mapRect(hit.rect).topLeft()),
                              hit.rect.size());
        return QRectF();
    };
    const QRectF box = replyBox();
    ASSERT_FALSE(box.isEmpty());
    const int x = static_cast<int>(box.center().x());
    // Up from below the panel, a few steps at a time, onto the box.
    for (int y = static_cast<int>(box.bottom()) + 40; y >= static_cast<int>(box.center().y()); y -= 8) moveTo(x, y);
    moveTo(x, static_cast<int>(box.center().y()));
    ASSERT_TRUE(store().pointerInside());
    ASSERT_TRUE(rest());
    EXPECT_FALSE(store().autoGrown());
    EXPECT_EQ(view->frameAt(panelClock.now().seconds).mode, PetBox::PanelMode::compact);
    EXPECT_EQ(replyBox(), box);

    // Up over the strip: the panel grows, and the box moves down.
    moveTo(x, 4);
    ASSERT_TRUE(rest());
    EXPECT_TRUE(store().autoGrown());
    EXPECT_GT(replyBox().top(), box.top());
}

TEST_F(PanelSetTest, OnlyAChangedScreensSettingRebuildsThePanels) {
    ASSERT_EQ(builds, 1);
    harness->settings.set("glassTint", 0.7);
    panels->preferences();
    harness->settings.set("screens", QStringLiteral("all"));
    panels->preferences();
    EXPECT_EQ(builds, 1);

    harness->settings.set("screens", QStringLiteral("main"));
    panels->preferences();
    EXPECT_EQ(builds, 2);
    ASSERT_EQ(panels->panels().size(), 1u);
    EXPECT_NE(panels->panel(left), nullptr);
    // On the other screen, which has no id, the pointer falls back to the panel's screen.
    x->moveTo(2000, 600);
    EXPECT_EQ(panels->screenUnderPointer(), left);

    // No laptop panel among these outputs: no panel at all, and nothing is ever inside.
    harness->settings.set("screens", QStringLiteral("internal"));
    panels->preferences();
    EXPECT_EQ(builds, 3);
    EXPECT_TRUE(panels->panels().empty());
    EXPECT_EQ(store().activeScreen(), 0u);
    moveTo(640, 10);
    EXPECT_FALSE(store().pointerInside());
    EXPECT_FALSE(store().expanded());
}

TEST_F(PanelSetTest, NoViewOfAnEarlierBuildOutlivesTheSet) {
    // A rebuild leaves the old panels to the next turn of the loop. Left over when the set goes,
    // an old view would still hear the shared pointer tracker, and read a clock that is gone.
    const QPointer<QWidget> old = panels->panel(left)->content();
    harness->settings.set("screens", QStringLiteral("main"));
    panels->preferences();
    ASSERT_EQ(builds, 2);
    ASSERT_FALSE(old.isNull()) << "the rebuild should leave its old panels to the loop";
    panels.reset();
    EXPECT_TRUE(old.isNull());
}

TEST_F(PanelSetTest, TheMenuOpensThePanelOnTheScreenUnderThePointer) {
    x->moveTo(2000, 600);
    panels->showPanel();
    EXPECT_TRUE(store().expanded());
    EXPECT_EQ(store().activeScreen(), 0u);
    EXPECT_EQ(harness->logLines(), (std::vector<std::string>{"open reason=menu"}));
    // With nothing to show and the pointer elsewhere, it closes again.
    harness->clock.advance(0.6);
    EXPECT_FALSE(store().expanded());
}

TEST_F(PanelSetTest, WhereOnlyThePanelsSeeThePointerTheyOpenAndCloseByThemselves) {
    pointer.everywhere = false;
    // No raw events arrive here: the strip's own enter and leave drive the pass.
    x->moveTo(640, 10);
    ASSERT_TRUE(settleUntil([&] { return store().expanded(); }));
    EXPECT_EQ(store().activeScreen(), left);
    x->moveTo(640, 700);
    ASSERT_TRUE(settleUntil([&] { return !store().pointerInside(); }));
    harness->clock.advance(0.6);
    EXPECT_FALSE(store().expanded());
}

}  // namespace
}  // namespace pindle::test
