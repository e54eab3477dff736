// The onboarding window offscreen on a fake machine: its buttons drive the model, closing it
// keeps or forgets the step as a first or a repeated onboarding wants, and the permission poll
// runs only while the permissions step is on screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

#include <QAccessible>
#include <QKeyEvent>
#include <QTest>

#include "AnswerFakes.h"
#include "OnboardingFixture.h"
#include "PackFixtures.h"
#include "PanelTestSupport.h"
#include "mascot/CharacterCache.h"
#include "mascot/MascotDirector.h"
#include "ui/PaintOps.h"
#include "onboardingui/OnboardingDemo.h"
#include "onboardingui/OnboardingScreens.h"
#include "ui/FrameDriver.h"
#include "panel/PanelClock.h"
#include "panel/PanelViews.h"
#include "ui/TextStyle.h"
#include "store/SessionStore.h"
#include "store/StoreServices.h"
#include "onboardingui/OnboardingWindow.h"
#include "settings/WidgetsApp.h"
#include "support/NameForms.h"

namespace pindle {
namespace {

using Step = OnboardingStep;

// Base for the window tests here. The inherited fixture brings the fake machine (`world`),
// `settings` and the setup check; this class adds the fakes a window itself needs. A test's window
// is a local, so it is destroyed before the members it was handed.
class OnboardingWindowTest : public test::OnboardingFixture {
protected:
    // Runs before a test body can build a window, because a QWidget needs the application object
    // to exist first.
    OnboardingWindowTest() { test::ensureWidgets(); }

    // Each call builds a new window over the same `settings`, so a second window in one test
    // starts from what the first one stored. `characters` is read at the moment of the call: a
    // test that wants mascot packs fills it beforehand, otherwise the window gets null. `still`
    // asks for the look without movement; `withScene` adds the parts the welcome's miniature is
    // made from.
    std::unique_ptr<OnboardingWindow> window(bool still = false, bool withScene = false) {
        OnboardingWindow::Services services{world.services(), settings, check, opener};
        services.effects = &desktop;
        services.still = still;
        services.characters = characters.get();
        if (withScene) {
            services.approval = &approval;
            // The harness is stored in the fixture, not in the lambda, because the demo built on
            // its settings, clock and log outlives this call. A second run replaces the harness
            // and frees the former one, so a fixture serves one demo at a time.
            services.demo = [this] {
                harness = std::make_unique<test::StoreHarness>();
                OnboardingDemo::Parts parts;
                parts.mascot.tov = std::make_unique<test::FakeTovDirector>();
                parts.caffeine = std::make_unique<test::FakeCaffeine>();
                return std::make_unique<OnboardingDemo>(std::move(parts), harness->settings,
                                                        harness->clock, harness->log);
            };
            services.makeView = notchViewFactory(PanelClock::shared(), desktop, {}, nullptr, {});
        }
        // Two separate counters let a test tell a window that was merely closed from one that was
        // finished. They add up over all windows built in the same test.
        return std::make_unique<OnboardingWindow>(std::move(services), [this] { ++finished; }, [this] { ++closed; });
    }
    // Clicks the control with this id, as the view placed it.
    static void click(OnboardingWindow& w, const std::string& id) {
        // Goes through the window's own hit list, so a control the current step does not draw
        // cannot be pressed by mistake. It returns right after the first match, so one call
        // presses one control even when the press changes the step.
        for (const OnboardingView::Hit& hit : w.drawing().hits)
            if (hit.id == id) return w.press(hit);
        // A fatal failure here leaves only this helper. The calling test goes on, and its next
        // check of the step reports as well.
        FAIL() << "no " << id;
    }

