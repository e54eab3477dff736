// The mascot in the closed strip of a real panel window, on a private X server: at rest its
// frames are pictures the server keeps.
#include <gtest/gtest.h>

#include <memory>

#include <QWidget>


#include "DirectorFixture.h"
#include "PanelTestSupport.h"
#include "panel/NotchView.h"
#include "panel/PanelClock.h"
#include "support/PrivateXServer.h"
#include "support/QtOnX.h"
#include "support/ScreenPixels.h"

namespace pindle {
namespace {

// Set by the first callback below and deleted and cleared by the second, so it is null outside
// that span; the test checks it before use.
test::PrivateXServer* server = nullptr;

const auto* environment = ::testing::AddGlobalTestEnvironment(new test::QtOnX(
    [] {
        server = new test::PrivateXServer("1280x832x24");
        return server->display();
    },
    [] {
        delete server;
        server = nullptr;
    }));

// The colour the server shows at a point of the screen.
QRgb shownAt(QPoint at) {
    const QImage pixel = test::screenImage(server->display(), QRect(at, QSize(1, 1)));
    return pixel.isNull() ? 0 : pixel.pixel(0, 0);
}

class MascotWindowTest : public test::DirectorTest {};

// Steps the typing clip while logging the view's paints, and reads the result from the server's
// screen instead of from the view.
TEST_F(MascotWindowTest, AtRestTheStripsMascotChangesFramesWithoutARepaint) {
    if (!server || server->display().empty()) GTEST_SKIP() << "no Xvfb to run a private X server";
    test::StoreHarness harness;
    test::FakeDesktopEffects desktop;
    PanelClock panelClock;
    QWidget window(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setGeometry(280, 0, 720, 760);
    NotchViewSetup setup;
    setup.placement = {4, 220, 24, 1, 0};
    setup.mascot = &tov();
    setup.characters = &cache();
    setup.services = harness.panelServices();
    setup.serverBadges = true;
    NotchView view(*harness.store, harness.store->actions(), panelClock, desktop, setup, &window);
    view.setGeometry(0, 0, 720, 760);
    window.show();
    // Waits for a first paint and for the frame loop to stop, so that a paint left over from
    // opening cannot land in the log below.
    ASSERT_TRUE(test::runUntil([&] { return view.frames().framesPainted() > 0 && !view.frames().running(); }, 5000));

    // The view sits at the window's origin, so adding the window's top left turns view coordinates
    // into screen coordinates.
    const QPoint centre = window.geometry().topLeft() + view.mascotRect(panelClock.now().seconds).center().toPoint();
    // Polls because the server shows a change some time after the call that made it. One pixel is
    // enough: each frame is filled with a single colour of its own.
    const auto showsFrame = [&](int frame) {
        return test::runUntil([&] { return shownAt(centre) == test::frameColour(frame).rgb(); }, 3000);
    };
    run(tov().playClip("typing", 1));
    QCoreApplication::processEvents();
    ASSERT_TRUE(test::runUntil([&] { return view.mascotPictured(); }, 3000));
    EXPECT_TRUE(showsFrame(0));

    // Created only once the picture is in place, so the empty log at the end covers just the two
    // frame changes.
    test::PaintLog log(view);
    // Just past one frame at 8 fps, which lasts 0.125 s; the second step reaches 0.26 s, past
    // frame 2's start at 0.25 s.
    at(now() + 0.13);
    EXPECT_TRUE(showsFrame(1));
    at(now() + 0.13);
    EXPECT_TRUE(showsFrame(2));
    EXPECT_TRUE(view.mascotPictured());
    EXPECT_TRUE(log.regions.empty());

    // Opened, the view draws the mascot itself again.
    harness.store->setActiveScreen(4);
    harness.store->setExpanded(true);
    ASSERT_TRUE(test::runUntil([&] { return view.frames().running(); }, 3000));
    EXPECT_FALSE(view.mascotPictured());
}

}  // namespace
}  // namespace pindle
