// A held permission request on a private X server with a compositing manager of the test's
// own: the arrival wave shows below the panel, the panel opens at the wave's climax, and the
// wave's window goes with its frames stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <utility>

#include <QApplication>
#include <QElapsedTimer>
#include <QPalette>
#include <QPointer>

#include <xcb/composite.h>

#include "AnswerFakes.h"
#include "EventTestSupport.h"
#include "ModelFakes.h"
#include "PanelTestSupport.h"
#include "app/AppDelegate.h"
#include "onboarding/CodexApproval.h"
#include "mascot/ArrivalWave.h"
#include "mascot/BandCapture.h"
#include "mascot/WaveOverlay.h"
#include "ui/FrameDriver.h"
#include "panel/NotchPanel.h"
#include "panel/PanelClock.h"
#include "panel/PanelSet.h"
#include "panel/PanelViews.h"
#include "platform/DesktopEffects.h"
#include "platform/ScreenCapture.h"
#include "settings/UpdateCheck.h"
#include "store/SessionStore.h"
#include "support/IdleCodexApproval.h"
#include "support/PlatformFakes.h"
#include "support/PrivateX.h"
#include "support/QtOnX.h"
#include "support/TempDir.h"

namespace pindle {
namespace {

test::PrivateX* x = nullptr;

// One screen with the server's output; an X11 session, whatever the one running the tests is.
const auto* environment = ::testing::AddGlobalTestEnvironment(new test::QtOnX(
    [] {
        x = new test::PrivateX(1280, 832, {{"A", {0, 0, 1280, 832}, true, true}});
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("XDG_SESSION_TYPE", "x11");
        return x->display();
    },
    [] {
        delete x;
        x = nullptr;
    }));

// What a compositing manager does that matters here: it owns the screen's compositing
// selection and has every top-level window's contents kept in a pixmap of its own (the
// server still draws them to the screen itself).
bool compositing = false;

void becomeCompositor() {
    if (std::exchange(compositing, true)) return;
    xcb_connection_t* c = x->connection();
    const xcb_window_t owner = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, owner, x->root(), -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const char* name = "_NET_WM_CM_S0";
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 13, name), nullptr);
    ASSERT_NE(atom, nullptr);
    xcb_set_selection_owner(c, owner, atom->atom, XCB_CURRENT_TIME);
    std::free(atom);
    std::free(xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    xcb_composite_redirect_subwindows(c, x->root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Someone else's window, filled with one colour by the server.
xcb_window_t paintedWindow(const test::XRect& frame, std::uint32_t pixel) {
    xcb_connection_t* c = x->connection();
    const xcb_window_t id = xcb_generate_id(c);
    const std::uint32_t values[] = {pixel, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, x->root(), static_cast<std::int16_t>(frame.x),
                      static_cast<std::int16_t>(frame.y), static_cast<std::uint16_t>(frame.width),
                      static_cast<std::uint16_t>(frame.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, id);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return id;
}

TEST(ScreenCapture, OurWindowsAreRebuiltFromTheWindowsBelowThem) {
    if (!x || x->display().empty()) GTEST_SKIP() << "no Xvfb to run a private X server";
    // Without a compositing manager no picture could leave our windows out: none is permitted.
    if (!compositing) {
        EXPECT_FALSE(systemScreenCapture()->permitted());
    }
    becomeCompositor();
    const xcb_window_t theirs = paintedWindow({100, 100, 300, 200}, 0x00ff00);
    // One of ours over the middle of it, red.
    QWidget ours(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    ours.setAutoFillBackground(true);
    QPalette red = ours.palette();
    red.setColor(QPalette::Window, Qt::red);
    ours.setPalette(red);
    ours.setGeometry(150, 150, 100, 60);
    ours.show();
    ASSERT_TRUE(test::runUntil([&] { return ours.isVisible(); }, 5000));
    test::runUntil([] { return false; }, 200);

    const auto capture = systemScreenCapture();
    ASSERT_TRUE(capture->permitted());
    const std::optional<CaptureContent> content = capture->content(true);
    ASSERT_TRUE(content);
    ASSERT_EQ(content->displays.size(), 1u);
    const std::uint32_t display = content->displays[0].id;
    const auto self = static_cast<std::int32_t>(QCoreApplication::applicationPid());
    const auto listed = [&](std::uint32_t id) {
        return std::find_if(content->windows.begin(), content->windows.end(),
                            [id](const CaptureWindow& w) { return w.id == id; });
    };
    ASSERT_NE(listed(static_cast<std::uint32_t>(ours.winId())), content->windows.end());
    EXPECT_EQ(listed(static_cast<std::uint32_t>(ours.winId()))->pid, self);
    ASSERT_NE(listed(theirs), content->windows.end());

    auto pictureAt = [&](bool includeSelf) {
        CaptureRequest request = stillRequest(*content, display, QSizeF(1280, 832), 1, std::nullopt, includeSelf, self);
        const QImage picture = capture->grab(request);
        return picture.isNull() ? QColor() : picture.pixelColor(200, 180);
    };
    EXPECT_EQ(pictureAt(true), QColor(Qt::red));
    EXPECT_EQ(pictureAt(false), QColor(Qt::green));
    // Beside ours the screen is read as it is.
    CaptureRequest beside = stillRequest(*content, display, QSizeF(1280, 832), 1, QRectF(110, 110, 20, 20), false, self);
    const QImage corner = capture->grab(beside);
    ASSERT_EQ(corner.size(), QSize(20, 20));
    EXPECT_EQ(corner.pixelColor(5, 5), QColor(Qt::green));
    xcb_destroy_window(x->connection(), theirs);
    xcb_flush(x->connection());
}

TEST(ArrivalWaveWindow, AHeldPermissionRequestPlaysTheWaveBelowThePanelAndOpensItAtTheClimax) {
    if (!x || x->display().empty()) GTEST_SKIP() << "no Xvfb to run a private X server";
    becomeCompositor();
    // Someone's window under the notch, for the still picture to show.
    x->makeWindow({300, 0, 680, 400});

    test::StoreHarness h;
    SystemClock waveClock;
    OverlayArrivalWave wave(h.settings, waveClock, systemScreenCapture(), standardWaveSurroundings());
    IdleCodexApproval approval;
    // A build whose feed is never reached.
    UpdateCheck updates{1, h.settings, h.clock, [](UpdateCheck::Done) {}};
    test::FakeOpener opener;
    FakeGlobalPointer pointer;
    PanelClock panelClock;
    const auto effects = systemDesktopEffects();
    ASSERT_TRUE(effects->compositing());
    test::TempDir dir;
    AppDelegate delegate({h.settings, h.clock, *h.store, h.log, *h.parts, approval, updates, wave, opener, pointer,
                          notchViewFactory(panelClock, *effects),
                          [&dir] { return HookSetup(dir.path(), std::nullopt, dir / "missing-hook"); },
                          {}, false, {"Pindle"}, {}, {}, {}});
    delegate.applicationDidFinishLaunching();
    ASSERT_EQ(delegate.panels().panels().size(), 1u);
    NotchPanel* panel = delegate.panels().panels().begin()->second;
    ASSERT_TRUE(test::runUntil([&] { return panel->isVisible(); }, 5000));

    QPointer<WaveOverlay> overlay;
    QElapsedTimer sincePresented;
    double openedAfter = -1;
    bool waveShowedAtOpen = false;
    std::int64_t framesAtEnd = -1;
    bool runningAtEnd = true;
    QObject::connect(&wave, &OverlayArrivalWave::presented, &wave, [&](WaveOverlay* shown) {
        overlay = shown;
        sincePresented.start();
    });
    QObject::connect(h.store.get(), &SessionStore::expandedValueChanged, &wave, [&] {
        if (h.store->expanded() && openedAfter < 0 && sincePresented.isValid()) {
            openedAfter = sincePresented.elapsed() / 1000.0;
            waveShowedAtOpen = wave.running() && !overlay.isNull();
        }
    });
    QObject::connect(&wave, &OverlayArrivalWave::finished, &wave, [&] {
        framesAtEnd = overlay ? overlay->frames().framesPainted() : -1;
        runningAtEnd = overlay && overlay->frames().running();
    });

    h.store->handle(test::hookEvent(Agent::claude, "PermissionRequest"), true);
    ASSERT_TRUE(test::settle([&] { return !h.tov->attentions.empty(); }));
    ASSERT_TRUE(h.tov->cue());
    EXPECT_TRUE(wave.running());
    EXPECT_FALSE(h.store->expanded());

    // The still picture is taken off the main thread, then the wave shows.
    ASSERT_TRUE(test::runUntil([&] { return !overlay.isNull(); }, 10000));
    ASSERT_EQ(wave.shown().size(), 1u);
    EXPECT_EQ(wave.shown()[0].effect, OverlayArrivalWave::Effect::stillWarp);
    ASSERT_TRUE(test::runUntil([&] { return overlay->frames().framesPainted() > 0; }, 5000));

    // On the X server: over the whole screen, directly below the panel.
    const auto windows = x->topLevels();
    const auto at = [&](unsigned long id) {
        return std::find_if(windows.begin(), windows.end(), [id](const auto& w) { return w.id == id; });
    };
    const auto overlayOnX = at(overlay->windowID());
    const auto panelOnX = at(panel->winId());
    ASSERT_NE(overlayOnX, windows.end());
    ASSERT_NE(panelOnX, windows.end());
    EXPECT_TRUE(overlayOnX->viewable);
    EXPECT_TRUE(overlayOnX->overrideRedirect);
    EXPECT_EQ(overlayOnX->frame, (test::XRect{0, 0, 1280, 832}));
    EXPECT_EQ(overlayOnX + 1, panelOnX);
    // It takes no pointer.
    EXPECT_TRUE(x->inputShape(overlay->windowID()).empty());

    // The panel opens at the climax, not before, while the wave still shows. (How soon after
    // the climax a busy machine gets there is no test's business.)
    ASSERT_TRUE(test::runUntil([&] { return h.store->expanded(); }, 120000));
    EXPECT_GE(openedAfter, 0.7);
    EXPECT_TRUE(waveShowedAtOpen);

    // Then it goes, its frames stopped; how many it painted is the machine's figure.
    ASSERT_TRUE(test::runUntil([&] { return !wave.running(); }, 120000));
    EXPECT_GE(framesAtEnd, 1);
    EXPECT_FALSE(runningAtEnd);
    ASSERT_TRUE(test::runUntil([&] { return overlay.isNull(); }, 2000));
    const auto after = x->topLevels();
    EXPECT_TRUE(std::none_of(after.begin(), after.end(),
                             [](const auto& w) { return w.viewable && w.frame == test::XRect{0, 0, 1280, 832} &&
                                                        w.overrideRedirect; }));
    delegate.applicationWillTerminate();
}

}  // namespace
}  // namespace pindle
