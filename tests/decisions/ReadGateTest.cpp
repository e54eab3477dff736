// When a long request may be allowed, and where the block's buttons take it: ten lines of ten
// units below ten units of padding, a window three and a half lines high.
#include <gtest/gtest.h>

#include <vector>

#include "decisions/ReadGate.h"

namespace pindle {
namespace {

using ReadGate::Span;
using ReadGate::Unread;

constexpr double window = 35;
constexpr double lastWindow = 85;  // where the window stands at the block's end

ReadGate::Block tenLines(std::size_t startLines = 1) {
    ReadGate::Block block{120, {}, startLines};
    for (int i = 0; i < 10; ++i) block.lines.push_back({10.0 + 10 * i, 20.0 + 10 * i});
    return block;
}

SeenSpans seenOf(const std::vector<Span>& spans, double extent = 120) {
    SeenSpans seen;
    for (const Span& s : spans) seen.see(s, extent);
    return seen;
}

TEST(ReadGateTest, EveryLineIsReadTheEndFirstThenTheStart) {
    const struct {
        const char* what;
        std::vector<Span> seen;
        std::size_t startLines;
        Unread left;
        double extent = 120;
    } cases[] = {
        {"nothing shown", {}, 1, Unread::end},
        {"the first window", {{0, 35}}, 1, Unread::end},
        {"the first window and the end, jumped to", {{0, 35}, {85, 120}}, 1, Unread::middle},
        {"only the end", {{85, 120}}, 1, Unread::start},
        {"the end and the first line, not the rest of the start", {{0, 25}, {85, 120}}, 3, Unread::start},
        {"the same, the start one line", {{0, 25}, {85, 120}}, 1, Unread::middle},
        {"windows that meet", {{0, 60}, {60, 120}}, 1, Unread::nothing},
        {"a sliver of one line never shown", {{0, 54}, {56, 120}}, 1, Unread::middle},
        {"the padding out of sight", {{10, 110}}, 1, Unread::nothing},
        {"all of it, while the block was another height", {{0, 130}}, 1, Unread::end, 130},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadGate::unread(tenLines(c.startLines), seenOf(c.seen, c.extent)), c.left);
    }
    EXPECT_EQ(ReadGate::unread(ReadGate::Block{}, {}), Unread::nothing) << "no lines, nothing to read";
}

// "Sonuna git" brings the first line below the window not yet seen to the window's top, the one
// the window's foot cuts whole; "Başa git" the lowest one above to its foot. Seen lines are
// passed, unseen ones never, and once none is left each goes to its end of the block.
TEST(ReadGateTest, TheButtonsGoToTheNearestUnseenLineAWindowAtMost) {
    const struct {
        const char* what;
        std::vector<Span> seen;
        Span view;
        double on, back;
    } cases[] = {
        {"at the top, the line its foot cuts", {{0, 35}}, {0, 35}, 30, 0},
        {"a window on", {{0, 65}}, {30, 65}, 60, 0},
        {"past lines seen before", {{0, 50}, {70, 120}}, {0, 35}, 50, 0},
        {"all seen below", {{0, 120}}, {0, 35}, lastWindow, 0},
        {"near the end: no further than it", {{0, 95}}, {60, 95}, lastWindow, 0},
        {"at the end, jumped to", {{0, 35}, {85, 120}}, {85, 120}, lastWindow, 50},
        {"at the end, a gap above seen lines", {{0, 35}, {50, 120}}, {85, 120}, lastWindow, 15},
        {"an unseen line the start's window shows", {{0, 25}, {30, 120}}, {85, 120}, lastWindow, 0},
    };
    const ReadGate::Block block = tenLines();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SeenSpans seen = seenOf(c.seen);
        EXPECT_EQ(ReadGate::onTo(block, seen, c.view, lastWindow), c.on);
        EXPECT_EQ(ReadGate::backTo(block, seen, c.view), c.back);
    }
}

}  // namespace
}  // namespace pindle
