// The director's priority rule and the reactions the store and the user trigger.
#include <gtest/gtest.h>

#include "DirectorFixture.h"

namespace pindle {
namespace {

using test::DirectorTest;
using Curve = Animation::Curve;

// The final log carries the proof: B is missing because 1 is below the 2 already playing, and "A
// end" is missing because C, at the same priority, replaced A at 5, before its 10 seconds were up.
TEST_F(DirectorTest, ALowerPriorityIsDroppedAnEqualOneReplacesAndAFinishedBodyHandsBack) {
    std::vector<std::string> log;
    tov().play(2, false, test::logged(&log, "A", 10));
    EXPECT_EQ(tov().priority(), 2);
    tov().play(1, false, test::logged(&log, "B", 1));
    at(5);
    EXPECT_EQ(tov().priority(), 2);
    tov().play(2, false, test::logged(&log, "C", 1));
    at(20);
    EXPECT_EQ(log, (std::vector<std::string>{"A start", "C start", "C end"}));
    // C finished by itself: back to the routine at priority 0.
    EXPECT_EQ(tov().priority(), 0);
    EXPECT_TRUE(tov().taskRunning());
    EXPECT_EQ(tov().clip(), "idle");
}

// Hand-back to priority 0 belongs to a body that finishes by itself. If the cancelled A did it
// too, the 4 that B has just set would be overwritten while B plays.
TEST_F(DirectorTest, ACancelledBodyLeavesThePriorityToItsCanceller) {
    std::vector<std::string> log;
    tov().play(3, false, test::logged(&log, "A", 10));
    tov().play(4, false, test::logged(&log, "B", 10));
    EXPECT_EQ(tov().priority(), 4);
    tov().stop();
    EXPECT_EQ(tov().priority(), 0);
    EXPECT_FALSE(tov().taskRunning());
    // Thirty seconds is past the end of both ten-second bodies, so a body that outlived its
    // cancellation would have logged its end by now.
    at(30);
    EXPECT_EQ(log, (std::vector<std::string>{"A start", "B start"}));
    EXPECT_FALSE(tov().taskRunning());  // nobody restarted the routine
}

// Typing ends up at priority 1 even over a body at 3 or 4, which a plain play at 1 could not do,
// so neither typing nor gestures go through the rule that drops lower priorities.
TEST_F(DirectorTest, TypingAndGesturesTakeOverFromAnythingRunning) {
    struct Case {
        int running;
        bool gesture;
        int after;
    };
    for (const Case& c : std::vector<Case>{{3, false, 1}, {4, false, 1}, {3, true, 4}, {4, true, 4}}) {
        std::vector<std::string> log;
        tov().play(c.running, false, test::logged(&log, "running", 10));
        if (c.gesture)
            tov().gesture("wave");
        else
            tov().typing(true);
        EXPECT_EQ(tov().priority(), c.after) << c.running << c.gesture;
        EXPECT_EQ(tov().clip(), c.gesture ? "wave" : "typing");
        // The body wanted 10 seconds and gets 20, so a log with only its start means it was
        // cancelled, not merely still waiting.
        at(now() + 20);
        EXPECT_EQ(log, std::vector<std::string>{"running start"});
    }
}

TEST_F(DirectorTest, OnlyAChangedUpdateRestartsTheRoutine) {
    tov().update("idle", true, false, false);
    ASSERT_TRUE(tov().taskRunning());
    // The count of random draws stands in for restarts: a routine that starts has to draw, so an
    // unchanged count means that the running one was left alone.
    const int afterStart = draws;
    tov().update("idle", true, false, false);
    EXPECT_EQ(draws, afterStart);
    struct Change {
        const char* context;
        bool expanded, reading, focused;
    };
    // Each row differs from the state before it in one argument: first the context, then expanded,
    // reading and focused. That way every argument is shown to restart the routine by itself.
    const std::vector<Change> changes = {
        {"working", true, false, false}, {"working", false, false, false},
        {"working", false, true, false}, {"working", false, true, true},
    };
    for (const Change& c : changes) {
        const int before = draws;
        tov().update(c.context, c.expanded, c.reading, c.focused);
        // A fresh routine draws its two deadlines again.
        EXPECT_GE(draws, before + 2) << c.context << c.expanded << c.reading << c.focused;
    }
    EXPECT_EQ(tov().context(), "working");
    EXPECT_TRUE(tov().reading());
    EXPECT_TRUE(tov().focused());
}

TEST_F(DirectorTest, AContextOtherThanWaitingOrDoneEndsTheAttention) {
    for (const char* context : {"idle", "working"}) {
        for (bool urgent : {false, true}) {
            // Both loops need a fresh start in "waiting", because the pass before left the context
            // at "idle" or "working".
            tov().update("waiting", false, false, false);
            tov().attention("kart", urgent, [] {});
            ASSERT_EQ(tov().priority(), urgent ? 3 : 2);
            // Only the calm attention has to have a reminder pending here; for the urgent one the
            // condition holds either way.
            ASSERT_TRUE(tov().reminderPending() || urgent);
            tov().update(context, false, false, false);
            EXPECT_EQ(tov().priority(), 0) << context;
            EXPECT_EQ(tov().attentionID(), std::nullopt);
            EXPECT_FALSE(tov().reminderPending());
        }
    }
    // "done" keeps it.
    tov().update("done", false, false, false);
    tov().attention("kart", false, [] {});
    // Opening the panel makes this a changed update, so the attention survives a real change and
    // not just a skipped repeat.
    tov().update("done", true, false, false);
    EXPECT_EQ(tov().attentionID(), "kart");
    EXPECT_EQ(tov().priority(), 2);
}

TEST_F(DirectorTest, ClosingThePanelEndsAStagedShowFastAndLeavesAnUnstagedOne) {
    tov().update("waiting", false, false, false);
    tov().attention("a", false, [] {});
    at(0.5);
    // Opening stages the show and closing follows with no time in between, so showNow() is still
    // the moment of closing when the mark is compared.
    tov().update("waiting", true, false, false);
    tov().update("waiting", false, false, false);
    // Staged at 0.5, begun at 0.65: the fast end mark is at the closing time.
    ASSERT_TRUE(tov().show());
    EXPECT_EQ(tov().show()->marks, (std::vector<PetShow::Mark>{{tov().showNow(), true, true}}));
    EXPECT_EQ(tov().openedAt(), std::nullopt);

    // stop() cancels the first attention's body and reset() clears its show, so the marks read
    // below can only come from "b".
    tov().stop();
    tov().reset();
    tov().attention("b", false, [] {});
    at(1);
    // Reading flips so that the update counts as a change; expanded stays false throughout.
    tov().update("waiting", false, true, false);  // still closed: nothing to stage or end
    ASSERT_TRUE(tov().show());
    EXPECT_TRUE(tov().show()->marks.empty());
    EXPECT_FALSE(tov().show()->staged);
}

TEST_F(DirectorTest, WakingOnlyStampsTheTimeUnlessTheMascotSleeps) {
    tov().startRoutine();
    at(100);
    // No new draws after the wake means the routine kept its deadlines; only the activity time
    // moved.
    const int before = draws;
    tov().wake();
    EXPECT_EQ(tov().lastActivity(), clock.now());
    EXPECT_EQ(draws, before);
    EXPECT_EQ(tov().clip(), "idle");

    // Ten quiet minutes in the closed notch: asleep.
    at(800);
    // The wake at 100 restarted the quiet time, so its 600 seconds ran out at 700, well before
    // 800.
    ASSERT_EQ(tov().clip(), "sleep");
    tov().wake();
    EXPECT_EQ(tov().clip(), "idle");
    EXPECT_EQ(tov().frame(), 0);
    EXPECT_TRUE(tov().bounce());
    EXPECT_EQ(tov().bounceAnimation().curve, Curve::spring);
    EXPECT_EQ(tov().bounceAnimation().duration, 0.25);
    EXPECT_EQ(tov().bounceAnimation().damping, 0.825);
    // The bounce began at 800 and lasts 0.25 s, so the flag is read 0.01 s before and after
    // 800.25.
    at(800.24);
    EXPECT_TRUE(tov().bounce());
    at(800.26);
    EXPECT_FALSE(tov().bounce());
    EXPECT_EQ(tov().priority(), 0);
    EXPECT_TRUE(tov().taskRunning());
}

TEST_F(DirectorTest, WakingUnderReduceMotionDoesNotBounce) {
    // Set before the routine starts, so the whole sleep and the wake run under Reduce Motion.
    reduced = true;
    tov().startRoutine();
    at(700);
    ASSERT_EQ(tov().clip(), "sleep");
    tov().wake();
    EXPECT_EQ(tov().clip(), "idle");
    EXPECT_FALSE(tov().bounce());
}

TEST_F(DirectorTest, APokeNeedsAnOpenPanelACalmMascotAndASecondSinceTheLast) {
    tov().update("idle", true, false, false);
    tov().poke();
    EXPECT_EQ(tov().priority(), 1);
    // Seconds after the last accepted poke.
    const std::vector<std::pair<double, bool>> pokes = {{0.99, false}, {1.0, true}, {0.5, false}, {1.2, true}};
    double base = now();
    // Base moves only on an accepted poke. From 0, the poke at 0.99 is refused and the one at 1.0
    // plays; from 1.0, the one at 1.5 is refused and the one at 2.2 plays.
    for (const auto& [after, plays] : pokes) {
        at(base + after);
        // Stopping first brings the priority to 0, so a 1 afterwards can only come from this poke.
        tov().stop();
        tov().poke();
        EXPECT_EQ(tov().priority(), plays ? 1 : 0) << after;
        if (plays) base = now();
    }
    // Five seconds rule out the one-second limit, which leaves the gesture's higher priority as
    // the reason the next poke is refused.
    at(now() + 5);
    tov().gesture("wave");
    tov().poke();
    EXPECT_EQ(tov().priority(), 4);
    tov().attention("a", false, [] {});
    EXPECT_EQ(tov().attentionID(), std::nullopt);  // dropped below the gesture
    tov().stop();
    std::vector<std::string> log;
    tov().play(2, false, test::logged(&log, "attention", 5));
    at(now() + 2);
    tov().poke();
    EXPECT_EQ(tov().priority(), 2);
    tov().update("idle", false, false, false);
    // The wait lets the five-second body end, so the closed panel is all that can refuse this last
    // poke.
    at(now() + 10);
    tov().poke();
    EXPECT_EQ(tov().priority(), 0);
}

TEST_F(DirectorTest, APokePlaysOneOfFourClipsAtRandom) {
    tov().update("idle", true, false, false);
    const std::vector<std::string> clips = {"wave", "thumbsUp", "celebrate", "thinking"};
    for (std::size_t i = 0; i < clips.size(); ++i) {
        // Two seconds clear the one-second limit between pokes; otherwise the second poke would be
        // ignored and the first clip would stay.
        at(now() + 2);
        // The next random value is fixed to i, which picks clip i: 0 gives "wave" and 3 gives
        // "thinking".
        bits.assign({i});
        tov().poke();
        EXPECT_EQ(tov().clip(), clips[i]);
    }
}

TEST_F(DirectorTest, AResetClearsThePulseAndTheShowButKeepsTheAttention) {
    tov().update("waiting", true, false, false);
    tov().attention("a", false, [] {});
    at(0.2);
    // This cancels the attention's body but keeps its ID, so the clip played by hand is the one
    // that moves the frames and lights the pulse.
    tov().stop();
    run(tov().playClip("pointDown", 1));
    at(0.5);  // frame 2 lights the pulse
    ASSERT_TRUE(tov().pulse());
    tov().reset();
    EXPECT_FALSE(tov().pulse());
    EXPECT_EQ(tov().attentionID(), "a");
    EXPECT_EQ(tov().show(), std::nullopt);
    EXPECT_EQ(tov().priority(), 0);
    // Back to idle, and the routine takes over at once: an agent is waiting.
    EXPECT_EQ(clipsSince(0.5), (std::vector<std::string>{"idle", "thinking"}));
    EXPECT_TRUE(tov().taskRunning());
}

TEST_F(DirectorTest, AChangeOfPackResetsTheDirector) {
    // The pack has to be on disk before the setting names it. It has no "announce" and a "wave" of
    // two frames, so the timing table shows which pack is in use.
    test::writePack(packs / "minik", "Minik", 64, {{"idle", 1, 8, {}}, {"wave", 2, 4, {}}});
    tov().update("waiting", true, false, false);
    tov().attention("a", false, [] {});
    at(1);
    ASSERT_TRUE(tov().show());
    ASSERT_TRUE(tov().timing().find("announce"));
    // No time passes after this line, so the reset has to happen within the change of the setting
    // itself.
    settings.set(SettingKey::pet, "minik");
    EXPECT_EQ(tov().show(), std::nullopt);
    EXPECT_EQ(tov().priority(), 0);
    EXPECT_FALSE(tov().timing().find("announce"));
    EXPECT_EQ(tov().timing().find("wave")->frames, 2);
}

TEST_F(DirectorTest, TypingPlaysWhileKeysComeThenLooksDown) {
    tov().update("idle", true, false, true);
    tov().typing(true);
    EXPECT_EQ(tov().clip(), "typing");
    at(0.45);
    tov().typing(true);  // another key: typing goes on
    at(0.9);
    EXPECT_EQ(tov().clip(), "typing");
    // The last key at 0.45 started passes at 0.45 and 0.95; at the end of the second one 0.6 s
    // have passed.
    at(1.44);
    // The pause is judged at the end of a pass: at 0.95 only 0.5 s had gone by since the key,
    // short of 0.6, so a second pass runs until 1.45.
    EXPECT_EQ(tov().clip(), "typing");
    at(1.46);
    EXPECT_EQ(clipsSince(0.9), (std::vector<std::string>{"typing", "lookDown"}));
    EXPECT_EQ(tov().frame(), 1);
    EXPECT_EQ(tov().priority(), 1);
    at(1.56);
    EXPECT_EQ(tov().priority(), 0);

    // A false here skips the typing passes and goes straight to looking down.
    tov().typing(false);
    EXPECT_EQ(tov().clip(), "lookDown");
    EXPECT_EQ(tov().priority(), 1);
}

TEST_F(DirectorTest, TypingOnAnAttentionMarksItSeen) {
    tov().update("waiting", false, false, false);
    tov().attention("a", false, [] {});
    EXPECT_TRUE(tov().reminderPending());
    tov().typing(false);
    EXPECT_FALSE(tov().reminderPending());
    EXPECT_TRUE(tov().reminders().contains("a"));
    // The same ID comes back after it was marked seen, so the attention plays but plans no
    // reminder.
    tov().attention("a", false, [] {});
    EXPECT_FALSE(tov().reminderPending());
}

TEST_F(DirectorTest, GesturesPlayTheirClipWithTheirOwnLimits) {
    struct Case {
        const char* clip;
        std::vector<int> frames;
        double takes;  // until the routine is back
    };
    const std::vector<Case> cases = {
        {"wave", {0, 1, 2}, 0.3},              // the first three frames at 10 fps
        {"shrug", {0, 1, 2, 3}, 4 * 0.2 + 0.6},  // 5 fps, then held
        {"thumbsUp", {0, 1, 2, 3}, 0.5},
        {"celebrate", {0, 1, 2, 3}, 0.5},
        {"pointAtYou", {0, 1, 2, 3}, 0.5},
    };
    for (const Case& c : cases) {
        const double began = now();
        tov().gesture(c.clip);
        EXPECT_EQ(tov().priority(), 4);
        // The end is pinned to within 0.01 s on either side. For "shrug" that is 4 * 0.2 + 0.6 =
        // 1.4 s, so priority 4 at 1.39 and 0 at 1.41.
        at(began + c.takes - 0.01);
        EXPECT_EQ(tov().priority(), 4) << c.clip;
        at(began + c.takes + 0.01);
        EXPECT_EQ(tov().priority(), 0) << c.clip;
        std::vector<int> frames;
        // The record also holds the frames of the routine that follows, so only those of the
        // gesture's own clip count.
        for (const auto& entry : shownSince(began))
            if (entry.clip == c.clip) frames.push_back(entry.frame);
        EXPECT_EQ(frames, c.frames) << c.clip;
        at(now() + 1);
    }
}

// A gesture drops the attention's ID as well, whereas a reset cancels the show and keeps the ID.
TEST_F(DirectorTest, AGestureClearsTheAttentionAndItsReminder) {
    tov().update("waiting", false, false, false);
    tov().attention("a", false, [] {});
    tov().gesture("wave");
    EXPECT_EQ(tov().attentionID(), std::nullopt);
    EXPECT_FALSE(tov().reminderPending());
}

TEST_F(DirectorTest, WipesLookDownOrWipeTwiceAndGiveAThumbsUp) {
    tov().update("done", true, false, false);
    tov().play(1, TovReaction::wipe(false));
    EXPECT_EQ(tov().clip(), "lookDown");
    EXPECT_EQ(tov().frame(), 1);
    at(0.14);
    EXPECT_EQ(tov().clip(), "lookDown");
    at(0.16);
    EXPECT_EQ(tov().clip(), "wipe");
    // 0.15 s of looking down and 0.5 s of wiping end at 0.65, and the check falls just after.
    at(0.15 + 0.5 + 0.01);
    EXPECT_EQ(tov().priority(), 0);

    at(1);
    tov().play(1, TovReaction::wipe(true));
    // Two wipes and a thumbs up take 0.5 s each, so from 1 they end at 2.5 and the routine's
    // "idle" is showing by 2.6.
    at(2.6);
    std::vector<std::string> clips;
    for (const auto& entry : shownSince(1))
        if (entry.frame == 0) clips.push_back(entry.clip);
    // Frame 0 marks the start of a pass, which is how two wipes in a row can be told apart.
    // Whatever the routine shows after its first "idle" doesn't matter.
    EXPECT_EQ(std::vector<std::string>(clips.begin(), clips.begin() + 4),
              (std::vector<std::string>{"wipe", "wipe", "thumbsUp", "idle"}));
}

TEST_F(DirectorTest, TheKeepAwakeSwitchGetsAThumbsUpAShakeAndACelebration) {
    std::vector<double> xs;
    // The signal also fires for changes other than x, so a position is stored only when it differs
    // from the last one.
    QObject::connect(&tov(), &MascotDirector::changed, &tov(), [&] {
        if (xs.empty() || xs.back() != tov().x()) xs.push_back(tov().x());
    });
    tov().play(4, TovReaction::keepAwake(true));
    EXPECT_EQ(tov().clip(), "thumbsUp");
    // The thumbs up takes 0.5 s and the ten shakes 0.035 s each, so the celebration starts at
    // 0.85.
    at(0.5 + 10 * 0.035 + 0.01);
    EXPECT_EQ(tov().clip(), "celebrate");
    EXPECT_EQ(xs, (std::vector<double>{0, 3, -3, 3, -3, 3, -3, 3, -3, 3, -3, 0}));

    reduced = true;
    xs.clear();
    at(5);
    tov().play(4, TovReaction::keepAwake(true));
    // Without the shake the celebration follows the thumbs up directly, at 5 + 0.5.
    at(5.51);
    EXPECT_EQ(tov().clip(), "celebrate");
    EXPECT_TRUE(xs.empty() || xs == std::vector<double>{0});
}

TEST_F(DirectorTest, TheKeepAwakeSwitchOffDozesOff) {
    tov().play(4, TovReaction::keepAwake(false));
    at(0.8);
    std::vector<int> frames;
    for (const auto& entry : shownSince(0))
        if (entry.clip == "sleep") frames.push_back(entry.frame);
    EXPECT_EQ(frames, (std::vector<int>{0, 1, 2}));  // the first three frames at 4 fps
    EXPECT_EQ(tov().priority(), 4);
    // Three frames at 4 fps take 0.75 s and the last is held for 0.5 s more, so the body ends at
    // 1.25.
    at(0.75 + 0.5 + 0.01);
    EXPECT_EQ(tov().priority(), 0);
}

}  // namespace
}  // namespace pindle
