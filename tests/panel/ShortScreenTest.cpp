// The open panel on short and scaled screens of a private X server: it grows no further down
// than the screen's work area, so a waiting card's buttons show on the screen and take a real
// click there, however many sessions work. Built twice: unscaled (SCREEN_SCALE 1) and with Qt
// scaling every screen by two (SCREEN_SCALE 2).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QScreen>

#include <xcb/xcb.h>

#include "AnswerFakes.h"
#include "RivirOzid/DecisionOutput.h"
#include "panel/NotchPanel.h"
#include "panel/NotchView.h"
#include "panel/PanelClock.h"
#include "panel/PanelSet.h"
#include "panel/PanelViews.h"
#include "platform/DesktopEffects.h"
#include "store/SessionStore.h"
#include "support/PlatformFakes.h"
#include "support/PrivateX.h"

namespace pindle::test {
namespace {

constexpr int scaleFactor = SCREEN_SCALE;
// The two builds report apart.
#if SCREEN_SCALE == 1
#define ScreensTest ShortScreenTest
#else
#define ScreensTest ScaledScreenTest
#endif

// A screen as the desktop gives it, its work area (both in the server's pixels), and the
// working sessions that fill its panel.
struct Case {
    const char* what;
    PrivateX::Monitor monitor;
    XRect work;
    int working = 0;
};

xcb_atom_t atom(PrivateX& x, const std::string& name) {
    auto* reply = xcb_intern_atom_reply(
        x.connection(), xcb_intern_atom(x.connection(), 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr);
    const xcb_atom_t id = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return id;
}

void setCardinals(PrivateX& x, const std::string& name, const std::vector<std::uint32_t>& items) {
    xcb_change_property(x.connection(), XCB_PROP_MODE_REPLACE, x.root(), atom(x, name), XCB_ATOM_CARDINAL, 32,
                        static_cast<std::uint32_t>(items.size()), items.data());
    std::free(xcb_get_input_focus_reply(x.connection(), xcb_get_input_focus(x.connection()), nullptr));
}

std::vector<std::uint32_t> numbers(const XRect& r) {
    return {std::uint32_t(r.x), std::uint32_t(r.y), std::uint32_t(r.width), std::uint32_t(r.height)};
}

#if SCREEN_SCALE == 1
// Two screens side by side; the first has a 30-pixel dock along its bottom. With more than one
// screen Qt leaves the desktop's work area aside, so the window manager's areas per monitor
// (as GNOME's publishes them) tell it.
constexpr int serverWidth = 1024 + 1280, serverHeight = 600;
constexpr bool qtSeesWorkArea = false;
const std::vector<Case> cases{
    {"1024x600 with a dock, 20 working", {"A", {0, 0, 1024, 600}, true, true}, {0, 0, 1024, 570}, 20},
    {"1280x480, 40 working", {"B", {1024, 0, 1280, 480}}, {1024, 0, 1280, 480}, 40},
};
void announceWorkAreas(PrivateX& x) {
    std::vector<std::uint32_t> areas;
    for (const Case& c : cases)
        for (std::uint32_t n : numbers(c.work)) areas.push_back(n);
    setCardinals(x, "_NET_CURRENT_DESKTOP", {0});
    setCardinals(x, "_GTK_WORKAREAS_D0", areas);
}
#else
// One screen that Qt scales by two, with a 60-pixel dock along its bottom in the desktop's one
// work area, which Qt reads for a single screen.
constexpr int serverWidth = 1920, serverHeight = 1080;
constexpr bool qtSeesWorkArea = true;
const std::vector<Case> cases{
    {"1920x1080 at scale 2 (960x540) with a dock, 10 working", {"A", {0, 0, 1920, 1080}, true, true},
     {0, 0, 1920, 1020}, 10},
};
void announceWorkAreas(PrivateX& x) { setCardinals(x, "_NET_WORKAREA", numbers(cases.front().work)); }
#endif

// A rectangle of the case's screen in Qt's coordinates: a screen keeps its top-left corner and
// is scaled about it.
QRectF logical(const Case& c, const XRect& r) {
    const XRect& m = c.monitor.frame;
    return QRectF(m.x + double(r.x - m.x) / scaleFactor, m.y + double(r.y - m.y) / scaleFactor,
                  double(r.width) / scaleFactor, double(r.height) / scaleFactor);
}

class ScreensTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::vector<PrivateX::Monitor> monitors;
        for (const Case& c : cases) monitors.push_back(c.monitor);
        x = new PrivateX(serverWidth, serverHeight, monitors);
        if (x->display().empty()) return;
        announceWorkAreas(*x);
        qputenv("DISPLAY", x->display().c_str());
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("QT_SCALE_FACTOR", QByteArray::number(scaleFactor));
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
        harness = std::make_unique<AnswerHarness>();
        harness->settings.prepareForLaunch();
    }
    void TearDown() override {
        panels.reset();
        harness.reset();
        settle();
    }