    test::FakeOpener opener;
    test::FakeDesktopEffects desktop;
    // The app's approval, which the miniature reads.
    test::FakeCodexApproval approval;
    // Filled by the demo factory when the window asks for a scene; null in tests without one.
    std::unique_ptr<test::StoreHarness> harness;
    test::TempDir packsDir;
    // Null unless a test sets it before building its window. It is declared after `packsDir`, so
    // the cache is destroyed before the directory it was built on.
    std::unique_ptr<CharacterCache> characters;
    int finished = 0;
    int closed = 0;
};

TEST_F(OnboardingWindowTest, ButtonsMoveThroughTheStepsAndReturnPressesThePrimary) {
    world.detected = {Agent::claude};
    auto w = window();
    w->show();
    EXPECT_EQ(w->size(), QSize(920, 620));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // `sendEvent` delivers the key before it returns and needs no active window, so the step can
    // be checked on the next line.
    QCoreApplication::sendEvent(w.get(), &enter);
    EXPECT_EQ(w->model().step(), Step::agents);
    click(*w, "secondary");  // "Şimdilik geç": Claude Code is left unconnected
    EXPECT_EQ(w->model().step(), Step::test);
    click(*w, "back");
    EXPECT_EQ(w->model().step(), Step::agents);
    // Going back is stored as well: the test step was reached, yet the stored value is that of the
    // agents step, 1.
    EXPECT_EQ(settings.integer(SettingKey::onboardingStep), 1);
}

TEST_F(OnboardingWindowTest, ClosingAFirstOnboardingKeepsItsStepAndARepeatedOneForgetsIt) {
    {
        // The three windows of this test each live in a block of their own and share one
        // `settings`. Each is gone before the next is built, so whatever the next one knows came
        // from the stored step.
        auto w = window();
        w->show();
        w->model().go(Step::agents);
        w->close();
        EXPECT_EQ(closed, 1);
        EXPECT_EQ(finished, 0);
        EXPECT_EQ(settings.integer(SettingKey::onboardingStep), 1) << "the next launch resumes here";
        EXPECT_FALSE(w->model().visible());
    }
    // This flag is what turns the following closes into those of a repeated onboarding. The stored
    // step is still 1 here, which is why the second window opens on the agents step and only its
    // close removes the key.
    settings.set(SettingKey::onboardingDone, qint64(1));
    {
        auto w = window();
        w->show();
        EXPECT_EQ(w->model().step(), Step::agents) << "started where it was left";
        w->close();
        EXPECT_FALSE(settings.contains("onboardingStep"));
    }
    {
        auto w = window();
        w->show();
        // `finish` runs both callbacks. The two windows before it brought `closed` to 2 and left
        // `finished` at 0, so this call makes them 3 and 1.
        w->finish();
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(closed, 3) << "finishing closes the window first";
        EXPECT_FALSE(w->isVisible());
    }
}

TEST_F(OnboardingWindowTest, PermissionsArePolledOnlyWhileTheirStepIsOnScreen) {
    auto w = window();
    w->show();
    w->model().go(Step::permissions);
    // Changed after the step was entered, so the new value can only arrive through a later read.
    // The wait allows 3000 ms for a poll that comes about once a second, which leaves room for a
    // slow machine.
    world.permissions[OnboardingPermission::login] = PermissionStatus::on();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->model().permission(OnboardingPermission::login) == PermissionStatus::on(); }, 3000))
        << "read again within a second";
    w->hide();
    EXPECT_FALSE(w->model().pollsPermissions());
    // The machine now says off while the model still holds on. Waiting 1300 ms spans more than one
    // poll period, so a timer left running would have brought the off into the model.
    world.permissions[OnboardingPermission::login] = PermissionStatus::off();
    QTest::qWait(1300);
    EXPECT_EQ(w->model().permission(OnboardingPermission::login), PermissionStatus::on()) << "no poll while hidden";
    // No wait follows this call: showing the window must read the permissions itself, not just
    // restart the timer, or the user would see the old state for up to a second.
    w->show();
    EXPECT_EQ(w->model().permission(OnboardingPermission::login), PermissionStatus::off()) << "read at once on showing";
}

// Every layer of the current screen at its place and fully shown.
void expectAtRest(const OnboardingView::Drawing& d) {
    // The vertical offset is checked on each layer, since a part that enters by rising must have
    // come down to 0. Full opacity is asked only of the headline and the lead; for other layers
    // only the position is checked.
    for (const Layer& layer : d.list.layers) {
        SCOPED_TRACE(layer.name);
        EXPECT_EQ(layer.transform.dy(), 0);
        if (layer.name == "headline" || layer.name == "lead") {
            EXPECT_EQ(layer.opacity, 1);
        }
    }
}

TEST_F(OnboardingWindowTest, TheStillLookShowsFinalStatesWithoutFramesPollsOrScene) {
    world.detected = {Agent::claude};
    auto w = window(true, true);
    w->show();
    EXPECT_FALSE(w->frames().running());
    expectAtRest(w->drawing());
    // The demo exists in the still look too; it just does not play. The assertion stops the test
    // before the lines below use a null pointer.
    ASSERT_TRUE(w->demo());
    EXPECT_FALSE(w->demo()->playing()) << "no scene";
    EXPECT_FALSE(w->demo()->model().expanded());
    EXPECT_EQ(w->demo()->model().sessions().front().state, SessionState::working);

    click(*w, "primary");
    ASSERT_EQ(w->model().step(), Step::agents);
    EXPECT_FALSE(w->frames().running());
    // Taken straight after the click with no wait in between. In the still look the new screen has
    // to be complete in its first drawing, with no fade that a later frame would have to finish.
    const OnboardingView::Drawing d = w->drawing();
    expectAtRest(d);
    EXPECT_FALSE(d.list.layer("welcome-glow")) << "the welcome is gone at once";
    // The still look puts the wall directly at the agents step's resting place, 18 across and 24
    // down. Reduced motion differs: it keeps the 24 down but leaves the sideways part at 0.
    EXPECT_EQ(w->motion().wallOffset(w->motionTime()), QPointF(18, 24));
    EXPECT_EQ(w->demo()->model().sessions().size(), 1u) << "leaving the welcome does not reset the scene";

    w->model().go(Step::permissions);
    world.permissions[OnboardingPermission::login] = PermissionStatus::on();
    // This value is compared with itself after 1300 ms, longer than the one-second poll, so the
    // check is about no new reading arriving and not about which status the step began with.
    const PermissionStatus before = w->model().permission(OnboardingPermission::login);
    QTest::qWait(1300);
    EXPECT_EQ(w->model().permission(OnboardingPermission::login), before) << "never polled";
    EXPECT_FALSE(w->frames().running());
}

