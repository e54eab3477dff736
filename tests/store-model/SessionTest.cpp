/*
 * Checks the values a session record works out from its own fields: its id, its labels, whether it
 * counts as working, and where it sorts among other rows. The tests build records with the fakes
 * makeSession and makeDecision, change a field or two and compare the result with a literal. No
 * clock is read: ages are made by taking seconds off a fixed instant, so a limit can be tested to
 * the second. The closing test looks at a trait of the agents instead of a record.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ModelFakes.h"
#include "store/AgentTraits.h"
#include "store/Session.h"

namespace pindle {
namespace {

using test::makeDecision;
using test::makeSession;

// Serves as "now" in the tests that need one, so an age such as 10800 seconds is exact on each
// run.
const Date t0{800000000};

TEST(Session, IdsTellRecordsOfOneSessionApart) {
    const Session own = makeSession(Agent::claude, "abc", SessionState::finished, t0);
    const Session first = makeDecision(Agent::claude, "abc", "R-1", t0);
    const Session second = makeDecision(Agent::claude, "abc", "R-2", t0);
    // With no request the id still ends in a colon, which keeps such a decision apart from the
    // session's own record, claude:abc.
    const Session bare = makeDecision(Agent::claude, "abc", std::nullopt, t0);
    EXPECT_EQ(own.id(), "claude:abc");
    EXPECT_EQ(first.id(), "claude:abc:R-1");
    EXPECT_EQ(second.id(), "claude:abc:R-2");
    EXPECT_EQ(bare.id(), "claude:abc:");
    // The key leaves the request out, so a decision can be matched to its session though their ids
    // differ.
    EXPECT_EQ(first.key(), own.id());
    // A request id on a session's own record (a held stop) is not part of its id.
    Session held = own;
    held.request = "R-9";
    EXPECT_EQ(held.id(), "claude:abc");
    EXPECT_EQ(makeSession(Agent::antigravity, "x", SessionState::idle, t0).id(), "antigravity:x");
}

TEST(Session, LauncherLabelNamesTheLaunchingAgent) {
    Session run = makeSession(Agent::claude, "abc", SessionState::working, t0);
    EXPECT_EQ(run.launcherLabel(), std::nullopt);
    const std::vector<std::pair<Agent, std::string>> cases{
        {Agent::claude, "Claude Code başlattı"},
        {Agent::codex, "Codex başlattı"},
        {Agent::grok, "Grok Build başlattı"},
        {Agent::antigravity, "Antigravity başlattı"},
    };
    for (const auto& [agent, label] : cases) {
        // Only the launcher changes here. The record's own agent stays claude, so a label that
        // followed it would fail from the second row on.
        run.launcher = AgentLauncher{agent, std::nullopt};
        EXPECT_EQ(run.launcherLabel(), label);
    }
}

TEST(Session, ProjectLabel) {
    struct Case {
        const char* cwd;
        const char* launcherProject;
        std::optional<std::string> desktopProject;
        std::string label;
    };
    // A cwd under one of the temporary folders gives no label, even when a desktop project is set.
    // A launcher project wins over both the cwd and the desktop project. Otherwise the desktop
    // project is used with the whitespace around it removed, and after it the last part of the
    // cwd. The last row shows that the position of tmp matters: /Users/ana/tmp/notch still gives
    // notch.
    const std::vector<Case> cases{
        {"/private/var/folders/xy/T/run", "", std::nullopt, ""},
        {"/var/tmp/x", "", std::nullopt, ""},
        {"/tmp/scratch", "", std::nullopt, ""},
        {"/private/tmp/scratch", "", "Tasarım", ""},
        {"/private/var/folders/xy/T/run", "pindle", std::nullopt, "pindle"},
        {"/Users/ana/code/notch", "başka", "Tasarım", "başka"},
        {"/Users/ana/code/notch", "", std::nullopt, "notch"},
        {"/Users/ana/code/notch", "", "  Tasarım \n", "Tasarım"},
        {"/Users/ana/tmp/notch", "", std::nullopt, "notch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cwd);
        Session session = makeSession(Agent::claude, "abc", SessionState::finished, t0);
        session.cwd = c.cwd;
        session.launcherProject = c.launcherProject;
        session.desktopProject = c.desktopProject;
        EXPECT_EQ(session.projectLabel(), c.label);
    }
}

TEST(Session, IsWorking) {
    const Date now = t0;
    // Meets each condition for a finished session to count as working, with its age right at the
    // limit. The helpers below copy it and spoil one condition at a time.
    const Session::Interim quietAsked{now - 10800, {{"j1", "shell", "running", "npm test"}}, true, true};
    auto finishedWith = [&](std::optional<Session::Interim> interim) {
        Session session = makeSession(Agent::claude, "abc", SessionState::finished, t0);
        session.interim = std::move(interim);
        return session;
    };
    auto shifted = [&](double seconds) {
        Session::Interim interim = quietAsked;
        interim.at = now - seconds;
        return interim;
    };
    auto without = [&](bool quiet, bool asked, bool tasks) {
        Session::Interim interim = quietAsked;
        interim.quiet = quiet;
        interim.asked = asked;
        if (!tasks) interim.tasks.clear();
        return interim;
    };
    // A decision does not count as working even when its state says so.
    Session decidingWhileWorking = makeDecision(Agent::claude, "abc", "R", t0);
    decidingWhileWorking.state = SessionState::working;

    struct Case {
        const char* what;
        Session session;
        bool working;
    };
    const std::vector<Case> cases{
        {"working", makeSession(Agent::codex, "a", SessionState::working, t0), true},
        {"sending", makeSession(Agent::codex, "a", SessionState::sending, t0), true},
        {"delivered", makeSession(Agent::codex, "a", SessionState::delivered, t0), false},
        {"idle", makeSession(Agent::codex, "a", SessionState::idle, t0), false},
        {"waiting", makeSession(Agent::codex, "a", SessionState::waiting, t0), false},
        {"decision card", decidingWhileWorking, false},
        {"finished, no interim", finishedWith(std::nullopt), false},
        {"finished, interim exactly 10800 s old", finishedWith(quietAsked), true},
        {"finished, interim 10801 s old", finishedWith(shifted(10801)), false},
        {"finished, interim just begun", finishedWith(shifted(0)), true},
        {"finished, interim without tasks", finishedWith(without(true, true, false)), false},
        {"finished, interim not asked", finishedWith(without(true, false, true)), false},
        {"finished, interim not quiet", finishedWith(without(false, true, true)), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.session.isWorking(now), c.working) << c.what;
}

TEST(Session, RowOrderGroupsThenTime) {
    const Date now = t0;
    const Session deliveredLongAgo = makeSession(Agent::claude, "a", SessionState::delivered, now - 600);
    const Session waitingJustNow = makeSession(Agent::claude, "b", SessionState::waiting, now - 1);
    const Session finishedOld = makeSession(Agent::claude, "c", SessionState::finished, now - 300);
    const Session finishedNew = makeSession(Agent::claude, "d", SessionState::finished, now - 30);
    const Session idleMiddle = makeSession(Agent::claude, "e", SessionState::idle, now - 100);
    const Session workingOld = makeSession(Agent::claude, "f", SessionState::working, now - 900);

    // The group is compared before the time: the delivered row is 599 seconds older than the
    // waiting one and still goes first.
    EXPECT_TRUE(Session::precedes(deliveredLongAgo, waitingJustNow));
    EXPECT_FALSE(Session::precedes(waitingJustNow, deliveredLongAgo));
    EXPECT_TRUE(Session::precedes(finishedNew, finishedOld));
    // Finished and idle rows share a group, so time alone orders them, newest first: 30, 100, then
    // 300 seconds ago.
    EXPECT_TRUE(Session::precedes(idleMiddle, finishedOld));
    EXPECT_TRUE(Session::precedes(finishedNew, idleMiddle));
    // Sorting needs a strict order, so a row must not precede itself.
    EXPECT_FALSE(Session::precedes(finishedNew, finishedNew));

    std::vector<Session> rows{finishedOld, idleMiddle, waitingJustNow, finishedNew,
                              deliveredLongAgo, workingOld};
    std::stable_sort(rows.begin(), rows.end(), Session::precedes);
    std::vector<std::string> order;
    for (const Session& row : rows) order.push_back(row.sessionID);
    // In the leading group a, 600 seconds old, comes before f at 900.
    EXPECT_EQ(order, (std::vector<std::string>{"a", "f", "b", "d", "e", "c"}));
}

TEST(AgentTraits, OnlyClaudeAndGrokReplyThroughTheirHook) {
    EXPECT_TRUE(repliesThroughHook(Agent::claude));
    EXPECT_TRUE(repliesThroughHook(Agent::grok));
    EXPECT_FALSE(repliesThroughHook(Agent::codex));
    EXPECT_FALSE(repliesThroughHook(Agent::antigravity));
}

}  // namespace
}  // namespace pindle
