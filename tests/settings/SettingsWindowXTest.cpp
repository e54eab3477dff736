// The settings window in the app on a private X server, driven by real pointer clicks: opened
// from the status menu, "Ekranlar" rebuilds the panels, the login item's autostart entry comes
// and goes, and the hooks are installed into a home of the test's own and removed again,
// leaving the agents' files as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QWindow>

#include "AnswerFakes.h"
#include "ModelFakes.h"
#include "PanelTestSupport.h"
#include "RivirOzid/Places.h"
#include "app/AppDelegate.h"
#include "app/StatusMenu.h"
#include "onboarding/CodexApproval.h"
#include "mascot/ArrivalWave.h"
#include "panel/PanelClock.h"
#include "panel/PanelSet.h"
#include "panel/PanelViews.h"
#include "platform/DesktopEffects.h"
#include "platform/GlobalPointer.h"
#include "settingsui/AgentsPane.h"
#include "settingsui/SetupViews.h"
#include "settingsui/SettingsRoute.h"
#include "settingsui/SettingsServices.h"
#include "settingsui/SettingsWindow.h"
#include "settings/UpdateCheck.h"
#include "store/SessionStore.h"
#include "support/IdleCodexApproval.h"
#include "support/PlatformFakes.h"
#include "support/PrivateX.h"
#include "support/QtOnX.h"
#include "support/TempDir.h"