TEST_F(OnboardingWindowTest, FramesRunWhileTheScreensMoveAndStopAtRest) {
    world.detected = {Agent::claude};
    auto w = window();
    w->show();
    EXPECT_TRUE(w->frames().running()) << "the welcome's parts enter";
    // Waits for the frames to stop by themselves, up to 5000 ms, and does not assume how long the
    // entrance takes. The count of painted frames checked next shows that they really ran and were
    // not just flagged as running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->frames().running(); }, 5000));
    EXPECT_GT(w->frames().framesPainted(), 0);
    expectAtRest(w->drawing());
    const auto painted = w->frames().framesPainted();
    QTest::qWait(300);
    // One more paint is allowed, because a repaint may already have been on its way when the
    // frames stopped. A driver that kept going would add many in 300 ms.
    EXPECT_LE(w->frames().framesPainted(), painted + 1) << "at rest nothing is painted again";

    click(*w, "primary");
    EXPECT_TRUE(w->frames().running());
    // Drawn halfway through the fade, whenever the machine got round to asking.
    const double fading = w->motion().enteredAt() + OnboardingMotion::stepFade / 2;
    EXPECT_TRUE(w->drawingAt(fading).list.layer("welcome-glow")) << "the welcome fades out over the agents";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->frames().running(); }, 5000));
    // The left screen's layer is in the list halfway through the fade and gone once the frames
    // stop, so its name alone tells whether the fade has ended.
    EXPECT_FALSE(w->drawing().list.layer("welcome-glow"));
}

TEST_F(OnboardingWindowTest, TheDesktopsReduceMotionIsReadAtEveryChangeOfStep) {
    // The motion is read at times taken from each change of step, not from the clock after the
    // click: a busy machine may have finished the movement by then.
    constexpr double midFade = OnboardingMotion::stepFade / 2;
    world.detected = {Agent::claude};
    // Set before the window is built, so the first screen already enters with reduced motion.
    desktop.motionReduced = true;
    auto w = window();
    w->show();
    EXPECT_TRUE(w->motion().look().reduceMotion);
    // Asked at the very moment of entry, when a rising part would still be away from its place. A
    // drop of 0 at that time means the part begins where it ends.
    EXPECT_EQ(w->motion().reveal(6, w->motion().enteredAt()).drop, 0) << "no rise";
    click(*w, "primary");
    ASSERT_EQ(w->model().step(), Step::agents);
    // Each change of step starts a new entry time, so `t` belongs to the agents step and `u` below
    // to the test step. Times are built from these, never from the present moment.
    const double t = w->motion().enteredAt();
    EXPECT_EQ(w->motion().wallOffset(t + 1).x(), 0) << "no drift sideways";
    EXPECT_EQ(w->motion().wallOffset(t + 1).y(), 24);
    // `leaving` has a value only while the former screen is fading, so it is checked before its
    // rise is read. The fade stays under reduced motion; only the movement goes.
    ASSERT_TRUE(w->motion().leaving(t + midFade));
    EXPECT_EQ(w->motion().leaving(t + midFade)->rise, 0);

    // The flag changes without any signal to the window. The window takes it up at the next change
    // of step, which the click below causes.
    desktop.motionReduced = false;
    click(*w, "secondary");
    ASSERT_EQ(w->model().step(), Step::test);
    EXPECT_FALSE(w->motion().look().reduceMotion) << "switched back on the desktop";
    const double u = w->motion().enteredAt();
    EXPECT_GT(u, t);
    // An x of 0 does not show which look is in use here, since the test step rests in the middle
    // either way. The rise and the drop being above 0 are what prove that movement is back.
    EXPECT_EQ(w->motion().wallOffset(u + 1).x(), 0) << "test step: the middle";
    ASSERT_TRUE(w->motion().leaving(u + midFade));
    EXPECT_GT(w->motion().leaving(u + midFade)->rise, 0);
    EXPECT_GT(w->motion().reveal(0, u + midFade).drop, 0);
}

