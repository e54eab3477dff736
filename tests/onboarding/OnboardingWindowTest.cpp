// The onboarding window offscreen on a fake machine: its buttons drive the model, closing it
// keeps or forgets the step as a first or a repeated onboarding wants, and the permission poll
// runs only while the permissions step is on screen.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>

#include "AnswerFakes.h"
#include "OnboardingFixture.h"
#include "onboarding/OnboardingWindow.h"
#include "settings/WidgetsApp.h"

namespace pindle {
namespace {

using Step = OnboardingStep;

class OnboardingWindowTest : public test::OnboardingFixture {
protected:
    OnboardingWindowTest() { test::ensureWidgets(); }

    std::unique_ptr<OnboardingWindow> window() {
        return std::make_unique<OnboardingWindow>(
            OnboardingWindow::Services{world.services(), settings, check, opener}, [this] { ++finished; },
            [this] { ++closed; });
    }
    // Clicks the control with this id, as the view placed it.
    static void click(OnboardingWindow& w, const std::string& id) {
        for (const OnboardingView::Hit& hit : w.drawing().hits)
            if (hit.id == id) return w.press(hit);
        FAIL() << "no " << id;
    }

    test::FakeOpener opener;
    int finished = 0;
    int closed = 0;
};

TEST_F(OnboardingWindowTest, ButtonsMoveThroughTheStepsAndReturnPressesThePrimary) {
    world.detected = {Agent::claude};
    auto w = window();
    w->show();
    EXPECT_EQ(w->size(), QSize(920, 620));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(w.get(), &enter);
    EXPECT_EQ(w->model().step(), Step::agents);
    click(*w, "secondary");  // "Şimdilik geç": Claude Code is left unconnected
    EXPECT_EQ(w->model().step(), Step::test);
    click(*w, "back");
    EXPECT_EQ(w->model().step(), Step::agents);
    EXPECT_EQ(settings.integer(SettingKey::onboardingStep), 1);
}

TEST_F(OnboardingWindowTest, ClosingAFirstOnboardingKeepsItsStepAndARepeatedOneForgetsIt) {
    {
        auto w = window();
        w->show();
        w->model().go(Step::agents);
        w->close();
        EXPECT_EQ(closed, 1);
        EXPECT_EQ(finished, 0);
        EXPECT_EQ(settings.integer(SettingKey::onboardingStep), 1) << "the next launch resumes here";
        EXPECT_FALSE(w->model().visible());
    }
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
    world.permissions[OnboardingPermission::login] = PermissionStatus::on();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->model().permission(OnboardingPermission::login) == PermissionStatus::on(); }, 3000))
        << "read again within a second";
    w->hide();
    EXPECT_FALSE(w->model().pollsPermissions());
    world.permissions[OnboardingPermission::login] = PermissionStatus::off();
    QTest::qWait(1300);
    EXPECT_EQ(w->model().permission(OnboardingPermission::login), PermissionStatus::on()) << "no poll while hidden";
    w->show();
    EXPECT_EQ(w->model().permission(OnboardingPermission::login), PermissionStatus::off()) << "read at once on showing";
}

}  // namespace
}  // namespace pindle