namespace pindle {
namespace {

// Drives the whole app through real X clicks, on a server that all the helpers reach through `x`.
// The environment's first callback starts the server and hands its display name over, and the
// second deletes it, so `x` is usable only between the two. The single test is one chain: each
// stage starts from the state the one before it left, and waits for a visible result before it
// goes on. The agents' files are read before the app starts and compared again after the hooks are
// removed. The Agents pane opened for that must still be showing when the window is reopened at
// the end.
test::PrivateX* x = nullptr;

// Two screens, the first the main one.
const auto* environment = ::testing::AddGlobalTestEnvironment(new test::QtOnX(
    [] {
        // The screens lie side by side: B starts at x 1280, where A ends, so together they fill
        // the server's 2560 by 832 and a global position belongs to one screen only.
        x = new test::PrivateX(2560, 832, {{"A", {0, 0, 1280, 832}, true, true}, {"B", {1280, 0, 1280, 832}}});
        // Both variables change before the display name is returned, so code that reads them later
        // finds an X11 session even when the tests are started from a Wayland desktop.
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("XDG_SESSION_TYPE", "x11");
        return x->display();
    },
    [] {
        delete x;
        x = nullptr;
    }));

class NoWave final : public ArrivalWave {
public:
    // Calls `done` inside the call itself, so whatever is to follow the wave happens at once, with
    // no animation or timer to wait for.
    void play(QScreen*, QWidget*, QColor, std::optional<std::string>, double, std::function<void()> done) override {
        done();
    }
};

std::string fixture(const std::string& name) { return test::readFile(std::filesystem::path(PINDLE_FIXTURES) / "installer" / name); }

template <typename T>
T* named(QWidget& root, const QString& text) {
    // The text must match exactly and the widget must be visible, so one with the same text on a
    // hidden page is passed over. No match gives null, which click() reports as a fatal failure.
    for (T* widget : root.findChildren<T*>())
        if (widget->text() == text && widget->isVisible()) return widget;
    return nullptr;
}

// A real click on `widget`, scrolled into view first.
void click(QWidget* widget) {
    // A fatal assertion leaves only this function, which is why callers wrap click() in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_NE(widget, nullptr);
    // The climb goes on past the first scroll area, so with nested ones each gets to bring the
    // widget into its own view.
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) scroll->ensureWidgetVisible(widget, 10, 40);
    // The condition is never true, so this is a plain pause of 50 ms in which the scrolling can
    // take effect.
    test::runUntil([] { return false; }, 50);
    // A check box answers on its box and label, which sit at its left.
    const QPoint inside = qobject_cast<QCheckBox*>(widget) ? QPoint(8, widget->height() / 2) : widget->rect().center();
    // Worked out after the scrolling; a position taken earlier would send the pointer to where the
    // widget used to be.
    const QPoint at = widget->mapToGlobal(inside);
    x->moveTo(at.x(), at.y());
    x->click();
}

TEST(SettingsWindowOnX, OpenedFromTheMenuItsControlsReachThePanelsTheLoginItemAndTheAgentsFiles) {
    if (!x || x->display().empty()) GTEST_SKIP() << "no Xvfb to run a private X server";
    test::StoreHarness h;
    NoWave wave;
    IdleCodexApproval approval;
    UpdateCheck updates{1, h.settings, h.clock, [](UpdateCheck::Done) {}};
    test::FakeOpener opener;
    FakeGlobalPointer pointer;
    PanelClock panelClock;
    PlainDesktopEffects effects;
    test::TempDir dir;
    const std::filesystem::path home = dir / "home";
    test::writeFile(home / ".claude/settings.json", fixture("pretty4-other-hooks.json"));
    test::writeFile(home / ".codex/hooks.json", fixture("codex-hooks.json"));
    test::writeFile(dir / "bundled-hook", "#!/bin/sh\nexit 0\n");
    // Replaces the file's mode with read, write and execute for the owner (0700); without the
    // execute bit the script could not be run.
    std::filesystem::permissions(dir / "bundled-hook", std::filesystem::perms::owner_all);
    // Read back from the disk before the delegate exists, so the later comparison is with what the
    // app found there.
    const std::string claudeBefore = test::readFile(home / ".claude/settings.json");
    const std::string codexBefore = test::readFile(home / ".codex/hooks.json");

    // Locals are destroyed in reverse order, so the delegate goes before the services it was given
    // and before `home` and `dir`, which the hook setup callback holds by reference.
    AppDelegate delegate({h.settings, h.clock, *h.store, h.log, *h.parts, approval, updates, wave, opener, pointer,
                          notchViewFactory(panelClock, effects),
                          [&] { return HookSetup(home, dir / "support/bin/pindle-hook", dir / "bundled-hook"); },
                          {}, false, {"Pindle"}, useSystemDesktop, {}, {}});
    delegate.applicationDidFinishLaunching();
    // One panel for each screen. Without this starting point, the single panel expected after
    // "Yalnız ana ekran" would prove nothing.
    ASSERT_EQ(delegate.panels().panels().size(), 2u);

    // "Ayarlar…" in the status menu.
    QAction* item = nullptr;
    for (QAction* action : delegate.status()->menu().actions())
        if (action->text() == StatusMenu::settingsTitle) item = action;
    ASSERT_NE(item, nullptr);
    item->trigger();
    SettingsWindow* window = delegate.settingsWindow();
    ASSERT_NE(window, nullptr);
    // isVisible() is Qt's own flag, while isExposed() waits for the window to be really on the
    // screen. The order matters: the window handle is touched only once the window is shown.
    ASSERT_TRUE(test::runUntil([&] { return window->isVisible() && window->windowHandle()->isExposed(); }, 5000));
    // Asks the X server rather than Qt: the window with this id must be viewable and measure 720
    // by 560 there.
    const auto tops = x->topLevels();
    EXPECT_TRUE(std::any_of(tops.begin(), tops.end(), [&](const test::PrivateX::Window& w) {
        return w.id == window->winId() && w.viewable && w.frame.width == 720 && w.frame.height == 560;
    }));
    EXPECT_TRUE(delegate.settingsRoute()->showing());
    EXPECT_EQ(window->shownPane(), SettingsPane::general);

    // "Ekranlar" → "Yalnız ana ekran": one panel left.
    QComboBox* screens = nullptr;
    for (QComboBox* box : window->findChildren<QComboBox*>())
        if (box->accessibleName() == "Ekranlar") screens = box;
    ASSERT_NO_FATAL_FAILURE(click(screens));
    ASSERT_TRUE(test::runUntil([&] { return screens->view()->isVisible(); }, 5000));
    // Found by its stored value and not by its label. The row number then leads to the entry's
    // rectangle in the popup, which is in viewport coordinates and so is mapped through the
    // viewport.
    const int mainOnly = screens->findData(QStringLiteral("main"));
    QAbstractItemView* list = screens->view();
    const QRect choice = list->visualRect(list->model()->index(mainOnly, 0));
    const QPoint at = list->viewport()->mapToGlobal(choice.center());
    test::runUntil([] { return false; }, 100);
    x->moveTo(at.x(), at.y());
    x->click();
    // On failure the stored setting is printed, which tells a click that missed the entry from a
    // choice that was saved without the panels following.
    ASSERT_TRUE(test::runUntil([&] { return delegate.panels().panels().size() == 1u; }, 5000))
        << h.settings.object("screens").toString().toStdString();
    EXPECT_EQ(h.settings.object("screens"), QVariant(QStringLiteral("main")));

    // The login item: the autostart entry comes and goes.
    const std::filesystem::path entry = *Places::autostartEntry();
    // The entry must be absent first, or the wait for it to appear would succeed before the click
    // had done anything.
    ASSERT_FALSE(std::filesystem::exists(entry));
    ASSERT_NO_FATAL_FAILURE(click(named<QCheckBox>(*window, "Girişte başlat")));
    ASSERT_TRUE(test::runUntil([&] { return std::filesystem::exists(entry); }, 5000));
    EXPECT_NE(test::readFile(entry).find("Exec="), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(click(named<QCheckBox>(*window, "Girişte başlat")));
    ASSERT_TRUE(test::runUntil([&] { return !std::filesystem::exists(entry); }, 5000));

    // The agents' hooks, installed and removed from the Agents pane.
    ASSERT_NO_FATAL_FAILURE(click(window->row(SettingsPane::agents)));
    ASSERT_TRUE(test::runUntil([&] { return window->shownPane() == SettingsPane::agents; }, 5000));
    auto* pane = qobject_cast<AgentsPane*>(window->paneContent());
    ASSERT_NE(pane, nullptr);
    // The app gives the pane its setup rows, checking while in view, and the requirement list.
    auto* rows = qobject_cast<SettingsSetupRows*>(pane->setupRows());
    ASSERT_NE(rows, nullptr);
    ASSERT_TRUE(test::runUntil([&] { return rows->live(); }, 5000));
    EXPECT_NE(pane->findChild<SettingsAgentNeeds*>(), nullptr);
    ASSERT_NO_FATAL_FAILURE(click(pane->installButton()));
    ASSERT_TRUE(test::runUntil([&] { return !pane->message().isEmpty() && !pane->changing(); }, 10000));
    EXPECT_TRUE(pane->message().startsWith("Kuruldu.")) << pane->message().toStdString();
    EXPECT_NE(test::readFile(home / ".claude/settings.json").find("pindle-hook"), std::string::npos);
    EXPECT_NE(test::readFile(home / ".codex/hooks.json").find("pindle-hook"), std::string::npos);
    EXPECT_EQ(pane->rowText(Agent::claude), "Kurulu");
    EXPECT_EQ(pane->rowText(Agent::codex), "Kurulu");

    ASSERT_NO_FATAL_FAILURE(click(pane->removeButton()));
    // The message of the installation may still be there, so waiting for a non-empty one, as
    // above, could end too early. The wait is for the new opening word.
    ASSERT_TRUE(test::runUntil([&] { return pane->message().startsWith("Kaldırıldı.") && !pane->changing(); }, 10000))
        << pane->message().toStdString();
    // The whole text is compared, so layout and the hooks of other programs must survive the
    // installation and removal, not just the absence of our own.
    EXPECT_EQ(test::readFile(home / ".claude/settings.json"), claudeBefore);
    EXPECT_EQ(test::readFile(home / ".codex/hooks.json"), codexBefore);
    EXPECT_EQ(pane->rowText(Agent::claude), "Kurulu değil");

    // Closing keeps the window and its pane; the menu brings the same one back.
    window->close();
    EXPECT_FALSE(delegate.settingsRoute()->open());
    // The pane itself lives on and is still asked through the old pointer; only its setup rows are
    // dropped while the window is closed.
    EXPECT_EQ(pane->setupRows(), nullptr);
    item->trigger();
    EXPECT_EQ(delegate.settingsWindow(), window);
    EXPECT_EQ(window->shownPane(), SettingsPane::agents);
    EXPECT_TRUE(delegate.settingsRoute()->open());
}

}  // namespace
}  // namespace pindle
