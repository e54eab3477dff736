// What ends with an agent whose process is gone: its held requests, its busy rows, and a click
// on a request nobody is left to take.
#include <gtest/gtest.h>

#include <filesystem>

#include "AnswerFakes.h"
#include "RivirOzid/SessionArchive.h"
#include "store/ArchiveKeeper.h"
#include "store/SessionStore.h"

namespace pindle {
namespace {

using test::FakeHeldHooks;
using test::makeDecision;
using test::makeSession;
using Call = FakeHeldHooks::Call;

class DeadAgentTest : public ::testing::Test {
protected:
    DeadAgentTest() {
        h.holdMetadata = true;
        h.rebuild();
    }
    SessionStore& store() { return *h.store; }
    Date t0() const { return start; }
    std::optional<Session> row(const std::string& sessionID) {
        return store().record(sessionKey(Agent::claude, sessionID));
    }
    // A held permission request of the session, asked by `process`.
    Session card(const std::string& sessionID, std::optional<ProcessIdentity> process) {
        Session c = makeDecision(Agent::claude, sessionID, "req-" + sessionID, t0());
        c.agentProcess = process;
        h.hooks->held.insert(*c.request);
        return c;
    }
    // The next tick comes later than the liveness check's spacing allows it to run again: what
    // changes comes from the tick's own step.
    void tickOnce() {
        store().upkeep().checkLiveness(t0());
        store().upkeep().tick(t0() + 1);
    }

    test::AnswerHarness h;
    test::FakeProcessProbe& probe() { return *h.processes; }
    Date start = h.clock.now();
};

TEST_F(DeadAgentTest, OneTickWithdrawsADeadAgentsRequestAndRestsItsBusyRow) {
    enum class Kind { request, row };
    enum class Outcome { stays, withdrawn, rests };
    struct Case {
        const char* name;
        Kind kind;
        SessionState state;
        std::optional<ProcessIdentity> process;
        ProcessStatus status;
        Outcome outcome;
        bool awaitingProof = false;
        bool quietWork = false;
    };
    const Case cases[] = {
        {"request, its agent gone", Kind::request, SessionState::waiting, ProcessIdentity{8001, 5},
         ProcessStatus::gone, Outcome::withdrawn},
        {"request, its agent alive", Kind::request, SessionState::waiting, ProcessIdentity{8002, 5},
         ProcessStatus::alive, Outcome::stays},
        {"request, probe refused", Kind::request, SessionState::waiting, ProcessIdentity{8003, 5},
         ProcessStatus::unknown, Outcome::stays},
        {"request naming no process", Kind::request, SessionState::waiting, std::nullopt, ProcessStatus::gone,
         Outcome::stays},
        {"working, its agent gone", Kind::row, SessionState::working, ProcessIdentity{8011, 5},
         ProcessStatus::gone, Outcome::rests},
        {"working on quiet jobs, its agent gone", Kind::row, SessionState::working, ProcessIdentity{8012, 5},
         ProcessStatus::gone, Outcome::rests, false, true},
        {"waiting, its agent gone", Kind::row, SessionState::waiting, ProcessIdentity{8013, 5},
         ProcessStatus::gone, Outcome::rests},
        {"working, its agent alive", Kind::row, SessionState::working, ProcessIdentity{8014, 5},
         ProcessStatus::alive, Outcome::stays},
        {"working, probe refused", Kind::row, SessionState::working, ProcessIdentity{8015, 5},
         ProcessStatus::unknown, Outcome::stays},
        {"working naming no process", Kind::row, SessionState::working, std::nullopt, ProcessStatus::gone,
         Outcome::stays},
        {"finished, its agent gone", Kind::row, SessionState::finished, ProcessIdentity{8016, 5},
         ProcessStatus::gone, Outcome::stays},
        {"reply on its way, its agent gone", Kind::row, SessionState::sending, ProcessIdentity{8017, 5},
         ProcessStatus::gone, Outcome::stays, true},
    };
    std::vector<Session> list;
    for (const Case& c : cases) {
        Session s = c.kind == Kind::request ? card(c.name, c.process)
                                            : makeSession(Agent::claude, c.name, c.state, t0());
        s.agentProcess = c.process;
        s.awaitingProof = c.awaitingProof;
        if (c.quietWork) s.interim = Session::Interim{t0(), {}, true, false};
        if (c.process) probe().answers[c.process->pid] = c.status;
        list.push_back(s);
    }
    store().setSessions(list);
    const int resizes = h.resizes;

    tickOnce();

    std::vector<Call> withdrawn;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string id = list[i].id();
        const std::optional<Session> now = store().record(id);
        if (c.outcome == Outcome::withdrawn) {
            EXPECT_FALSE(now);
            EXPECT_EQ(store().withdrawal(id), withdrawnGone);
            withdrawn.push_back({"withdraw", *list[i].request, std::nullopt, ""});
            continue;
        }
        ASSERT_TRUE(now);
        EXPECT_EQ(now->state, c.outcome == Outcome::rests ? SessionState::idle : c.state);
        if (c.outcome == Outcome::rests) {
            EXPECT_FALSE(now->interim);
        }
        EXPECT_EQ(store().withdrawal(id), "");
    }
    EXPECT_EQ(h.hooks->calls, withdrawn);
    EXPECT_GT(h.resizes, resizes);
}

// A session's row and its request name their agent each; when the request's agent is gone the
// row goes with it unless it names an agent of its own that still runs. While a request stands
// as a card, its row waits behind it.
TEST_F(DeadAgentTest, ARowRestsWithItsRequestsAgentUnlessItNamesAnotherThatRuns) {
    const ProcessIdentity dead{8101, 5}, living{8102, 5};
    probe().answers[dead.pid] = ProcessStatus::gone;
    probe().answers[living.pid] = ProcessStatus::alive;
    struct Case {
        const char* name;
        SessionState rowState;
        std::optional<ProcessIdentity> rowProcess;
        std::optional<ProcessIdentity> cardProcess;
        bool withdrawn;
        SessionState after;
    };
    const Case cases[] = {
        {"row names the same agent", SessionState::working, dead, dead, true, SessionState::idle},
        {"row names no agent", SessionState::working, std::nullopt, dead, true, SessionState::idle},
        {"row waits behind it, naming no agent", SessionState::waiting, std::nullopt, dead, true, SessionState::idle},
        {"row names another that runs", SessionState::working, living, dead, true, SessionState::working},
        {"request's agent runs", SessionState::waiting, dead, living, false, SessionState::waiting},
        {"request names no agent", SessionState::waiting, dead, std::nullopt, false, SessionState::waiting},
    };
    std::vector<Session> list;
    std::vector<std::string> requests;
    for (const Case& c : cases) {
        Session own = makeSession(Agent::claude, c.name, c.rowState, t0());
        own.agentProcess = c.rowProcess;
        own.dismissed = c.rowState == SessionState::waiting;
        list.push_back(own);
        list.push_back(card(c.name, c.cardProcess));
        requests.push_back(list.back().id());
    }
    store().setSessions(list);

    tickOnce();

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(row(c.name));
        EXPECT_EQ(row(c.name)->state, c.after);
        EXPECT_EQ(store().contains(requests[i]), !c.withdrawn);
    }
}

