// Calling the user: the attention's priority, its show and sound, the arrival action and the
// one reminder.
#include <gtest/gtest.h>

#include "DirectorFixture.h"

namespace pindle {
namespace {

using test::DirectorTest;

// A show's pose is looked at near its change, at most 5 ms late.
constexpr double soundSlack = 0.006;

// Exactly one sound so far, of `count`, at about `at` seconds.
void expectOneSound(const test::TimedTaps& sounds, double at, int count) {
    // An ASSERT in a helper ends the helper alone, so a wrong number of sounds stops here before
    // played[0] is read, and the calling test carries on.
    ASSERT_EQ(sounds.played.size(), 1u);
    EXPECT_NEAR(sounds.played[0].first, at, soundSlack);
    EXPECT_EQ(sounds.played[0].second, count);
}

// A play is recognised by its entry at frame 0. That suits an intro such as announce, which passes
// frame 0 once; a looping clip would be counted again for each lap the log holds.
int introStarts(const std::vector<test::Shown>& shown, const std::string& clip) {
    int count = 0;
    for (const auto& entry : shown)
        if (entry.clip == clip && entry.frame == 0) ++count;
    return count;
}

TEST_F(DirectorTest, AnUrgentAttentionOutranksAnOrdinaryOneAndAGestureOutranksBoth) {
    // The second argument is whether the panel is open. The calls in these tests are made in the
    // "waiting" context, and leaving it ends what a call still has to come.
    tov().update("waiting", false, false, false);
    tov().attention("acil", true, [] {});
    tov().attention("sıradan", false, [] {});
    EXPECT_EQ(tov().attentionID(), "acil");
    EXPECT_EQ(tov().priority(), 3);

    // Clears the urgent call, which would otherwise still outrank the ordinary one and hide its
    // own level of 2.
    tov().stop();
    tov().attention("sıradan", false, [] {});
    EXPECT_EQ(tov().priority(), 2);
    tov().attention("acil-2", true, [] {});
    EXPECT_EQ(tov().attentionID(), "acil-2");
    EXPECT_EQ(tov().priority(), 3);

    tov().gesture("thumbsUp");
    // The clock moves on after the gesture so that the last check can tell the two apart:
    // lastActivity must be 0.1, the time of the dropped call, and not 0, when the gesture began.
    at(0.1);
    tov().attention("geç", false, [] {});
    EXPECT_EQ(tov().attentionID(), std::nullopt);
    EXPECT_EQ(tov().priority(), 4);
    EXPECT_FALSE(tov().reminderPending());
    // Dropped, but the activity was noted.
    EXPECT_EQ(tov().lastActivity(), clock.now());
}

// The panel still opens for a card that came while the mascot gestured at the last answer; a
// call behind another call leaves the opening to that one, which focuses its own card.
TEST_F(DirectorTest, ACallOutrankedByAGestureStillArrivesButNotOneBehindAnotherCall) {
    tov().update("waiting", false, false, false);
    // The two actions add 1 and 10, so the sum names which of them ran: 11 means each ran once, 1
    // the urgent one alone.
    int arrived = 0;
    tov().gesture("shrug");
    at(0.5);
    tov().attention("istek", true, [&arrived] { ++arrived; });
    tov().attention("bitti", false, [&arrived] { arrived += 10; });
    EXPECT_EQ(tov().priority(), 4);
    EXPECT_EQ(tov().clip(), "shrug");
    // Both calls came at 0.5 and arrivals run 0.4 s later, at 0.9. The looks at 0.85 and 0.95 lie
    // on either side of that.
    at(0.85);
    EXPECT_EQ(arrived, 0);
    at(0.95);
    EXPECT_EQ(arrived, 11);

    tov().stop();
    arrived = 0;
    tov().attention("acil", true, [&arrived] { ++arrived; });
    tov().attention("sıradan", false, [&arrived] { arrived += 10; });
    // Three seconds is far past the 0.4 s delay, so the 10 missing from the sum means the second
    // call's action was dropped and is not merely late.
    at(now() + 3);
    EXPECT_EQ(arrived, 1);
}

TEST_F(DirectorTest, AnAttentionWakesASleepingMascot) {
    tov().startRoutine();
    // Left alone for 700 s the routine has reached sleep. The ASSERT makes sure of it, since
    // waking would otherwise be checked on a mascot that was awake.
    at(700);
    ASSERT_EQ(tov().clip(), "sleep");
    tov().attention("a", false, [] {});
    EXPECT_EQ(tov().attentionID(), "a");
    EXPECT_NE(tov().clip(), "sleep");
    EXPECT_EQ(tov().lastActivity(), clock.now());
}

TEST_F(DirectorTest, WithThePanelNeverOpenedTheMascotPeeksAndOnlyTheSoundIsHeard) {
    tov().update("waiting", false, false, false);
    tov().attention("a", false, [] {});
    // At the moment of the call the value is still 0. What the call has set off is the animation
    // below, stamped with the same clock time.
    EXPECT_EQ(tov().peek(), 0);
    EXPECT_EQ(tov().peekAnimation(),
              (Animation{Animation::Curve::easeOut, 0.25, 1, MascotDirector::peekDepth, clock.now()}));
    ASSERT_TRUE(tov().show());
    EXPECT_FALSE(tov().show()->staged);
    // The show exists but is not staged while the panel stays closed. The wait is given up at
    // about 1.6 s: the show goes, the sound is played after all and the priority drops to 0. The
    // looks at 1.58 and 1.62 leave one poll of 0.02 s on each side.
    at(1.58);
    EXPECT_TRUE(tov().show());
    EXPECT_TRUE(sounds.played.empty());
    at(1.62);
    EXPECT_EQ(tov().show(), std::nullopt);
    ASSERT_EQ(sounds.played.size(), 1u);
    EXPECT_NEAR(sounds.played[0].first, 1.6, 0.021);  // the staging wait polls every 0.02 s
    EXPECT_EQ(sounds.played[0].second, 2);
    EXPECT_EQ(tov().priority(), 0);
}

TEST_F(DirectorTest, NoPeekWithReduceMotionOrAnOpenPanel) {
    // Each pair has one of the two reasons alone, so either of them must be enough to suppress the
    // peek.
    for (const auto& [open, reduce] : std::vector<std::pair<bool, bool>>{{false, true}, {true, false}}) {
        reduced = reduce;
        tov().update("waiting", open, false, false);
        tov().attention("a", false, [] {});
        EXPECT_EQ(tov().peekAnimation().curve, Animation::Curve::none) << open << reduce;
        // Leaves the waiting context, so that the second round's call does not meet the first one
        // still in force.
        tov().update("idle", false, false, false);
    }
}

TEST_F(DirectorTest, TheArrivalRunsOnceAfterFourTenthsWhileTheAttentionLasts) {
    tov().update("waiting", false, false, false);
    std::vector<std::string> arrivals;
    tov().attention("a", false, [&] { arrivals.push_back("a"); });
    at(0.39);
    EXPECT_TRUE(arrivals.empty());
    at(0.41);
    EXPECT_EQ(arrivals, std::vector<std::string>{"a"});

    // Replaced or cleared in between: nothing runs.
    tov().attention("b", false, [&] { arrivals.push_back("b"); });
    // "b" was called at 0.41 and is due at 0.81, but "c" replaces it at 0.6. "c" is due at 1.0 and
    // the gesture at 0.7 clears it. By 2 both times are long past.
    at(0.6);
    tov().attention("c", false, [&] { arrivals.push_back("c"); });
    at(0.7);
    tov().gesture("wave");
    at(2);
    EXPECT_EQ(arrivals, std::vector<std::string>{"a"});

    // Each accepted call has its own timer: the same card twice runs twice.
    tov().update("waiting", false, false, false);
    tov().attention("d", false, [&] { arrivals.push_back("d1"); });
    // "d1" is due at 2.4 and "d2" at 2.6. The second call comes before the first has arrived and,
    // having the same id, does not cancel it.
    at(2.2);
    tov().attention("d", false, [&] { arrivals.push_back("d2"); });
    at(3);
    EXPECT_EQ(arrivals, (std::vector<std::string>{"a", "d1", "d2"}));
}

TEST_F(DirectorTest, TheAnnouncementStartsAsThePanelHasNearlyOpenedWithItsSound) {
    tov().update("waiting", false, false, false);
    // The arrival action itself opens the panel, as it would in use, so staging follows from the
    // call without the test stepping in.
    tov().attention("a", false, [this] { tov().update("waiting", true, false, false); });
    at(0.5);
    // Opened by the arrival at 0.4; the show begins 0.15 s later.
    ASSERT_TRUE(tov().show());
    EXPECT_DOUBLE_EQ(*tov().show()->staged, (start + 0.4).seconds);
    EXPECT_DOUBLE_EQ(*tov().show()->begin, (start + 0.55).seconds);
    // At 0.5 the show is staged but has not begun, so the mascot still idles and the intro is not
    // played behind a half-open panel.
    EXPECT_EQ(tov().clip(), "idle");
    at(0.56);
    EXPECT_EQ(tov().clip(), "announce");
    expectOneSound(sounds, 0.55, 2);
    at(1.2);
    EXPECT_EQ(tov().clip(), "announceLoop");
    EXPECT_TRUE(tov().isAnnouncing());
}

TEST_F(DirectorTest, AnUrgentCallAsksWithItsStrongerSound) {
    // With the panel already open the show is staged at once and begins at 0.15, without the 0.4 s
    // that an arrival would need to open it.
    tov().update("waiting", true, false, false);
    tov().attention("a", true, [] {});
    at(0.16);
    EXPECT_EQ(tov().clip(), "ask");
    expectOneSound(sounds, 0.15, 3);
    at(40);
    EXPECT_EQ(tov().clip(), "askLoop");  // no reminder for urgent calls
    EXPECT_EQ(tov().reminders().size(), 0u);
}

TEST_F(DirectorTest, ASecondCallForTheSameAnnouncementJoinsItAnotherOneFollowsIt) {
    tov().update("waiting", true, false, false);
    tov().attention("a", false, [] {});
    at(2);
    // Kept from before the second call. An unchanged begin is what tells joining from a restart,
    // since the clip name alone would be the same soon after either.
    const double begun = *tov().show()->begin;
    tov().attention("b", false, [] {});
    EXPECT_EQ(tov().attentionID(), "b");
    ASSERT_EQ(sounds.played.size(), 2u);
    EXPECT_NEAR(sounds.played[1].first, 2, 1e-9);  // at once
    EXPECT_EQ(*tov().show()->begin, begun);         // the same show goes on
    at(2.1);
    EXPECT_EQ(tov().clip(), "announceLoop");

    // An urgent call asks instead: the announcement ends first, then the new show starts.
    tov().attention("c", true, [] {});
    // The running show is given an end instead of being cut off. The ask show can start only when
    // that end has played, which is why its sound comes after 2.3 and not at 2.1.
    EXPECT_TRUE(tov().show()->hasEnd());
    at(3);
    ASSERT_TRUE(tov().show());
    EXPECT_EQ(tov().show()->prefix, "ask");
    ASSERT_EQ(sounds.played.size(), 3u);
    EXPECT_EQ(sounds.played[2].second, 3);
    EXPECT_GT(sounds.played[2].first, 2.3);  // after the settle and the end clip
    const auto seen = shownSince(2.1);
    const auto end = std::find_if(seen.begin(), seen.end(), [](const auto& s) { return s.clip == "announceEnd"; });
    const auto ask = std::find_if(seen.begin(), seen.end(), [](const auto& s) { return s.clip == "ask"; });
    // A clip that was not found is seen.end(). A missing announceEnd fails here, but a missing ask
    // would still compare greater, so the next check is needed too.
    EXPECT_LT(end, ask);
    EXPECT_NE(ask, seen.end());
}

TEST_F(DirectorTest, APackWithoutAnnouncementKnocksAndPoints) {
    // This pack has no announce or ask clips, which makes the show fall back to a routine. The
    // frame counts and rates set the times below: knock lasts 5 / 10 = 0.5 s and lookDown 2 / 8 =
    // 0.25 s.
    test::writePack(packs / "tov", "Tov", 64,
                    {{"idle", 1, 8, {}}, {"knock", 5, 10, {}}, {"lookDown", 2, 8, {}}, {"pointDown", 4, 8, {}}});
    tov().update("waiting", true, false, false);
    tov().attention("a", false, [] {});
    ASSERT_TRUE(tov().show());
    EXPECT_EQ(tov().show()->kind, PetShow::Kind::routine(false));
    at(0.36);  // the knock began at 0.15; its third frame sounds 0.2 s in
    expectOneSound(sounds, 0.35, 2);
    // The knock runs from 0.15 to 0.65 and the look down to 0.90. Frame 2 of pointDown comes 2 / 8
    // = 0.25 s later, at 1.15, and the pulse is on with it.
    at(0.65 + 0.25 + 0.25 + 0.01);
    EXPECT_EQ(tov().clip(), "pointDown");
    EXPECT_EQ(tov().frame(), 2);
    EXPECT_TRUE(tov().pulse());
    // The point is held for 1.5 s from 0.90, longer than its 4 / 8 = 0.5 s of frames, so the show
    // is over at 2.40.
    at(0.65 + 0.25 + 1.5 + 0.05);
    EXPECT_EQ(tov().show(), std::nullopt);
    EXPECT_FALSE(tov().pulse());
}

TEST_F(DirectorTest, AnOrdinaryCallRemindsOnceFifteenSecondsLaterSilently) {
    tov().update("waiting", false, false, false);
    tov().attention("a", false, [this] { tov().update("waiting", true, false, false); });
    at(14.9);
    EXPECT_FALSE(tov().reminders().contains("a"));
    EXPECT_EQ(introStarts(shownSince(0), "announce"), 1);
    at(16);
    EXPECT_TRUE(tov().reminders().contains("a"));
    EXPECT_FALSE(tov().reminderPending());
    // The announcement played its calling part once more, without a sound.
    EXPECT_EQ(introStarts(shownSince(0), "announce"), 2);
    // At 15 the loop is still running. It leaves through its end clip before the intro plays
    // again, so the reminder has no jump in it.
    EXPECT_EQ(clipsSince(15), (std::vector<std::string>{"announceLoop", "announceEnd", "announce", "announceLoop"}));
    at(60);
    EXPECT_EQ(introStarts(shownSince(0), "announce"), 2);
    EXPECT_EQ(sounds.played.size(), 1u);
    // The same card calling again gets no second reminder.
    tov().attention("a", false, [] {});
    // The id stays in reminders() after its one reminder, and that entry is what stops a new one
    // from being armed.
    EXPECT_FALSE(tov().reminderPending());
}

TEST_F(DirectorTest, WithoutAShowTheReminderLooksAndPointsDown) {
    tov().update("waiting", false, false, false);
    tov().attention("a", false, [] {});
    // The unseen show was given up at about 1.6 s and its priority fell to 0, so the 2 seen here
    // is raised by the reminder itself.
    at(15.01);
    EXPECT_EQ(tov().clip(), "lookDown");
    EXPECT_EQ(tov().priority(), 2);
    // The look down takes 0.5 s, so the point starts at 15.5 and its frame 2, which lights the
    // pulse, comes 0.25 s later. The whole reminder ends at 16.5.
    at(15 + 0.5 + 0.26);
    EXPECT_EQ(tov().clip(), "pointDown");
    EXPECT_TRUE(tov().pulse());
    at(15 + 0.5 + 1.0 + 0.01);
    EXPECT_FALSE(tov().pulse());
    EXPECT_EQ(tov().priority(), 0);
    EXPECT_TRUE(tov().reminders().contains("a"));
}

TEST_F(DirectorTest, NoReminderWhenTheUserIsOnItOrSomethingElseTookOver) {
    struct Case {
        const char* what;
        bool urgent;
        double typedBefore;  // a key this long before the call; negative: none
        std::function<void(MascotDirector&)> meanwhile;
        bool reminded;
    };
    const auto nothing = [](MascotDirector&) {};
    const std::vector<Case> cases = {
        {"nothing happens", false, -1, nothing, true},
        {"urgent", true, -1, nothing, false},
        {"reply field focused", false, -1, [](MascotDirector& d) { d.setFocused(true); }, false},
        {"typed exactly 15 s before the reminder", false, 0, nothing, false},
        {"typed just over 15 s before", false, 0.001, nothing, true},
        {"another call took over", false, -1, [](MascotDirector& d) { d.attention("other", true, [] {}); }, false},
        {"a gesture", false, -1, [](MascotDirector& d) { d.gesture("wave"); }, false},
        {"the context left waiting", false, -1, [](MascotDirector& d) { d.update("working", false, false, false); }, false},
        {"typing on it", false, -1, [](MascotDirector& d) { d.typing(false); }, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case needs an id of its own: a card that was reminded once gets no second reminder,
        // and the later cases would then pass or fail for that reason.
        const std::string id = "kart-" + std::to_string(n++);
        tov().update("waiting", false, false, false);
        tov().setFocused(false);
        if (c.typedBefore >= 0) {
            // The reminder is due 15 s after the call. A key at the call itself is exactly 15 s
            // old by then and still holds it back; one 0.001 s earlier is 15.001 s old and does
            // not.
            tov().typing(true);
            at(now() + c.typedBefore);
        }
        const double called = now();
        tov().attention(id, c.urgent, [] {});
        // Five seconds in, the reminder is armed and still ten seconds away, so whatever happens
        // now has to call it off.
        at(called + 5);
        c.meanwhile(tov());
        at(called + 16);
        // Without a show on screen the reminder looks and points down at the card.
        const auto seen = shownSince(called + 14.9);
        const bool pointed =
            std::any_of(seen.begin(), seen.end(), [](const auto& s) { return s.clip == "pointDown"; });
        EXPECT_EQ(pointed, c.reminded) << c.what;
        tov().update("idle", false, false, false);
        // Gives what the case left running time to finish before the next one starts on the same
        // director.
        at(now() + 5);
    }
}

}  // namespace
}  // namespace pindle
