// Which screens get a panel, where it sits, and where it takes the pointer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/PanelScreens.h"
#include "panel/PointerPass.h"

namespace pindle {
namespace {

// Table-driven checks of the static functions in PanelScreens and PointerPass, run on plain values
// with no window or display. The first half takes screen descriptions through the choice of
// screens, the work area and the panel's geometry. The second half builds a spot from a panel
// frame, open or closed, and puts points through it in screen coordinates, then reads the same
// spot back as rectangles in the panel's own coordinates. The last tables cover the two decisions
// after the pointer leaves: whether to schedule a check, and whether that check collapses the
// panel. Cases share no mutable state, so their order doesn't matter.
ScreenInfo plainScreen(double width, double height, double topBar = 0) {
    ScreenInfo s;
    s.frame = {0, 0, width, height};
    s.available = {0, topBar, width, height - topBar};
    return s;
}

// The scale is the full frame height over 832, held between 1 and 1.4: 982 gives about 1.18, 1200
// would give 1.44 and stops at 1.4. The 720 x 760 panel is multiplied by it and rounded up to
// whole points, so 849.8 x 897.03 becomes 850 x 898, centred on the screen.
TEST(PanelGeometryTest, PanelFrameAndStripFollowTheScreen) {
    struct Case {
        const char* what;
        ScreenInfo screen;
        PanelGeometry expected;
    };
    ScreenInfo offset = plainScreen(1512, 982, 30);
    // A screen away from the origin shows that the panel's x and y are absolute while its room is
    // relative: the available area ends at 130 + 952 = 1082, which is 982 below the frame's top at
    // 100.
    offset.frame.x = offset.available.x = 1280;
    offset.frame.y = offset.available.y = 100;
    // The line above set this to the frame's top, so the 30 point bar has to be added again.
    offset.available.y = 130;
    ScreenInfo notched = plainScreen(1512, 982);
    notched.safeAreaTop = 32;
    notched.leftAreaMaxX = 662;
    notched.rightAreaMinX = 850;  // a notch 188 wide
    // Moving one edge also takes the notch off centre, to x 737, yet the panel is still expected
    // around the screen's middle at 756. The strip narrows from 300 to 280 while the notch loses
    // 38, so the two don't shrink in step.
    ScreenInfo narrowNotch = notched;
    narrowNotch.rightAreaMinX = 812;  // 150 wide
    // With no side edges the notch's width can't be worked out: it counts as 0 and the strip keeps
    // the plain width of 220, but the safe area still sets its height.
    ScreenInfo notchedNoAreas = plainScreen(1512, 982);
    notchedNoAreas.safeAreaTop = 37;
    ScreenInfo docked = plainScreen(1024, 600, 27);
    // Shortens the area from below, so the room ends at 27 + 525 = 552 while the panel's frame
    // stays as it was without a dock.
    docked.available.height -= 48;  // and a dock along the bottom
    const std::vector<Case> cases{
        {"832 high, no bar", plainScreen(1280, 832), {0, {220, 24}, 1, {280, 0, 720, 760}, 832}},
        {"short screen keeps scale 1", plainScreen(1024, 600), {0, {220, 24}, 1, {152, 0, 720, 760}, 600}},
        {"short screen with a dock", docked, {0, {220, 27}, 1, {152, 0, 720, 760}, 552}},
        {"982 high, 30 pt bar", offset, {0, {220, 30}, 982.0 / 832, {1280 + 756 - 425, 100, 850, 898}, 982}},
        {"1200 high", plainScreen(1472, 1200, 20), {0, {220, 24}, 1.4, {232, 0, 1008, 1064}, 1200}},
        {"1600 high stays at 1.4", plainScreen(2560, 1600, 27), {0, {220, 27}, 1.4, {776, 0, 1008, 1064}, 1600}},
        {"notch 188 wide", notched, {188, {300, 32}, 982.0 / 832, {331, 0, 850, 898}, 982}},
        {"notch 150 wide", narrowNotch, {150, {280, 32}, 982.0 / 832, {331, 0, 850, 898}, 982}},
        {"notch without side areas", notchedNoAreas, {0, {220, 37}, 982.0 / 832, {331, 0, 850, 898}, 982}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PanelGeometry g = PanelScreens::geometry(c.screen);
        EXPECT_EQ(g.notchWidth, c.expected.notchWidth);
        EXPECT_EQ(g.compact, c.expected.compact);
        // The scale is a quotient, so it gets a tolerance of a few rounding steps; the other
        // values are whole numbers and are compared exactly.
        EXPECT_DOUBLE_EQ(g.scale, c.expected.scale);
        EXPECT_EQ(g.frame, c.expected.frame);
        EXPECT_EQ(g.room, c.expected.room);
    }
}

// Qt's available geometry, cut by the desktop's own area for the screen's monitor where it
// publishes one per monitor; the published areas are in the server's pixels, which Qt divides by
// the screen's pixel ratio about the screen's top-left corner.
TEST(PanelGeometryTest, TheWorkAreaIsTheDesktopsAreaOfTheScreensMonitor) {
    const Rect left{0, 0, 1024, 600}, right{1024, 0, 960, 540};
    // The second area is in pixels: at ratio 2 its 1920 x 1020 becomes 960 x 510, while its x
    // stays 1024 because the division is about the screen's own corner.
    const std::vector<Rect> published{{0, 32, 1024, 520}, {1024, 0, 1920, 1020}};
    struct Case {
        const char* what;
        Rect frame, available;
        double ratio;
        std::vector<Rect> published;
        Rect expected;
    };
    // Where both areas apply the result is their overlap: 32 to 552 cut at 500 leaves a height of
    // 468. An area that misses the screen is ignored, since overlapping with it would leave no
    // room at all.
    const std::vector<Case> cases{
        {"nothing published: Qt's", left, {0, 10, 1024, 590}, 1, {}, {0, 10, 1024, 590}},
        {"the left monitor's", left, left, 1, published, {0, 32, 1024, 520}},
        {"cut by Qt's too", left, {0, 0, 1024, 500}, 1, published, {0, 32, 1024, 468}},
        {"the right monitor's, scaled by two", right, right, 2, published, {1024, 0, 960, 510}},
        {"an area on no screen leaves Qt's", left, left, 1, {{3000, 0, 100, 100}}, left},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PanelScreens::workArea(c.frame, c.available, c.ratio, c.published), c.expected);
    }
}

TEST(PanelGeometryTest, ScreenModesChooseTheScreens) {
    // Geometry keeps its defaults, as the choice is tested on id, name and primary flag alone.
    auto screen = [](std::uint32_t id, std::string name, bool primary) {
        ScreenInfo s;
        s.id = id;
        s.name = std::move(name);
        s.primary = primary;
        return s;
    };
    const std::vector<ScreenInfo> laptopAndMonitor{screen(71, "HDMI-1", true),
                                                   screen(70, "eDP-1", false)};
    const std::vector<ScreenInfo> desktop{screen(80, "DP-1", false), screen(81, "DP-2", true)};
    const std::vector<ScreenInfo> xwayland{screen(90, "XWAYLAND0", true),
                                           screen(91, "XWAYLAND1", false)};
    // Two screens share id 0. The first one in the list keeps it and the second is dropped, so an
    // id stands for one panel.
    const std::vector<ScreenInfo> sameIDs{screen(0, "A", true), screen(0, "B", false),
                                          screen(5, "C", false)};
    struct Case {
        const char* mode;
        // A reference, so the lists above must outlive the table.
        const std::vector<ScreenInfo>& screens;
        std::vector<std::uint32_t> ids;
    };
    // The results keep the order of the input. An unknown mode acts as "all". "internal" may
    // choose nothing, as on the desktop, but takes every screen when the names are XWAYLAND ones,
    // which can't tell a laptop panel from a monitor.
    const std::vector<Case> cases{
        {"all", laptopAndMonitor, {71, 70}},
        {"main", laptopAndMonitor, {71}},
        {"internal", laptopAndMonitor, {70}},
        {"internal", desktop, {}},
        {"main", desktop, {81}},
        {"internal", xwayland, {90, 91}},
        {"something else", desktop, {80, 81}},
        {"all", sameIDs, {0, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " of " + c.screens.front().name);
        std::vector<std::uint32_t> ids;
        for (const ScreenInfo& s : PanelScreens::chosen(c.mode, c.screens)) ids.push_back(s.id);
        EXPECT_EQ(ids, c.ids);
    }
}

// Letter case and the hyphen don't matter, but the start of the name does: "DP-1" is also the tail
// of "eDP-1" and must not match. XWAYLAND0 is refused here too, so the exception for it belongs to
// the choice of screens.
TEST(PanelGeometryTest, LaptopPanelsAreKnownByTheirOutputNames) {
    for (const char* name : {"eDP-1", "eDP1", "edp-2", "LVDS-1", "LVDS1", "DSI-1"})
        EXPECT_TRUE(PanelScreens::isInternalOutput(name)) << name;
    for (const char* name : {"HDMI-1", "DP-1", "VGA-1", "DVI-I-1", "XWAYLAND0", "screen", ""})
        EXPECT_FALSE(PanelScreens::isInternalOutput(name)) << name;
}

// --- Hit areas -------------------------------------------------------------------------------

using PointerPass::Point;

// A 720-wide panel at x 280 (screen 1280 wide) with a 220 × 24 strip: the strip spans
// x 530..750, y 0..24.
const Rect panelFrame{280, 0, 720, 760};

TEST(PointerPassTest, TheStripTakesThePointerUpToFourPointsAroundIt) {
    // The open surface and the card are passed in on purpose, to show that a closed panel ignores
    // both. The 30 widens the strip on its right side alone, to x 780.
    const auto closed = PointerPass::spot(panelFrame, false, Size{520, 300}, Size{220, 24}, 30.0,
                                          Rect{10, 10, 50, 50});
    struct Case {
        const char* what;
        Point at;
        bool inside;
    };
    // With the margin the area runs from 526 up to but not including 784, and down to but not
    // including 28. The card would cover x 290 to 340 and y 10 to 60 on the screen, so the last
    // point would hit it if the panel were open.
    const std::vector<Case> cases{
        {"centre", {640, 10}, true},
        {"left edge", {530, 10}, true},
        {"4 left of it", {526, 10}, true},
        {"5 left of it", {525, 10}, false},
        {"widened part", {770, 10}, true},
        {"4 past the widening", {783, 10}, true},
        {"5 past the widening", {784, 10}, false},
        {"bottom edge", {640, 24}, true},
        {"4 below", {640, 27}, true},
        {"5 below", {640, 28}, false},
        {"the card only counts when open", {320, 40}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PointerPass::inside(closed, c.at), c.inside);
    }
}

TEST(PointerPassTest, TheOpenSurfaceAndItsCardTakeThePointer) {
    struct Case {
        const char* what;
        std::optional<Size> surface;
        std::optional<Rect> card;
        Point at;
        bool inside;
    };
    // A 520-wide surface spans x 380 to 900, so 920 would be inside if the 30 were added. The
    // card's place is relative to the panel: local (10,400) is (290,400) on the screen. A card
    // without height is dropped before the margin is added, or it would leave a strip 8 high that
    // takes the pointer.
    const std::vector<Case> cases{
        {"inside the surface", Size{520, 300}, std::nullopt, {400, 290}, true},
        {"below the surface", Size{520, 300}, std::nullopt, {400, 305}, false},
        {"the widening is for the closed strip only", Size{520, 300}, std::nullopt, {920, 10}, false},
        {"a missing size counts as 280 x 32", std::nullopt, std::nullopt, {640, 35}, true},
        {"a missing size: 280 wide", std::nullopt, std::nullopt, {783, 10}, true},
        {"a missing size: beyond 280 + 4", std::nullopt, std::nullopt, {784, 10}, false},
        {"card below the surface, local (10,400)", Size{520, 300}, Rect{10, 400, 268, 100}, {292, 500}, true},
        {"4 beside the card", Size{520, 300}, Rect{10, 400, 268, 100}, {286, 450}, true},
        {"5 beside the card", Size{520, 300}, Rect{10, 400, 268, 100}, {285, 450}, false},
        {"a card without height", Size{520, 300}, Rect{10, 400, 268, 0}, {292, 400}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto open = PointerPass::spot(panelFrame, true, c.surface, Size{220, 24}, 30.0, c.card);
        EXPECT_EQ(PointerPass::inside(open, c.at), c.inside);
    }
}

TEST(PointerPassTest, HitAreasAreTheWindowsInputRegion) {
    // No strip size and no widening are given, as an open panel with a surface needs neither.
    const auto open = PointerPass::spot(panelFrame, true, Size{520, 300}, std::nullopt, 0.0,
                                        Rect{10, 400, 268, 100});
    // Coordinates are the panel's own, surface first and card second. The surface starts at (720 -
    // 520) / 2 = 100, and the margin of 4 moves it to 96 and adds 8 to each size; y may be
    // negative.
    EXPECT_EQ(PointerPass::hitRects(open),
              (std::vector<Rect>{{96, -4, 528, 308}, {6, 396, 276, 108}}));
    // The same two areas without the margin.
    EXPECT_EQ(PointerPass::drawnRects(open),
              (std::vector<Rect>{{100, 0, 520, 300}, {10, 400, 268, 100}}));
    const auto closed = PointerPass::spot(panelFrame, false, Size{520, 300}, Size{220, 24}, 30.0,
                                          std::nullopt);
    // The strip starts at (720 - 220) / 2 = 250; 220 + 30 + 8 gives the width of 258.
    EXPECT_EQ(PointerPass::hitRects(closed), (std::vector<Rect>{{246, -4, 258, 32}}));
}

TEST(PointerPassTest, LeavingSchedulesTheCollapseCheckOnlyForAnOpenIdlePanel) {
    const Date now{1000};
    struct Case {
        const char* what;
        PointerPass::Keep keep;
        bool schedules;
    };
    // The third value is the time until which the panel is held open. A hold that ends exactly now
    // no longer counts.
    const std::vector<Case> cases{
        {"open", {true, now, now - 1, false}, true},
        {"closed", {false, now, now - 1, false}, false},
        {"held open by onboarding", {true, now, now + 8, false}, false},
        {"hold just ended", {true, now, now, false}, true},
        {"a reply box has focus or a draft", {true, now, now - 1, true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PointerPass::schedulesCheck(c.keep), c.schedules);
    }
}

TEST(PointerPassTest, TheCollapseCheckClosesOnlyWhenThePointerStayedAway) {
    struct Case {
        const char* what;
        PointerPass::Check check;
        bool collapses;
    };
    // The first two numbers are the hover count when the pointer left and the count now; a
    // difference cancels the check even if the pointer is away again. Cards keep an unvisited
    // panel open, and one that arrived after the pointer left does so even after a visit. The last
    // flag is set in the final row alone.
    const std::vector<Case> cases{
        {"left, no cards", {4, 4, false, false, false}, true},
        {"came back since", {4, 5, false, false, false}, false},
        {"inside now", {4, 4, true, false, false}, false},
        {"cards, never visited: opened by itself", {4, 4, false, true, false}, false},
        {"cards, visited", {4, 4, false, true, true}, true},
        {"a card came since the pointer left", {4, 4, false, true, true, true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PointerPass::collapseDue(c.check), c.collapses);
    }
}

TEST(PointerPassTest, HoverTraceTellsWhereThePointerEntered) {
    const auto closed =
        PointerPass::spot(panelFrame, false, std::nullopt, Size{220, 24}, 30.0, std::nullopt);
    // x is measured from the panel's centre at 640 and carries its sign, so 770 reads +130. That
    // is past the strip's plain edge at 750, hence the widened part.
    EXPECT_EQ(PointerPass::hoverTrace(71, {770, 3}, closed),
              "screen=71 x=+130 from notch centre, y=3 below top, widened part=yes (extra 30 pt)");
    EXPECT_EQ(PointerPass::hoverTrace(0, {600, 20}, closed),
              "screen=0 x=-40 from notch centre, y=20 below top, widened part=no (extra 30 pt)");
}

}  // namespace
}  // namespace pindle
