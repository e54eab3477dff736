// The panel's view in a real window on a private X server without a compositor, and the
// desktop's answers read from that server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <poll.h>
#include <xcb/xcb.h>

#include "ModelFakes.h"
#include "PanelTestSupport.h"
#include "panel/AgentCounter.h"
#include "panel/NotchView.h"
#include "panel/PanelClock.h"
#include "platform/DesktopEffects.h"
#include "support/HostileFiles.h"
#include "support/PrivateXServer.h"
#include "support/ScreenPixels.h"
#include "support/QtOnX.h"

namespace pindle {
namespace {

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

bool haveServer() { return server && !server->display().empty(); }

// Counts the update requests a window receives.
class UpdateCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest) ++requests;
        return false;
    }
    int requests = 0;
};

TEST(PanelWindowTest, OpensAndClosesWithItsSpringsThenRestsWithoutFrames) {
    if (!haveServer()) GTEST_SKIP() << "no Xvfb to run a private X server";
    test::StoreHarness h;
    auto desktop = systemDesktopEffects();
    PanelClock clock;
    constexpr std::uint32_t screen = 1;
    QWidget window(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setGeometry(280, 0, 720, 760);
    NotchViewSetup setup;
    setup.placement = {screen, 220, 24, 1, 0};
    setup.services = h.panelServices();
    NotchView view(*h.store, h.store->actions(), clock, *desktop, setup, &window);
    view.setGeometry(0, 0, 720, 760);
    window.show();
    ASSERT_TRUE(test::runUntil([&] { return view.frames().framesPainted() > 0; }, 120000));
    // No compositor on this server: the panel takes its flat form.
    EXPECT_TRUE(view.reading().reduceTransparency);

    UpdateCounter counter;
    window.windowHandle()->installEventFilter(&counter);
    const auto runAndRest = [&](const char* what) {
        SCOPED_TRACE(what);
        const auto before = view.frames().framesPainted();
        QElapsedTimer moving;
        moving.start();
        EXPECT_TRUE(view.frames().running());
        ASSERT_TRUE(test::runUntil([&] { return !view.frames().running(); }, 120000));
        const double seconds = moving.elapsed() / 1000.0;
        const auto frames = view.frames().framesPainted() - before;
        // How many frames a machine manages during a spring is bench_panel's figure; a busy one
        // paints fewer, correctly. The spring is painted, though...
        EXPECT_GE(frames, 1);
        // ...at the screen's refresh, not as fast as the machine can paint.
        EXPECT_LE(frames, seconds / view.frames().period() + 5);
        // At rest: no frame, no update request, no timer.
        const int requests = counter.requests;
        const auto painted = view.frames().framesPainted();
        test::runUntil([] { return false; }, 500);
        EXPECT_EQ(counter.requests, requests);
        EXPECT_EQ(view.frames().framesPainted(), painted);
        for (const QTimer* timer : window.findChildren<QTimer*>()) EXPECT_FALSE(timer->isActive());
    };

    h.store->setActiveScreen(screen);
    h.store->setExpanded(true);
    runAndRest("opening");
    const double opened = clock.now().seconds;
    // As high as its header, the open content (here the empty state) and the padding under it.
    const double openHeight = 88 + view.contentAt(opened).piece.height + 12;
    EXPECT_EQ(view.frameAt(opened).shape, (NotchShape{520, openHeight, 10, 22}));
    EXPECT_EQ(surfaceForm(view.frameAt(opened).look), SurfaceForm::reduced);

    h.store->setExpanded(false);
    runAndRest("closing");
    EXPECT_EQ(view.frameAt(clock.now().seconds).shape, (NotchShape{220, 24, 6, 10}));
    EXPECT_GT(counter.requests, 0);
}

// What the server shows of a window's area, as an image.
QImage onScreen(const QWidget& window, const QRect& area) {
    return test::screenImage(server->display(), area.translated(window.geometry().topLeft()));
}

TEST(PanelWindowTest, AtRestTheServerTurnsTheStripsCounterWithoutARepaint) {
    if (!haveServer()) GTEST_SKIP() << "no Xvfb to run a private X server";
    test::StoreHarness h;
    h.store->appendSession(test::makeSession(Agent::claude, "w1", SessionState::working, h.clock.now()));
    auto desktop = systemDesktopEffects();
    PanelClock clock;
    QWidget window(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setGeometry(280, 0, 720, 760);
    NotchViewSetup setup;
    setup.placement = {1, 220, 24, 1, 0};
    setup.services = h.panelServices();
    setup.serverBadges = true;
    NotchView view(*h.store, h.store->actions(), clock, *desktop, setup, &window);
    view.setGeometry(0, 0, 720, 760);
    window.show();
    ASSERT_TRUE(test::runUntil([&] { return view.counterLoops() == std::vector<Provider>{Provider::claude}; }, 5000));
    EXPECT_FALSE(view.badgeFramesRunning());

    // It turns on the screen while the view paints nothing.
    test::PaintLog log(view);
    const QRect area = view.movingRegion(clock.now().seconds).boundingRect();
    ASSERT_FALSE(area.isEmpty());
    std::vector<QImage> shots;
    test::runUntil(
        [&] {
            const QImage shot = onScreen(window, area);
            if (!shot.isNull() && (shots.empty() || shot != shots.back())) shots.push_back(shot);
            return shots.size() >= 4;
        },
        2000);
    EXPECT_GE(shots.size(), 4u);
    EXPECT_TRUE(log.regions.empty());

    // Each picture it shows is the view's own drawing at one step of the turn.
    const double started = *view.model().state().counters.started("claude");
    constexpr int steps = 36;
    std::vector<QImage> drawn;
    for (int i = 0; i < steps; ++i)
        drawn.push_back(view.drawArea(area, started + AgentCounter::spinPeriod * i / steps, QImage::Format_RGB32));
    for (const QImage& shot : shots)
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), shot), drawn.end());

    // A second working session: the counter shows 2, drawn anew.
    h.store->appendSession(test::makeSession(Agent::claude, "w2", SessionState::working, h.clock.now()));
    ASSERT_TRUE(test::runUntil([&] { return view.counterLoops().size() == 1 && !view.frames().running(); }, 5000));
    const double again = *view.model().state().counters.started("claude");
    EXPECT_GT(again, started);
    bool two = false;
    test::runUntil(
        [&] {
            const QImage shot = onScreen(window, area);
            for (int i = 0; i < steps && !two; ++i)
                two = shot == view.drawArea(area, again + AgentCounter::spinPeriod * i / steps, QImage::Format_RGB32);
            return two;
        },
        3000);
    EXPECT_TRUE(two);

    // Opening, the view draws everything again and the server's pictures go.
    h.store->setActiveScreen(1);
    h.store->setExpanded(true);
    ASSERT_TRUE(test::runUntil([&] { return view.frames().running(); }, 3000));
    EXPECT_TRUE(view.counterLoops().empty());
}

