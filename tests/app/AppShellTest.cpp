// The real app on a private X server with two screens of different heights, looked at the way
// the X server sees its windows, and driven with real pointer movements and clicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "../bridge/HookProcess.h"
#include "support/AppProcess.h"
#include "support/PrivateX.h"
#include "support/TempDir.h"

namespace pindle::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string hookProgram = PINDLE_BIN_DIR "/pindle-hook";
const std::string sessionID = "5c0f3f8e-7b43-4bb0-9a61-3b0a3c4d2e10";

struct Layout {
    const char* what;
    std::vector<PrivateX::Monitor> monitors;
    int width;
    int height;
    std::vector<XRect> frames;  // of the panels, left to right
};

// 832 and 1200 high: the left one holds the server's output (an id), the right one has none.
const Layout tallAndShort{"832 + 1200",
                          {{"A", {0, 0, 1280, 832}, true, true}, {"B", {1280, 0, 1472, 1200}}},
                          2752,
                          1200,
                          {{280, 0, 720, 760}, {1512, 0, 1008, 1064}}};
const Layout laptopSized{"982 + 832",
                         {{"A", {0, 0, 1512, 982}, true, true}, {"B", {1512, 0, 1280, 832}}},
                         2792,
                         982,
                         {{331, 0, 850, 898}, {1792, 0, 720, 760}}};

// The app with its own home folder on its own X server.
class AppOnX {
public:
    explicit AppOnX(const Layout& layout, bool withTestWindow = true)
        : x(layout.width, layout.height, layout.monitors) {
        if (x.display().empty()) return;
        // A window of someone else's below the panels, to tell where clicks land.
        if (withTestWindow) below = x.makeWindow({0, 0, layout.monitors[0].frame.width, 800});
    }

    std::vector<std::string> environment() const {
        return {"HOME=" + home.path().string(), "XDG_RUNTIME_DIR=" + (home / "run").string(),
                "DISPLAY=" + x.display(), "PATH=" + systemPath(),
                // No session bus of the test's own: one started for this server would end
                // with it and take the app down before it quits.
                "DBUS_SESSION_BUS_ADDRESS=disabled:", "GSETTINGS_BACKEND=memory",
                // Not a launch by a person: no onboarding window over the strips.
                "PINDLE_SOCKET=" + (home / "bridge.sock").string()};
    }
    void start() {
        std::filesystem::create_directories(home / "run");
        app = std::make_unique<AppProcess>(environment());
    }
    std::vector<PrivateX::Window> panels() {
        std::vector<PrivateX::Window> found;
        for (const auto& w : x.viewableNamed("Pindle"))
            if (w.overrideRedirect) found.push_back(w);
        std::sort(found.begin(), found.end(),
                  [](const auto& a, const auto& b) { return a.frame.x < b.frame.x; });
        return found;
    }
    // As long as the app may take to start on a loaded machine.
    bool waitForPanels(std::size_t count) {
        return waitUntil([&] { return panels().size() == count; }, std::chrono::minutes(2));
    }
    // The panel's input region, panel-local.
    std::vector<XRect> hitArea(std::size_t index) { return x.inputShape(panels().at(index).id); }
    // Where the window is in the stack, counted from the bottom.
    long stackPosition(xcb_window_t id) {
        const auto stack = x.topLevels();
        return std::find_if(stack.begin(), stack.end(), [&](const auto& w) { return w.id == id; }) -
               stack.begin();
    }

    TempDir home;
    PrivateX x;
    xcb_window_t below = 0;
    std::unique_ptr<AppProcess> app;
};

// A panel's strip as drawn (220 × 24 on these screens), with the 4-point margin, panel-local.
XRect closedHitArea(const XRect& frame) { return {frame.width / 2 - 110 - 4, -4, 228, 32}; }

bool isOpen(const std::vector<XRect>& area) { return !area.empty() && area[0].height > 32; }

class AppShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb";
    }
    // The app on its own server, once its panels are up.
    void launch(const Layout& layout, bool withTestWindow = true) {
        run = std::make_unique<AppOnX>(layout, withTestWindow);
        ASSERT_FALSE(run->x.display().empty());
        run->start();
        ASSERT_TRUE(run->waitForPanels(layout.frames.size())) << run->app->err;
    }
    std::unique_ptr<AppOnX> run;
};

