/*
 * Checks when the store's upkeep lets go of a finished agent turn whose stop is still held, using
 * a fake clock, front window, key idle time and terminal read times. A test puts a session card in
 * the store, sets those fakes, then moves time forward with tickAt and looks at the card and the
 * release lines in the log. The tests cover two ways out: the host staying in front for four
 * seconds, and input made after the stop. The harness log carries over a rebuild, so table tests
 * count lines from a starting mark.
 */
#include <gtest/gtest.h>

#include "ModelFakes.h"
#include "platform/Frontmost.h"
#include "platform/UserIdle.h"
#include "store/SessionStore.h"

namespace pindle {
namespace {

using test::makeDecision;
using test::makeSession;

// Serves both as a card's host and as the name of the window in front, since a host of this kind
// is matched by name.
constexpr const char* terminal = "XTerm";

// Each test gets its own harness, with idle time set so high that the typing rule stays out of the
// way until a test lowers it.
class HeldStopTest : public ::testing::Test {
protected:
    HeldStopTest() {
        h.holdMetadata = true;
        h.rebuild();
        // No key pressed since long before the stop.
        keys().seconds = 1e6;
    }

    SessionStore& store() { return *h.store; }
    // Needs at least one session in the store; the tests that use it put in a single card, so the
    // first one is the card under test.
    const Session& card() { return store().sessions().front(); }
    Date t0() const { return start; }

    // A Claude Code turn that stopped at t0() in the terminal, its stop held for 40 s.
    Session heldStop(std::string host = terminal) {
        Session s = makeSession(Agent::claude, "s1", SessionState::finished, t0());
        s.request = "req-1";
        s.deadline = t0() + 40;
        s.stoppedAt = t0();
        s.host = std::move(host);
        s.replyOpen = true;
        return s;
    }
    // Sets the clock and passes the same moment to the tick, so code that reads the clock and code
    // that uses the argument agree on the time.
    void tickAt(double seconds) {
        h.clock.set(t0() + seconds);
        store().upkeep().tick(t0() + seconds);
    }
    std::vector<std::string> releases() {
        std::vector<std::string> lines;
        for (const std::string& line : h.logLines())
            if (line.starts_with("release ")) lines.push_back(line);
        return lines;
    }
    // The log outlives a rebuilt store: the releases after the first `before`.
    std::vector<std::string> releasesAfter(std::size_t before) {
        std::vector<std::string> lines = releases();
        // `before` must not exceed the present number of releases, or the erased range would run
        // past the end; taking it from releases() earlier in the same test ensures that.
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
        return lines;
    }

    // The application in front, named as the launch facts name it.
    void inFront(std::optional<std::string> app) {
        // Gives the window a name but no process id, so only matching by name can succeed; nullopt
        // means nothing is in front.
        h.front->window = app ? std::optional(FrontWindow{std::move(app), std::nullopt}) : std::nullopt;
    }
    test::FakeUserIdle& keys() { return *h.keys; }