// Assistive tools find the test step's setup rows in the window and press their buttons as a
// click does.
TEST_F(OnboardingWindowTest, AssistiveToolsReachTheSetupRowsAndPressTheirButtons) {
    // The model and the setup check each have a fake machine of their own, so Claude Code is put
    // on both. The scan comes after that, so that the check has found it before the window draws
    // its rows.
    world.detected = {Agent::claude};
    setupWorld.detected = {Agent::claude};
    check.scan();
    auto w = window(true);
    w->show();
    w->model().go(Step::test);
    // The interface belongs to Qt's accessibility cache, so the test must not delete it.
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(w.get());
    ASSERT_NE(root, nullptr);
    QAccessibleInterface* connect = nullptr;
    QStringList texts;
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        // Qt allows `child` to return null for an index, so each result is checked before use.
        if (!child) continue;
        if (child->role() == QAccessible::StaticText) texts << child->text(QAccessible::Name);
        if (child->role() == QAccessible::Button && child->text(QAccessible::Name) == "Claude Code: Bağla") connect = child;
    }
    EXPECT_TRUE(texts.contains("Claude Code"));
    // Compared with the check's own status text, not with a fixed sentence, so the test holds that
    // the row says what the check says whatever its wording.
    EXPECT_TRUE(texts.contains(TextStyle::qt(check.status(Agent::claude).text)));
    ASSERT_NE(connect, nullptr);
    ASSERT_NE(connect->actionInterface(), nullptr);
    // The action takes effect before it returns: the fake has recorded the connection by the next
    // line. The size of 1 rules out a double press, and the agent list shows that this row's
    // button connects Claude Code alone.
    connect->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(setupWorld.connects.size(), 1u);
    EXPECT_EQ(setupWorld.connects.front().first, std::vector<Agent>{Agent::claude});
}

// Everything assistive tools find under `node`, depth first.
void collect(QAccessibleInterface* node, std::vector<QAccessibleInterface*>& found) {
    // `node` itself is not added, and a child is added before its own children. Results are
    // appended to `found`, so the caller passes an empty vector to get one tree.
    for (int i = 0; i < node->childCount(); ++i)
        if (QAccessibleInterface* child = node->child(i)) {
            found.push_back(child);
            collect(child, found);
        }
}

// One node as an assistive tool would tell it, copied out of the accessibility tree so it can be
// compared as a value. `enabled` defaults to true, so an expected entry written as role and name
// also demands that the control can be pressed.
struct Told {
    QAccessible::Role role;
    QString name;
    bool enabled = true;
    bool operator==(const Told&) const = default;
};

// GoogleTest output uses this to name the entry that was not found. The role comes out as its
// number, followed by the quoted name, and a disabled control is marked as such.
std::ostream& operator<<(std::ostream& out, const Told& told) {
    return out << told.role << " \"" << told.name.toStdString() << "\"" << (told.enabled ? "" : " (disabled)");
}