TEST_F(AppShellTest, OnePanelPerScreenAtTheTopCentreAboveOtherWindows) {
    for (const Layout* layout : {&tallAndShort, &laptopSized}) {
        SCOPED_TRACE(layout->what);
        ASSERT_NO_FATAL_FAILURE(launch(*layout));
        const auto panels = run->panels();
        for (std::size_t i = 0; i < panels.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(panels[i].overrideRedirect);
            EXPECT_EQ(panels[i].frame, layout->frames[i]);
            // The window is mapped first; its input and visible shapes follow at once after.
            EXPECT_TRUE(waitUntil([&] {
                return !run->hitArea(i).empty() && !run->x.visibleShape(panels[i].id).empty();
            }));
            EXPECT_EQ(run->hitArea(i), (std::vector<XRect>{closedHitArea(panels[i].frame)}));
            // No compositor here: only the strip itself is shown, not a black panel.
            EXPECT_EQ(run->x.visibleShape(panels[i].id),
                      (std::vector<XRect>{{panels[i].frame.width / 2 - 110, 0, 220, 24}}));
            // Stacked above the window that was there first.
            EXPECT_GT(run->stackPosition(panels[i].id), run->stackPosition(run->below));
        }
        EXPECT_EQ(run->app->stop(SIGTERM), 0);
    }
}

TEST_F(AppShellTest, ClicksPassThroughExceptOverTheStrip) {
    ASSERT_NO_FATAL_FAILURE(launch(tallAndShort));
    run->x.pressesOn(run->below);

    // Inside the panel's window, away from its strip: the window below gets the click.
    run->x.moveTo(400, 300);
    run->x.click();
    EXPECT_TRUE(waitUntil([&] { return run->x.pressesOn(run->below) == 1; }));
    // On the strip: the panel takes it.
    run->x.moveTo(640, 10);
    run->x.click();
    run->x.moveTo(1000, 700);
    run->x.click();
    EXPECT_TRUE(waitUntil([&] { return run->x.pressesOn(run->below) == 1; }))
        << "only the click away from the strip reaches the window below";
    EXPECT_EQ(run->app->stop(SIGTERM), 0);
}

TEST_F(AppShellTest, HoveringTheStripOpensAndLeavingClosesAMomentLater) {
    ASSERT_NO_FATAL_FAILURE(launch(tallAndShort));

    for (std::size_t screen : {0u, 1u}) {
        SCOPED_TRACE(screen);
        const XRect frame = run->panels()[screen].frame;
        const int centre = frame.x + frame.width / 2;
        // Just inside the margin, left of the strip.
        run->x.moveTo(centre - 110 - 4, 20);
        ASSERT_TRUE(waitUntil([&] { return isOpen(run->hitArea(screen)); })) << run->app->err;
        // The other panel keeps its closed strip.
        EXPECT_FALSE(isOpen(run->hitArea(1 - screen)));

        run->x.moveTo(centre, 700);
        const auto left = Clock::now();
        ASSERT_TRUE(waitUntil([&] { return !isOpen(run->hitArea(screen)); })) << run->app->err;
        EXPECT_GE(Clock::now() - left, 550ms) << "closes only after the pointer stayed away";
        EXPECT_EQ(run->hitArea(screen), (std::vector<XRect>{closedHitArea(frame)}));
    }
    // Each screen is known by its RandR output's id; the right one has none.
    const std::string log = readFile(run->home / ".local/state/Pindle/autoopen.log");
    for (const std::uint32_t id : {run->x.outputID(), 0u})
        EXPECT_NE(log.find(" open reason=hover screen=" + std::to_string(id) +
                           " x=-114 from notch centre, y=20 below top, widened part=no (extra 0 pt)"),
                  std::string::npos)
            << log;
    EXPECT_EQ(run->app->stop(SIGTERM), 0);
}

