// The welcome step's scene on a store of fakes, played fast: the card opens, the reply is
// typed letter by letter and delivered, the panel closes, and the second pass stops with the
// reply typed in.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "ModelFakes.h"
#include "RivirOzid/PetBox.h"
#include "onboarding/OnboardingDemo.h"
#include "panel/NotchView.h"
#include "panel/PanelClock.h"
#include "panel/PanelViews.h"
#include "platform/DesktopEffects.h"
#include "store/BridgeServer.h"
#include "store/StoreServices.h"
#include "settings/WidgetsApp.h"
#include "store/SessionStore.h"

namespace pindle {
namespace {

bool runUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The miniature panel is a widget: the application is a widget one before the store exists.
struct WidgetsFirst {
    WidgetsFirst() { test::ensureWidgets(); }
};

class OnboardingDemoTest : public ::testing::Test, private WidgetsFirst {
protected:
    OnboardingDemoTest() : tov(harness.tov), demo(std::move(harness.store)) { demo.setPace(0.02); }

    const Session& card() { return demo.store().sessions().front(); }

    // The welcome step's miniature panel on the demo's store, as the onboarding window makes it.
    std::unique_ptr<NotchView> miniature() {
        PanelViewSetup setup;
        setup.store = &demo.store();
        setup.screenID = 1;
        setup.compact = PetBox::layout(1, 32, 185).strip.width;
        setup.compactHeight = 32;
        setup.scale = 1;
        setup.notchGap = 185;
        auto* view = qobject_cast<NotchView*>(notchViewFactory(clock, effects, {}, nullptr, {})(setup));
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->setSolid(true);
        view->resize(920, 236);
        return std::unique_ptr<NotchView>(view);
    }
    static bool showsCard(NotchView& view, double t) {
        return !view.displayList(t).named("card:claude:onboarding").empty();
    }

    PlainDesktopEffects effects;
    PanelClock clock;

    test::StoreHarness harness;
    test::FakeTovDirector* tov;
    OnboardingDemo demo;
};

TEST_F(OnboardingDemoTest, StartsWithTheWorkingSessionAndThePanelClosed) {
    ASSERT_EQ(demo.store().sessions().size(), 1u);
    EXPECT_EQ(card().state, "Çalışıyor");
    EXPECT_EQ(card().title, "Ödeme sayfası");
    EXPECT_EQ(card().cwd, "/Projects/Mağaza");
    EXPECT_EQ(card().id(), "claude:onboarding");
    EXPECT_TRUE(demo.store().isDemo());
    EXPECT_FALSE(demo.store().expanded());
}

TEST_F(OnboardingDemoTest, PlaysTheReplyOnceThroughAndStopsTypedInTheSecondPass) {
    demo.play();
    ASSERT_TRUE(runUntil([&] { return demo.store().expanded(); }));
    EXPECT_EQ(card().state, "Bitti");
    EXPECT_EQ(card().message, OnboardingDemo::question);
    EXPECT_TRUE(card().replyOpen);
    ASSERT_EQ(tov->attentions.size(), 1u);

    // Typed one letter at a time.
    ASSERT_TRUE(runUntil([&] { return !card().draft.empty(); }));
    EXPECT_LT(QString::fromStdString(card().draft).size(), 23);
    EXPECT_TRUE(card().focused);

    ASSERT_TRUE(runUntil([&] { return card().state == "İletildi ✓"; }));
    EXPECT_EQ(card().sentText, OnboardingDemo::reply);
    EXPECT_TRUE(card().draft.empty());
    EXPECT_EQ(tov->gestures, std::vector<std::string>{"thumbsUp"});

    ASSERT_TRUE(runUntil([&] { return !demo.store().expanded(); })) << "the panel closes";
    EXPECT_EQ(card().state, "Çalışıyor");
    EXPECT_EQ(demo.store().gulpTick(), 1);

    ASSERT_TRUE(runUntil([&] { return !demo.playing(); }, 10000)) << "the scene ends";
    EXPECT_TRUE(demo.store().expanded());
    EXPECT_EQ(card().draft, OnboardingDemo::reply) << "left typed, never sent twice";
    EXPECT_EQ(card().state, "Bitti");
    EXPECT_EQ(tov->gestures.size(), 1u);
}

TEST_F(OnboardingDemoTest, HaltingStopsWhereItStandsAndResetStartsOver) {
    demo.play();
    ASSERT_TRUE(runUntil([&] { return card().draft.size() >= 3; }));
    demo.halt();
    const std::string typed = card().draft;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300) QCoreApplication::processEvents();
    EXPECT_EQ(card().draft, typed) << "nothing more after a halt";
    demo.play();
    EXPECT_FALSE(demo.playing()) << "open already: the mascot idles, the card stays";
    EXPECT_EQ(card().draft, typed);

    demo.reset();
    EXPECT_TRUE(demo.store().sessions().empty());
    EXPECT_FALSE(demo.store().expanded());
    demo.play();
    ASSERT_TRUE(runUntil([&] { return demo.store().expanded(); })) << "from the start again";
    EXPECT_TRUE(card().draft.empty());
}

TEST_F(OnboardingDemoTest, TheMiniatureOpensOnTheFinishedCardAtItsFullSize) {
    auto view = miniature();
    const double start = clock.now().seconds;
    EXPECT_FALSE(showsCard(*view, start)) << "closed on the working session";
    EXPECT_LE(view->frameAt(start).surfaceSize.height, 44);

    demo.play();
    ASSERT_TRUE(runUntil([&] { return demo.store().expanded(); }));
    const double settled = clock.now().seconds + 2;
    const NotchFrame frame = view->frameAt(settled);
    EXPECT_TRUE(frame.openHere);
    EXPECT_TRUE(frame.cardAnchored) << "anchored on the finished card";
    EXPECT_GT(frame.surfaceSize.height, 150) << "grown to hold the card, not the closed strip";
    EXPECT_LE(frame.surfaceSize.height, 236) << "inside the miniature's frame";
    EXPECT_TRUE(showsCard(*view, settled));

    // Typed into the open card's reply box.
    ASSERT_TRUE(runUntil([&] { return card().draft.size() >= 5; }));
    EXPECT_TRUE(showsCard(*view, clock.now().seconds + 2));
}

// The app's store parts hold limits read from the real cache; the demo's store is built from
// the same parts and must show none of them and never ask for more.
TEST(OnboardingDemoStore, ReadsAndProbesNoLimitsAndBindsNoSocket) {
    test::StoreHarness harness;
    AgentLimits read;
    read.session = LimitWindow{};
    read.session->used = 42;
    harness.rebuild([&](StoreServices& parts) {
        static_cast<test::FakeUsageMonitor&>(*parts.usage).publish({{Provider::claude, read}});
        parts = OnboardingDemo::storeParts(std::move(parts));
    });
    OnboardingDemo demo(std::move(harness.store));
    UsageMonitor& usage = demo.store().usage();
    EXPECT_TRUE(usage.limits().empty());
    usage.start();
    usage.refresh(true, Provider::claude);
    usage.refreshTokens();
    demo.finish();  // an opening panel asks its monitor for fresh figures
    EXPECT_TRUE(usage.limits().empty());
    EXPECT_TRUE(usage.tokens().empty());
    EXPECT_TRUE(demo.store().bridge().path().empty());
}

}  // namespace
}  // namespace pindle