// --- The desktop's answers ------------------------------------------------------------------

class X11Client {
public:
    X11Client() {
        c = xcb_connect(server->display().c_str(), nullptr);
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    ~X11Client() { xcb_disconnect(c); }
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t id = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return id;
    }
    xcb_window_t window() {
        const xcb_window_t id = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        sync();
        return id;
    }
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
    // From here on the server tells this connection of every change of the window's properties.
    void watchProperties(xcb_window_t window) {
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
        sync();
    }
    // Waits until the server tells of a change of `property` on a watched window, which
    // another connection made: the change is in place for what this one reads next. False
    // when none comes within 10 s, a bound for safety only.
    bool propertyChanged(xcb_window_t window, xcb_atom_t property) {
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                const bool seen = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                                  notify->window == window && notify->atom == property;
                std::free(event);
                if (seen) return true;
            }
            pollfd ready{xcb_get_file_descriptor(c), POLLIN, 0};
            if (::poll(&ready, 1, 10000) <= 0) return false;
        }
    }

    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
};

TEST(DesktopEffectsTest, TellsACompositorByItsSelectionAndItsBlurByTheSupportedList) {
    if (!haveServer()) GTEST_SKIP() << "no Xvfb to run a private X server";
    auto desktop = systemDesktopEffects();
    EXPECT_FALSE(desktop->compositing());
    EXPECT_FALSE(desktop->blursBehind());

    // A stand-in compositing manager: it owns the screen's compositor selection.
    X11Client manager;
    const xcb_window_t owner = manager.window();
    xcb_set_selection_owner(manager.c, owner, manager.atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
    manager.sync();
    // Only the first question waits for the server's answer; a change is seen a question later.
    EXPECT_TRUE(test::runUntil([&] { return desktop->compositing(); }, 20000));
    EXPECT_FALSE(desktop->blursBehind());

    const xcb_atom_t blur = manager.atom("_KDE_NET_WM_BLUR_BEHIND_REGION");
    const xcb_atom_t supported[] = {manager.atom("_NET_WM_NAME"), blur};
    xcb_change_property(manager.c, XCB_PROP_MODE_REPLACE, manager.root, manager.atom("_NET_SUPPORTED"),
                        XCB_ATOM_ATOM, 32, 2, supported);
    manager.sync();
    EXPECT_TRUE(desktop->blursBehind());

    // The blur request is a list of rectangles on the window; an empty region removes it. The
    // desktop sets it on a connection of its own: the manager reads it once told of the change,
    // as a real one does.
    const xcb_window_t panel = manager.window();
    manager.watchProperties(panel);
    QRegion region(QRect(10, 0, 300, 80));
    region += QRect(20, 80, 280, 10);
    desktop->setBlurBehind(panel, region);
    ASSERT_TRUE(manager.propertyChanged(panel, blur));
    auto read = [&]() -> std::vector<std::uint32_t> {
        auto* reply = xcb_get_property_reply(
            manager.c, xcb_get_property(manager.c, 0, panel, blur, XCB_ATOM_CARDINAL, 0, 64), nullptr);
        std::vector<std::uint32_t> values;
        if (reply && reply->format == 32) {
            const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            values.assign(v, v + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    };
    EXPECT_EQ(read(), (std::vector<std::uint32_t>{10, 0, 300, 80, 20, 80, 280, 10}));
    desktop->setBlurBehind(panel, {});
    ASSERT_TRUE(manager.propertyChanged(panel, blur));
    EXPECT_TRUE(read().empty());

    // The manager goes away: no compositor, so no blur either.
    xcb_destroy_window(manager.c, owner);
    manager.sync();
    EXPECT_TRUE(test::runUntil([&] { return !desktop->compositing(); }, 20000));
    EXPECT_FALSE(desktop->blursBehind());
}

TEST(DesktopEffectsTest, CapturesWhatTheScreenShows) {
    if (!haveServer()) GTEST_SKIP() << "no Xvfb to run a private X server";
    auto desktop = systemDesktopEffects();
    QWidget red(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    red.setStyleSheet("background: rgb(200, 10, 10)");
    red.setGeometry(100, 100, 200, 100);
    red.show();
    QImage shot;
    test::runUntil(
        [&] {
            shot = desktop->capture(*red.screen(), QRect(50, 120, 300, 40));
            return !shot.isNull() && shot.pixelColor(150, 20) == QColor(200, 10, 10);
        },
        3000);
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(300, 40));
    EXPECT_EQ(shot.pixelColor(150, 20), QColor(200, 10, 10));
    EXPECT_NE(shot.pixelColor(10, 20), QColor(200, 10, 10));  // left of the window
}

TEST(DesktopEffectsTest, ReducedMotionFromKdesAnimationSpeed) {
    struct Case {
        const char* text;
        std::optional<bool> off;
    };
    const Case cases[] = {
        {"[KDE]\nAnimationDurationFactor=0\n", true},
        {"[General]\nName=x\n\n[KDE]\nSingleClick=false\nAnimationDurationFactor=0.5\n", false},
        {"[KDE]\r\nAnimationDurationFactor = 0 \r\n", true},
        {"[KDE][$i]\nAnimationDurationFactor=0\n", std::nullopt},
        {"[KDE]\nAnimationDurationFactor[$i]=0\n", true},
        {"[General]\nAnimationDurationFactor=0\n", std::nullopt},
        {"[KDE]\nAnimationDurationFactor=fast\n", std::nullopt},
        {"[KDE]\nAnimationDurationFactor=0\nAnimationDurationFactor=1\n", false},
        {"# [KDE]\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(kdeAnimationsOff(c.text), c.off) << c.text;
}

TEST(KdeAnimationsTest, TheFactorReadsTheSameUnderATurkishLocale) {
    const test::TurkishNumbers turkish;
    ASSERT_TRUE(turkish.active());
    EXPECT_EQ(kdeAnimationsOff("[KDE]\nAnimationDurationFactor=0.0\n"), true);
    EXPECT_EQ(kdeAnimationsOff("[KDE]\nAnimationDurationFactor=0.5\n"), false);
}

}  // namespace
}  // namespace pindle