TEST_F(AppShellTest, AClickElsewhereClosesThePanelThatOpenedForAFinishedTurn) {
    ASSERT_NO_FATAL_FAILURE(launch(tallAndShort));
    const auto transcript = run->home / ".claude/projects/-home-dev-work" / (sessionID + ".jsonl");
    writeFile(transcript, readFile(std::filesystem::path(PINDLE_FIXTURES) /
                                   "store-events/claude-typed.jsonl"));
    ASSERT_TRUE(run->app->waitFor("bridge listening")) << run->app->err;
    // The pointer rests on the right screen, away from its strip.
    run->x.moveTo(2000, 900);

    auto event = [&](const std::string& name, const std::string& fixture) {
        auto input = nlohmann::json::parse(readFile(std::filesystem::path(PINDLE_SHARED_FIXTURES) /
                                                    "agent-hooks/claude-2.1.346" / fixture));
        input["session_id"] = sessionID;
        input["transcript_path"] = transcript.string();
        return std::make_unique<HookProcess>(
            hookProgram, std::vector<std::string>{"claude", name}, input.dump(),
            std::vector<std::string>{"HOME=" + run->home.path().string(),
                                     "PINDLE_SOCKET=" + (run->home / "bridge.sock").string()});
    };
    event("UserPromptSubmit", "UserPromptSubmit.json")->wait();
    // The finished turn is held for a reply; the hook waits meanwhile.
    auto stop = event("Stop", "Stop.json");
    ASSERT_TRUE(waitUntil([&] { return isOpen(run->hitArea(1)); })) << run->app->err;
    EXPECT_FALSE(isOpen(run->hitArea(0)));

    // It opened by itself and the pointer never visited it: it does not close by itself.
    std::this_thread::sleep_for(1200ms);
    EXPECT_TRUE(isOpen(run->hitArea(1)));

    run->x.moveTo(100, 700);
    run->x.click();
    EXPECT_TRUE(waitUntil([&] { return !isOpen(run->hitArea(1)); })) << run->app->err;
    EXPECT_EQ(run->app->stop(SIGTERM), 0);
}

// Xvfb has no system tray: the status menu opens from a right-click on the strip instead.
TEST_F(AppShellTest, WithoutATrayTheStripsRightClickOpensTheMenu) {
    ASSERT_NO_FATAL_FAILURE(launch(tallAndShort, false));
    ASSERT_TRUE(run->app->waitFor("no system tray")) << run->app->err;
    auto menus = [&] {
        std::vector<PrivateX::Window> found;
        for (const auto& w : run->x.topLevels())
            if (w.viewable && w.overrideRedirect && w.name != "Pindle") found.push_back(w);
        return found;
    };
    ASSERT_TRUE(menus().empty());
    run->x.moveTo(640, 10);
    run->x.click(3);
    ASSERT_TRUE(waitUntil([&] { return menus().size() == 1; })) << run->app->err;
    // Where the pointer is, with room for the seven items.
    const XRect menu = menus()[0].frame;
    EXPECT_EQ(menu.x, 640);
    EXPECT_EQ(menu.y, 10);
    EXPECT_GT(menu.height, 100);
    // It stays open once the button is up.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(menus().size(), 1u);
    EXPECT_EQ(run->app->stop(SIGTERM), 0);
}

TEST_F(AppShellTest, ScreensComingAndGoingRebuildThePanels) {
    ASSERT_NO_FATAL_FAILURE(launch(tallAndShort));
    run->x.removeMonitor("B");
    ASSERT_TRUE(run->waitForPanels(1)) << run->app->err;
    EXPECT_EQ(run->panels()[0].frame, tallAndShort.frames[0]);
    run->x.addMonitor({"C", {1280, 0, 1472, 982}});
    ASSERT_TRUE(run->waitForPanels(2)) << run->app->err;
    EXPECT_EQ(run->panels()[1].frame, (XRect{1280 + 736 - 425, 0, 850, 898}));
    EXPECT_EQ(run->app->stop(SIGTERM), 0);
}