    // Lets the app take in what the X server sent.
    static void settle() {
        std::free(xcb_get_input_focus_reply(x->connection(), xcb_get_input_focus(x->connection()), nullptr));
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    bool settleUntil(const std::function<bool()>& condition) {
        return waitUntil(
            [&] {
                settle();
                return condition();
            },
            std::chrono::minutes(2));
    }
    // A real movement to a point in Qt's coordinates, reported as the raw-event watcher would.
    void moveTo(QPointF at) {
        x->moveTo(static_cast<int>(at.x() * scaleFactor), static_cast<int>(at.y() * scaleFactor));
        pointer.move();
        settle();
    }
    enum class Opening { byPointer, forTheCard };
    void answersTheCardOn(const Case& c, Opening opening);

    static PrivateX* x;
    static QApplication* app;
    FakeGlobalPointer pointer;
    PanelClock panelClock;
    PlainDesktopEffects effects;
    std::unique_ptr<AnswerHarness> harness;
    std::unique_ptr<PanelSet> panels;
};

PrivateX* ScreensTest::x = nullptr;
QApplication* ScreensTest::app = nullptr;

// Where each button of the card lies: every one in the drawn panel and on the screen's work
// area; "İzin ver"'s middle, in Qt's global coordinates.
std::optional<QPointF> buttonsOnScreen(const NotchView& view, double t, const std::string& card, const QRectF& work) {
    const NotchFrame frame = view.frameAt(t);
    const QTransform toView = view.contentTransform(frame) * frame.canvasTransform;
    const QPainterPath drawn = frame.canvasTransform.map(panelClipPath(frame));
    std::optional<QPointF> allow;
    int buttons = 0;
    for (const ContentHit& hit : view.contentAt(t).piece.hits) {
        const auto* decide = std::get_if<Act::Decide>(&hit.action);
        if (!decide || decide->id != card) continue;
        ++buttons;
        const QRectF inView = toView.mapRect(hit.rect);
        const QRectF global = inView.translated(view.mapToGlobal(QPointF(0, 0)));
        EXPECT_TRUE(drawn.contains(inView)) << hit.key();
        EXPECT_TRUE(work.contains(global)) << hit.key() << " at y " << global.top() << "–" << global.bottom()
                                           << ", work area to " << work.bottom();
        if (decide->action == DecisionAction::allow) allow = global.center();
    }
    EXPECT_GE(buttons, 2);
    if (!allow || !work.contains(*allow)) return std::nullopt;
    return allow;
}

// However many sessions work, the waiting card's buttons show on the screen's work area, as the
// panel opens and once the pointer is in it, and a real click on "İzin ver" there answers the
// request.
void ScreensTest::answersTheCardOn(const Case& c, Opening opening) {
    panels.reset();
    harness->install();
    QScreen* screen = QGuiApplication::screenAt(logical(c, c.monitor.frame).center().toPoint());
    ASSERT_TRUE(screen);
    const QRectF work = logical(c, c.work);
    // Away from every strip and from the open panel, which hangs from the screen's top middle.
    moveTo(work.bottomLeft() + QPointF(5, -5));
    if (qtSeesWorkArea) {
        EXPECT_EQ(QRectF(screen->availableGeometry()), work);
    }

    const Date now = harness->clock.now();
    for (int i = 0; i < c.working; ++i)
        harness->store->appendSession(makeSession(Agent::codex, "w" + std::to_string(i), SessionState::working,
                                                  now - i));
    harness->store->appendSession(makeDecision(Agent::claude, "p1", "R1", now));
    harness->hooks->held.insert("R1");
    const std::string asked = "claude:p1:R1";

    panels = std::make_unique<PanelSet>(PanelSet::Services{
        *harness->store, harness->log, harness->settings, harness->clock, pointer,
        notchViewFactory(panelClock, effects), harness->panelServices()});
    QObject::connect(&pointer, &GlobalPointer::moved, panels.get(), &PanelSet::pointerPass);
    panels->build();
    NotchPanel* panel = nullptr;
    for (const auto& [id, candidate] : panels->panels())
        if (candidate->screen() == screen) panel = candidate;
    ASSERT_TRUE(panel);
    if (opening == Opening::byPointer) {
        moveTo(QPointF(screen->geometry().center().x(), screen->geometry().top() + 5));
    } else {
        harness->store->setAutoFocus(asked);
        harness->store->setActiveScreen(panels->screenUnderPointer());
        harness->store->setExpanded(true);
    }
    ASSERT_TRUE(harness->store->expanded());
    ASSERT_EQ(panels->panel(harness->store->activeScreen()), panel);
    const auto* view = static_cast<NotchView*>(panel->content());
    const auto rest = [&] { return settleUntil([&] { return !view->frames().running(); }); };
    ASSERT_TRUE(rest());
    std::optional<QPointF> allow = buttonsOnScreen(*view, panelClock.now().seconds, asked, work);
    ASSERT_TRUE(allow);

    // The pointer in the panel may grow it; the card is in reach all the same.
    moveTo(*allow);
    ASSERT_TRUE(rest());
    allow = buttonsOnScreen(*view, panelClock.now().seconds, asked, work);
    ASSERT_TRUE(allow);
    moveTo(*allow);
    // Clicked until the answer goes out: a button that has just shown may hold back a click.
    ASSERT_TRUE(settleUntil([&] {
        if (harness->hooks->calls.empty()) x->click();
        return !harness->hooks->calls.empty();
    }));
    EXPECT_EQ(harness->hooks->calls,
              (std::vector<FakeHeldHooks::Call>{{"output", "R1", DecisionOutput::permission(true), ""}}));
}

TEST_F(ScreensTest, TheWaitingCardsButtonsShowOnTheScreenAndTakeAClick) {
    for (const Case& c : cases)
        for (const Opening opening : {Opening::byPointer, Opening::forTheCard}) {
            SCOPED_TRACE(std::string(c.what) + (opening == Opening::byPointer ? ", opened by the pointer"
                                                                              : ", opened for the card"));
            answersTheCardOn(c, opening);
        }
}

#if SCREEN_SCALE == 1
// A dock that comes or grows after the panels were built shortens the open panel all the same.
TEST_F(ScreensTest, TheDesktopsNewWorkAreaRebuildsThePanels) {
    panels = std::make_unique<PanelSet>(PanelSet::Services{
        *harness->store, harness->log, harness->settings, harness->clock, pointer,
        notchViewFactory(panelClock, effects), harness->panelServices()});
    int builds = 0;
    QObject::connect(panels.get(), &PanelSet::built, [&] { ++builds; });
    panels->build();
    const Case& docked = cases.front();
    QScreen* screen = QGuiApplication::screenAt(logical(docked, docked.monitor.frame).center().toPoint());
    const auto limit = [&] {
        for (const auto& [id, panel] : panels->panels())
            if (panel->screen() == screen)
                return static_cast<NotchView*>(panel->content())->frameAt(panelClock.now().seconds).openLimit;
        return 0.0;
    };
    EXPECT_EQ(limit(), docked.work.height);

    Case biggerDock = docked;
    biggerDock.work.height = 500;
    std::vector<std::uint32_t> areas = numbers(biggerDock.work);
    for (std::uint32_t n : numbers(cases.back().work)) areas.push_back(n);
    setCardinals(*x, "_GTK_WORKAREAS_D0", areas);
    ASSERT_TRUE(settleUntil([&] { return builds == 2; }));
    EXPECT_EQ(limit(), 500);
    announceWorkAreas(*x);
    EXPECT_TRUE(settleUntil([&] { return builds == 3; }));
}
#endif

}  // namespace
}  // namespace pindle::test
