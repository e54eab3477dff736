// Shows: the timeline computed from a show's start and marks, and the pose at any time.
#include <gtest/gtest.h>

#include <cmath>

#include "mascot/CharacterPack.h"
#include "mascot/PetShow.h"

namespace pindle {
namespace {

using Role = PetShow::Segment::Role;
using Pose = PetShow::Pose;

// A clip as the tests write it: name, frame count, rate and, if given, the frames it may rest on.
struct Clip {
    const char* name;
    int frames;
    double fps;
    std::optional<std::vector<std::int64_t>> rests = std::nullopt;
};

// Builds the pack in memory, with no files behind it. The pack is a local that dies on return, so
// PetTimings has to take what it needs from the pointer while it is being constructed.
PetTimings timingsOf(const std::vector<Clip>& clips) {
    CharacterPack pack;
    pack.name = "Deneme";
    pack.frameSize = 64;
    for (const Clip& clip : clips)
        pack.clips[clip.name] = {std::string(clip.name) + ".png", clip.frames, clip.fps, false, {}, false, clip.rests};
    return PetTimings(&pack);
}

// The pack of the worked example: announce 4 frames at 8 fps, its loop 6 at 6 fps resting on
// frame 0, its end 3 at 10 fps.
PetTimings announcePack() {
    return timingsOf({{"idle", 1, 8},
                      {"announce", 4, 8},
                      {"announceLoop", 6, 6, std::vector<std::int64_t>{0}},
                      {"announceEnd", 3, 10}});
}

// Staged and begun at the same moment, so the show has no waiting phase. A mark is written as its
// time, whether it ends the show, and whether that end is fast.
PetShow announceShow(double begin, std::vector<PetShow::Mark> marks = {}) {
    PetShow show;
    show.kind = PetShow::Kind::announce();
    show.prefix = "announce";
    show.staged = begin;
    show.begin = begin;
    show.marks = std::move(marks);
    return show;
}

// The flag selects the shorter, urgent form of the routine. No prefix is set, as the routine names
// its own clips.
PetShow routineShow(bool decision, double begin) {
    PetShow show;
    show.kind = PetShow::Kind::routine(decision);
    show.staged = begin;
    show.begin = begin;
    return show;
}

std::vector<Role> roles(const std::vector<PetShow::Segment>& list) {
    std::vector<Role> result;
    for (const auto& segment : list) result.push_back(segment.role);
    return result;
}

// The size check stops this helper before it indexes past the shorter list; it returns only from
// here, so the calling test goes on.
void expectDwell(const std::vector<double>& actual, const std::vector<double>& expected,
                 const char* what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-9) << what << " " << i;
}

// (clip, frame) at t, or "over".
std::string shown(const PetShow& show, double t, const PetTimings& timings) {
    const std::optional<Pose> pose = show.pose(t, timings);
    return pose ? pose->clip + " " + std::to_string(pose->frame) : "over";
}

// Six frames allow rests 0 to 5, so -1, 9 and 6 are dropped and the remainder is sorted. The
// repeated 2 stays: duplicates are not removed.
TEST(PetTimings, KeepRestsInsideTheClipSorted) {
    const PetTimings timings = timingsOf({{"loop", 6, 6, std::vector<std::int64_t>{5, -1, 2, 9, 2, 6}}, {"plain", 2, 4}});
    EXPECT_EQ(timings.clips.at("loop"), (PetTimings::Clip{6, 6, {2, 2, 5}}));
    EXPECT_EQ(timings.clips.at("plain"), (PetTimings::Clip{2, 4, {}}));
    EXPECT_TRUE(PetTimings(nullptr).clips.empty());
}

TEST(PetShowSegment, FindsThePositionAndTheNextChange) {
    // The numbers after the frames are how long each one shows, then the start time. These add up
    // to 0.5 s, so the segment ends at 10.5. The last field is the position that sounds.
    PetShow::Segment once{"a", {0, 1, 2}, {0.125, 0.125, 0.25}, 10, false, Role::intro, 0};
    // A single dwell serves every frame of the loop, so one round of two frames takes 1 s.
    PetShow::Segment loop{"b", {3, 4}, {0.5}, 10, true, Role::hold, std::nullopt};
    struct Case {
        const PetShow::Segment* segment;
        double t;
        int position;
        double next;
    };
    // In the last case 1001 steps of 0.5 s have passed; 1001 is odd, so the two-frame loop is at
    // position 1 and changes at step 1002.
    const std::vector<Case> cases = {
        {&once, 9, 0, 10.125},      // before the start counts as the start
        {&once, 10, 0, 10.125},
        {&once, 10.125, 1, 10.25},  // exactly on a boundary: the later position
        {&once, 10.3, 2, 10.5},
        {&once, 11, 2, 10.5},       // past the end: the last position
        {&loop, 10, 0, 10.5},
        {&loop, 10.5, 1, 11},
        {&loop, 11.2, 0, 11.5},
        {&loop, 10 + 0.5 * 1001, 1, 10 + 0.5 * 1002},
    };
    for (const Case& c : cases) {
        const auto where = c.segment->position(c.t);
        EXPECT_EQ(where.position, c.position) << c.segment->clip << " at " << c.t;
        EXPECT_NEAR(where.next, c.next, 1e-9) << c.segment->clip << " at " << c.t;
    }
    EXPECT_EQ(once.end(), 10.5);
    EXPECT_TRUE(std::isinf(loop.end()));
}

TEST(PetShowSegment, CutsEndExactlyAtTheGivenTime) {
    const PetShow::Segment once{"a", {0, 1, 2}, {0.125, 0.125, 0.25}, 10, false, Role::intro, 0};
    // Frame 1 starts at 10.125, so a cut at 10.2 leaves it 0.075 s, and frame 2, due at 10.25, is
    // dropped. The sound position survives the cut.
    const PetShow::Segment cutOnce = once.cut(10.2);
    EXPECT_EQ(cutOnce.frames, (std::vector<int>{0, 1}));
    expectDwell(cutOnce.dwell, {0.125, 0.075}, "once");
    EXPECT_NEAR(cutOnce.end(), 10.2, 1e-9);
    EXPECT_EQ(cutOnce.sound, 0);

    const PetShow::Segment loop{"b", {3, 4, 5}, {0.5}, 10, true, Role::hold, std::nullopt};
    // A cut unrolls the loop into a finite list: 1.7 s at 0.5 s a frame is three whole frames plus
    // 0.2 s of a fourth, which wraps round to frame 3.
    const PetShow::Segment cutLoop = loop.cut(11.7);
    EXPECT_FALSE(cutLoop.loops);
    EXPECT_EQ(cutLoop.frames, (std::vector<int>{3, 4, 5, 3}));
    expectDwell(cutLoop.dwell, {0.5, 0.5, 0.5, 0.2}, "loop");
    EXPECT_EQ(cutLoop.start, 10);
    EXPECT_EQ(cutLoop.role, Role::hold);

    // A cut before the start keeps one frame of no length.
    const PetShow::Segment early = loop.cut(9);
    EXPECT_EQ(early.frames, (std::vector<int>{3}));
    expectDwell(early.dwell, {0}, "early");
}

TEST(PetShowSegment, ACutAfterHoursOfHoldingStaysSmallAndInStep) {
    const PetShow::Segment loop{"b", {0, 1, 2, 3, 4, 5}, {1.0 / 6}, 0, true, Role::hold, std::nullopt};
    // At 6 fps this is over 216,000 frames, far more than the cut may list. It must still end at t
    // and show the loop's own frame there, because the settle that follows starts from that frame.
    const double t = 36000.05;  // ten hours
    const PetShow::Segment cut = loop.cut(t);
    EXPECT_LE(cut.frames.size(), 65536u);
    EXPECT_NEAR(cut.end(), t, 1e-6);
    EXPECT_EQ(cut.frames.back(), loop.frames[static_cast<std::size_t>(loop.position(t).position)]);
    EXPECT_EQ(cut.frames[static_cast<std::size_t>(cut.position(t - 0.01).position)],
              loop.frames[static_cast<std::size_t>(loop.position(t - 0.01).position)]);
    // An absurd rate neither overflows nor hangs.
    const PetShow::Segment fast{"c", {0, 1}, {1e-300}, 0, true, Role::hold, std::nullopt};
    EXPECT_GE(fast.position(5).position, 0);
    EXPECT_LE(fast.cut(5).frames.size(), 65537u);
}

// The path leaves out the frame already showing and ends on the rest. From 4 of 6 with rest 0,
// forward takes two steps (5, 0) and backward four, so forward wins. Standing on a rest gives an
// empty path, and so does a clip with no frames.
TEST(PetShow, PathToRestTakesTheShorterWayForwardOnATie) {
    struct Case {
        int from, count;
        std::vector<int> rests, path;
    };
    const std::vector<Case> cases = {
        {4, 6, {0}, {5, 0}},
        {1, 6, {0}, {0}},
        {3, 6, {0}, {4, 5, 0}},  // a tie: forward
        {2, 6, {0, 4}, {3, 4}},  // as near either way: forward
        {5, 6, {0, 3}, {0}},
        {0, 6, {0}, {}},
        {1, 4, {}, {2, 3, 0, 1}},  // nothing to rest on: one full round forward
        {1, 0, {0}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PetShow::pathToRest(c.from, c.count, c.rests), c.path) << c.from << "/" << c.count;
}

// The first end mark closes the list: the plain mark at 3 and the second end at 4 are both
// dropped, and the fast flag of the first end stays.
TEST(PetShow, MarksAfterAnEndMarkAreNotAdded) {
    PetShow show = announceShow(0);
    show.addMark(1);
    show.addEnd(true, 2);
    show.addMark(3);
    show.addEnd(false, 4);
    EXPECT_EQ(show.marks, (std::vector<PetShow::Mark>{{1, false, false}, {2, true, true}}));
}

TEST(PetShow, TheWorkedAnnouncementEndsThroughSettleAndEnd) {
    const PetTimings timings = announcePack();
    // The intro takes 4/8 = 0.5 s. At 1.3 the loop has run 0.8 s, or 4.8 frames at 6 fps, so frame
    // 4 is showing and the way to rest is 5, 0.
    const PetShow show = announceShow(0, {{1.3, true, false}});
    const auto list = show.segments(timings);
    EXPECT_EQ(roles(list), (std::vector<Role>{Role::intro, Role::hold, Role::settle, Role::end}));
    EXPECT_EQ(list[2].frames, (std::vector<int>{5, 0}));
    // Settling runs at twice the loop's rate, 1/12 s a frame instead of 1/6, so two frames take
    // 1/6 s. Three end frames at 10 fps add 0.3 s, and the show is over just before 1.77.
    expectDwell(list[2].dwell, {1.0 / 12, 1.0 / 12}, "settle");
    EXPECT_NEAR(list[3].start, 1.3 + 1.0 / 6, 1e-9);
    EXPECT_NEAR(list[3].end(), 1.3 + 1.0 / 6 + 0.3, 1e-9);

    const std::vector<std::pair<double, std::string>> poses = {
        {-1, "idle 0"},          {0, "announce 0"},        {0.13, "announce 1"},
        {0.49, "announce 3"},    {0.5, "announceLoop 0"},  {1.29, "announceLoop 4"},
        {1.31, "announceLoop 5"}, {1.4, "announceLoop 0"},  {1.47, "announceEnd 0"},
        {1.57, "announceEnd 1"}, {1.67, "announceEnd 2"},  {1.77, "over"},
    };
    for (const auto& [t, expected] : poses) EXPECT_EQ(shown(show, t, timings), expected) << t;

    const Pose first = *show.pose(0, timings);
    EXPECT_TRUE(first.sound);
    EXPECT_EQ(first.segment, 0);
    // The next time tells the caller when the pose changes, here after one frame of 1/8 s.
    EXPECT_NEAR(first.next, 0.125, 1e-9);
    EXPECT_FALSE(show.pose(0.13, timings)->sound);
}

TEST(PetShow, WaitsUnstagedAndBeforeItsBegin) {
    const PetTimings timings = announcePack();
    PetShow show;
    show.prefix = "announce";
    // With no begin known, the next look is 0.05 s later, since staging can happen at any time.
    // The -1 means that no segment is playing yet.
    EXPECT_EQ(show.pose(7, timings), (Pose{"idle", 0, -1, 0, 7.05, false}));
    EXPECT_TRUE(show.segments(timings).empty());
    show.staged = 9;
    show.begin = 10;
    // Once the begin is known, the next change is the begin itself, not another 0.05 s step.
    EXPECT_EQ(show.pose(9.5, timings), (Pose{"idle", 0, -1, 0, 10, false}));
    // A looping hold never ends by itself.
    EXPECT_EQ(shown(show, 10000, timings).rfind("announceLoop", 0), 0u);
}

// The mark at 8 comes before the begin at 10. The show idles until 8 and is then over, without
// playing a single segment.
TEST(PetShow, AnEndMarkBeforeTheBeginEndsTheShowOnceItsTimeHasCome) {
    const PetTimings timings = announcePack();
    PetShow show = announceShow(10, {{8, true, true}});
    EXPECT_EQ(shown(show, 7.9, timings), "idle 0");
    EXPECT_EQ(shown(show, 8, timings), "over");
    EXPECT_TRUE(show.segments(timings).empty());
}

// The intro is cut at the mark and the frames before the one showing run back to 0. The frame
// showing is not repeated: at 0.4 frame 3 is up, so the way back is 2, 1, 0.
TEST(PetShow, AnEndMarkInTheIntroPlaysItBackwards) {
    const PetTimings timings = announcePack();
    struct Case {
        double mark;
        bool fast;
        std::vector<int> back;
        double dwell;
    };
    const std::vector<Case> cases = {
        {0.3, false, {1, 0}, 1.0 / 8},   // frame 2 showing
        {0.3, true, {1, 0}, 1.0 / 12},   // fast: 1.5 times the rate
        {0.4, false, {2, 1, 0}, 1.0 / 8},
        {0.05, false, {}, 0},            // frame 0 showing: nothing to reverse
    };
    for (const Case& c : cases) {
        const PetShow show = announceShow(0, {{c.mark, true, c.fast}});
        const auto list = show.segments(timings);
        ASSERT_FALSE(list.empty());
        EXPECT_NEAR(list[0].end(), c.mark, 1e-9);
        if (c.back.empty()) {
            EXPECT_EQ(roles(list), std::vector<Role>{Role::intro});
            EXPECT_EQ(shown(show, c.mark, timings), "over");
            continue;
        }
        ASSERT_EQ(roles(list), (std::vector<Role>{Role::intro, Role::reverse})) << c.mark;
        EXPECT_EQ(list[1].frames, c.back);
        EXPECT_NEAR(list[1].dwell[0], c.dwell, 1e-9);
        // The tiny margin keeps rounding in the summed frame times from leaving the last frame up
        // at the exact end.
        EXPECT_EQ(shown(show, c.mark + c.back.size() * c.dwell + 1e-6, timings), "over");
    }
}

// The mark falls exactly where the intro ends, which already counts as the hold, so nothing plays
// backwards. The end clip's 10 fps becomes 15, the same factor of 1.5 as for a fast reverse.
TEST(PetShow, AFastEndPlaysTheEndClipFaster) {
    const PetTimings timings = announcePack();
    const auto list = announceShow(0, {{0.5, true, true}}).segments(timings);
    // Frame 0 of the loop is a rest: no settle, straight to the end clip.
    ASSERT_EQ(roles(list), (std::vector<Role>{Role::intro, Role::hold, Role::end}));
    expectDwell(list[2].dwell, {1.0 / 15, 1.0 / 15, 1.0 / 15}, "fast end");
}

// A plain mark closes the hold through settle and end as an end mark would, then starts a second
// intro and a hold that loops again. Only the first intro carries a sound position.
TEST(PetShow, APlainMarkInTheHoldReplaysTheIntroSilently) {
    const PetTimings timings = announcePack();
    const PetShow show = announceShow(0, {{1.3, false, false}});
    const auto list = show.segments(timings);
    ASSERT_EQ(roles(list), (std::vector<Role>{Role::intro, Role::hold, Role::settle, Role::end,
                                              Role::intro, Role::hold}));
    EXPECT_EQ(list[0].sound, 0);
    EXPECT_EQ(list[4].sound, std::nullopt);
    EXPECT_NEAR(list[4].start, list[3].end(), 1e-9);
    EXPECT_TRUE(list[5].loops);
    EXPECT_FALSE(show.pose(list[4].start, timings)->sound);
}

TEST(PetShow, AnEndMarkDuringAReplaysEndingLetsThatEndingFinish) {
    const PetTimings timings = announcePack();
    PetShow show = announceShow(0, {{1.3, false, false}});
    // The fourth segment is the end clip, so this time lies 0.05 s inside the ending that the
    // plain mark caused.
    const double inEnding = show.segments(timings)[3].start + 0.05;
    show.addEnd(false, inEnding);
    const auto list = show.segments(timings);
    // The second intro and hold are gone, but the ending already under way is neither cut nor
    // started again.
    EXPECT_EQ(roles(list), (std::vector<Role>{Role::intro, Role::hold, Role::settle, Role::end}));
    EXPECT_EQ(shown(show, list.back().end() + 0.01, timings), "over");
}

// The three-frame intro ends at 0.3 s. With no loop clip to switch to, the hold keeps showing
// frame 2 until a mark arrives.
TEST(PetShow, WithoutLoopOrEndClipsTheHoldIsTheIntrosLastFrame) {
    const PetTimings timings = timingsOf({{"idle", 1, 8}, {"ask", 3, 10}});
    PetShow show = announceShow(0);
    show.prefix = "ask";
    EXPECT_EQ(shown(show, 0.25, timings), "ask 2");
    EXPECT_EQ(shown(show, 100, timings), "ask 2");
    show.addEnd(false, 100);
    // Neither settle nor end clip: the show is over at the mark.
    EXPECT_EQ(roles(show.segments(timings)), (std::vector<Role>{Role::intro, Role::hold}));
    EXPECT_EQ(shown(show, 100, timings), "over");
}

TEST(PetShow, TheKnockAndPointRoutineFollowsTheDecision) {
    const PetTimings timings = timingsOf({{"idle", 1, 8}, {"knock", 5, 10}, {"pointAtYou", 2, 4},
                                          {"lookDown", 2, 8}, {"pointDown", 4, 8}});
    const auto ordinary = routineShow(false, 0).segments(timings);
    ASSERT_EQ(ordinary.size(), 4u);
    // Five frames at 10 fps get an uneven rhythm that still adds up to 0.5 s. The sound position 2
    // is reached after 0.1 + 0.1 = 0.2 s.
    expectDwell(ordinary[0].dwell, {0.1, 0.1, 0.06, 0.06, 0.18}, "knock");
    EXPECT_EQ(ordinary[0].sound, 2);
    EXPECT_EQ(ordinary[1].clip, "pointAtYou");
    // The last frame is held 0.4 s beyond its own 0.25 s, so the clip takes 0.9 s and the third
    // segment starts at 1.4.
    expectDwell(ordinary[1].dwell, {0.25, 0.65}, "pointAtYou");
    EXPECT_NEAR(ordinary[2].start, 0.5 + 0.9, 1e-9);
    // Three rounds of the four-frame pointDown; the urgent form below plays two rounds, 8 frames,
    // and leaves out pointAtYou.
    EXPECT_EQ(ordinary[3].frames.size(), 12u);

    const auto urgent = routineShow(true, 0).segments(timings);
    ASSERT_EQ(urgent.size(), 3u);
    EXPECT_EQ(urgent[1].clip, "lookDown");
    EXPECT_EQ(urgent[2].frames.size(), 8u);

    // The knock sounds on its third frame, 0.2 s in.
    const PetShow show = routineShow(false, 0);
    EXPECT_EQ(show.pose(0.19, timings)->sound, false);
    EXPECT_EQ(*show.pose(0.2, timings), (Pose{"knock", 2, 0, 2, 0.26, true}));
}

// Clips the pack lacks are skipped and the others follow on directly. A knock of two frames, or of
// five at 12 fps, gets equal frame times instead of the uneven rhythm.
TEST(PetShow, TheRoutineLeavesOutMissingClipsAndKeepsOtherKnocksEven) {
    const PetTimings timings = timingsOf({{"idle", 1, 8}, {"knock", 2, 10}, {"pointDown", 2, 8}});
    const auto list = routineShow(false, 0).segments(timings);
    ASSERT_EQ(list.size(), 2u);
    expectDwell(list[0].dwell, {0.1, 0.1}, "knock");
    EXPECT_EQ(list[0].sound, 1);  // a 2-frame knock sounds on its second frame
    EXPECT_EQ(list[1].clip, "pointDown");

    const auto twelve = timingsOf({{"idle", 1, 8}, {"knock", 5, 12}});
    expectDwell(routineShow(false, 0).segments(twelve)[0].dwell, std::vector<double>(5, 1.0 / 12), "12 fps");
}

// The knock ends at 10.5 and lookDown would run to 10.75, so the mark at 10.55 cuts inside
// lookDown. An end mark exactly at the begin leaves nothing to play.
TEST(PetShow, AnEndMarkCutsTheRoutine) {
    const PetTimings timings = timingsOf({{"idle", 1, 8}, {"knock", 5, 10}, {"lookDown", 2, 8}});
    PetShow show = routineShow(true, 10);
    show.addMark(10.1);  // plain marks change nothing here
    EXPECT_EQ(show.segments(timings).size(), 2u);
    show.addEnd(false, 10.55);
    const auto list = show.segments(timings);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_NEAR(list[1].end(), 10.55, 1e-9);
    EXPECT_EQ(shown(show, 10.56, timings), "over");

    PetShow before = routineShow(true, 10);
    before.addEnd(false, 10);
    EXPECT_TRUE(before.segments(timings).empty());
}

// A null pack gives timings without clips. Shows are then over at their begin instead of holding
// an idle pose, so nothing waits for a show that cannot play.
TEST(PetShow, WithoutAPackEveryShowEndsAtOnce) {
    const PetTimings none(nullptr);
    EXPECT_EQ(shown(announceShow(0), 0, none), "over");
    EXPECT_TRUE(routineShow(false, 0).segments(none).empty());
    EXPECT_EQ(shown(routineShow(false, 0), 0, none), "over");
}

}  // namespace
}  // namespace pindle