TEST(AppWithoutDisplayTest, SaysSoInOneLineAndEnds) {
    TempDir home;
    for (const std::vector<std::string>& display :
         {std::vector<std::string>{}, std::vector<std::string>{"DISPLAY=:4242"}}) {
        std::vector<std::string> environment{"HOME=" + home.path().string(), "PATH=" + systemPath()};
        environment.insert(environment.end(), display.begin(), display.end());
        AppProcess app(environment);
        EXPECT_EQ(app.wait(), 1);
        EXPECT_EQ(app.err,
                  "Pindle bir grafik oturumunda çalışır (X11 ya da XWayland ile Wayland); "
                  "bağlanılacak ekran bulunamadı.\n");
    }
}

TEST_F(AppShellTest, HangingUpSavesAndQuits) {
    ASSERT_NO_FATAL_FAILURE(launch(tallAndShort, false));
    ASSERT_TRUE(run->app->waitFor("bridge listening")) << run->app->err;
    EXPECT_EQ(run->app->stop(SIGHUP), 0);
    EXPECT_NE(run->app->err.find("SIGHUP, quitting"), std::string::npos) << run->app->err;
    EXPECT_NE(run->app->err.find("sessions saved, bridge closed"), std::string::npos);
}

// Under a real window manager: the panels stay where they are, above a maximised window, on
// every workspace, and nothing manages them.
TEST_F(AppShellTest, AWindowManagerLeavesThePanelsAlone) {
    run = std::make_unique<AppOnX>(tallAndShort, false);
    if (run->x.spawn({"openbox", "--config-file", "/dev/null"}) <= 0) GTEST_SKIP() << "no openbox";
    ASSERT_TRUE(waitUntil([&] { return run->x.managerRunning() && run->x.currentDesktop(); }));
    run->start();
    ASSERT_TRUE(run->waitForPanels(2)) << run->app->err;

    run->x.makeMaximisedWindow();
    // The manager frames it and fills the left screen with it, from the top edge down.
    auto managed = [&]() -> std::optional<PrivateX::Window> {
        for (const auto& w : run->x.topLevels())
            if (w.viewable && !w.overrideRedirect && w.frame.width >= 1280) return w;
        return std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] { return managed() && managed()->frame.y == 0; }));
    for (const auto& panel : run->panels())
        EXPECT_GT(run->stackPosition(panel.id), run->stackPosition(managed()->id));

    // A hover still reaches the strip over the maximised window.
    run->x.moveTo(640, 10);
    ASSERT_TRUE(waitUntil([&] { return isOpen(run->hitArea(0)); })) << run->app->err;
    run->x.moveTo(640, 600);
    ASSERT_TRUE(waitUntil([&] { return !isOpen(run->hitArea(0)); })) << run->app->err;

    run->x.switchDesktop(1);
    ASSERT_TRUE(waitUntil([&] { return run->x.currentDesktop() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !managed().has_value(); })) << "the other workspace is empty";
    const auto panels = run->panels();
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_EQ(panels[0].frame, tallAndShort.frames[0]);
    EXPECT_EQ(panels[1].frame, tallAndShort.frames[1]);
    EXPECT_EQ(run->app->stop(SIGTERM), 0);
}

