// The counts the panel state keeps as records change, against a count over the whole list.
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EventTestSupport.h"
#include "ModelFakes.h"
#include "RivirOzid/BackgroundWork.h"
#include "store/PanelState.h"
#include "store/SessionStore.h"

namespace pindle {
namespace {

using test::makeDecision;
using test::makeSession;

bool isCardState(SessionState state) {
    // Spelled out here instead of asked of PanelState, so that the recount stays independent of
    // the code it checks. Callers test `dismissed` themselves.
    return state == SessionState::finished || state == SessionState::waiting ||
           state == SessionState::sending || state == SessionState::delivered;
}

// Everything the counts answer, worked out from the records in one pass each.
struct Recount {
    // `visible` counts the undismissed records in a card state, `waiting` those of them that wait.
    PanelState::CardCount cards;
    // Decisions, focus and working look at every record, dismissed ones included.
    int decisions = 0;
    bool focused = false;
    int working = 0;
    // Counts distinct session ids, not records, and has no entry for an agent with nothing working
    // or waiting.
    std::map<Agent, PanelState::Busy> busy;
    std::map<Agent, double> lastActivity;
    // Newest first, with equal times in list order; the comparison below is sensitive to that
    // order.
    std::vector<std::string> cardIDs;
    bool operator==(const Recount&) const = default;
};

Recount recount(const std::vector<Session>& records, Date now) {
    Recount r;
    // For each agent, the ids of its working records first, then those of its waiting ones.
    std::map<Agent, std::pair<std::vector<std::string>, std::vector<std::string>>> ids;
    // Pointers into `records`, which stays unchanged for the whole call.
    std::vector<const Session*> cards;
    for (const Session& s : records) {
        if (s.isDecision()) ++r.decisions;
        if (s.focused) r.focused = true;
        if (s.isWorking(now)) ++r.working;
        if (!s.dismissed && isCardState(s.state)) {
            ++r.cards.visible;
            if (s.state == SessionState::waiting) ++r.cards.waiting;
            cards.push_back(&s);
        }
        // An undismissed waiting record goes to the waiting list only. A dismissed one is still
        // asked whether it is working.
        if (!s.dismissed && s.state == SessionState::waiting)
            ids[s.agent].second.push_back(s.sessionID);
        else if (s.isWorking(now))
            ids[s.agent].first.push_back(s.sessionID);
        // The first record of an agent sets the value, and later ones can only raise it, wherever
        // the newest stands in the list.
        auto [at, fresh] = r.lastActivity.try_emplace(s.agent, s.updated.seconds);
        if (!fresh) at->second = std::max(at->second, s.updated.seconds);
    }
    // A session can have its own record and several decision cards, so its id may turn up more
    // than once and in both lists. Working {a, w} and waiting {w, w} become {a} and {w}, which
    // makes 1/1.
    for (auto& [agent, lists] : ids) {
        auto& [working, waiting] = lists;
        for (auto* list : {&working, &waiting}) {
            // std::unique drops only neighbouring duplicates, and the binary search below needs
            // sorted input too.
            std::sort(list->begin(), list->end());
            list->erase(std::unique(list->begin(), list->end()), list->end());
        }
        // Waiting wins: a session with an open question is not counted as working as well.
        std::erase_if(working, [&waiting](const std::string& id) {
            return std::binary_search(waiting.begin(), waiting.end(), id);
        });
        if (!working.empty() || !waiting.empty())
            r.busy[agent] = {static_cast<int>(working.size()), static_cast<int>(waiting.size())};
    }
    // Stable, so cards with the same time, like the two decisions at t0 + 5, keep their order in
    // the list.
    std::stable_sort(cards.begin(), cards.end(),
                     [](const Session* a, const Session* b) { return a->updated > b->updated; });
    for (const Session* card : cards) r.cardIDs.push_back(card->id());
    return r;
}

// Puts the panel's own answers into the same shape, so that one comparison covers them all. The
// panel must have announced its last edit, and `now` must be the one given to recount().
Recount keptCounts(const PanelState& panel, Date now) {
    Recount r;
    r.cards = panel.cardCount();
    r.decisions = panel.decisionRecords();
    r.focused = panel.anyFocused();
    r.working = panel.workingCount(now);
    r.busy = panel.busy(now);
    r.lastActivity = panel.lastActivity();
    for (const Session* card : panel.cardRecords()) r.cardIDs.push_back(card->id());
    return r;
}

// Pairs read as in "cards 3/1", three visible and one waiting, and for each agent as
// working/waiting.
std::string describe(const Recount& r) {
    std::string text = "cards " + std::to_string(r.cards.visible) + "/" + std::to_string(r.cards.waiting) +
                       " decisions " + std::to_string(r.decisions) + " focused " +
                       std::to_string(r.focused) + " working " + std::to_string(r.working) + " busy";
    for (const auto& [agent, b] : r.busy)
        text += " " + std::string(rawValue(agent)) + "=" + std::to_string(b.working) + "/" +
                std::to_string(b.waiting);
    text += " cards";
    for (const std::string& id : r.cardIDs) text += " " + id;
    return text;
}

// The state is finished, which makes the record a card, but it carries a running shell job begun
// at `since`. Whether it also counts as working can therefore change with the clock alone, without
// an edit.
Session quietlyAsked(Agent agent, std::string id, Date at, Date since) {
    Session s = makeSession(agent, std::move(id), SessionState::finished, at);
    s.interim = Session::Interim{since, {{"j", "shell", "running", ""}}, true, true};
    return s;
}

class PanelStateTest : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture for each test, so no store or log is shared between them.
    test::StoreHarness h;
};

// A table of edits, each followed by its announcement, and the clock moving on between some:
// after each, every count answers as a count over the whole list does.
TEST_F(PanelStateTest, KeptCountsMatchAFullRecountThroughEdits) {
    // A panel of its own, apart from the harness's store; only the log is borrowed.
    PanelState panel(h.log);
    const Date t0{1000};
    Date now = t0;
    // A reference to a record kept past an announcement and edited after it.
    Session* kept = nullptr;
    // `what` names the step in a failure. The clock moves before the edit, so an edit that reads
    // `now` sees the new time.
    struct Step {
        const char* what;
        std::function<void(PanelState&)> edit;
        double clock = 0;  // seconds the clock moves on before the edit
    };
    // Each step works on the list the earlier ones left, so the indexes depend on the order: 0 to
    // 3 are w, c, f and q, 4 is the appended session, 5 and 6 the decisions. For the quiet work, q
    // began at t0 - 100 and is cap + 50 old after the first clock move, while w, begun at t0 + 10,
    // is only cap - 60 old; another 100 seconds bring w to cap + 40.
    const std::vector<Step> steps{
        {"a list of sessions",
         [&](PanelState& p) {
             p.setSessions({makeSession(Agent::claude, "w", SessionState::working, t0),
                            makeSession(Agent::codex, "c", SessionState::working, t0 + 1),
                            makeSession(Agent::claude, "f", SessionState::finished, t0 + 2),
                            quietlyAsked(Agent::grok, "q", t0 + 3, t0 - 100)});
         }},
        {"appended working",
         [&](PanelState& p) { p.records().push_back(makeSession(Agent::claude, "a", SessionState::working, t0)); }},
        {"a decision of a working session",
         [&](PanelState& p) { p.records().push_back(makeDecision(Agent::claude, "w", "R-1", t0 + 5)); }},
        {"a second decision of the same session",
         [&](PanelState& p) { p.records().push_back(makeDecision(Agent::claude, "w", "R-2", t0 + 5)); }},
        {"working to finished", [&](PanelState& p) { p.records()[0].state = SessionState::finished; }},
        {"finished card dismissed", [&](PanelState& p) { p.records()[2].dismissed = true; }},
        {"a card newer than the others", [&](PanelState& p) { p.records()[0].updated = t0 + 9; }},
        {"a card older again", [&](PanelState& p) { p.records()[0].updated = t0 - 9; }},
        {"the latest activity goes back", [&](PanelState& p) { p.records()[1].updated = t0 - 50; }},
        {"focused", [&](PanelState& p) { p.records()[1].focused = true; }},
        {"a waiting session", [&](PanelState& p) { p.records()[1].state = SessionState::waiting; }},
        {"dismissed while waiting", [&](PanelState& p) { p.records()[1].dismissed = true; }},
        {"an id changed in place", [&](PanelState& p) { p.records()[4].sessionID = "renamed"; }},
        {"quiet work of a claude session",
         [&](PanelState& p) { p.records()[0] = quietlyAsked(Agent::claude, "w", t0 + 20, t0 + 10); }},
        {"the grok session's quiet work runs out", [](PanelState&) {}, BackgroundWork::cap - 50},
        {"and the claude session's", [](PanelState&) {}, 100},
        {"a card taken out of the middle",
         [&](PanelState& p) {
             // Edits the plain vector instead of one record by index, and the records behind the
             // gap all move down by one.
             std::vector<Session>& all = p.records();
             all.erase(all.begin() + 2);
         }},
        {"edited through a reference kept past the announcement",
         [&](PanelState& p) {
             // The panel announces and answers once with the record working. The second change
             // then goes through the old pointer, without asking records() again, and the
             // announcement in the loop below has to notice it. The pointer holds because nothing
             // resizes the list in between; later steps do, and leave it alone.
             kept = &p.records()[0];
             kept->state = SessionState::working;
             p.announce();
             (void)p.cardCount();
             kept->state = SessionState::sending;
         }},
        {"the decisions withdrawn",
         [&](PanelState& p) {
             // The cast gives std::erase_if the vector type it has to deduce.
             std::erase_if(static_cast<std::vector<Session>&>(p.records()),
                           [](const Session& s) { return s.isDecision(); });
         }},
        {"every record touched one by one",
         [&](PanelState& p) {
             // Joins the four records left by now, making 84, of which the loop below sets every
             // third, 28 in all, to finished.
             for (int i = 0; i < 80; ++i)
                 p.records().push_back(makeSession(i % 2 ? Agent::codex : Agent::grok,
                                                   "n" + std::to_string(i), SessionState::working, now));
             for (std::size_t i = 0; i < p.sessions().size(); ++i)
                 if (i % 3 == 0) p.records()[i].state = SessionState::finished;
         }},
        {"the same list again", [&](PanelState& p) { p.setSessions(std::vector<Session>(p.sessions())); }},
        {"a shorter list", [&](PanelState& p) { p.setSessions({makeDecision(Agent::codex, "x", "R-9", now)}); }},
        {"no records", [&](PanelState& p) { p.setSessions({}); }},
    };
    for (const Step& step : steps) {
        now = now + step.clock;
        step.edit(panel);
        // The counts are compared only after an announcement, as the panel's users would read
        // them.
        panel.announce();
        // Both sides get the same `now`, since working depends on the time.
        const Recount want = recount(panel.sessions(), now), got = keptCounts(panel, now);
        EXPECT_EQ(got, want) << step.what << "\n got:  " << describe(got) << "\n want: " << describe(want);
        // Looks each card up by its id as well, which the totals alone would not check.
        for (const Session& s : panel.sessions())
            EXPECT_EQ(panel.isCard(s.id()), !s.dismissed && isCardState(s.state)) << step.what << " " << s.id();
    }
}

// The view makes its lists of ids again only when the numbers say they may have changed.
TEST_F(PanelStateTest, RevisionsMoveOnlyWhenIdsOrCardsMayHaveChanged) {
    PanelState panel(h.log);
    const Date t{1000};
    panel.setSessions({makeSession(Agent::claude, "w", SessionState::working, t),
                       makeSession(Agent::codex, "f", SessionState::finished, t)});
    // `ids` and `cards` say whether that revision is expected to move.
    struct Case {
        const char* what;
        std::function<void(PanelState&)> edit;
        bool ids, cards;
    };
    // The cases build on each other. Record 0 is a card from the fourth case on, so changing its
    // id moves both numbers, while the appended working session moves only the ids. Taking that
    // session out again moves both although it was no card: a new number means that the cards may
    // have changed, not that they have.
    const std::vector<Case> cases{
        {"a working session's activity", [&](PanelState& p) { p.records()[0].updated = t + 1; }, false, false},
        {"a card's message", [&](PanelState& p) { p.records()[1].message = "bitti"; }, false, false},
        {"a card's time", [&](PanelState& p) { p.records()[1].updated = t + 2; }, false, true},
        {"a session becoming a card", [&](PanelState& p) { p.records()[0].state = SessionState::finished; }, false,
         true},
        {"an id changed", [&](PanelState& p) { p.records()[0].sessionID = "v"; }, true, true},
        {"an appended session",
         [&](PanelState& p) { p.records().push_back(makeSession(Agent::grok, "g", SessionState::working, t)); },
         true, false},
        {"the whole list handed out, nothing changed", [&](PanelState& p) { (void)p.records().begin(); }, false,
         false},
        {"a record taken out", [&](PanelState& p) { static_cast<std::vector<Session>&>(p.records()).pop_back(); },
         true, true},
    };
    for (const Case& c : cases) {
        // Read anew before each edit; only whether a number moved matters, not by how much.
        const std::uint64_t ids = panel.idsRevision(), cards = panel.cardsRevision();
        c.edit(panel);
        panel.announce();
        EXPECT_EQ(panel.idsRevision() != ids, c.ids) << c.what;
        EXPECT_EQ(panel.cardsRevision() != cards, c.cards) << c.what;
    }
}

// One hook event for one of many sessions looks at that session's record, not at all of them:
// a tool use of the session and one of its subagent.
TEST_F(PanelStateTest, AnEventLooksAtItsOwnRecordWhateverTheNumberOfSessions) {
    for (const bool subagent : {false, true}) {
        // Records visited for one event, by the number of sessions listed.
        std::map<int, std::uint64_t> visited;
        for (int count : {10, 1000}) {
            // A new store for each size, so nothing is left from the run before.
            h.rebuild();
            SessionStore& store = *h.store;
            std::vector<Session> records;
            for (int i = 0; i < count; ++i)
                records.push_back(
                    makeSession(Agent::claude, "s" + std::to_string(i), SessionState::working, h.clock.now()));
            store.setSessions(std::move(records));
            (void)store.panelState().cardCount();
            // Taken after a first read of the counts, so that the pass over the new list is not
            // charged to the event.
            const std::uint64_t before = store.panelState().recordsVisited();
            // The session s7 exists at both sizes, as even ten sessions run from s0 to s9.
            HookEvent event = test::hookEvent(Agent::claude, "PostToolUse", "s7");
            event.toolName = "Bash";
            if (subagent) event.agentID = "helper";
            store.handle(event, false);
            (void)store.panelState().busy(store.now());
            (void)store.panelState().cardRecords();
            // Taken after the reads above, so work put off until a count is asked for is included.
            visited[count] = store.panelState().recordsVisited() - before;
        }
        // A counter that never moved would satisfy the equality below, so at least one visit is
        // required.
        EXPECT_GE(visited[10], 1u) << subagent;
        EXPECT_LE(visited[10], 10u) << subagent;
        // A pass over the whole list would fit the limit of ten at the small size, but not match
        // here at a thousand.
        EXPECT_EQ(visited[1000], visited[10]) << subagent;
    }
}

// A session that arrives while many are listed costs what it costs among few: its record is
// added and looked at, and the id table follows it instead of being made again.
TEST_F(PanelStateTest, ANewSessionCostsTheSameAmongAThousandAsAmongTen) {
    // `visited` counts records looked at, `reindexed` how often the id table was made again.
    struct Cost {
        std::uint64_t visited = 0;
        std::uint64_t reindexed = 0;
    };
    std::map<int, Cost> costs;
    for (int count : {10, 1000}) {
        h.rebuild();
        SessionStore& store = *h.store;
        std::vector<Session> records;
        for (int i = 0; i < count; ++i)
            records.push_back(makeSession(Agent::claude, "s" + std::to_string(i), SessionState::working, h.clock.now()));
        store.setSessions(std::move(records));
        (void)store.index("claude:s0");
        (void)store.panelState().cardCount();
        const PanelState& panel = store.panelState();
        // The look-up and the count above come first, so the table and the counts already exist
        // when measuring starts.
        const Cost before{panel.recordsVisited(), panel.reindexCount()};
        // Each new session sends a prompt, which adds it, and then a tool use, which has to find
        // it.
        for (const char* id : {"new-1", "new-2", "new-3"}) {
            store.handle(test::hookEvent(Agent::claude, "UserPromptSubmit", id), false);
            HookEvent tool = test::hookEvent(Agent::claude, "PostToolUse", id);
            tool.toolName = "Bash";
            store.handle(tool, false);
            (void)store.panelState().busy(store.now());
        }
        costs[count] = {panel.recordsVisited() - before.visited, panel.reindexCount() - before.reindexed};
        // Without the sessions really in the list, low costs would prove nothing. The size shows
        // that each was added once, not again by its tool use.
        ASSERT_TRUE(store.contains("claude:new-3"));
        EXPECT_EQ(store.sessions().size(), static_cast<std::size_t>(count) + 3);
    }
    // At least one visit for each of the three new records.
    EXPECT_GE(costs[10].visited, 3u);
    EXPECT_EQ(costs[1000].visited, costs[10].visited);
    // Not a single rebuild of the table is allowed, at either size.
    EXPECT_EQ(costs[10].reindexed, 0u);
    EXPECT_EQ(costs[1000].reindexed, 0u);
}

// The look-up stays exact through what moves records or changes their ids in place.
TEST_F(PanelStateTest, LookUpsFollowRecordsThatMoveOrTakeAnotherId) {
    SessionStore& store = *h.store;
    std::vector<Session> records;
    for (const char* id : {"a", "b", "c"}) records.push_back(makeSession(Agent::claude, id, SessionState::working, h.clock.now()));
    store.setSessions(records);
    ASSERT_EQ(store.index("claude:c"), 2u);
    // The generic lambda takes whatever list type editSessions passes; the ones below ask for the
    // plain vector.
    store.editSessions([](auto& list) { list[1].sessionID = "z"; });
    // The old id must give no position at all, which is not the same as position 0.
    EXPECT_FALSE(store.index("claude:b"));
    EXPECT_EQ(store.index("claude:z"), 1u);
    // The list goes from a, z, c to c, z, a: the ids stay and only the positions change.
    store.editSessions([](std::vector<Session>& list) { std::swap(list[0], list[2]); });
    EXPECT_EQ(store.index("claude:a"), 2u);
    EXPECT_EQ(store.index("claude:c"), 0u);
    // Leaves z, a: both move down by one, and c must no longer be found.
    store.editSessions([](std::vector<Session>& list) { list.erase(list.begin()); });
    EXPECT_EQ(store.index("claude:a"), 1u);
    EXPECT_FALSE(store.index("claude:c"));
    // Appending puts d at 2 and must leave the positions before it as they were.
    store.appendSession(makeSession(Agent::codex, "d", SessionState::working, h.clock.now()));
    EXPECT_EQ(store.index("codex:d"), 2u);
    EXPECT_EQ(store.index("claude:z"), 0u);
}

}  // namespace
}  // namespace pindle