// Every step tells its headline as one text, its texts and every button by its title (or its
// own label), pressable as drawn; the welcome's miniature is one picture whose scene is not read.
TEST_F(OnboardingWindowTest, AssistiveToolsHearEveryStepsTextsAndButtons) {
    test::writePack(packsDir / "tov", "Tov", 32, test::fullClipSet());
    test::writePack(packsDir / "kedi", "Kedi", 32, test::fullClipSet());
    // Built after both packs are on disk and before the window, which takes the pointer when it is
    // created.
    characters = std::make_unique<CharacterCache>(packsDir.path(), settings, clock);
    world.detected = {Agent::claude};
    // With this one already on, the permissions step shows both forms at once: a plain text for
    // the screen permission and buttons for the two that can still be turned on.
    world.permissions[OnboardingPermission::screen] = PermissionStatus::on();
    setupWorld.detected = {Agent::claude};
    check.scan();
    auto w = window(true, true);
    w->show();
    using R = QAccessible::Role;
    const QString miniature = QStringLiteral("Örnek: pindle açılıyor, biten bir işe cevap yazılıyor.");
    // `expected` entries must all be present, though a step may tell more than these. `unheard`
    // names must be absent under any role.
    struct Case {
        Step step;
        std::vector<Told> expected;
        std::vector<QString> unheard;
    };
    // The `unheard` lists hold what is drawn but must not be told that way. The welcome's headline
    // is drawn in two pieces and heard as one heading, so neither piece may appear alone; the
    // short switch labels "Aç" and "Açık" say nothing without their row, so the full names stand
    // in their place. "Geri" is absent from the welcome because no step comes before it.
    const std::vector<Case> cases = {
        {Step::welcome,
         {{R::Graphic, miniature},
          {R::Heading, "Masaüstündeki ajana pindleden cevap ver."},
          {R::StaticText, "İşi bitince ya da bir şey sorunca pindle açılır. Yazarsın, aynı sohbet kaldığı yerden sürer."},
          {R::Button, "Başla"}},
         {"Masaüstündeki ajana", "pindleden cevap ver.", "Geri"}},
        {Step::agents,
         {{R::Heading, "Ajanlarını bağla."},
          {R::Button, "Claude Code, Bu bilgisayarda var"},
          {R::Button, "Ne gerekiyor?"},
          {R::Button, "Bağlantı ne yapar, ne görür?"},
          {R::Button, "Geri"},
          {R::Button, "Şimdilik geç"}},
         {miniature}},
        {Step::test,
         {{R::Heading, "Şimdi deneyelim."},
          {R::Button, "Claude Code: Bağla"},
          {R::Button, "Giriş ve kurulum"},
          {R::Button, "Geri"}},
         {}},
        {Step::permissions,
         {{R::Heading, "Gerekeni aç, gerisi kalsın."},
          {R::StaticText, "Masaüstüne cevap"},
          {R::Button, "Masaüstüne cevap özelliğini aç"},
          {R::StaticText, "Ekran efekti açık"},
          {R::Button, "Girişte aç"},
          {R::StaticText, "Bilgisayar açılınca Pindle de yerini alır."},
          {R::Button, "Geri"}},
         {"Aç", "Açık"}},
        {Step::pet,
         {{R::Heading, "Haberi kim versin?"},
          {R::Button, "Tov"},
          {R::Button, "Kedi"},
          {R::StaticText, "Hazırsın."},
          {R::Button, "Bir şey ters giderse"},
          {R::Button, "Geri"}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.step));
        // One window goes through all the steps. The still look has no fade, so the tree can be
        // read at once and holds nothing of the step just left.
        w->model().go(c.step);
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(w.get());
        ASSERT_NE(root, nullptr);
        // Collected anew for each step, since the nodes found before belong to a screen that is no
        // longer shown.
        std::vector<QAccessibleInterface*> found;
        collect(root, found);
        std::vector<Told> told;
        for (QAccessibleInterface* node : found)
            told.push_back({node->role(), node->text(QAccessible::Name), !node->state().disabled});
        for (const Told& expected : c.expected)
            EXPECT_TRUE(std::ranges::find(told, expected) != told.end()) << expected;
        for (const QString& name : c.unheard)
            EXPECT_TRUE(std::none_of(told.begin(), told.end(), [&](const Told& t) { return t.name == name; }))
                << name.toStdString();
        // Nothing of the miniature's scene is read out, on any step.
        for (const QString& scene : {QStringLiteral("Ödeme sayfası"), QStringLiteral("Çalışıyor"), QStringLiteral("Mağaza")})
            EXPECT_TRUE(std::none_of(told.begin(), told.end(), [&](const Told& t) { return t.name.contains(scene); }))
                << scene.toStdString();
        // The primary button is always there, named as drawn.
        EXPECT_TRUE(std::ranges::find(told, Told{R::Button, w->model().primaryTitle()}) != told.end())
            << w->model().primaryTitle().toStdString();
    }
}

// Every step's texts, as drawn and as assistive tools hear them, name the app and the strip
// with the suffixes they take; the pet step's hint is read with the menu in the tray and on the
// strip.
TEST_F(OnboardingWindowTest, EveryStepNamesTheAppAndTheStripWithTheirSuffixes) {
    test::writePack(packsDir / "tov", "Tov", 32, test::fullClipSet());
    characters = std::make_unique<CharacterCache>(packsDir.path(), settings, clock);
    // Both agents are present so that the texts of both are among those checked.
    world.detected = {Agent::claude, Agent::codex};
    setupWorld.detected = {Agent::claude, Agent::codex};
    check.scan();
    auto w = window(true, true);
    w->show();
    QStringList all;
    for (const Step step : {Step::welcome, Step::agents, Step::test, Step::permissions, Step::pet}) {
        w->model().go(step);
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(w.get());
        ASSERT_NE(root, nullptr);
        std::vector<QAccessibleInterface*> found;
        collect(root, found);
        // Descriptions are gathered besides names, because a wrong suffix in a description would
        // be read aloud just the same.
        QStringList texts{w->model().primaryTitle()};
        for (QAccessibleInterface* node : found)
            texts << node->text(QAccessible::Name) << node->text(QAccessible::Description);
        for (const QString& text : texts) {
            EXPECT_EQ(test::badNameForms(text.toStdString()), std::vector<std::string>{})
                << static_cast<int>(step) << ": " << text.toStdString();
            all << text;
        }
    }
    // A run of the pet step shows only one of the two leads, so both are added directly. The loop
    // below then checks them along with the texts already gathered.
    for (const bool inTray : {true, false}) all << PetScreen::lead(inTray);
    for (const QString& text : all)
        EXPECT_EQ(test::badNameForms(text.toStdString()), std::vector<std::string>{}) << text.toStdString();
    // Joined with a line break so that none of the searched forms can match across the end of one
    // text and the start of the next. These positive searches keep the test from passing just
    // because a text was missing.
    const QString joined = all.join('\n');
    for (const char* form : {"pindleden cevap ver", "Pindle’yi aç", "İmleci pindleye götür", "için pindleye sağ tıkla"})
        EXPECT_TRUE(joined.contains(QString::fromUtf8(form))) << form;
}