// Under a window manager with four workspaces, switching among them keeps the panel windows: a
// new window would lose what the old one showed (the lines read of a long request, the scroll
// places) and the strip would flicker. Only a workspace whose docks leave another work area
// builds them anew, as a dock that comes does.
TEST_F(AppShellTest, AWorkspaceSwitchKeepsThePanelWindows) {
    run = std::make_unique<AppOnX>(tallAndShort, false);
    if (run->x.spawn({"openbox", "--config-file", "/dev/null"}) <= 0) GTEST_SKIP() << "no openbox";
    ASSERT_TRUE(waitUntil([&] { return run->x.managerRunning() && run->x.currentDesktop() == 0; }));
    // The third workspace has a dock along the left screen's foot, as a desktop that publishes
    // the areas per monitor tells it.
    run->x.publish("_GTK_WORKAREAS_D2", {0, 0, 1280, 792, 1280, 0, 1472, 1200});
    run->start();
    ASSERT_TRUE(run->waitForPanels(2)) << run->app->err;

    auto ids = [&] {
        std::vector<xcb_window_t> found;
        for (const auto& panel : run->panels()) found.push_back(panel.id);
        return found;
    };
    struct Step {
        int desktop;
        bool rebuilt;
    };
    const Step steps[] = {{1, false}, {3, false}, {0, false}, {2, true}, {0, true}, {1, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE("to workspace " + std::to_string(step.desktop));
        const std::vector<xcb_window_t> before = ids();
        ASSERT_EQ(before.size(), 2u);
        run->x.switchDesktop(step.desktop);
        ASSERT_TRUE(waitUntil([&] { return run->x.currentDesktop() == step.desktop; }));
        if (step.rebuilt) {
            ASSERT_TRUE(waitUntil([&] {
                const auto now = ids();
                return now.size() == 2 && now[0] != before[0] && now[1] != before[1];
            })) << run->app->err;
        } else {
            // The first answer comes once the app has read the switch, the second once it has
            // done what reading it set off.
            for (int ping = 0; ping < 2 && ids() == before; ++ping) ASSERT_TRUE(run->x.roundTrip(before[0]));
            EXPECT_EQ(ids(), before);
        }
        const auto panels = run->panels();
        ASSERT_EQ(panels.size(), 2u);
        EXPECT_EQ(panels[0].frame, tallAndShort.frames[0]);
        EXPECT_EQ(panels[1].frame, tallAndShort.frames[1]);
    }
    EXPECT_EQ(run->app->stop(SIGTERM), 0);
}

// On a small screen under a window manager, each of the app's windows opens whole on the
// screen, title bar included: at a person's first start the offer to move the app, and once it
// is installed the onboarding; the settings, asked for with the accessibility request.
TEST_F(AppShellTest, TheAppsWindowsOpenWholeOnTheScreen) {
    struct Case {
        const char* what;
        int width;
        int height;
        bool installed;  // else the offer to move comes first
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"the offer to move at 1024 × 600", 1024, 600, false, {}},
        {"the onboarding at 1024 × 600", 1024, 600, true, {}},
        {"the onboarding at 1280 × 800", 1280, 800, true, {}},
        {"the settings at 1024 × 600", 1024, 600, true, {"--request-accessibility"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Layout screen{c.what, {{"A", {0, 0, c.width, c.height}, true, true}}, c.width, c.height, {}};
        run = std::make_unique<AppOnX>(screen, false);
        ASSERT_FALSE(run->x.display().empty());
        if (run->x.spawn({"openbox", "--config-file", "/dev/null"}) <= 0) GTEST_SKIP() << "no openbox";
        ASSERT_TRUE(waitUntil([&] { return run->x.managerRunning(); }, std::chrono::minutes(2)));
        // Started by a person: no socket named for it.
        std::vector<std::string> environment = run->environment();
        std::erase_if(environment, [](const std::string& entry) { return entry.starts_with("PINDLE_SOCKET="); });
        std::filesystem::create_directories(run->home / "run");
        const std::filesystem::path executable = c.installed ? AppProcess::install(run->home.path()) : "";
        run->app = std::make_unique<AppProcess>(environment, c.arguments, std::vector<std::string>{},
                                                std::filesystem::path(), executable);
        // The manager's frame around the window, once it has framed it.
        auto framed = [&]() -> std::optional<XRect> {
            for (const auto& w : run->x.topLevels())
                if (w.viewable && !w.overrideRedirect && w.frame.width >= 600) return w.frame;
            return std::nullopt;
        };
        ASSERT_TRUE(waitUntil([&] { return framed().has_value(); }, std::chrono::minutes(2))) << run->app->err;
        const auto whole = [&] {
            const std::optional<XRect> f = framed();
            return f && f->x >= 0 && f->y >= 0 && f->x + f->width <= c.width && f->y + f->height <= c.height;
        };
        EXPECT_TRUE(waitUntil(whole, std::chrono::minutes(1)))
            << framed()->x << "," << framed()->y << " " << framed()->width << " × " << framed()->height;
        EXPECT_EQ(run->app->stop(SIGTERM), 0) << run->app->err;
    }
}

}  // namespace
}  // namespace pindle::test
