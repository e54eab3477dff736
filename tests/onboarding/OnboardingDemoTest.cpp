// The welcome step's scene on a store of fakes, played fast: the card opens, the reply is
// typed letter by letter and delivered, the panel closes, and the second pass stops with the
// reply typed in.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "ModelFakes.h"
#include "onboarding/OnboardingDemo.h"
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

class OnboardingDemoTest : public ::testing::Test {
protected:
    OnboardingDemoTest() : tov(harness.tov), demo(std::move(harness.store)) { demo.setPace(0.02); }

    const Session& card() { return demo.store().sessions().front(); }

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

}  // namespace
}  // namespace pindle
