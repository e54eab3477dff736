// The welcome step's scene on its own session model with the real mascot director, driven on a
// manual clock, with no session store anywhere: the card opens with a call for attention, the
// reply is typed letter by letter and delivered with a thumbs-up, the panel closes, the second
// pass stops with the reply typed in, and then the mascot ends its call and nothing of the
// scene runs any more.
#include <optional>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include "ModelFakes.h"
#include "PackFixtures.h"
#include "RivirOzid/PetBox.h"
#include "mascot/CharacterCache.h"
#include "mascot/MascotDirector.h"
#include "onboardingui/OnboardingDemo.h"
#include "panel/NotchView.h"
#include "panel/PanelClock.h"
#include "panel/PanelViews.h"
#include "decisions/ReplyInput.h"
#include "platform/DesktopEffects.h"
#include "settings/WidgetsApp.h"
#include "store/AutoOpenLog.h"
#include "store/SessionModel.h"
#include "support/TempDir.h"
#include "support/Patience.h"

namespace pindle {
namespace {

bool runUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > test::patientMs(ms)) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The miniature panel is a widget: the application is a widget one before the demo exists.
struct WidgetsFirst {
    WidgetsFirst() { test::ensureWidgets(); }
};

// What the demo and its miniature are built on, and nothing more: a manual clock, private
// settings and auto-open log, the Codex approval and the setup check the view reads. No
// session store, no bridge, no app parts.
struct DemoWorld {
    DemoWorld()
        : settings(dir / "config/settings.json"),
          log(dir / "logs/autoopen.log", clock),
          setupCheck(setupWorld.services(), {}, settings, clock) {}

    test::TempDir dir;
    test::ManualClock clock;
    Settings settings;
    AutoOpenLog log;
    test::FakeCodexApproval codexApproval;
    test::FakeSetupWorld setupWorld;
    SetupCheck setupCheck;
};

// The demo shows its miniature without a session store: it hands out none.
template <class Demo>
concept HandsOutAStore = requires(Demo& demo) { demo.store(); };
static_assert(!HandsOutAStore<OnboardingDemo>);

// The demo's parts as the app builds them: the real mascot director, here on the world's
// clock with a pack of every clip, and no random draws (the low end of every range), playing
// through fake sounds; a fake keep-awake switch.
OnboardingDemo::Parts demoParts(DemoWorld& world, const std::filesystem::path& packs,
                                test::FakeTapPlayer*& sounds) {
    test::writePack(packs / "tov", "Tov", 64, test::fullClipSet());
    OnboardingDemo::Parts parts;
    parts.mascot.characters = std::make_unique<CharacterCache>(packs, world.settings, world.clock);
    MascotSurroundings surroundings;
    surroundings.frozenTime = [] { return std::optional<Date>(); };
    surroundings.openDelay = [](bool) { return 0.15; };
    surroundings.reduceMotion = [] { return false; };
    surroundings.randomBits = [] { return std::uint64_t{0}; };
    auto player = std::make_unique<test::FakeTapPlayer>();
    sounds = player.get();
    auto tov = std::make_unique<MascotDirector>(*parts.mascot.characters, world.settings, world.clock,
                                                surroundings);
    tov->setSounds(player.get());
    parts.mascot.sounds = std::move(player);
    parts.mascot.tov = std::move(tov);
    parts.caffeine = std::make_unique<test::FakeCaffeine>();
    return parts;
}

const std::string reply = OnboardingDemo::reply;
const std::string cardID = "claude:onboarding";

class OnboardingDemoTest : public ::testing::Test, private WidgetsFirst {
protected:
    OnboardingDemoTest()
        : demo(demoParts(world, packs.path(), sounds), world.settings, world.clock, world.log),
          mascot(*demo.mascot()) {
        QObject::connect(&mascot, &MascotDirector::changed, &mascot, [this] {
            if (clips.empty() || clips.back().second != mascot.clip()) clips.emplace_back(now(), mascot.clip());
        });
    }