    test::StoreHarness h;
    // Declared after the harness because members are initialised in that order and this one reads
    // the harness clock. It stays fixed while tickAt moves the clock.
    Date start = h.clock.now();
};

TEST_F(HeldStopTest, TheTerminalInFrontForFourSecondsReleasesTheStop) {
    store().appendSession(heldStop());
    inFront(terminal);

    tickAt(1);
    EXPECT_EQ(card().watchedSince, t0() + 1);
    // The count runs from the first tick that saw the terminal, not from the stop: 4.5 - 1 is 3.5
    // s, still too short, while the tick at 5 makes exactly 4 s and releases.
    tickAt(4.5);
    EXPECT_EQ(card().deadline, t0() + 40);
    EXPECT_TRUE(releases().empty());

    tickAt(5);
    EXPECT_EQ(card().deadline, std::nullopt);
    EXPECT_EQ(card().expiredAt, t0() + 5);
    EXPECT_FALSE(card().replyOpen);
    EXPECT_EQ(card().state, SessionState::finished);
    EXPECT_EQ(releases(), std::vector<std::string>{"release reason=terminal in front agent=claude "
                                                   "session=s1 event=Stop host=XTerm"});
    // Released for good: no shrug, no second release.
    tickAt(60);
    EXPECT_EQ(releases().size(), 1u);
    EXPECT_TRUE(h.tov->gestures.empty());
}

TEST_F(HeldStopTest, AKeyPressedInTheTerminalAfterTheStopReleasesAtOnce) {
    struct Case {
        double keyAt;  // seconds after the stop of the last key press
        bool typing;
    };
    // The stop is 2 s old at the tick; a press within 0.2 s of the stop still belongs to it.
    const Case cases[] = {{0.25, true}, {1.5, true}, {0.125, false}, {-3, false}};
    for (const Case& c : cases) {
        h.rebuild();
        store().appendSession(heldStop());
        inFront(terminal);
        // The fake reports seconds since the last key, so the press time is turned round: for
        // keyAt 0.25 the idle time at the tick is 1.75 s, which puts the press at t0 + 0.25. A
        // negative keyAt gives a press before the stop.
        keys().seconds = 2 - c.keyAt;
        const std::size_t before = releases().size();

        tickAt(2);
        EXPECT_EQ(card().deadline.has_value(), !c.typing) << c.keyAt;
        const auto lines = releases();
        if (c.typing) {
            ASSERT_EQ(lines.size(), before + 1);
            EXPECT_EQ(lines.back(), "release reason=typing in the terminal agent=claude "
                                    "session=s1 event=Stop host=XTerm");
        } else {
            EXPECT_EQ(lines.size(), before) << c.keyAt;
        }
    }
}

TEST_F(HeldStopTest, LeavingTheTerminalRestartsTheCount) {
    store().appendSession(heldStop());
    inFront(terminal);
    tickAt(1);
    tickAt(3);
    inFront("Firefox");
    tickAt(4);
    EXPECT_EQ(card().watchedSince, std::nullopt);
    inFront(terminal);
    tickAt(4.5);
    // Only 3.5 s after the count restarted at 4.5, though 7 s after the terminal was first seen. A
    // count that survived the visit to Firefox would release here.
    tickAt(8);
    EXPECT_TRUE(card().deadline.has_value());
    tickAt(8.5);
    EXPECT_FALSE(card().deadline.has_value());
}

TEST_F(HeldStopTest, NothingReleasesACardTheUserIsBusyWithOrAnAppThatAnswersItself) {
    struct Case {
        const char* name;
        std::string host;
        std::optional<std::string> front;
        bool pointerInside;
        bool focused;
        std::string draft;
    };
    // Each row has one reason to keep the stop held, with the other conditions mostly favouring
    // release. In the desktop app rows host and front match exactly, and still nothing may be
    // released.
    const Case cases[] = {
        {"pointer over the panel", terminal, terminal, true, false, ""},
        {"reply box focused", terminal, terminal, false, true, ""},
        {"draft", terminal, terminal, false, false, "hemen"},
        {"no host", "", std::nullopt, false, false, ""},
        {"no front app", terminal, std::nullopt, false, false, ""},
        {"another app in front", terminal, "Firefox", false, false, ""},
        {"Claude desktop", "com.anthropic.claudefordesktop", "com.anthropic.claudefordesktop",
         false, false, ""},
        {"ChatGPT", "com.openai.chat", "com.openai.chat", false, false, ""},
        {"Codex", "com.openai.codex", "com.openai.codex", false, false, ""},
        {"Antigravity", "com.google.antigravity", "com.google.antigravity", false, false, ""},
    };
    for (const Case& c : cases) {
        Session s = heldStop(c.host);
        s.focused = c.focused;
        s.draft = c.draft;
        // Starts the count 30 s before the tick, so the four seconds are long over and only the
        // row's own condition can prevent a release. The count must also be cleared, not just
        // ignored.
        s.watchedSince = t0();
        store().setSessions({s});
        store().setPointerInside(c.pointerInside);
        inFront(c.front);
        keys().seconds = 0.5;  // typing, too

        // Ten seconds before the window ends, so a deadline that is gone could not be blamed on
        // ordinary expiry.
        tickAt(30);
        EXPECT_EQ(card().deadline, t0() + 40) << c.name;
        EXPECT_EQ(card().watchedSince, std::nullopt) << c.name;
    }
    EXPECT_TRUE(releases().empty());
}

TEST_F(HeldStopTest, OnlyFinishedSessionCardsWithAHeldStopAreWatched) {
    Session decision = makeDecision(Agent::claude, "s1", "r9", t0());
    decision.deadline = t0() + 60;
    decision.host = terminal;
    Session working = heldStop();
    working.sessionID = "s2";
    working.state = SessionState::working;
    Session released = heldStop();
    released.sessionID = "s3";
    released.deadline.reset();
    std::vector<Session> list{decision, working, released};
    // A count already 110 s old at the check would release any card that was considered. Finding
    // it unchanged afterwards shows that these cards are skipped, whereas a watched card out of
    // front has its count cleared.
    for (Session& s : list) s.watchedSince = t0() - 100;
    store().setSessions(list);
    inFront(terminal);
    keys().seconds = 0.5;

    // Calls the release step by itself rather than a whole tick, so the result does not depend on
    // other upkeep work.
    store().upkeep().releaseHeldStops(t0() + 10);
    for (const Session& s : store().sessions()) {
        EXPECT_EQ(s.watchedSince, t0() - 100) << s.id();
        EXPECT_EQ(s.deadline.has_value(), s.id() != "claude:s3") << s.id();
    }
    EXPECT_TRUE(releases().empty());
}

TEST_F(HeldStopTest, ACardWhoseWindowEndedSinceTheLastTickIsStillReleasedAndNotShruggedAt) {
    store().appendSession(heldStop());
    inFront(terminal);
    tickAt(37);
    // The count began at 37 and reaches 4 s at 41, one second after the deadline of t0 + 40.
    // Release has to win over expiry within the same tick, or the card would end with a shrug and
    // no release line.
    tickAt(41);
    EXPECT_EQ(releases().size(), 1u);
    EXPECT_EQ(card().expiredAt, t0() + 41);
    EXPECT_TRUE(h.tov->gestures.empty());
}

// --- Linux: the host is the processes around the agent, or its own terminal -----------------

TEST_F(HeldStopTest, AWindowOfAProcessAroundTheAgentHostsIt) {
    // A host made of process ids is matched by the front window's process: 4100 and 4300 are both
    // in this list, so position does not matter, while 5000 is not. A window name equal to the
    // whole string does not count.
    const std::string around = "pid:4300,4242,4100";
    const struct {
        const char* name;
        std::optional<FrontWindow> front;
        bool released;
    } cases[] = {
        {"its terminal emulator", FrontWindow{"XTerm", 4100}, true},
        {"the agent's own window", FrontWindow{std::nullopt, 4300}, true},
        {"an unrelated process", FrontWindow{"XTerm", 5000}, false},
        {"a window that names no process", FrontWindow{"XTerm", std::nullopt}, false},
        {"the class alone does not do", FrontWindow{around, std::nullopt}, false},
        {"an agent's desktop app", FrontWindow{"Claude", 4100}, false},
        {"nothing in front", std::nullopt, false},
    };
    for (const auto& c : cases) {
        h.rebuild();
        // Keeps the typing rule silent, so a release can come only from the window being in front
        // from the tick at 1 to the tick at 5.
        keys().seconds = 1e6;
        store().appendSession(heldStop(around));
        h.front->window = c.front;
        const std::size_t before = releases().size();
        tickAt(1);
        tickAt(5);
        EXPECT_EQ(card().deadline.has_value(), !c.released) << c.name;
        const auto lines = releasesAfter(before);
        EXPECT_EQ(lines.size(), c.released ? 1u : 0u) << c.name;
        if (c.released && !lines.empty()) {
            EXPECT_EQ(lines[0], "release reason=terminal in front agent=claude "
                                "session=s1 event=Stop host=" + around);
        }
    }
}

// Reading on the card's own terminal releases at the first tick, without a four-second count and
// whatever window is in front. A read 0.1 s after the stop is too close to count, and a draft or
// the pointer over the panel still holds the stop.
TEST_F(HeldStopTest, InputReadOnTheAgentsTerminalAfterTheStopReleasesIt) {
    const std::string tty = "/dev/pts/3";
    const struct {
        const char* name;
        std::optional<double> readAt;  // seconds after the stop; none: the terminal is unknown
        bool pointerInside;
        const char* draft;
        bool released;
    } cases[] = {
        {"read after the stop", 3, false, "", true},
        {"read long before", -60, false, "", false},
        {"read with the stop itself", 0.1, false, "", false},
        {"terminal unknown", std::nullopt, false, "", false},
        {"pointer over the panel", 3, true, "", false},
        {"a draft in the card", 3, false, "yaz", false},
    };
    for (const auto& c : cases) {
        h.rebuild();
        keys().seconds = 1e6;
        Session s = heldStop("pid:4300,4242");
        s.terminal = tty;
        s.draft = c.draft;
        store().appendSession(s);
        store().setPointerInside(c.pointerInside);
        // An unknown terminal is shown by leaving its entry out of the fake, which differs from an
        // entry with an old read time.
        if (c.readAt) h.terminals->reads[tty] = t0() + *c.readAt;
        // Nothing of the session is in front: a terminal in tmux or over ssh.
        h.front->window = FrontWindow{"Firefox", 777};
        const std::size_t before = releases().size();

        tickAt(4);
        EXPECT_EQ(card().deadline.has_value(), !c.released) << c.name;
        if (c.released) {
            EXPECT_EQ(card().expiredAt, t0() + 4) << c.name;
            EXPECT_FALSE(card().replyOpen) << c.name;
            // The line ends with the terminal's path, which the cards without a terminal in the
            // earlier tests do not have in theirs.
            EXPECT_EQ(releasesAfter(before), std::vector<std::string>{
                                      "release reason=typing in the terminal agent=claude "
                                      "session=s1 event=Stop host=pid:4300,4242 terminal=" + tty})
                << c.name;
        } else {
            EXPECT_TRUE(releasesAfter(before).empty()) << c.name;
        }
    }
}

}  // namespace
}  // namespace pindle