// A row waiting on its agent in the agent's own window rests at the first tick after that agent
// has gone, however it names it, not only when the liveness check next comes round; and the
// saved list says so.
TEST_F(DeadAgentTest, AWaitingRowRestsAtTheFirstTickAfterItsAgentHasGone) {
    struct Case {
        const char* name;
        std::optional<ProcessIdentity> process;
        std::int32_t pid;
    };
    const Case cases[] = {
        {"its agent named by its events", ProcessIdentity{8301, 5}, 0},
        {"an older hook's launched run, by its id alone", std::nullopt, 8302},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.startArchive();
        const std::int32_t pid = c.process ? c.process->pid : c.pid;
        Session own = makeSession(Agent::claude, "s1", SessionState::waiting, t0());
        own.agentProcess = c.process;
        own.pid = c.pid;
        own.run = c.pid >= 1;
        probe().answers[pid] = ProcessStatus::alive;
        store().setSessions({own});
        // The liveness check runs with this tick, the agent still there.
        store().upkeep().tick(t0());
        ASSERT_EQ(row("s1")->state, SessionState::waiting);

        probe().answers[pid] = ProcessStatus::gone;
        store().upkeep().tick(t0() + 1);
        EXPECT_EQ(row("s1")->state, SessionState::idle);
        h.clock.advance(ArchiveKeeper::saveDelay);
        const std::vector<ArchivedSession> saved = SessionArchive::load(*h.archive);
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].state, label(SessionState::idle));
    }
}

// The agent died between the card's last tick and the user's click: the click ends the request
// as the tick would, and nothing is decided.
TEST_F(DeadAgentTest, AClickOnADeadAgentsRequestIsNoDecision) {
    const ProcessIdentity agent{8201, 5};
    for (const DecisionAction action : {DecisionAction::allow, DecisionAction::deny, DecisionAction::fallback}) {
        SCOPED_TRACE(actionWord(action));
        h.startArchive();
        probe().answers[agent.pid] = ProcessStatus::gone;
        Session own = makeSession(Agent::claude, "s1", SessionState::waiting, t0());
        own.dismissed = true;
        own.agentProcess = agent;
        const Session request = card("s1", agent);
        store().setSessions({own, request});
        std::filesystem::remove(*h.log.file());

        store().actions().decide(request.id(), action);

        EXPECT_EQ(h.hooks->calls, (std::vector<Call>{{"withdraw", *request.request, std::nullopt, ""}}));
        EXPECT_FALSE(store().contains(request.id()));
        EXPECT_EQ(store().withdrawal(request.id()), withdrawnGone);
        EXPECT_EQ(row("s1")->state, SessionState::idle);
        EXPECT_FALSE(std::filesystem::exists(*h.decisions));
        EXPECT_TRUE(h.logLines().empty());
        EXPECT_TRUE(h.tov->gestures.empty());
    }

    // While the agent runs, the click is the user's decision as ever.
    h.startArchive();
    probe().answers[agent.pid] = ProcessStatus::alive;
    const Session request = card("s1", agent);
    store().setSessions({makeSession(Agent::claude, "s1", SessionState::waiting, t0()), request});
    store().actions().decide(request.id(), DecisionAction::allow);
    ASSERT_EQ(h.hooks->calls.size(), 1u);
    EXPECT_EQ(h.hooks->calls[0].line, "output");
    EXPECT_TRUE(std::filesystem::exists(*h.decisions));
}

}  // namespace
}  // namespace pindle