    SessionModel& model() { return demo.model(); }
    const Session& card() { return model().sessions().front(); }
    // Seconds since the scene was started.
    double now() const { return world.clock.now() - start; }
    void play() {
        start = world.clock.now();
        demo.play();
    }
    // Moves the demo's clock to `t` seconds into the scene, running whatever falls due.
    void at(double t) {
        if (t > now()) world.clock.advance(t - now());
    }
    std::vector<std::string> clipsSince(double t) const {
        std::vector<std::string> names;
        for (const auto& [when, clip] : clips)
            if (when >= t - 1e-9) names.push_back(clip);
        return names;
    }
    static bool announcing(const std::string& clip) { return clip.starts_with("announce"); }

    // The welcome step's miniature panel on the demo's model, as the onboarding window makes it.
    std::unique_ptr<NotchView> miniature() {
        PanelViewSetup setup;
        setup.model = &demo.model();
        setup.commands = &demo.commands();
        setup.services = demo.panelServices(&world.codexApproval, &world.setupCheck);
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
    // The lines of text the card draws at `t`, one after another.
    static QString cardText(NotchView& view, double t) {
        QString text;
        const DisplayList list = view.displayList(t);
        for (const Layer* layer : list.named("card:claude:onboarding"))
            for (const PaintOp& op : layer->ops)
                if (op.kind == PaintOp::Kind::text)
                    for (const TextRun& run : op.runs) text += run.text + u'|';
        return text;
    }
    // What the card's reply box shows once the view has placed it, as the window's frames do.
    static QString replyBox(NotchView& view) {
        QImage picture(view.size(), QImage::Format_ARGB32_Premultiplied);
        for (int pass = 0; pass < 2; ++pass) {
            view.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
            QCoreApplication::processEvents();
        }
        const ReplyInput* box = view.replyInput(cardID);
        return box && !box->isHidden() ? box->toPlainText() : QStringLiteral("<none>");
    }

    PlainDesktopEffects effects;
    PanelClock clock;
    test::TempDir packs;
    DemoWorld world;
    // Set while the demo is built.
    test::FakeTapPlayer* sounds = nullptr;
    OnboardingDemo demo;
    MascotDirector& mascot;
    Date start = world.clock.now();
    std::vector<std::pair<double, std::string>> clips;  // each change of clip, when
};


// The scene's moments, as its waits add up (the nominal times rounded to hundredths).
constexpr double keystroke = 0.062;
constexpr double opens = 0.9;
constexpr double typing = opens + 3.4;                 // 4.3: the first character
constexpr double typed = typing + 23 * keystroke;      // 5.726: the wait after the last one
constexpr double delivered = typed + 1.1;              // 6.83
constexpr double closes = delivered + 1.4;             // 8.23
constexpr double opensAgain = closes + 1.6;            // 9.83
constexpr double typingAgain = opensAgain + 3.4;       // 13.23
constexpr double ends = typingAgain + 23 * keystroke;  // 14.65
// Dates near 8e8 s carry about 1e-7 s; each wait of the scene rounds once.
constexpr double justAfter = 1e-4;

TEST_F(OnboardingDemoTest, StartsWithTheWorkingSessionThePanelClosedAndTheMascotStill) {
    ASSERT_EQ(model().sessions().size(), 1u);
    EXPECT_EQ(card().state, SessionState::working);
    EXPECT_EQ(card().title, "Ödeme sayfası");
    EXPECT_EQ(card().cwd, "/Projects/Mağaza");
    EXPECT_EQ(card().id(), cardID);
    EXPECT_EQ(card().stoppedAt, distantPast);
    EXPECT_TRUE(model().isDemo());
    EXPECT_FALSE(model().expanded());
    EXPECT_FALSE(mascot.taskRunning());
    EXPECT_FALSE(demo.playing());
    EXPECT_EQ(QString::fromUtf8(OnboardingDemo::reply).size(), 23);
}

// The script step by step at its nominal times: what the card holds and what the mascot does.
TEST_F(OnboardingDemoTest, PlaysTheScriptAtItsTimes) {
    play();
    at(opens - 0.01);
    EXPECT_FALSE(model().expanded());
    EXPECT_EQ(card().state, SessionState::working);
    EXPECT_FALSE(mascot.attentionID());

    // 0.9: the panel opens on the finished card with the question; the mascot calls.
    at(opens + justAfter);
    EXPECT_TRUE(model().expanded());
    EXPECT_EQ(card().state, SessionState::finished);
    EXPECT_EQ(card().message, OnboardingDemo::question);
    EXPECT_TRUE(card().replyOpen);
    EXPECT_EQ(mascot.attentionID(), cardID);
    EXPECT_EQ(mascot.priority(), 2);
    EXPECT_FALSE(mascot.reminderPending()) << "nobody to remind";
    at(1.5);
    ASSERT_TRUE(mascot.show());
    EXPECT_TRUE(mascot.show()->staged) << "the announcement plays in the open panel";
    EXPECT_TRUE(announcing(mascot.clip()));

    // 4.3 to 5.66: one character every 0.062 s, the last one at 4.3 + 22 × 0.062.
    at(typing - 0.001);
    EXPECT_TRUE(card().draft.empty());
    for (int i = 1; i <= 23; ++i) {
        at(typing + (i - 1) * keystroke + justAfter);
        EXPECT_EQ(QString::fromStdString(card().draft), QString::fromUtf8(OnboardingDemo::reply).left(i)) << i;
    }
    EXPECT_TRUE(card().focused);
    EXPECT_TRUE(card().replyOpen);

    // 6.83: delivered, and a thumbs-up.
    at(delivered - 0.001);
    EXPECT_EQ(card().state, SessionState::finished);
    at(delivered + justAfter);
    EXPECT_EQ(card().state, SessionState::delivered);
    EXPECT_EQ(card().sentText, reply);
    EXPECT_TRUE(card().draft.empty());
    EXPECT_FALSE(card().replyOpen);
    EXPECT_EQ(mascot.priority(), 4);
    EXPECT_FALSE(mascot.attentionID()) << "the call is answered";
    at(closes - 0.01);
    const std::vector<std::string> gestured = clipsSince(delivered);
    EXPECT_NE(std::find(gestured.begin(), gestured.end(), "thumbsUp"), gestured.end());
    EXPECT_NE(std::find(gestured.begin(), gestured.end(), "announceEnd"), gestured.end())
        << "the announcement ends before the thumbs-up";

    // 8.23: the panel closes, the session works again.
    at(closes + justAfter);
    EXPECT_FALSE(model().expanded());
    EXPECT_EQ(card().state, SessionState::working);
    EXPECT_FALSE(card().focused);
    EXPECT_EQ(model().gulpTick(), 1);

    // 9.83: the finished card again, and the call.
    at(opensAgain - 0.001);
    EXPECT_FALSE(model().expanded());
    at(opensAgain + justAfter);
    EXPECT_TRUE(model().expanded());
    EXPECT_EQ(card().state, SessionState::finished);
    EXPECT_TRUE(card().draft.empty());
    EXPECT_EQ(mascot.priority(), 2);
    EXPECT_EQ(mascot.attentionID(), cardID);

    // 13.23 to 14.59: typed again.
    at(typingAgain - 0.001);
    EXPECT_TRUE(card().draft.empty());
    at(typingAgain + justAfter);
    EXPECT_EQ(card().draft, "E");
    at(ends - keystroke + justAfter);
    EXPECT_EQ(card().draft, reply);
    EXPECT_TRUE(demo.playing());

    // 14.65: the scene ends with the reply typed in the open card, never sent twice.
    at(ends + justAfter);
    EXPECT_FALSE(demo.playing());
    EXPECT_TRUE(model().expanded());
    EXPECT_EQ(card().state, SessionState::finished);
    EXPECT_EQ(card().draft, reply);
    EXPECT_TRUE(card().replyOpen);
    EXPECT_TRUE(card().sentText.empty());
    const std::vector<std::string> all = clipsSince(0);
    EXPECT_EQ(std::count(all.begin(), all.end(), "thumbsUp"), 1);
    EXPECT_EQ(sounds->played, (std::vector<int>{2, 2})) << "one call per pass";
}

// Left to itself after the scene, the mascot ends its call and idles by the open card: no
// announcement loops on, no reminder replays it, and nothing of the scene is waiting.
TEST_F(OnboardingDemoTest, AfterTheSceneTheMascotEndsItsCallAndIdles) {
    play();
    at(ends - 0.01);
    ASSERT_TRUE(announcing(mascot.clip())) << "calling while the reply is typed";
    at(ends + justAfter);
    ASSERT_FALSE(demo.playing());
    EXPECT_EQ(mascot.priority(), 0);
    EXPECT_FALSE(mascot.reminderPending());
    at(15.5);
    EXPECT_FALSE(mascot.show()) << "the announcement has played its end";
    const std::vector<std::string> ending = clipsSince(ends);
    EXPECT_NE(std::find(ending.begin(), ending.end(), "announceEnd"), ending.end());

    const std::size_t soundsAtEnd = sounds->played.size();
    at(16);
    std::optional<double> called, busy;
    for (double t = 16; t < 90 && !called && !busy; t += 0.5) {
        at(t);
        if (announcing(mascot.clip()) || mascot.show() || mascot.priority() != 0) called = t;
        // Only the idle routine's own next step is pending: no scene step, no show polling,
        // no reminder.
        if (world.clock.pending() > 1) busy = t;
    }
    EXPECT_FALSE(called) << "calling again at " << *called << " s";
    EXPECT_FALSE(busy) << "more than the routine waiting at " << *busy << " s";
    EXPECT_TRUE(mascot.taskRunning()) << "the idle routine";
    EXPECT_EQ(sounds->played.size(), soundsAtEnd);
    EXPECT_FALSE(demo.playing());
    EXPECT_EQ(card().draft, reply);
    EXPECT_TRUE(model().expanded());
}

TEST_F(OnboardingDemoTest, HaltingStopsWhereItStandsAndResetStartsOver) {
    play();
    at(typing + 3 * keystroke);
    const std::string typed = card().draft;
    ASSERT_GE(typed.size(), 3u);
    demo.halt();
    EXPECT_FALSE(demo.playing());
    EXPECT_FALSE(mascot.taskRunning());
    EXPECT_EQ(mascot.priority(), 0);
    at(20);
    EXPECT_EQ(card().draft, typed) << "nothing more after a halt";
    EXPECT_EQ(card().state, SessionState::finished);

    play();
    EXPECT_FALSE(demo.playing()) << "open already: the card stays";
    EXPECT_TRUE(mascot.taskRunning()) << "the mascot idles";
    at(30);
    EXPECT_EQ(card().draft, typed);
    EXPECT_FALSE(mascot.show());

    demo.reset();
    EXPECT_TRUE(model().sessions().empty());
    EXPECT_FALSE(model().expanded());
    EXPECT_FALSE(demo.playing());
    play();
    at(0.5);
    EXPECT_TRUE(model().sessions().empty()) << "the panel stays empty at first";
    at(opens + justAfter);
    EXPECT_TRUE(model().expanded()) << "from the start again";
    EXPECT_TRUE(card().draft.empty());
}

// Covering the window before the card opens starts the scene over when it comes back.
TEST_F(OnboardingDemoTest, HaltingBeforeTheCardStartsOverFromTheBeginning) {
    play();
    at(0.5);
    demo.halt();
    at(5);
    EXPECT_FALSE(model().expanded());
    play();
    at(opens - 0.01);
    EXPECT_FALSE(model().expanded());
    at(opens + justAfter);
    EXPECT_TRUE(model().expanded());
}

TEST_F(OnboardingDemoTest, WithoutASessionTheTypingAndDeliveryChangeNothingAndTheWaitsGoOn) {
    play();
    at(1);
    model().setSessions({});
    at(8);
    EXPECT_TRUE(model().sessions().empty()) << "nothing typed, nothing delivered";
    EXPECT_TRUE(model().expanded());
    at(closes + justAfter);
    EXPECT_FALSE(model().expanded());
    EXPECT_EQ(card().state, SessionState::working) << "the working session is back";
}

TEST_F(OnboardingDemoTest, TheMiniatureOpensOnTheFinishedCardAtItsFullSize) {
    auto view = miniature();
    const double begin = clock.now().seconds;
    EXPECT_FALSE(showsCard(*view, begin)) << "closed on the working session";
    EXPECT_LE(view->frameAt(begin).surfaceSize.height, 44);

    play();
    at(opens + justAfter);
    ASSERT_TRUE(model().expanded());
    const double settled = clock.now().seconds + 2;
    const NotchFrame frame = view->frameAt(settled);
    EXPECT_TRUE(frame.openHere);
    EXPECT_TRUE(frame.cardAnchored) << "anchored on the finished card";
    EXPECT_GT(frame.surfaceSize.height, 150) << "grown to hold the card, not the closed strip";
    EXPECT_LE(frame.surfaceSize.height, 236) << "inside the miniature's frame";
    EXPECT_TRUE(showsCard(*view, settled));

    // Typed into the open card's reply box.
    at(typing + 5 * keystroke);
    EXPECT_TRUE(showsCard(*view, clock.now().seconds + 2));

    // At the end of the scene the miniature's own frames come to rest. It is never shown: its
    // frames are pictures drawn on request, as the onboarding window draws them.
    at(20);
    QImage picture(view->size(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_TRUE(runUntil([&] {
        view->render(&picture);
        return !view->frames().running();
    })) << "no frames at rest";
    EXPECT_TRUE(showsCard(*view, clock.now().seconds));
}

// The miniature as the onboarding window shows it, on the demo alone: its bare model and its own
// commands, no session store built anywhere (the fixture builds none and the demo hands out
// none). Played through the scene's steps, the view shows each of them.
TEST_F(OnboardingDemoTest, TheMiniatureShowsTheWholeSceneWithoutAStore) {
    EXPECT_EQ(demo.model().metaObject(), &SessionModel::staticMetaObject) << "a bare model, no store";
    auto view = miniature();
    // The panel's own time, moved on far enough for each step's motion to come to rest.
    Date panelTime{800000000};
    const auto settled = [&] {
        panelTime = Date{panelTime.seconds + 3};
        clock.setFrozen(panelTime);
        return panelTime.seconds;
    };
    double t = settled();
    EXPECT_FALSE(view->frameAt(t).openHere) << "closed on the working session";
    EXPECT_FALSE(showsCard(*view, t));

    play();
    at(opens + justAfter);
    t = settled();
    NotchFrame frame = view->frameAt(t);
    EXPECT_TRUE(frame.openHere);
    EXPECT_TRUE(frame.cardAnchored);
    const QString question = cardText(*view, t);
    EXPECT_TRUE(question.contains(QStringLiteral("Ödeme sayfası hazır"))) << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("Ödeme sayfası|"))) << "the session's title";
    EXPECT_EQ(replyBox(*view), "") << "the reply box opens empty";

    at(typing + 4 * keystroke + justAfter);
    settled();
    EXPECT_EQ(replyBox(*view), QString::fromUtf8(OnboardingDemo::reply).left(5));
    at(typed);
    settled();
    EXPECT_EQ(replyBox(*view), QString::fromUtf8(OnboardingDemo::reply));
    ASSERT_TRUE(view->replyInput(cardID));
    EXPECT_FALSE(view->replyInput(cardID)->isEnabled()) << "nobody types into the demo";

    at(delivered + justAfter);
    t = settled();
    EXPECT_TRUE(view->frameAt(t).openHere);
    const QString sent = cardText(*view, t);
    EXPECT_TRUE(sent.contains(QString::fromUtf8(OnboardingDemo::reply))) << sent.toStdString();
    EXPECT_EQ(replyBox(*view), "<none>") << "the reply row gives way to the sent reply";

    at(closes + justAfter);
    t = settled();
    EXPECT_FALSE(view->frameAt(t).openHere);
    EXPECT_FALSE(showsCard(*view, t));
    EXPECT_EQ(view->reading().gulpTick, 1) << "the strip's gulp of the sent reply";

    at(opensAgain + justAfter);
    t = settled();
    EXPECT_TRUE(view->frameAt(t).openHere);
    EXPECT_TRUE(cardText(*view, t).contains(QStringLiteral("Ödeme sayfası hazır")));
    EXPECT_EQ(replyBox(*view), "") << "empty again";
    at(ends + justAfter);
    settled();
    EXPECT_EQ(replyBox(*view), QString::fromUtf8(OnboardingDemo::reply)) << "the scene ends typed in";
    EXPECT_TRUE(view->frameAt(panelTime.seconds).openHere);
}

// Whatever reaches the miniature's commands (its controls are disabled, but a card action must
// never touch a real agent or change the scene): the card, the panel and the script stay put.
TEST_F(OnboardingDemoTest, TheMiniaturesCommandsLeaveTheSceneAlone) {
    play();
    at(typing + 2 * keystroke + justAfter);
    const Session before = card();
    ASSERT_TRUE(model().expanded());
    PanelCommands& commands = demo.commands();
    commands.sendReply(reply, cardID);
    commands.setDraft("x", cardID);
    commands.setFocus(false, cardID);
    commands.openReply(cardID);
    commands.decide(cardID, DecisionAction::allow);
    commands.dismiss(cardID);
    commands.close(cardID);
    commands.clear(cardID, true);
    commands.clearAll();
    commands.openAgentApp(before);
    commands.openUsagePage(Provider::claude);
    ASSERT_EQ(model().sessions().size(), 1u);
    EXPECT_EQ(card(), before);
    EXPECT_TRUE(model().expanded());
    EXPECT_TRUE(model().notice().empty());
    EXPECT_TRUE(demo.playing());
    at(ends + justAfter);
    EXPECT_EQ(card().draft, reply) << "the script plays on";
    EXPECT_TRUE(card().sentText.empty());
}

// The app's parts hold limits read from the real cache; the demo's model is built beside them
// and must show none of them, never ask for more and bind no socket.
TEST(OnboardingDemoStore, ReadsAndProbesNoLimitsAndBindsNoSocket) {
    test::StoreHarness harness;
    AgentLimits read;
    read.session = LimitWindow{};
    read.session->used = 42;
    harness.usage->publish({{Provider::claude, read}});
    OnboardingDemo::Parts parts;
    parts.mascot.tov = std::make_unique<test::FakeTovDirector>();
    parts.caffeine = std::make_unique<test::FakeCaffeine>();
    OnboardingDemo demo(std::move(parts), harness.settings, harness.clock, harness.log);
    UsageMonitor& usage = *demo.panelServices(&harness.codexApproval, &harness.setupCheck).usage;
    EXPECT_TRUE(usage.limits().empty());
    usage.start();
    usage.refresh(true, Provider::claude);
    usage.refreshTokens();
    demo.finish();  // an opening panel asks its monitor for fresh figures
    EXPECT_TRUE(usage.limits().empty());
    EXPECT_TRUE(usage.tokens().empty());
    // Nor can it bind a socket: it has no store to start a bridge (HandsOutAStore above), and
    // its model is a bare one.
    EXPECT_EQ(demo.model().metaObject(), &SessionModel::staticMetaObject);
    EXPECT_EQ(harness.usage->starts, 0);
}

}  // namespace
}  // namespace pindle
