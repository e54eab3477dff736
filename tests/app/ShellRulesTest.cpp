// The launch's decisions and the status menu's changing items.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/StatusMenu.h"
#include "app/WindowPlacement.h"
#include "onboarding/OnboardingModel.h"
#include "platform/DisplaySession.h"
#include "settings/AppVersion.h"
#include "settings/Settings.h"
#include "support/TempDir.h"

namespace pindle {
namespace {

// The launch counts as a person's unless an argument after the first starts with two dashes or
// PINDLE_SOCKET is in the environment. Position does not matter: "--brand" behind "x" is enough,
// while "-v" with its single dash is not.
TEST(ShellRulesTest, ANormalLaunchIsOneAPersonStarted) {
    using Environment = std::map<std::string, std::string>;
    struct Case {
        const char* what;
        // The whole argument list, program name first. That first entry is not read as an option,
        // so "--odd-name" alone stays normal, and an empty list is accepted too.
        std::vector<std::string> arguments;
        // Presence decides, not content: PINDLE_SOCKET set to an empty text still makes the launch
        // not normal.
        Environment environment;
        bool normal;
    };
    const std::vector<Case> cases{
        {"no arguments", {"Pindle"}, {{"HOME", "/home/a"}}, true},
        {"a plain argument", {"Pindle", "notes.txt"}, {}, true},
        {"--characters", {"Pindle", "--characters", "/tmp/packs"}, {}, false},
        {"a --render- option", {"Pindle", "--render-panel"}, {}, false},
        {"-- later on", {"Pindle", "x", "--brand"}, {}, false},
        {"a single dash", {"Pindle", "-v"}, {}, true},
        {"the program's own name", {"--odd-name"}, {}, true},
        {"socket override", {"Pindle"}, {{"PINDLE_SOCKET", "/tmp/s"}}, false},
        {"empty socket override", {"Pindle"}, {{"PINDLE_SOCKET", ""}}, false},
        {"no arguments at all", {}, {}, true},
    };
    for (const Case& c : cases) {
        // Puts the row's label into any failure message below, since the expectation itself does
        // not name the row.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(OnboardingModel::isNormalLaunch(c.arguments, c.environment), c.normal);
    }
}

// Two stored values decide together. Onboarding opens when the done value is missing or 0, and
// also over a finished one when a usable step is still stored. Done 1 with step 2 opens; done 1
// with step 5 does not.
TEST(ShellRulesTest, OnboardingOpensWhenNeverFinishedOrLeftHalfway) {
    struct Case {
        const char* what;
        // An empty optional leaves the key unwritten, which is how a first launch differs from a
        // stored 0.
        std::optional<QVariant> done;
        // A QVariant rather than an integer, so that a row can store the step with the wrong type:
        // the text "2" must not count as step 2.
        std::optional<QVariant> step;
        bool opens;
    };
    const std::vector<Case> cases{
        {"first launch", std::nullopt, std::nullopt, true},
        {"finished", qint64(1), std::nullopt, false},
        {"finished, then started again and left at step 2", qint64(1), qint64(2), true},
        {"finished, step out of range", qint64(1), qint64(5), false},
        {"finished, step stored as text", qint64(1), QVariant(QStringLiteral("2")), false},
        {"step 0 counts as a step", qint64(1), qint64(0), true},
        {"done 0", qint64(0), std::nullopt, true},
        {"done 2", qint64(2), std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each row, so no row reads the values an earlier one stored. It is
        // declared before the settings and therefore outlives them.
        test::TempDir dir;
        Settings settings(dir / "settings.json");
        if (c.done) settings.set("onboardingDone", *c.done);
        if (c.step) settings.set("onboardingStep", *c.step);
        // Reads the values back through the settings instead of passing the row's own, so missing,
        // mistyped and out-of-range values are part of what is tested.
        EXPECT_EQ(OnboardingModel::opensAtLaunch(settings.integer(SettingKey::onboardingDone),
                                                 OnboardingProgress::savedStep(settings)),
                  c.opens);
    }
}

TEST(ShellRulesTest, TheMenuShowsKeepAwakeAndAnOfferedUpdate) {
    EXPECT_EQ(StatusMenu::update(false, true, std::nullopt),
              (StatusMenu::Update{false, true, false, ""}));
    EXPECT_EQ(StatusMenu::update(true, true, std::nullopt), (StatusMenu::Update{true, true, false, ""}));
    // The title carries the release's version only; neither the build number 142 nor the notes
    // appear in it.
    EXPECT_EQ(StatusMenu::update(false, true, Release{"1.4.2", 142, {"Notlar"}}),
              (StatusMenu::Update{false, true, true, "Pindle 1.4.2 çıktı, indir…"}));
    // Where the desktop cannot keep the computer awake the item is off, unless it is on and
    // must be turned off again.
    EXPECT_EQ(StatusMenu::update(false, false, std::nullopt),
              (StatusMenu::Update{false, false, false, ""}));
    EXPECT_EQ(StatusMenu::update(true, false, std::nullopt), (StatusMenu::Update{true, true, false, ""}));
}

// A display that answers wins even where Qt was asked for Wayland. Without one, "wayland" and
// "xcb" both end in none, while "offscreen" is left as given because it needs no display.
TEST(ShellRulesTest, TheAppRunsOnX11OrOnWhatTheUserChose) {
    using DisplaySession::Choice;
    struct Case {
        const char* what;
        DisplaySession::Environment environment;
        // Whether the display answers is handed in beside the environment, so a row can pair a
        // DISPLAY value such as ":42" with no answer.
        bool reachable;
        Choice choice;
    };
    const std::vector<Case> cases{
        {"X11 session", {std::nullopt, ":0"}, true, Choice::x11},
        {"Wayland session with XWayland", {std::nullopt, ":1"}, true, Choice::x11},
        {"Qt asked for Wayland", {"wayland", ":1"}, true, Choice::x11},
        {"Qt asked for Wayland with decorations", {"wayland-egl", ":1"}, true, Choice::x11},
        {"Wayland without XWayland", {"wayland", std::nullopt}, false, Choice::none},
        {"no display at all", {std::nullopt, std::nullopt}, false, Choice::none},
        {"DISPLAY set but nobody answers", {std::nullopt, ":42"}, false, Choice::none},
        {"xcb asked for, nobody answers", {"xcb", ":42"}, false, Choice::none},
        {"offscreen rendering", {"offscreen", std::nullopt}, false, Choice::asGiven},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DisplaySession::choose(c.environment, c.reachable), c.choice);
    }
}

TEST(ShellRulesTest, TheVersionComesFromTheBuild) {
    // This build is configured with the project's version and build number.
    EXPECT_EQ(appVersion(), PINDLE_TEST_VERSION);
    // The expected number is wrapped in an optional, so a build without a number fails here as
    // well.
    EXPECT_EQ(appBuild(), std::optional<std::int64_t>(PINDLE_TEST_BUILD));
}

// A window opens with its title bar clear of every part of the screen a panel takes the pointer
// on, centred where nothing is in the way.
TEST(WindowPlacement, TheTitleBarOpensClearOfThePanels) {
    using WindowPlacement::gap;
    using WindowPlacement::titleBar;
    const QRect screen(0, 0, 1920, 1080);
    const QSize window(720, 560);
    // The window is centred together with its title bar, so the bar's height comes off before
    // halving. Across, (1920 - 720) / 2 gives the 600 in the rows below.
    const int centredTop = (1080 - 560 - titleBar) / 2;
    const QRect strip(760, 0, 400, 32);
    // As wide as the window and at the same left edge, down to 400: a centred title bar would lie
    // under it.
    const QRect openPanel(600, 0, 720, 400);
    struct Case {
        const char* what;
        QRect available;
        std::vector<QRect> covered;
        // The top left corner of the title bar, not of the contents beneath it.
        QPoint at;
        // False when title bar and window together run past the foot of the available area. The
        // card row starts below 520, and 520 + 560 already uses up all 1080.
        bool fits;
    };
    const Case cases[] = {
        {"nothing in the way", screen, {}, {600, centredTop}, true},
        {"a strip above the title bar", screen, {strip}, {600, centredTop}, true},
        {"the open panel over it", screen, {strip, openPanel}, {600, 400 + gap}, true},
        {"a panel beside it", screen, {QRect(0, 0, 500, 700)}, {600, centredTop}, true},
        // A limit card hanging below the panel pushes it further; the panel then no longer meets it.
        {"a card under the panel", screen, {openPanel, QRect(900, 400, 200, 120)}, {600, 520 + gap}, false},
        {"a low screen under the strip", QRect(0, 0, 800, 600), {QRect(200, 0, 400, 32)}, {40, 32 + gap}, false},
        {"a low screen with the panel open", QRect(0, 0, 800, 600), {QRect(40, 0, 720, 400)}, {40, 400 + gap}, false},
        {"a free area below a desktop bar", QRect(0, 30, 1920, 1050), {}, {600, 30 + (1050 - 600) / 2}, true},
    };
    for (const Case& c : cases) {
        const WindowPlacement::Placement place = WindowPlacement::clearOf(c.available, window, c.covered);
        EXPECT_EQ(place.at, c.at) << c.what;
        EXPECT_EQ(place.fits, c.fits) << c.what;
        // Checked apart from the expected points: the bar's full width must miss each covered
        // part. The window's body is not held to this.
        const QRect bar(place.at, QSize(window.width(), titleBar));
        for (const QRect& part : c.covered) EXPECT_FALSE(bar.intersects(part)) << c.what;
    }
}

// A window taller than the room below the strip ends at the screen's foot, its frame and title
// bar whole on the screen and clear of the strip; where it fits it keeps its size.
TEST(WindowPlacement, AWindowTooTallForTheScreenEndsAtItsFoot) {
    const QSize natural(720, 560);
    // Left, top, right, bottom: the frame adds 2 to the width and 21 to the height, which is the
    // 21 taken off in the rows below.
    const QMargins frame(1, 20, 1, 1);
    struct Case {
        const char* what;
        QRect available;
        std::vector<QRect> covered;
        // The size without the frame. On the 640 × 480 screen that leaves 640 - 2 = 638 by 480 -
        // 21 = 459.
        QSize size;
    };
    const Case cases[] = {
        {"1280 × 800 under the strip", QRect(0, 0, 1280, 800), {QRect(526, 0, 228, 32)}, natural},
        {"1024 × 600 under the strip", QRect(0, 0, 1024, 600), {QRect(398, 0, 228, 32)},
         QSize(720, 600 - (32 + WindowPlacement::gap) - 21)},
        {"1024 × 600 without a strip", QRect(0, 0, 1024, 600), {}, natural},
        {"a desktop bar and the strip", QRect(0, 28, 1024, 572), {QRect(398, 0, 228, 32)},
         QSize(720, 600 - (32 + WindowPlacement::gap) - 21)},
        {"narrower than the window", QRect(0, 0, 640, 480), {}, QSize(638, 480 - 21)},
    };
    for (const Case& c : cases) {
        const WindowPlacement::Fitted fitted = WindowPlacement::fitted(c.available, natural, frame, c.covered);
        EXPECT_EQ(fitted.size, c.size) << c.what;
        // The position is the frame's outer corner, so the margins are added to the size only: 720
        // × 560 becomes 722 × 581.
        const QRect whole(fitted.at, fitted.size.grownBy(frame));
        EXPECT_TRUE(c.available.contains(whole)) << c.what << ": " << whole.y() << " to " << whole.bottom();
        const QRect bar(fitted.at, QSize(whole.width(), WindowPlacement::titleBar));
        for (const QRect& part : c.covered) EXPECT_FALSE(bar.intersects(part)) << c.what;
    }
}

}  // namespace
}  // namespace pindle
