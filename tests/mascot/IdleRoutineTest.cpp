// The idle routine on the manual clock: what the mascot does with nothing more important.
#include <gtest/gtest.h>

#include <set>

#include "DirectorFixture.h"

namespace pindle {
namespace {

using test::DirectorTest;

// How often `clip` started since `from`.
int starts(const std::vector<test::Shown>& shown, const std::string& clip) {
    int count = 0;
    std::string previous;
    for (const auto& entry : shown) {
        // A start is a change to the clip from another one, or a return to frame 0 while it loops:
        // walk frames 0, 1, 2, 3, 0, 1 count as two.
        if (entry.clip == clip && (previous != clip || entry.frame == 0)) ++count;
        previous = entry.clip;
    }
    return count;
}

TEST_F(DirectorTest, AFocusedReplyFieldKeepsTheMascotLookingDown) {
    for (const char* context : {"idle", "working", "waiting", "done"}) {
        // The clock runs on from one context to the next, so the sample times are offsets from
        // here.
        const double began = now();
        tov().update(context, true, false, true);
        for (double t : {0.0, 0.3, 0.65, 1.3, 2.5, 4.9}) {
            at(began + t);
            EXPECT_EQ(tov().clip(), "lookDown") << context << " " << t;
            EXPECT_EQ(tov().frame(), 1) << context << " " << t;
        }
        // Releases the reply field for a second, so that each context has to bring the downward
        // look about by itself.
        tov().update("idle", false, false, false);
        at(now() + 1);
    }
}

TEST_F(DirectorTest, WhileAnAgentWaitsTheMascotThinks) {
    tov().update("waiting", false, false, false);
    EXPECT_EQ(tov().clip(), "thinking");
    // 0.5 s of thinking, 1 s of rest, again.
    at(0.45);
    EXPECT_EQ(tov().frame(), 3);
    // The rest holds the last frame, so frame 3 still shows at 1.4 and frame 0 returns only with
    // the next round at 1.5.
    at(1.4);
    EXPECT_EQ(tov().clip(), "thinking");
    EXPECT_EQ(tov().frame(), 3);
    at(1.55);
    EXPECT_EQ(tov().frame(), 0);
    at(14.9);
    // Rounds start every 1.5 s from 0 to 13.5, which makes ten; the eleventh would come at 15.
    EXPECT_EQ(starts(shownSince(0), "thinking"), 10);
}

TEST_F(DirectorTest, WhileAnAgentWorksTheOpenPanelShowsTypingWithPauses) {
    // The pause is drawn from 20 to 30 s, so 0.025 gives 20 + 0.025 × 10 = 20.25. Later draws find
    // the queue empty and get 0.
    bits.assign({0, fraction(0.025)});  // next activity at 10 s, next pause at 20.25 s
    tov().update("working", true, false, false);
    EXPECT_EQ(tov().clip(), "typing");
    at(0.19);
    EXPECT_EQ(tov().frame(), 1);  // 8 fps
    // The pause is already due at 20.25 but waits for the next pass, so typing still shows here.
    at(20.3);
    EXPECT_EQ(tov().clip(), "typing");
    at(20.6);  // the pass at 20.5 pauses on idle for a second
    EXPECT_EQ(tov().clip(), "idle");
    at(21.4);
    EXPECT_EQ(tov().clip(), "idle");
    at(21.6);
    EXPECT_EQ(tov().clip(), "typing");
    // The next pause comes 20 to 30 s later (20 with the random source at its low end).
    at(41.4);
    EXPECT_EQ(tov().clip(), "typing");
    at(42.1);
    EXPECT_EQ(tov().clip(), "idle");
}

TEST_F(DirectorTest, WhileAnAgentWorksTheClosedNotchTypesWithoutPause) {
    tov().update("working", false, false, false);
    at(0.2);
    EXPECT_EQ(tov().frame(), 1);  // 6 fps
    // At 6 fps frame 1 lasts from 0.167 to 0.333 s, so this is just past the change to frame 2.
    at(0.34);
    EXPECT_EQ(tov().frame(), 2);
    at(90);
    // Starting at 0.01 leaves out what was logged during the update itself; the frame changes
    // after it collapse into one entry.
    EXPECT_EQ(clipsSince(0.01), std::vector<std::string>{"typing"});
}

TEST_F(DirectorTest, TheClosedNotchSleepsAfterTenQuietMinutes) {
    tov().wake();  // quiet from here on
    at(599);
    // The change of context forces a pass one second short of the 600 s limit, and the next update
    // forces one exactly on it. Waiting for a regular pass would blur the boundary.
    tov().update("done", false, false, false);  // a pass starts now
    EXPECT_EQ(tov().clip(), "idle");
    at(600);
    tov().update("idle", false, false, false);
    EXPECT_EQ(tov().clip(), "sleep");
    // One second of the sleep clip, two of rest, again.
    at(601.5);
    // The clip ended at 601 and its last frame stays through the rest until 603, when the next
    // round begins at frame 0.
    EXPECT_EQ(tov().clip(), "sleep");
    EXPECT_EQ(tov().frame(), 3);
    at(603.1);
    EXPECT_EQ(tov().frame(), 0);
    at(700);
    EXPECT_EQ(clipsSince(600), std::vector<std::string>{"sleep"});

    // The open panel keeps it awake whatever the time.
    tov().update("idle", true, false, false);
    EXPECT_EQ(tov().clip(), "idle");
}

TEST_F(DirectorTest, RandomActivitiesOnlyWithTheOpenPanelUnreadAndWhenDue) {
    struct Case {
        bool expanded;
        bool reading;
        bool active;
    };
    for (const Case& c : std::vector<Case>{{false, false, false}, {true, true, false}, {true, false, true}}) {
        const double began = now();
        tov().update("idle", c.expanded, c.reading, false);
        tov().startRoutine();
        // Passes fall at 0, 4.5, 9 and 13.5 s, so an activity due at 10 can first start at 13.5,
        // and this stops just before it.
        at(began + 13.4);  // the first activity is due 10 s in; passes start every 4.5 s
        const auto early = clipsSince(began + 0.01);
        EXPECT_EQ(std::set<std::string>(early.begin(), early.end()), (std::set<std::string>{"blink", "idle"}));
        at(began + 60);
        const auto seen = shownSince(began);
        // With no bits queued the first candidate is taken, which is walk, or thinking when walk
        // was the last one.
        const bool walked = starts(seen, "walk") > 0 || starts(seen, "thinking") > 0;
        EXPECT_EQ(walked, c.active) << c.expanded << c.reading;
        // Leaves the idle context so that the next case enters it afresh, with its deadlines
        // counted from its own beginning.
        tov().update("working", false, false, false);
    }
}

TEST_F(DirectorTest, AWalkGoesToTheFarEndAndBackMirrored) {
    tov().setTravel(80);
    tov().update("idle", true, false, false);
    at(13.5);  // the pass at 13.5 walks (the first candidate)
    EXPECT_EQ(tov().clip(), "walk");
    // The position is the destination from the moment the walk begins; the animation describes the
    // way there. On the return it is therefore 0 at once, with the animation starting from 80.
    EXPECT_EQ(tov().x(), 80);
    EXPECT_EQ(tov().xAnimation(), (Animation{Animation::Curve::linear, 1.5, 1, 0, clock.now()}));
    EXPECT_FALSE(tov().mirrored());
    at(15.1);
    EXPECT_EQ(tov().clip(), "idle");
    // The way out ends at 15.0 and is followed by 0.3 s of idle, so the return runs from 15.3 to
    // 16.8.
    at(15.31);
    EXPECT_TRUE(tov().mirrored());
    EXPECT_EQ(tov().x(), 0);
    EXPECT_EQ(tov().xAnimation().from, 80);
    EXPECT_EQ(tov().clip(), "walk");
    at(16.81);
    EXPECT_FALSE(tov().mirrored());
    EXPECT_EQ(starts(shownSince(13.5), "walk"), 4);  // twice each way
}

TEST_F(DirectorTest, ALookTurnsTheProfileOneWayAndBack) {
    // The deadlines, the three passes' sleeps, then the third candidate.
    bits.assign({0, 0, 0, 0, 0, 2});
    tov().update("idle", true, false, false);
    at(13.5);
    EXPECT_EQ(tov().clip(), "walk");
    EXPECT_EQ(tov().frame(), 0);
    EXPECT_FALSE(tov().mirrored());
    // A look holds the walk clip's first frame for 0.8 s each way: mirrored from 14.3, back at
    // 15.1, without leaving its place.
    at(14.31);
    EXPECT_TRUE(tov().mirrored());
    at(15.11);
    EXPECT_FALSE(tov().mirrored());
    EXPECT_EQ(tov().x(), 0);
}

TEST_F(DirectorTest, TheActivityPicksNeverRepeatTheLastOneExceptByFallback) {
    struct Case {
        const char* context;
        const char* activity;  // nullptr: never set
        bool reduce;
        const char* last;
        std::set<std::string> picks;
    };
    // Reduce Motion takes only walk off the list, and an unknown setting such as zany gives the
    // same choice as normal.
    const std::vector<Case> cases = {
        {"idle", nullptr, false, "", {"walk", "thinking", "look", "blink"}},
        {"idle", "normal", false, "walk", {"thinking", "look", "blink"}},
        {"idle", "lively", true, "", {"thinking", "look", "blink"}},
        {"idle", "calm", false, "", {"blink", "thinking"}},
        {"idle", "calm", false, "blink", {"thinking"}},
        {"idle", "zany", false, "look", {"walk", "thinking", "blink"}},
        {"working", "calm", false, "", {"blink", "thinking"}},
        {"done", "calm", false, "", {"walk", "thinking"}},
        {"done", nullptr, true, "", {"thinking"}},
        {"done", nullptr, true, "thinking", {"thinking"}},  // nothing left: thinking again
    };
    for (const Case& c : cases) {
        if (c.activity)
            settings.set(SettingKey::activity, c.activity);
        else
            settings.remove(SettingKey::activity);
        reduced = c.reduce;
        tov().update(c.context, false, false, false);
        std::set<std::string> picks;
        // Four successive values reach every entry of the longest list; on shorter lists they land
        // on the same entries again, which the set absorbs.
        for (std::uint64_t i = 0; i < 4; ++i) {
            bits.assign({i});
            picks.insert(tov().pickActivity(c.last));
        }
        EXPECT_EQ(picks, c.picks) << c.context << " " << (c.activity ? c.activity : "-") << " " << c.last;
    }
}

TEST_F(DirectorTest, TheDelayAfterAnActivityFollowsTheActivitySetting) {
    struct Case {
        const char* context;
        const char* activity;
        double low, high;
    };
    const std::vector<Case> cases = {
        {"done", "lively", 25, 25}, {"idle", "lively", 6, 12}, {"idle", "calm", 20, 35},
        {"idle", "normal", 10, 20}, {"idle", "zany", 10, 20},
    };
    for (const Case& c : cases) {
        settings.set(SettingKey::activity, c.activity);
        tov().update(c.context, false, false, false);
        // Queued after the update, so that a draw made there cannot use up the value meant for the
        // delay. Fractions 0 and 1 give the two ends of the range, for example 6 and 12 for
        // lively.
        bits.assign({fraction(0)});
        EXPECT_DOUBLE_EQ(tov().activityDelay(), c.low) << c.context << c.activity;
        bits.assign({fraction(1)});
        EXPECT_DOUBLE_EQ(tov().activityDelay(), c.high) << c.context << c.activity;
    }
}

TEST_F(DirectorTest, TheRoutinePrunesTheFrameCacheOnEveryPass) {
    cache().frames("idle", 0, 64);
    // Stops the test if nothing was cached, since the final count of 0 would then prove nothing.
    ASSERT_EQ(cache().cachedVariants(), 1u);
    tov().update("idle", false, false, false);
    tov().startRoutine();
    at(70);
    EXPECT_EQ(cache().cachedVariants(), 0u);
}

}  // namespace
}  // namespace pindle
