// Playing shows and clips, and the cancellable scripts they run in.
#include <gtest/gtest.h>

#include "DirectorFixture.h"

namespace pindle {
namespace {

using test::DirectorTest;

// An unstaged announcement on the closed panel, with nothing playing it; a body of priority 1
// that keeps the show holds the slot, so the routine does not finish the show either.
void leaveUnstagedShow(MascotDirector& tov, std::vector<std::string>* log) {
    tov.update("waiting", false, false, false);
    tov.attention("a", false, [] {});
    tov.stop();
    tov.play(1, true, test::logged(log, "hold", 100));
}

TEST_F(DirectorTest, AnUnstagedShowWaitsOnIdleUntilThePanelOpens) {
    std::vector<std::string> log;
    leaveUnstagedShow(tov(), &log);
    run(tov().runShow(0));
    EXPECT_EQ(tov().clip(), "idle");
    at(1);
    EXPECT_EQ(tov().clip(), "idle");
    ASSERT_TRUE(tov().show());
    tov().update("waiting", true, false, false);
    EXPECT_DOUBLE_EQ(*tov().show()->begin, (start + 1.15).seconds);
    at(1.149);
    EXPECT_EQ(tov().clip(), "idle");
    at(1.16);  // polled at most every 0.05 s, and at the begin itself
    EXPECT_EQ(tov().clip(), "announce");
    EXPECT_TRUE(sounds.played.empty());  // played with no sound
}

TEST_F(DirectorTest, StagingStartsAtTheOpeningDelayOrNowWhicheverIsLater) {
    struct Case {
        bool reduce;
        double openedBefore;  // the panel opened this long before the call
        double begin;         // after the call
    };
    for (const Case& c : std::vector<Case>{{false, 0, 0.15}, {true, 0, 0}, {false, 0.1, 0.05}, {false, 5, 0}}) {
        reduced = c.reduce;
        tov().update("waiting", true, false, false);
        at(now() + c.openedBefore);
        const Date called = clock.now();
        tov().attention("a", false, [] {});
        ASSERT_TRUE(tov().show());
        EXPECT_NEAR(*tov().show()->begin - called.seconds, c.begin, 1e-6) << c.reduce << " " << c.openedBefore;
        tov().update("idle", false, false, false);
        at(now() + 3);
    }
}

TEST_F(DirectorTest, AFrozenPanelClockDrivesTheShow) {
    tov().update("waiting", true, false, false);
    frozen = start + 100;
    tov().attention("a", false, [] {});
    EXPECT_DOUBLE_EQ(*tov().show()->begin, (start + 100).seconds);  // the clock says 100 s
    at(0.5);
    EXPECT_EQ(tov().clip(), "announce");
    EXPECT_EQ(tov().frame(), 0);  // time stands still
    frozen = start + 100.3;
    at(0.6);
    EXPECT_EQ(tov().frame(), 2);
}

TEST_F(DirectorTest, FinishingAShowDropsAnUnstagedOneAndPlaysOutAStagedOne) {
    std::vector<std::string> log;
    leaveUnstagedShow(tov(), &log);
    run(tov().finishShow());
    EXPECT_EQ(tov().show(), std::nullopt);
    EXPECT_TRUE(sounds.played.empty());

    tov().update("waiting", true, false, false);
    tov().attention("b", false, [] {});
    at(2);
    ASSERT_EQ(tov().clip(), "announceLoop");
    tov().gesture("wave");  // a reaction over a show lets its ending play first
    EXPECT_EQ(tov().show()->marks.back(), (PetShow::Mark{tov().showNow(), true, false}));
    EXPECT_NE(tov().clip(), "wave");
    at(2.6);
    EXPECT_EQ(clipsSince(2), (std::vector<std::string>{"announceLoop", "announceEnd", "idle", "wave"}));
    EXPECT_EQ(tov().show(), std::nullopt);
}

TEST_F(DirectorTest, AShowThatCannotBeWorkedOutEndsOnIdleAndTheAppGoesOn) {
    tov().update("waiting", true, false, false);
    tov().attention("a", false, [] {});
    at(0.5);
    ASSERT_EQ(tov().clip(), "announce");
    // The next pose cannot be computed: the timer that asks for it must not end the app.
    exhausted = true;
    at(0.6);
    exhausted = false;
    EXPECT_EQ(tov().show(), std::nullopt);
    // Straight back on the idle frame, then on with whatever the mascot does next.
    const std::vector<test::Shown> after = shownSince(0.5);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front().clip, "idle");
    EXPECT_EQ(after.front().frame, 0);
}

TEST_F(DirectorTest, APackWhoseClipsAreTooLongForAShowIsNeverPlayed) {
    // Twenty million frames on a sheet that only claims to be wide enough: stepping through
    // them would stall every pose.
    test::writeFile(packs / "tov/announce.svg",
                    R"(<svg xmlns="http://www.w3.org/2000/svg" width="20000000" height="1"/>)");
    test::editPackJSON(packs / "tov", [](nlohmann::json& p) {
        p["frameSize"] = 1;
        p["clips"]["announce"] = {{"file", "announce.svg"}, {"frames", 20000000}, {"fps", 8}};
    });
    EXPECT_EQ(cache().pack(), nullptr);
    tov().update("waiting", true, false, false);
    tov().attention("a", false, [] {});
    at(2);
    EXPECT_NE(tov().clip(), "announce");
    EXPECT_EQ(tov().show(), std::nullopt);
}

struct ClipRun {
    const char* what;
    std::string clip;
    int times;
    std::optional<double> fps;
    int sound;
    std::optional<int> frames;
    std::optional<double> until;  // seconds from the start
    std::vector<int> shownFrames;
    double takes;
    std::vector<double> soundsAt;
};

TEST_F(DirectorTest, TheClipPlayerStepsFramesAtTheClipsRate) {
    const std::vector<ClipRun> runs = {
        {"knock at its own rhythm", "knock", 1, {}, 2, {}, {}, {0, 1, 2, 3, 4}, 0.5, {0.2}},
        {"knock at 12 fps", "knock", 1, 12, 2, {}, {}, {0, 1, 2, 3, 4}, 5.0 / 12, {2.0 / 12}},
        {"a 2-frame knock sounds on its last", "knock", 1, {}, 3, 2, {}, {0, 1}, 0.2, {0.1}},
        {"announce sounds on every pass", "announce", 2, {}, 2, {}, {}, {0, 1, 2, 3, 0, 1, 2, 3}, 1.0, {0, 0.5}},
        {"no sound count, no sound", "announce", 1, {}, 0, {}, {}, {0, 1, 2, 3}, 0.5, {}},
        {"times 0", "wave", 0, {}, 0, {}, {}, {0}, 0, {}},
        {"a frame limit", "wave", 2, {}, 0, 3, {}, {0, 1, 2, 0, 1, 2}, 0.6, {}},
        {"a frame limit past the clip", "wave", 1, {}, 0, 10, {}, {0, 1, 2, 3, 4, 5}, 0.6, {}},
        {"a missing clip: one frame at 8 fps", "yok", 3, {}, 0, {}, {}, {0}, 0.375, {}},
        {"a deadline already passed", "wave", 1, {}, 0, {}, -1, {0}, 0, {}},
        {"a deadline inside the clip", "typing", 1, {}, 0, {}, 0.3, {0, 1, 2}, 0.3, {}},
    };
    for (const ClipRun& r : runs) {
        sounds.played.clear();
        shown.clear();
        const double began = now();
        std::optional<Date> until;
        if (r.until) until = clock.now() + *r.until;
        run(tov().playClip(r.clip, r.times, r.fps, r.sound, r.frames, until));
        EXPECT_EQ(tov().clip(), r.clip) << r.what;
        at(began + r.takes - 0.001);
        EXPECT_EQ(tasks.back().running(), r.takes > 0) << r.what;
        at(began + r.takes + 0.001);
        EXPECT_FALSE(tasks.back().running()) << r.what;
        // Every run starts on frame 0 (possibly already showing).
        std::vector<int> frames = {0};
        for (const auto& entry : shownSince(began))
            if (entry.clip == r.clip && entry.frame != frames.back()) frames.push_back(entry.frame);
        EXPECT_EQ(frames, r.shownFrames) << r.what;
        std::vector<double> times;
        for (const auto& [t, count] : sounds.played) {
            times.push_back(t - began);
            EXPECT_EQ(count, r.sound) << r.what;
        }
        ASSERT_EQ(times.size(), r.soundsAt.size()) << r.what;
        for (std::size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], r.soundsAt[i], 1e-6) << r.what;
        EXPECT_EQ(tov().clip(), r.clip) << r.what;  // the last frame stays
        EXPECT_FALSE(tov().pulse());
        at(now() + 1);
    }
}

TEST_F(DirectorTest, PointingDownLightsThePulseOnItsThirdFrameOnly) {
    run(tov().playClip("pointDown", 1));
    at(0.1);
    EXPECT_FALSE(tov().pulse());
    at(0.3);
    EXPECT_TRUE(tov().pulse());
    EXPECT_EQ(tov().pulseAnimation().curve, Animation::Curve::easeInOut);
    EXPECT_EQ(tov().pulseAnimation().duration, 0.12);
    at(0.4);
    EXPECT_FALSE(tov().pulse());
    at(1);
    EXPECT_FALSE(tov().pulse());
}

// Scripts themselves: cancelling one suspended or running, and the end of an awaited one.
Script appendAfter(std::vector<int>* log, double seconds, int value) {
    co_await sleep(seconds);
    log->push_back(value);
}

Script nested(std::vector<int>* log) {
    log->push_back(1);
    co_await appendAfter(log, 1, 2);
    co_await appendAfter(log, 1, 3);
    log->push_back(4);
}

Script replacesItself(Task* slot, test::ManualClock* clock, std::vector<int>* log) {
    log->push_back(1);
    *slot = Task(*clock, appendAfter(log, 1, 9));  // the running task is cancelled here
    slot->start();
    log->push_back(2);  // runs on until the next suspension
    co_await sleep(0.5);
    log->push_back(3);  // never
}

TEST(Script, AwaitedScriptsRunInTurnAndACancelledTaskStopsAtOnce) {
    test::ManualClock clock;
    std::vector<int> log;
    {
        Task task(clock, nested(&log));
        task.start();
        EXPECT_TRUE(task.running());
        clock.advance(2.5);
        EXPECT_EQ(log, (std::vector<int>{1, 2, 3, 4}));
        EXPECT_FALSE(task.running());
    }
    log.clear();
    {
        Task task(clock, nested(&log));
        task.start();
        clock.advance(1.5);
        task.cancel();
        EXPECT_FALSE(task.running());
        EXPECT_EQ(clock.pending(), 0u);
        clock.advance(5);
        EXPECT_EQ(log, (std::vector<int>{1, 2}));
    }
    log.clear();
    {
        Task task(clock, nested(&log));
        task.start();
    }  // going out of scope cancels
    clock.advance(5);
    EXPECT_EQ(log, std::vector<int>{1});
}

TEST(Script, ATaskReplacedByItsOwnScriptEndsAtItsNextSuspension) {
    test::ManualClock clock;
    std::vector<int> log;
    Task slot(clock, replacesItself(&slot, &clock, &log));
    slot.start();
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    EXPECT_TRUE(slot.running());  // the replacement
    clock.advance(2);
    EXPECT_EQ(log, (std::vector<int>{1, 2, 9}));
}

}  // namespace
}  // namespace pindle