// The window's child of this role and name; null when there is none.
QAccessibleInterface* childNamed(QWidget& window, QAccessible::Role role, const QString& name) {
    // Looks only at the window's direct children, unlike `collect`, and returns the first match. A
    // window without an interface gives null as well, because the loop then never starts.
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
    for (int i = 0; root && i < root->childCount(); ++i)
        if (QAccessibleInterface* child = root->child(i);
            child && child->role() == role && child->text(QAccessible::Name) == name)
            return child;
    return nullptr;
}

// Choices and switches tell whether they are on.
TEST_F(OnboardingWindowTest, AssistiveToolsHearWhichChoiceIsOn) {
    test::writePack(packsDir / "tov", "Tov", 32, test::fullClipSet());
    test::writePack(packsDir / "kedi", "Kedi", 32, test::fullClipSet());
    characters = std::make_unique<CharacterCache>(packsDir.path(), settings, clock);
    world.detected = {Agent::claude};
    auto w = window(true, true);
    w->show();
    w->model().go(Step::permissions);
    QAccessibleInterface* login = childNamed(*w, QAccessible::Button, "Girişte aç");
    ASSERT_NE(login, nullptr);
    // Only being checkable is asked: the switch must present itself as something that can be on or
    // off, whichever it is now.
    EXPECT_TRUE(login->state().checkable);

    w->model().go(Step::pet);
    // Returns a bool, so it cannot use the fatal assertions. A missing card is reported, and the
    // null checks then make it count as not checked.
    const auto checked = [&](const char* name) {
        QAccessibleInterface* card = childNamed(*w, QAccessible::Button, name);
        EXPECT_NE(card, nullptr) << name;
        EXPECT_TRUE(card && card->state().checkable) << name;
        return card && card->state().checked;
    };
    // The pack in use is the chosen one, and only it.
    EXPECT_EQ(checked("Tov"), characters->id() == "tov");
    EXPECT_EQ(checked("Kedi"), characters->id() == "kedi");
    // Which pack is in use is left to the cache, so the two lines above compare against its id. If
    // it were neither pack, both of those would hold with false, and only this line would fail.
    EXPECT_NE(checked("Tov"), checked("Kedi"));
    // Plain buttons are not choices.
    QAccessibleInterface* back = childNamed(*w, QAccessible::Button, "Geri");
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->state().checkable);
}

// "Başla", pressed by an assistive tool, moves on as a click does; the connection facts it
// opens are read out.
TEST_F(OnboardingWindowTest, AssistiveToolsPressTheWelcomesPrimaryButtonAndOpenTheFacts) {
    world.detected = {Agent::claude};
    auto w = window(true, true);
    w->show();
    QAccessibleInterface* start = childNamed(*w, QAccessible::Button, "Başla");
    ASSERT_NE(start, nullptr);
    ASSERT_NE(start->actionInterface(), nullptr);
    start->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(w->model().step(), Step::agents);

    // Looked up before the press to show that the text arrives with the facts and was not in the
    // window all along.
    EXPECT_EQ(childNamed(*w, QAccessible::StaticText, AgentsScreen::codexTrust), nullptr) << "closed";
    QAccessibleInterface* facts = childNamed(*w, QAccessible::Button, "Bağlantı ne yapar, ne görür?");
    ASSERT_NE(facts, nullptr);
    facts->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_NE(childNamed(*w, QAccessible::StaticText, AgentsScreen::codexTrust), nullptr);
}

}  // namespace
}  // namespace pindle

