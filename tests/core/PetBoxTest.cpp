/*
 * Checks the geometry of the pet's strip, its opened box and the limit tiles as pure arithmetic,
 * with expected numbers written out in tables. PetBox::layout turns a scale, a strip height and a
 * notch width into one Layout, and the later steps take that value: rightBlock places counters and
 * items beside the notch, while LimitHeader sets tiles to the right of the pet's walk. The tests
 * share two constant layouts, one with a notch and one without. Some results are in screen points
 * and others are divided by a scale, so a changed expectation must keep its unit.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "RivirOzid/LimitHeader.h"
#include "RivirOzid/PetBox.h"

using namespace pindle;
using PetBox::LimitStyle;

namespace pindle {
// It has to live in the namespace of Rect: googletest's templates find the operator through
// argument-dependent lookup, which a using directive in this file would not affect.
std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}
}  // namespace pindle

namespace {

// Absorbs rounding in products such as 78 * 1.04. Values compared with EXPECT_EQ instead must come
// out exactly.
constexpr double eps = 1e-9;

::testing::AssertionResult sameRect(const Rect& actual, const Rect& expected) {
    if (std::abs(actual.x - expected.x) < eps && std::abs(actual.y - expected.y) < eps &&
        std::abs(actual.width - expected.width) < eps &&
        std::abs(actual.height - expected.height) < eps)
        return ::testing::AssertionSuccess();
    // Prints both rectangles, since EXPECT_TRUE alone would report just the failed expression.
    return ::testing::AssertionFailure() << actual << " != expected " << expected;
}

// The notched screen of the worked example: scale 1, menu bar 32, notch 180.
const PetBox::Layout notched = PetBox::layout(1, 32, 180);
// A plain screen: scale 1, menu bar 24, no notch.
const PetBox::Layout plain = PetBox::layout(1, 24, 0);

}  // namespace

TEST(PetBoxTest, LayoutOfNotchedAndPlainScreens) {
    // With a notch of 180 the strip is 180 + 112 = 292 wide, leaving wings of (292 - 180) / 2 =
    // 56. The closed box is the strip height less 4, here 28, centred vertically at (32 - 28) / 2
    // = 2. A strip of height 2 would give a negative side, so the side stops at 0 and y becomes 1.
    const struct {
        const char* name;
        double scale, height, gap;
        Size strip;
        Rect closedNotch, closedBox;
        // The open size is 520 by 88 times the reading scale, so a scale of 1.2 gives 520 * 1.04 =
        // 540.8 and 88 * 1.04 = 91.52.
        Size openSize;
        Rect openNotch, openBox;
        // The travel is the space between the open box and a margin of 4 before the notch, divided
        // by the real scale and cut at 105. For notch 180 that is 170 - 4 - 90 = 76; for scale 1.2
        // it is (162.4 - 4 - 93.6) / 1.2 = 54. The last two values are in reading units: 93.6 /
        // 1.04 = 90, and (93.6 + 54 * 1.2) / 1.04 is the walk's end.
        double travel, limitTop, petRight, walkEnd;
    } cases[] = {
        {"notch 180", 1, 32, 180, {292, 32}, {56, 0, 180, 32}, {8, 2, 28, 28}, {520, 88},
         {170, 0, 180, 32}, {12, 4, 78, 78}, 76, 34, 90, 166},
        {"no notch: travel cut to the longest walk", 1, 24, 0, {220, 24}, {110, 0, 0, 24},
         {8, 2, 20, 20}, {520, 88}, {260, 0, 0, 24}, {12, 4, 78, 78}, 105, 20, 90, 195},
        {"narrow notch gets the narrowest strip", 1, 32, 100, {280, 32}, {90, 0, 100, 32},
         {8, 2, 28, 28}, {520, 88}, {210, 0, 100, 32}, {12, 4, 78, 78}, 105, 34, 90, 195},
        {"wide notch shrinks the open box and leaves no walk", 1, 32, 400, {512, 32},
         {56, 0, 400, 32}, {8, 2, 28, 28}, {520, 88}, {60, 0, 400, 32}, {12, 4, 44, 44}, 0, 34,
         56, 56},
        {"tall plain strip: the box keeps 8 from the wing's end", 1, 110, 0, {220, 110},
         {110, 0, 0, 110}, {8, 4, 102, 102}, {520, 88}, {260, 0, 0, 110}, {12, 4, 78, 78}, 105,
         20, 90, 195},
        {"strip too low for any closed box", 1, 2, 180, {292, 2}, {56, 0, 180, 2},
         {8, 1, 0, 0}, {520, 88}, {170, 0, 180, 2}, {12, 4, 78, 78}, 76, 20, 90, 166},
        // The reading scale stops at 1.04 while the walk is still divided by the real scale.
        {"scale 1.2 with notch 216", 1.2, 38.4, 216, {328, 38.4}, {56, 0, 216, 38.4},
         {8, 2, 34.4, 34.4}, {540.8, 91.52}, {162.4, 0, 216, 38.4},
         {12.48, 4.16, 81.12, 81.12}, 54, 39, 90, 158.4 / 1.04},
        {"scale 1.2 without notch", 1.2, 28.8, 0, {220, 28.8}, {110, 0, 0, 28.8},
         {8, 2, 24.8, 24.8}, {540.8, 91.52}, {270.4, 0, 0, 28.8},
         {12.48, 4.16, 81.12, 81.12}, 105, 20, 90, 219.6 / 1.04},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto l = PetBox::layout(c.scale, c.height, c.gap);
        EXPECT_EQ(l.scale, c.scale);
        EXPECT_NEAR(l.strip.width, c.strip.width, eps);
        EXPECT_NEAR(l.strip.height, c.strip.height, eps);
        EXPECT_TRUE(sameRect(l.closedNotch, c.closedNotch));
        EXPECT_TRUE(sameRect(l.closedBox, c.closedBox));
        EXPECT_NEAR(l.openSize.width, c.openSize.width, eps);
        EXPECT_NEAR(l.openSize.height, c.openSize.height, eps);
        EXPECT_TRUE(sameRect(l.openNotch, c.openNotch));
        EXPECT_TRUE(sameRect(l.openBox, c.openBox));
        EXPECT_NEAR(l.travel, c.travel, eps);
        // Compared exactly because the result is a whole number: at scale 1.2 the notch ends at
        // 38.4 / 1.04 = 36.92, and adding 2 gives 38.92, expected as 39. Without a notch the top
        // is 20.
        EXPECT_EQ(PetBox::openLimitTop(l), c.limitTop);
        EXPECT_NEAR(LimitHeader::petRight(l), c.petRight, eps);
        EXPECT_NEAR(LimitHeader::walkEnd(l), c.walkEnd, eps);
    }
}

TEST(PetBoxTest, SidesInScreenUnits) {
    const auto l = PetBox::layout(1.2, 38.4, 216);
    // Both sides are divided by the real scale, even the open one, which was sized with the
    // reading scale: 78 * 1.04 / 1.2 = 67.6.
    EXPECT_NEAR(l.closedSide(), 34.4 / 1.2, eps);
    EXPECT_NEAR(l.openSideUnits(), 81.12 / 1.2, eps);
    EXPECT_EQ(notched.closedSide(), 28);
    EXPECT_EQ(notched.openSideUnits(), 78);
}

TEST(PetBoxTest, ScalesStripWidthAndNotchGap) {
    // The reading scale is the scale capped at 1.04, and the factor is reading / scale, so 2 gives
    // 1.04 / 2 = 0.52. Below the cap the factor stays 1.
    const struct {
        double scale, reading, factor;
    } scales[] = {{0.5, 0.5, 1}, {1, 1, 1}, {1.04, 1.04, 1}, {2, 1.04, 0.52}};
    for (const auto& c : scales) {
        EXPECT_EQ(PetBox::readingScale(c.scale), c.reading) << c.scale;
        EXPECT_NEAR(PetBox::readingFactor(c.scale), c.factor, eps) << c.scale;
    }

    // A notched strip is the larger of 280 and the gap plus 112, so a gap of 100 gives 280, not
    // 212. Without a notch the gap argument is ignored and the width is 220.
    EXPECT_EQ(PetBox::stripWidth(true, 180), 292);
    EXPECT_EQ(PetBox::stripWidth(true, 100), 280);
    EXPECT_EQ(PetBox::stripWidth(true, 0), 280);
    EXPECT_EQ(PetBox::stripWidth(false, 180), 220);

    // The gap is right minus left. A missing edge, crossed edges or touching edges all read as no
    // notch, so callers get 0 and not a negative width.
    const struct {
        std::optional<double> left, right;
        double gap;
    } gaps[] = {{100, 280, 180}, {std::nullopt, 280, 0}, {100, std::nullopt, 0},
                {300, 280, 0},   {280, 280, 0}};
    for (const auto& c : gaps)
        EXPECT_EQ(PetBox::notchGap(c.left, c.right), c.gap)
            << c.left.value_or(-1) << " " << c.right.value_or(-1);
}

TEST(PetBoxTest, PanelFrameHangsFromTheScreenTop) {
    // The y axis points up here: the frame's y plus its height equals the screen's top edge. On
    // the second screen that is -200 + 1080 = 880 = 120 + 760. Horizontally the frame is centred,
    // 1512 + 960 - 360 = 2112, and at scale 1.18 the size 849.6 by 896.8 is rounded to 850 by 897.
    const struct {
        Rect screen;
        double scale;
        Rect frame;
    } cases[] = {
        {{0, 0, 1512, 982}, 1.18, {331, 85, 850, 897}},
        {{1512, -200, 1920, 1080}, 1, {2112, 120, 720, 760}},
        // Halves round away from zero on both sides of the origin.
        {{0, 0, 1001, 800}, 1, {141, 40, 720, 760}},
        {{-1001, 0, 1001, 800}, 1, {-861, 40, 720, 760}},
        {{0, 0, 2000, 1200}, 1.25, {550, 250, 900, 950}},
    };
    for (const auto& c : cases) EXPECT_TRUE(sameRect(PetBox::panelFrame(c.screen, c.scale), c.frame));
}

TEST(PetBoxTest, BlockWidthsOfCountersAndItems) {
    EXPECT_EQ(PetBox::itemWidth(LimitStyle::ring), 20);
    EXPECT_EQ(PetBox::itemWidth(LimitStyle::stacked), 22);
    EXPECT_EQ(PetBox::itemWidth(LimitStyle::side), 40);
    // Counters come first in the argument list and are 20 wide each; neighbours are 5 apart. Two
    // counters and one stacked item give 40 + 22 + 2 * 5 = 72.
    EXPECT_EQ(PetBox::blockWidth(2, 1, LimitStyle::stacked, 1), 72);
    EXPECT_EQ(PetBox::blockWidth(0, 0, LimitStyle::ring, 1), 0);
    EXPECT_EQ(PetBox::blockWidth(1, 0, LimitStyle::ring, 2), 40);
    // The gap scales along with the items: (40 + 5 + 40) * 1.2 = 102.
    EXPECT_NEAR(PetBox::blockWidth(0, 2, LimitStyle::side, 1.2), 102, eps);
}

TEST(PetBoxTest, RightBlockPlacement) {
    const auto lowStrip = PetBox::layout(1, 24, 180);     // no room for text under a ring
    const auto scaled = PetBox::layout(1.2, 38.4, 216);   // room 48, text fits
    const auto large = PetBox::layout(3, 96, 180);        // items wider than the room
    // Two rings with their gap are 45 units wide, so these scales make them 48.0009 and 48.0011
    // against a room of 48. They lie on either side of a tolerance of 0.001.
    const double justFits = 48.0009 / 45, justMisses = 48.0011 / 45;
    const auto tightFit = PetBox::layout(justFits, 32, 180);
    // At this scale a strip of 32 is just under 30 units high, which leaves no room for text under
    // a ring. That is why the miss falls to the side style and not to stacked.
    const auto tightMiss = PetBox::layout(justMisses, 32, 180);

    // The room begins 4 after the notch and ends 4 before the strip's end: 56 + 180 + 4 = 240 to
    // 292 - 4 = 288, so 48 wide. What fits keeps that room and is aligned to its right end, as
    // with two rings at 288 - 45 = 243. One counter and two stacked items need 20 + 44 + 10 = 74,
    // so the room grows by 26.
    const struct {
        const char* name;
        // A reference, so the layouts it binds to must outlive the table; they are the constants
        // above and the locals of this test.
        const PetBox::Layout& layout;
        int agents, working;
        // The most the room may grow for the sake of items; no value means no limit. With cap 30
        // and two counters, one stacked item needs 72 - 48 = 24 and is kept, while two would need
        // 99 - 48 = 51. Counters are kept even at cap 0, so extra can then exceed the cap.
        std::optional<double> cap;
        int count;
        LimitStyle style;
        int counters;
        double extra;
        // Here free is the room after any widening, and rect is the part the block occupies. In
        // the row within the tolerance, rect starts 0.0009 before free, because that overhang is
        // accepted without widening.
        Rect free, rect;
    } cases[] = {
        {"two rings fit the room", notched, 2, 0, {}, 2, LimitStyle::ring, 0, 0,
         {240, 0, 48, 32}, {243, 0, 45, 32}},
        {"a counter widens for stacked items", notched, 2, 1, {}, 2, LimitStyle::stacked, 1, 26,
         {240, 0, 74, 32}, {240, 0, 74, 32}},
        {"counters alone", notched, 0, 2, {}, 0, LimitStyle::ring, 2, 0, {240, 0, 48, 32},
         {243, 0, 45, 32}},
        {"nothing asked still shows one item", notched, 0, 0, {}, 1, LimitStyle::stacked, 0, 0,
         {240, 0, 48, 32}, {266, 0, 22, 32}},
        {"negative counts read as none", notched, -3, -1, {}, 1, LimitStyle::stacked, 0, 0,
         {240, 0, 48, 32}, {266, 0, 22, 32}},
        {"one item", notched, 1, 0, {}, 1, LimitStyle::stacked, 0, 0, {240, 0, 48, 32},
         {266, 0, 22, 32}},
        {"three items widen", notched, 3, 0, {}, 3, LimitStyle::stacked, 0, 28, {240, 0, 76, 32},
         {240, 0, 76, 32}},
        {"counters shrink the items to the cap", notched, 4, 2, 30, 1, LimitStyle::stacked, 2,
         24, {240, 0, 72, 32}, {240, 0, 72, 32}},
        {"counters alone ignore the cap", notched, 2, 3, 0, 0, LimitStyle::ring, 3, 22,
         {240, 0, 70, 32}, {240, 0, 70, 32}},
        {"a widening just within the cap", notched, 2, 1, 25.9995, 2, LimitStyle::stacked, 1, 26,
         {240, 0, 74, 32}, {240, 0, 74, 32}},
        {"just over the cap falls to rings", notched, 2, 1, 25.998, 2, LimitStyle::ring, 1, 22,
         {240, 0, 70, 32}, {240, 0, 70, 32}},
        {"no text room: side before ring", lowStrip, 2, 1, {}, 2, LimitStyle::side, 1, 62,
         {240, 0, 110, 24}, {240, 0, 110, 24}},
        {"no text room: two rings fit", lowStrip, 2, 0, {}, 2, LimitStyle::ring, 0, 0,
         {240, 0, 48, 24}, {243, 0, 45, 24}},
        {"no text room: three widen beside", lowStrip, 3, 0, {}, 3, LimitStyle::side, 0, 82,
         {240, 0, 130, 24}, {240, 0, 130, 24}},
        {"scale 1.2 widens by 10.8", scaled, 2, 0, {}, 2, LimitStyle::stacked, 0, 10.8,
         {276, 0, 58.8, 38.4}, {276, 0, 58.8, 38.4}},
        {"scale 1.2 with cap 0 keeps one item", scaled, 2, 0, 0, 1, LimitStyle::stacked, 0, 0,
         {276, 0, 48, 38.4}, {297.6, 0, 26.4, 38.4}},
        {"scale 3: one item never fits", large, 1, 0, {}, 0, LimitStyle::ring, 0, 0,
         {240, 0, 48, 96}, {288, 0, 0, 96}},
        {"scale 3: two items widen", large, 2, 0, {}, 2, LimitStyle::stacked, 0, 99,
         {240, 0, 147, 96}, {240, 0, 147, 96}},
        {"scale 3: cap 0 leaves nothing", large, 2, 0, 0, 0, LimitStyle::ring, 0, 0,
         {240, 0, 48, 96}, {288, 0, 0, 96}},
        {"within the width tolerance", tightFit, 2, 0, {}, 2, LimitStyle::ring, 0, 0,
         {240, 0, 48, 32}, {240 - 0.0009, 0, 48.0009, 32}},
        {"past the width tolerance", tightMiss, 2, 0, {}, 2, LimitStyle::side, 0,
         85 * justMisses - 48, {240, 0, 85 * justMisses, 32}, {240, 0, 85 * justMisses, 32}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto block = PetBox::rightBlock(c.layout, c.agents, c.working, c.cap);
        EXPECT_EQ(block.count, c.count);
        EXPECT_EQ(block.style, c.style);
        EXPECT_EQ(block.counters, c.counters);
        EXPECT_NEAR(block.extra, c.extra, eps);
        // Widened must agree with extra, so the accepted overhang of 0.0009 must leave extra at 0
        // and not at a tiny positive number.
        EXPECT_EQ(block.widened(), c.extra > 0);
        EXPECT_TRUE(sameRect(block.free, c.free));
        EXPECT_TRUE(sameRect(block.rect, c.rect));
    }
}

TEST(PetBoxTest, RightBlockStyleFacts) {
    // The facts asked for below depend on the style alone, so one default block is reused with its
    // other fields untouched.
    PetBox::RightBlock block;
    const struct {
        LimitStyle style;
        bool showText, textSide;
        double width;
    } cases[] = {{LimitStyle::ring, false, false, 20},
                 {LimitStyle::stacked, true, false, 22},
                 {LimitStyle::side, true, true, 40}};
    for (const auto& c : cases) {
        block.style = c.style;
        EXPECT_EQ(block.showText(), c.showText);
        EXPECT_EQ(block.textSide(), c.textSide);
        EXPECT_EQ(block.itemWidth(), c.width);
    }
}

TEST(PetBoxTest, PanelModesAndHeights) {
    using PetBox::PanelMode;
    // The flags count in order: without open the other two are ignored, and without card the grown
    // flag is ignored. This table covers six of the eight combinations.
    const struct {
        bool open, card, grown;
        PanelMode mode;
    } modes[] = {
        {false, false, false, PanelMode::closed}, {false, true, true, PanelMode::closed},
        {true, false, false, PanelMode::full},    {true, false, true, PanelMode::full},
        {true, true, false, PanelMode::compact},  {true, true, true, PanelMode::anchored},
    };
    for (const auto& c : modes)
        EXPECT_EQ(PetBox::panelMode(c.open, c.card, c.grown), c.mode)
            << c.open << c.card << c.grown;
    EXPECT_FALSE(PetBox::anchoredOnCard(PanelMode::closed));
    EXPECT_FALSE(PetBox::anchoredOnCard(PanelMode::full));
    EXPECT_TRUE(PetBox::anchoredOnCard(PanelMode::compact));
    EXPECT_TRUE(PetBox::anchoredOnCard(PanelMode::anchored));

    EXPECT_EQ(PetBox::anchoredHeader(24), 30);
    // Content plus header, with negative content counted as 0 and the sum cut at 720: 900 + 40
    // gives 720, -100 + 40 gives 40, and a header of 800 alone is cut too.
    EXPECT_EQ(PetBox::panelHeight(900, 40), 720);
    EXPECT_EQ(PetBox::panelHeight(100, 40), 140);
    EXPECT_EQ(PetBox::panelHeight(-100, 40), 40);
    EXPECT_EQ(PetBox::panelHeight(0, 800), 720);
}

TEST(LimitHeaderTest, FitsTilesBeyondThePetsWalk) {
    const auto notch170 = PetBox::layout(1, 32, 170);  // walk ends at 171
    // The walk is capped at 105 but stretches with the real scale: 90 + 105 * 2 / 1.04 is about
    // 291.9 in reading units.
    const auto plainLarge = PetBox::layout(2, 48, 0);   // walk ends near 292
    // Tiles are laid from the right, the last one ending at 504, so compact ones begin at 430 and
    // step left by 74 plus the spacing. With four tiles the spacing shrinks in half units to clear
    // the walk: 11 puts the first at 175, which is 9 past the walk's end at 166, while 11.5 would
    // leave 7.5. Counts above four are shown as four.
    const struct {
        const char* name;
        const PetBox::Layout& layout;
        int count;
        LimitHeader::Style style;
        double tileWidth, spacing;
        std::vector<double> xs;
        double y;
        // False when the first tile begins before the walk's end. On the plain screen the spacing
        // stops at 8, so the first of four tiles lies at 184 while the walk runs to 195.
        bool clear;
    } cases[] = {
        {"no tiles", notched, 0, LimitHeader::Style::rich, 128, 14, {}, 34, true},
        {"negative count", notched, -2, LimitHeader::Style::rich, 128, 14, {}, 34, true},
        {"one rich", notched, 1, LimitHeader::Style::rich, 128, 14, {376}, 34, true},
        {"two rich", notched, 2, LimitHeader::Style::rich, 128, 14, {234, 376}, 34, true},
        {"three compact", notched, 3, LimitHeader::Style::compact, 74, 12, {258, 344, 430}, 34,
         true},
        {"four compact", notched, 4, LimitHeader::Style::compact, 74, 11,
         {175, 260, 345, 430}, 34, true},
        {"five as four", notched, 5, LimitHeader::Style::compact, 74, 11,
         {175, 260, 345, 430}, 34, true},
        {"spacing in half units", notch170, 4, LimitHeader::Style::compact, 74, 9.5,
         {179.5, 263, 346.5, 430}, 34, true},
        {"plain: four at the lower clamp", plain, 4, LimitHeader::Style::compact, 74, 8,
         {184, 266, 348, 430}, 20, false},
        {"plain: three", plain, 3, LimitHeader::Style::compact, 74, 12, {258, 344, 430}, 20,
         true},
        {"long walk overlaps two rich tiles", plainLarge, 2, LimitHeader::Style::rich, 128, 14,
         {234, 376}, 20, false},
        {"long walk clears one rich tile", plainLarge, 1, LimitHeader::Style::rich, 128, 14,
         {376}, 20, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fit = LimitHeader::fit(c.layout, c.count);
        EXPECT_EQ(fit.style, c.style);
        EXPECT_EQ(fit.tileWidth, c.tileWidth);
        EXPECT_EQ(fit.spacing, c.spacing);
        EXPECT_EQ(fit.clearOfWalk, c.clear);
        // Stops this test on a wrong count, because the loop below indexes the fitted tiles by the
        // expected ones.
        ASSERT_EQ(fit.tiles.size(), c.xs.size());
        for (std::size_t i = 0; i < c.xs.size(); ++i)
            EXPECT_TRUE(sameRect(fit.tiles[i], {c.xs[i], c.y, c.tileWidth, 48})) << i;
        // The width runs from the first tile's left edge to the shared right edge at 504, and is 0
        // when there are no tiles.
        const double width = c.xs.empty() ? 0 : 504 - c.xs.front();
        EXPECT_NEAR(fit.width(), width, eps);
    }
}

TEST(LimitHeaderTest, StylesAndCardPlacement) {
    for (int count : {-1, 0, 1, 2}) EXPECT_EQ(LimitHeader::style(count), LimitHeader::Style::rich);
    for (int count : {3, 4, 5}) EXPECT_EQ(LimitHeader::style(count), LimitHeader::Style::compact);

    // The card's x is the tile's right edge less 268, held between 12 and 240. So 376 + 128 - 268
    // = 236 passes through, 200 - 268 is raised to 12, and 520 - 268 = 252 is lowered to 240.
    const struct {
        Rect tile;
        double x;
    } cards[] = {
        {{376, 34, 128, 48}, 236},
        {{356, 34, 74, 48}, 162},
        {{126, 34, 74, 48}, 12},
        {{450, 34, 70, 48}, 240},
    };
    for (const auto& c : cards) EXPECT_EQ(LimitHeader::cardX(c.tile), c.x) << c.tile;
}
