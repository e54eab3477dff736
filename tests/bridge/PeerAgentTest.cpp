// Which agent process a hook's event comes from, checked against a table of processes as this
// process sees them.
#include "bridge/PeerAgent.h"

#include <gtest/gtest.h>

#include <string>

#include "FakeProcesses.h"

namespace pindle {
namespace {

using test::FakeProcesses;

// The machine as the app sees it:
//   1 init ─ 40 terminal ─ 100 bash ┬ 200 claude ─ 210 sh -c ─ 220 hook
//                                   ├ 300 claude (another session's) ─ 310 hook
//                                   ├ 500 sh (no agent) ─ 510 hook
//                                   └ 400 bwrap ─ 401 bwrap (init of a pid namespace: its 1)
//                                       ─ 402 claude (its 2) ─ 403 hook (its 3)
//   2 kthreadd, a kernel thread: a record without arguments.
// and a chain of 12 shells from an agent: 600 claude ─ 601 sh ─ … ─ 612 sh ─ 613 hook.
FakeProcesses machine() {
    // Pids 7 and 999 stay out of this table because the cases below use them as numbers that name
    // nothing. Each start time here is no earlier than the parent's, and cases compare them
    // exactly, so changing one means changing the expectations too.
    FakeProcesses table;
    table.add(1, 0, {"/sbin/init"}).startedAt(1, 1);
    table.addUnreadable(2, 0).startedAt(2, 1);
    table.add(40, 1, {"/usr/libexec/gnome-terminal-server"}).startedAt(40, 300);
    table.add(100, 40, {"bash"}).startedAt(100, 500);
    table.add(200, 100, {"/home/dev/.local/bin/claude", "--resume"}).startedAt(200, 700);
    // The word "claude" appears in the arguments of this shell and of the hook below it, yet
    // neither may pass for the agent: a search upward from 220 has to end at 200.
    table.add(210, 200, {"/bin/sh", "-c", "pindle-hook claude PermissionRequest"}).startedAt(210, 800);
    table.add(220, 210, {"pindle-hook", "claude", "PermissionRequest"}).startedAt(220, 801);
    table.add(300, 100, {"claude"}).startedAt(300, 650);
    table.add(310, 300, {"pindle-hook", "claude", "Stop"}).startedAt(310, 660);
    table.add(500, 100, {"sh", "run.sh"}).startedAt(500, 900);
    table.add(510, 500, {"pindle-hook", "claude", "Stop"}).startedAt(510, 901);
    table.add(400, 100, {"bwrap", "--unshare-pid", "--", "claude"}).startedAt(400, 1000);
    table.add(401, 400, {"bwrap", "--unshare-pid", "--", "claude"}).startedAt(401, 1000);
    table.add(402, 401, {"/usr/bin/claude"}).startedAt(402, 1001);
    table.add(403, 402, {"pindle-hook", "claude", "PermissionRequest"}).startedAt(403, 1002);
    table.add(600, 100, {"claude"}).startedAt(600, 2000);
    // From 612 up to 600 is 12 steps, from 613 it is 13. The pair pins the limit of the walk from
    // both sides, so the length of this chain must follow that limit.
    for (std::int32_t pid = 601; pid <= 612; ++pid) table.add(pid, pid - 1, {"sh", "-c", "next"}).startedAt(pid, 2000);
    table.add(613, 612, {"pindle-hook", "claude", "Stop"}).startedAt(613, 2001);
    return table;
}

// The expected values fix an order. A claimed pid above the peer is accepted whatever its
// arguments, as long as a given start time matches. Otherwise the nearest ancestor whose arguments
// name the agent is taken. With no peer to walk from, the claimed process itself must be that
// agent, with a matching start time if one was given.
TEST(PeerAgentTest, TheAgentIsTheClaimedAncestorOrTheOneItsArgumentsName) {
    const FakeProcesses table = machine();
    using Found = std::optional<ProcessIdentity>;
    struct Case {
        const char* name;
        Agent agent;
        PeerAgent::Claim claim;
        // 999 is in no record and stands for a hook that has already ended; 0 stands for a peer
        // that could not be told.
        std::int32_t peer;
        Found found;
    };
    // For example, claim {300, 1001} from peer 403: 300 is a live claude here but not above 403,
    // so the walk goes to 402, whose arguments name claude, and the result is {402, 1001}. A claim
    // without a start time gets the table's, 700 for pid 200. A claimed pid of 0 finds nothing,
    // even though 200 is above 220.
    const Case cases[] = {
        {"the agent above the hook's shell, as the hook names it", Agent::claude, {200, 700}, 220,
         ProcessIdentity{200, 700}},
        {"the same without a start time (an older hook)", Agent::claude, {200, std::nullopt}, 220,
         ProcessIdentity{200, 700}},
        {"the hook's own parent", Agent::claude, {210, 800}, 220, ProcessIdentity{210, 800}},
        {"another session's agent, no ancestor: the peer's own agent instead", Agent::claude, {300, 650}, 220,
         ProcessIdentity{200, 700}},
        {"another session's agent, and no agent above the peer", Agent::claude, {300, 650}, 510, std::nullopt},
        {"an ancestor's id with another start time", Agent::claude, {100, 499}, 510, std::nullopt},
        {"no ancestor of that agent", Agent::codex, {200, 700}, 510, std::nullopt},
        {"a pid namespace's 2, a kernel thread here", Agent::claude, {2, 1001}, 403, ProcessIdentity{402, 1001}},
        {"a pid namespace's number that names nothing here", Agent::claude, {7, 1001}, 403,
         ProcessIdentity{402, 1001}},
        {"a pid namespace's number that is another agent here", Agent::claude, {300, 1001}, 403,
         ProcessIdentity{402, 1001}},
        {"the farthest ancestor the hook's walk reaches", Agent::claude, {600, 2000}, 612, ProcessIdentity{600, 2000}},
        {"one ancestor beyond it", Agent::claude, {600, 2000}, 613, std::nullopt},
        {"the hook ended: its claim names a live agent here", Agent::claude, {200, 700}, 999,
         ProcessIdentity{200, 700}},
        {"the hook ended: the claim without a start time", Agent::claude, {200, std::nullopt}, 999,
         ProcessIdentity{200, 700}},
        {"the hook ended: the number is a kernel thread here", Agent::claude, {2, 1001}, 999, std::nullopt},
        {"the hook ended: the number is that agent's, started at another time", Agent::claude, {200, 1001}, 999,
         std::nullopt},
        {"the hook ended: the number is a process of no agent", Agent::claude, {100, 500}, 999, std::nullopt},
        {"the hook ended: the number names nothing", Agent::claude, {7, 1001}, 999, std::nullopt},
        {"the peer unknown", Agent::claude, {200, 700}, 0, ProcessIdentity{200, 700}},
        {"no id claimed", Agent::claude, {0, 700}, 220, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Found found = PeerAgent::find(c.agent, c.claim, c.peer, table);
        // Must be fatal: past this line a found value implies an expected one, so reading c.found
        // below never touches an empty optional.
        ASSERT_EQ(found.has_value(), c.found.has_value());
        if (found) {
            EXPECT_EQ(found->pid, c.found->pid);
            EXPECT_EQ(found->started, c.found->started);
        }
    }
}

// The event carries what was verified, in the fields it claimed; a claim not verified is gone.
TEST(PeerAgentTest, AnEventKeepsOnlyWhatIsVerifiedOfItsClaims) {
    const FakeProcesses table = machine();
    struct Case {
        const char* name;
        std::optional<ProcessIdentity> agentProcess;
        std::optional<std::int32_t> pid;
        std::int32_t peer;
        std::optional<ProcessIdentity> verifiedProcess;
        std::optional<std::int32_t> verifiedPid;
    };
    // A field left empty is not filled in: the older hook's pid 2 becomes 402 while agentProcess
    // stays empty. When nothing can be verified, as for 300 claimed from 510, both fields are
    // cleared.
    const Case cases[] = {
        {"a launched run's agent in a pid namespace", ProcessIdentity{2, 1001}, 2, 403, ProcessIdentity{402, 1001}, 402},
        {"an older hook's launched run, by its id", std::nullopt, 2, 403, std::nullopt, 402},
        {"an agent the hook's own walk would not find", ProcessIdentity{300, 650}, 300, 510, std::nullopt, std::nullopt},
        {"nothing claimed", std::nullopt, std::nullopt, 220, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HookEvent event;
        event.agent = Agent::claude;
        event.event = "UserPromptSubmit";
        event.sessionID = "s1";
        event.agentProcess = c.agentProcess;
        event.pid = c.pid;
        // Rewrites the event in place, so the checks read the same object that carried the claims.
        PeerAgent::verify(event, c.peer, table);
        EXPECT_EQ(event.agentProcess, c.verifiedProcess);
        EXPECT_EQ(event.pid, c.verifiedPid);
        // Guards against verification touching fields that have no part in the claim.
        EXPECT_EQ(event.sessionID, "s1");
    }
}

}  // namespace
}  // namespace pindle