namespace pindle {
namespace {

// The keyboard's ring: a 2-point stroke of white at 0.9 (the look's `FocusRing`).
int rings(const OnboardingView::Drawing& drawing) {
    // Counts by the look of the stroke, not by layer name: width 2 and exactly this white. A brush
    // that is not a plain colour is passed over by `get_if`. The tests expect 0 or 1, so a ring
    // left behind on a former control shows up as 2.
    int count = 0;
    for (const Layer& layer : drawing.list.layers)
        for (const PaintOp& op : layer.ops)
            if (op.kind == PaintOp::Kind::stroke && op.lineWidth == 2)
                if (const auto* colour = std::get_if<QColor>(&op.brush); colour && *colour == PaintOps::white(0.9)) ++count;
    return count;
}

// Sends a press and a release directly to the window, as one key stroke.
void key(QWidget& w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(&w, static_cast<Qt::Key>(key), modifiers);
}

// Adds nothing to the fixture; it gives the keyboard tests a suite name of their own.
class OnboardingKeyboardTest : public OnboardingWindowTest {};

TEST_F(OnboardingKeyboardTest, TabAndShiftTabReachEveryControlOfEveryStepWithTheRing) {
    world.detected = {Agent::claude, Agent::codex};
    auto w = window(true);
    w->show();
    for (const Step step : {Step::welcome, Step::agents, Step::test, Step::permissions, Step::pet}) {
        SCOPED_TRACE(static_cast<int>(step));
        w->model().go(step);
        // `order` is the sequence the keyboard follows, while `hits` serves the pointer. Disabled
        // controls are listed in it but skipped by Tab, so they are left out of the expectation.
        std::vector<std::string> enabled;
        for (const OnboardingView::Hit& hit : w->drawing().order)
            if (hit.enabled) enabled.push_back(hit.id);
        ASSERT_FALSE(enabled.empty());
        EXPECT_EQ(enabled.back(), "primary") << "the bar comes last";
        // From the second step on, the keyboard has already been used on the step before, so this
        // also checks that a change of step drops the ring.
        EXPECT_EQ(rings(w->drawing()), 0) << "no ring before the keyboard is used";
        std::vector<std::string> reached;
        // One Tab for each enabled control: with n of them, press i must land on entry i. The Tab
        // after the loop, number n + 1, wraps to the first, and Shift+Tab from there wraps back to
        // the last.
        for (std::size_t i = 0; i < enabled.size(); ++i) {
            key(*w, Qt::Key_Tab);
            ASSERT_TRUE(w->controls().ringed());
            reached.push_back(*w->controls().ringed());
            EXPECT_EQ(rings(w->drawing()), 1) << reached.back();
        }
        EXPECT_EQ(reached, enabled);
        key(*w, Qt::Key_Tab);
        EXPECT_EQ(w->controls().ringed(), enabled.front()) << "round again";
        key(*w, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(w->controls().ringed(), enabled.back());
    }
    // Every step's own controls are among them: cards, rows, switches and buttons, pets.
    w->model().go(Step::agents);
    std::vector<std::string> ids;
    for (const OnboardingView::Hit& hit : w->drawing().order) ids.push_back(hit.id);
    for (const char* id : {"agent:claude", "agent:codex", "needs", "facts", "back", "primary"})
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
}

TEST_F(OnboardingKeyboardTest, SpaceAndReturnPressTheFocusedControlAndEscapeGoesBackToThePopoversButton) {
    world.detected = {Agent::claude};
    auto w = window(true);
    w->show();
    w->model().go(Step::agents);
    // The limit of 20 presses ends the search when the control cannot be reached, since Tab goes
    // round without end. No ring counts as unequal to the id, so the first press happens then too;
    // with the ring already in place nothing is pressed.
    const auto tabTo = [&](const std::string& id) {
        for (int i = 0; i < 20 && w->controls().ringed() != id; ++i) key(*w, Qt::Key_Tab);
        ASSERT_EQ(w->controls().ringed(), id);
    };
    ASSERT_TRUE(w->model().isOn(Agent::claude));
    tabTo("agent:claude");
    key(*w, Qt::Key_Space);
    EXPECT_FALSE(w->model().isOn(Agent::claude)) << "Space toggles the card";
    // Return normally belongs to the primary button, which would move on to the next step. With a
    // ringed card it toggles that card back on, and the step staying at agents shows that the
    // primary button was not pressed too.
    key(*w, Qt::Key_Return);
    EXPECT_TRUE(w->model().isOn(Agent::claude)) << "so does Return, not the primary button";
    EXPECT_EQ(w->model().step(), Step::agents);

    tabTo("needs");
    key(*w, Qt::Key_Space);
    const OnboardingView::Drawing open = w->drawing();
    ASSERT_TRUE(open.list.layer("popover"));
    ASSERT_FALSE(open.order.empty()) << "the popover's own buttons";
    ASSERT_TRUE(w->controls().ringed());
    EXPECT_TRUE(w->controls().ringed()->starts_with("need-")) << "the keyboard went inside";
    // While the popover is open, the keyboard order holds its buttons alone, so Tab cannot wander
    // to controls covered by it.
    for (const OnboardingView::Hit& hit : open.order) EXPECT_EQ(hit.area, "popover");
    // Closing puts the ring back on the button that opened the popover, so the next Tab carries on
    // from there and not from the start of the step.
    key(*w, Qt::Key_Escape);
    EXPECT_FALSE(w->drawing().list.layer("popover"));
    EXPECT_EQ(w->controls().ringed(), "needs");

    tabTo("back");
    key(*w, Qt::Key_Return);
    EXPECT_EQ(w->model().step(), Step::welcome);
}

TEST_F(OnboardingKeyboardTest, TheSettingsDrawingsAndTheWindowShareOneKeyboard) {
    // A click puts the keyboard on a control without the ring; Return then stays the window's
    // default button's.
    world.detected = {Agent::claude};
    auto w = window(true);
    w->show();
    w->model().go(Step::agents);
    // Kept in a variable because `hit` points into its list and is used again after the search.
    const OnboardingView::Drawing d = w->drawing();
    const auto hit = std::find_if(d.hits.begin(), d.hits.end(), [](const auto& h) { return h.id == "agent:claude"; });
    ASSERT_NE(hit, d.hits.end());
    // A real mouse event at the control's centre, where the `click` helper would call `press`
    // directly. Only this way does the window's own handling of the pointer, including where it
    // leaves the keyboard, take part.
    QTest::mouseClick(w.get(), Qt::LeftButton, {}, hit->rect.center().toPoint());
    EXPECT_FALSE(w->model().isOn(Agent::claude));
    EXPECT_EQ(w->controls().focused(), "agent:claude");
    EXPECT_FALSE(w->controls().ringed());
    EXPECT_EQ(rings(w->drawing()), 0);
    key(*w, Qt::Key_Tab);
    EXPECT_EQ(w->controls().ringed(), "needs") << "Tab goes on from the clicked control";
}

TEST_F(OnboardingWindowTest, TheStillTestStepRunsNoProbeToolsOrPoll) {
    world.detected = {Agent::claude};
    auto w = window(true);
    w->show();
    w->model().go(Step::test);
    // Checked straight after the step is entered, so this covers what entering would start at
    // once.
    EXPECT_TRUE(setupWorld.probes.empty());
    EXPECT_TRUE(setupWorld.logins.empty());
    EXPECT_TRUE(setupWorld.codexQueries.empty());
}

TEST_F(OnboardingWindowTest, TheCodexToolIsLookedForAgainAsTheMachineChanges) {
    int asked = 0;
    OnboardingWindow::Services services{world.services(), settings, check, opener};
    services.still = true;
    // Answers false the first time and true afterwards, like a tool that gets installed while the
    // window is open. The counter is declared before the window because the lambda refers to it.
    services.codexTool = [&] { return ++asked > 1; };
    OnboardingWindow w(std::move(services), {}, {});
    w.show();
    // Taken after showing, so that whatever building and showing asked is left out. The test
    // requires a further question on entering the test step and does not fix how many there are.
    const int built = asked;
    w.model().go(Step::test);
    EXPECT_GT(asked, built) << "the test step asks the machine again";
}

TEST_F(OnboardingWindowTest, ThePetStepsMascotRunsWithTheStepAndTheWindowsVisibility) {
    test::writePack(packsDir / "tov", "Tov", 32, test::fullClipSet());
    characters = std::make_unique<CharacterCache>(packsDir.path(), settings, clock);
    // 4 is the stored value of the pet step. It is written before the window is built, because the
    // window picks its first step in the constructor: the step is checked before `show`.
    settings.set("onboardingStep", qint64(4));
    OnboardingWindow::Services services{world.services(), settings, check, opener};
    services.effects = &desktop;
    services.characters = characters.get();
    services.approval = &approval;
    // The scene with a real mascot, the one the pet step shows alive.
    services.demo = [this] {
        harness = std::make_unique<test::StoreHarness>();
        OnboardingDemo::Parts parts;
        parts.mascot.tov = std::make_unique<MascotDirector>(*characters, harness->settings, harness->clock);
        parts.caffeine = std::make_unique<test::FakeCaffeine>();
        return std::make_unique<OnboardingDemo>(std::move(parts), harness->settings, harness->clock,
                                                harness->log);
    };
    services.makeView = notchViewFactory(PanelClock::shared(), desktop, {}, nullptr, {});
    OnboardingWindow w(std::move(services), {}, {});
    ASSERT_EQ(w.model().step(), Step::pet) << "resumed at the pet step";
    ASSERT_TRUE(w.demo());
    // Borrowed: the director was moved into the demo's parts, so the pointer is good for as long
    // as the window keeps its demo.
    MascotDirector* mascot = w.demo()->mascot();
    ASSERT_TRUE(mascot);
    w.show();
    EXPECT_TRUE(mascot->taskRunning()) << "a resumed window starts it";
    EXPECT_TRUE(w.frames().running());
    // The mascot needs both the pet step and a visible window. Hiding takes away the second with
    // the step unchanged; the later move to permissions takes away the first with the window still
    // shown, so each condition is tested alone.
    w.hide();
    EXPECT_FALSE(mascot->taskRunning()) << "hidden, it rests";
    w.show();
    EXPECT_TRUE(mascot->taskRunning());
    w.model().go(Step::permissions);
    EXPECT_FALSE(mascot->taskRunning()) << "going back halts it";
}

}  // namespace
}  // namespace pindle
