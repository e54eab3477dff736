// What of a code block counts as read, frame by frame on a clock of our own: a block 1000 units
// high in a window 110 high, a wheel's notch moving it 46 units.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "decisions/ReadRecord.h"

namespace pindle {
namespace {

using Span = ReadRecord::Span;

constexpr double extent = 1000;
constexpr double window = 110;
constexpr double lastOffset = extent - window;
constexpr double notch = 46;
const std::string block = "code:claude:p1:R1";

// A frame drawn at `t` with the block's window at `offset`.
struct Frame {
    double t;
    double offset;
};

void draw(ReadRecord& record, const Frame& f) {
    const double at = std::clamp(f.offset, 0.0, lastOffset);
    record.drawn(f.t, {{block, {at, at + window}, extent}});
}

bool read(const ReadRecord& record, Span span, double t) { return record.readBy(block, t).covers(span, extent); }

// The block's frames: its first window from 0, then from `from` on `moves` moves of `step`
// units down (as many as bring the end into view, when not told), each drawn `every` seconds
// after the one before.
std::vector<Frame> down(double from, double step, double every, int moves = 0) {
    std::vector<Frame> frames{{0, 0}};
    double offset = 0, t = from;
    for (int move = 0; moves > 0 ? move < moves : offset < lastOffset; ++move) {
        offset = std::min(offset + step, lastOffset);
        frames.push_back({t, offset});
        t += every;
    }
    return frames;
}

TEST(ReadRecordTest, WhatCountsIsWhatStoodOnScreenUnbrokenForAGlance) {
    const Span middle{450, 465};  // a line halfway down
    std::vector<Frame> backAndForth{{0, 0}};
    // Spun down past the middle and back, again and again: each pass shows it for 10 ms.
    for (int pass = 0; pass < 60; ++pass)
        for (int i = 1; i <= 40; ++i)
            backAndForth.push_back({1 + pass * 0.4 + i * 0.005, (i <= 20 ? i : 40 - i) * notch});
    backAndForth.push_back({40, lastOffset});
    const struct {
        const char* what;
        std::vector<Frame> frames;
        bool middleRead;
    } cases[] = {
        {"a free-spinning wheel, forty notches 5 ms apart, each drawn", down(0.5, notch, 0.005, 40), false},
        {"twenty notches queued while the app was busy, drawn as one jump", {{0, 0}, {0.3, 20 * notch}}, false},
        {"the wheel a notch every 50 ms", down(0.5, notch, 0.05), false},
        {"the wheel spun back and forth over it sixty times", backAndForth, false},
        {"the wheel a notch every 0.4 s, as a reader turns it", down(0.5, notch, 0.4), true},
        {"Page Down, a page a press every 0.3 s", down(0.5, window - 20, 0.3), true},
        {"the bar dragged slowly, a unit a frame", down(0.5, 1, 1.0 / 60), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReadRecord record;
        for (const Frame& f : c.frames) draw(record, f);
        const double later = c.frames.back().t + 5;
        EXPECT_TRUE(read(record, {0, window}, later)) << "the first window stood still";
        EXPECT_TRUE(read(record, {lastOffset, extent}, later)) << "the end stays on screen";
        EXPECT_EQ(read(record, middle, later), c.middleRead);
        EXPECT_EQ(read(record, {0, extent}, later), c.middleRead);
    }
}

// A frame that is not painted again stays on screen: what it shows is read once the glance has
// passed, with no new frame, and the record says when that will be so that the view can draw
// the change; a frame that hides the block breaks the time, and so does a new layout of it.
TEST(ReadRecordTest, AFrameCountsUntilTheNextOneOrStillNow) {
    const Span first{0, window};
    ReadRecord record;
    EXPECT_FALSE(record.nextRead());
    draw(record, {10, 0});
    ASSERT_TRUE(record.nextRead());
    EXPECT_DOUBLE_EQ(*record.nextRead(), 10 + ReadRecord::glance);
    EXPECT_FALSE(read(record, first, 10 + ReadRecord::glance / 2));
    EXPECT_FALSE(record.settle(10 + ReadRecord::glance / 2));
    EXPECT_TRUE(read(record, first, 10 + ReadRecord::glance)) << "the same frame, still shown";
    EXPECT_TRUE(record.settle(10 + ReadRecord::glance));
    EXPECT_FALSE(record.settle(11)) << "read once";
    EXPECT_FALSE(record.nextRead()) << "nothing more to wait for";

    // Half a window on: only what came into view waits, from the frame that brought it.
    draw(record, {20, window / 2});
    ASSERT_TRUE(record.nextRead());
    EXPECT_DOUBLE_EQ(*record.nextRead(), 20 + ReadRecord::glance);
    EXPECT_TRUE(read(record, {window / 2, window}, 20)) << "read before";
    EXPECT_FALSE(read(record, {window, window * 1.5}, 20 + ReadRecord::glance / 2));
    // The block hidden for a frame (the panel closing), then shown again where it was.
    record.drawn(20.1, {});
    draw(record, {20.15, window / 2});
    EXPECT_FALSE(read(record, {window, window * 1.5}, 20.15 + ReadRecord::glance / 2)) << "counted afresh";
    EXPECT_TRUE(read(record, {window, window * 1.5}, 20.15 + ReadRecord::glance));

    // Laid out again at another height: what was read belongs to the old layout.
    record.drawn(30, {{block, {0, window}, extent + 40}});
    EXPECT_FALSE(record.readBy(block, 30).covers({0, window}, extent + 40));
    EXPECT_TRUE(record.readBy(block, 30 + ReadRecord::glance).covers({0, window}, extent + 40));
}

// A frame painted at an earlier time than the last one does not make what it shows older, and
// an area whose card went is forgotten with everything it read.
TEST(ReadRecordTest, TimeRunsOnlyForwardAndGoneAreasAreForgotten) {
    ReadRecord record;
    draw(record, {10, 0});
    draw(record, {5, 400});
    EXPECT_FALSE(read(record, {400, 400 + window}, 10 + ReadRecord::glance / 2));
    EXPECT_TRUE(read(record, {400, 400 + window}, 10 + ReadRecord::glance));
    EXPECT_FALSE(read(record, {0, window}, 30)) << "replaced at once, never read";

    record.drawn(40, {{block, {0, window}, extent}, {"interim:claude:s1", {0, 50}, 80}});
    EXPECT_EQ(record.keys(), (std::vector<std::string>{block, "interim:claude:s1"}));
    record.forget([](const std::string& key) { return key == block; });
    EXPECT_EQ(record.keys(), (std::vector<std::string>{"interim:claude:s1"}));
    EXPECT_TRUE(record.readBy(block, 50).spans().empty());
    EXPECT_TRUE(record.readBy("interim:claude:s1", 50).covers({0, 50}, 80));
}

}  // namespace
}  // namespace pindle
