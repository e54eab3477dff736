// What of a scrolling area has been in view: spans seen merge where they meet and cover only
// what they hold, and a clip that cuts an area leaves what shows through it.
#include <gtest/gtest.h>

#include <vector>

#include "ui/ContentPiece.h"
#include "ui/SeenSpans.h"

namespace pindle {
namespace {

using Span = SeenSpans::Span;

TEST(SeenSpansTest, ViewsCoverWhatTheyHeldTogether) {
    const struct {
        const char* what;
        std::vector<Span> seen;
        Span asked;
        bool covered;
    } cases[] = {
        {"nothing seen", {}, {0, 1}, false},
        {"one view", {{0, 10}}, {2, 10}, true},
        {"a line past the view's edge", {{0, 10}}, {5, 11}, false},
        {"views that overlap", {{0, 10}, {8, 20}}, {5, 15}, true},
        {"views that only touch", {{0, 10}, {10, 20}}, {5, 15}, true},
        {"views with a gap between", {{0, 10}, {11, 20}}, {5, 15}, false},
        {"in any order", {{20, 30}, {0, 10}, {10, 20}}, {0, 30}, true},
        {"a jump to the end past the middle", {{0, 10}, {90, 100}}, {40, 50}, false},
        {"the middle filled in later", {{0, 10}, {90, 100}, {5, 95}}, {0, 100}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SeenSpans seen;
        for (const Span& s : c.seen) seen.see(s, 100);
        EXPECT_EQ(seen.covers(c.asked, 100), c.covered);
    }
}

TEST(SeenSpansTest, ViewsOfAnotherLayoutNoLongerCount) {
    SeenSpans seen;
    seen.see({0, 100}, 100);
    EXPECT_TRUE(seen.covers({0, 100}, 100));
    EXPECT_FALSE(seen.covers({0, 10}, 120)) << "the text was wrapped anew";
    seen.see({50, 60}, 120);
    EXPECT_FALSE(seen.covers({0, 10}, 120));
    EXPECT_FALSE(seen.covers({0, 10}, 100));
    EXPECT_TRUE(seen.covers({50, 60}, 120));
    EXPECT_EQ(seen.spans().size(), 1u);
}

// An area 140 high whose content is 440 high, cut by the panel's edge above or below it: what
// shows of its content is the part that still shows through it, wherever the piece moves.
TEST(SeenSpansTest, ACutAreaShowsOnlyWhatShowsThroughIt) {
    const auto piece = [] {
        ContentPiece p;
        p.scrolls.push_back({"code", QRectF(0, 100, 400, 140), 300});
        return p;
    };
    const struct {
        const char* what;
        QRectF clip;
        Span shown;  // at an offset of 50
    } cases[] = {
        {"whole", QRectF(0, 0, 400, 500), {50, 190}},
        {"its bottom cut", QRectF(0, 0, 400, 170), {50, 120}},
        {"its top cut", QRectF(0, 150, 400, 500), {100, 190}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ContentPiece p = piece();
        p.clipTo(c.clip, std::nullopt);
        p.shift(0, 30);
        ASSERT_EQ(p.scrolls.size(), 1u);
        EXPECT_EQ(p.scrolls[0].shown(50), c.shown);
        EXPECT_DOUBLE_EQ(p.scrolls[0].contentHeight(), 440);
    }
    EXPECT_EQ(piece().scrolls[0].shown(0), (Span{0, 140}));
}

}  // namespace
}  // namespace pindle
