// The store's handling of hook events, on fakes and a manual clock. The wire side (what the
// held hooks read) is checked with the real bridge and hook in tests/store.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <sys/stat.h>

#include <QVariantMap>

#include "EventTestSupport.h"
#include "ModelFakes.h"
#include "store/SessionStore.h"

namespace pindle {
namespace {

// Gives 0 when stat fails. The burst test reads a changed inode as a rewrite and an unchanged one
// as no write, so it rests on a save putting a new file in place of the old one.
ino_t inodeOf(const std::filesystem::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

using test::hookEvent;

class EventIntakeTest : public ::testing::Test {
protected:
    // Looked up through the harness on each call because h.rebuild() makes a new store. A
    // reference kept from before a rebuild would point at the old one.
    SessionStore& store() { return *h.store; }
    Date now() const { return h.clock.now(); }
    // Hands back a copy, empty when the store has no record under that key. A test has to call it
    // again after a later event to see the change. The defaults match what
    // hookEvent(Agent::claude, name) produces: its session is "s1".
    std::optional<Session> own(Agent agent = Agent::claude, const std::string& session = "s1") {
        return store().record(sessionKey(agent, session));
    }
    // Keeps the store's order, which the tests use as the order of arrival when they index the
    // result. The cards are copies, so an id read from one outlives the card's withdrawal.
    std::vector<Session> decisionCards() {
        std::vector<Session> cards;
        for (const Session& s : store().sessions())
            if (s.isDecision()) cards.push_back(s);
        return cards;
    }
    // Two calls with the same input give two events with request ids of their own. That is how the
    // tests tell a question delivered again from one event handled twice.
    HookEvent question(const std::string& input) {
        HookEvent event = hookEvent(Agent::claude, "PreToolUse");
        event.toolName = "AskUserQuestion";
        event.toolInput = input;
        return event;
    }
    // Saves go to a file of the test's own (a new store).
    std::filesystem::path useArchive() {
        const auto file = h.dir / "archive/sessions.json";
        // Has to be set before the rebuild, since the store that is already running keeps the path
        // it was built with. Whatever that store held is gone after this call, so call it before
        // the first event of a test.
        h.archive = file;
        h.rebuild();
        return file;
    }
    // A new store that finds these continuation counts in the settings.
    void continuations(const QVariantMap& counts) {
        h.settings.set("claudeContinuations", counts);
        h.rebuild();
    }

    // GoogleTest builds a new fixture for each test, but the table tests run many cases in one
    // fixture and call rebuild() between them. A rebuild also starts the recorded attentions
    // afresh, while the clock keeps its time.
    test::StoreHarness h;
};

// Each row sends one event to a store that knows no session and checks two separate results: the
// record left behind and whether a save was asked for. They can differ: SessionEnd leaves no
// record yet is saved, while a sub-agent's tool use leaves neither.
TEST_F(EventIntakeTest, FirstEventOfAnUnknownSession) {
    struct Case {
        const char* name;
        std::function<void(HookEvent&)> tweak;
        // Passed to handle() as is: whether the hook is waiting for an answer. Stop is the one
        // held row here, and the PermissionRequest row is unheld, which is why it makes no card.
        bool held;
        std::optional<SessionState> state;  // nothing: no record
        // Whether the archive file exists once the save delay has passed.
        bool saved;
    };
    const std::vector<Case> cases = {
        {"UserPromptSubmit", {}, false, SessionState::working, true},
        {"SessionStart", {}, false, SessionState::idle, true},
        {"PreToolUse", [](HookEvent& e) { e.toolName = "Bash"; }, false, SessionState::idle, true},
        {"Interrupt", {}, false, SessionState::idle, true},
        {"Notification", [](HookEvent& e) { e.notificationType = "permission_prompt"; }, false,
         SessionState::waiting, true},
        {"Stop", {}, true, SessionState::finished, true},
        {"SomethingNew", {}, false, SessionState::idle, true},
        {"SessionEnd", {}, false, std::nullopt, true},
        {"PostToolUse", [](HookEvent& e) { e.agentID = "sub-1"; }, false, std::nullopt, false},
        {"PermissionRequest", {}, false, std::nullopt, false},
        {"Notification", [](HookEvent& e) { e.notificationType = "idle_prompt"; }, false,
         std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.rebuild();
        const auto archive = useArchive();
        // The cases share one directory, so a file written by the row before would make this row
        // look saved. Removing a file that isn't there is no error, which covers the first row.
        std::filesystem::remove(archive);
        HookEvent event = hookEvent(Agent::claude, c.name);
        if (c.tweak) c.tweak(event);
        store().handle(event, c.held);
        const auto record = own();
        // An ASSERT, since the block below reads *c.state, which is empty for the rows that expect
        // no record.
        ASSERT_EQ(record.has_value(), c.state.has_value());
        if (record) {
            EXPECT_EQ(record->state, *c.state);
            EXPECT_EQ(record->cwd, "/home/dev/work");
            EXPECT_EQ(record->updated, now());
        }
        EXPECT_TRUE(decisionCards().empty());
        // A save is asked for, and written a moment later with whatever followed it.
        EXPECT_FALSE(std::filesystem::exists(archive)) << "written at once";
        // Moves the clock by exactly the delay, which is enough for the pending save to run. Rows
        // that asked for none still have no file after it.
        h.clock.advance(ArchiveKeeper::saveDelay);
        EXPECT_EQ(std::filesystem::exists(archive), c.saved);
    }
}

// Two notifications come in and the approval check ticks once, so the check runs for one of the
// two agents although the event itself is then dropped. The drop leaves no record, no log line and
// no new interaction time.
TEST_F(EventIntakeTest, IdlePromptNotificationIsDroppedAfterTheCodexCheck) {
    const Date constructed = now();
    // Without this step now() would equal the construction time, and a wrongly marked interaction
    // could not be told from an unmarked one.
    h.clock.advance(30);
    for (Agent agent : {Agent::claude, Agent::codex}) {
        HookEvent event = hookEvent(agent, "Notification");
        event.notificationType = "idle_prompt";
        store().handle(event, false);
    }
    EXPECT_TRUE(store().sessions().empty());
    EXPECT_EQ(store().lastInteraction(), constructed);
    EXPECT_EQ(h.codexApproval.ticks, 1);
    EXPECT_TRUE(h.logLines().empty());
}

TEST_F(EventIntakeTest, EventsThatAskForTheUserMarkTheLastInteraction) {
    // The second value says whether the event moves lastInteraction(). The events are sent unheld,
    // so the mark doesn't depend on a hook waiting for an answer.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"Stop", true},          {"PermissionRequest", true}, {"PreToolUse", true},
        {"Notification", true},  {"UserPromptSubmit", false}, {"PostToolUse", false},
        {"SessionStart", false},
    };
    for (const auto& [name, marks] : cases) {
        SCOPED_TRACE(name);
        h.rebuild();
        const Date before = store().lastInteraction();
        // Separates now() from the earlier mark. Otherwise both outcomes of the check below would
        // be the same time.
        h.clock.advance(10);
        store().handle(hookEvent(Agent::claude, name), false);
        EXPECT_EQ(store().lastInteraction(), marks ? now() : before);
    }
}

TEST_F(EventIntakeTest, CommonUpdateTakesTheEventsFacts) {
    HookEvent event = hookEvent(Agent::codex, "SessionStart");
    event.transcript = "/nowhere/rollout.jsonl";
    event.launcher = AgentLauncher{Agent::claude, "parent"};
    event.pid = 4242;
    event.title = "Başlık olaydan";
    store().handle(event, false);
    auto record = own(Agent::codex);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->transcript, "/nowhere/rollout.jsonl");
    EXPECT_EQ(record->launcher, event.launcher);
    // A launcher alone doesn't make the session a run. The event here isn't marked headless,
    // unlike those in HeadlessRunStartedByAnotherAgent, where run is true.
    EXPECT_FALSE(record->run);
    EXPECT_EQ(record->pid, 4242);
    EXPECT_EQ(record->title, "Başlık olaydan");

    // A title the record already has stays; a later cwd replaces the old one.
    event.title = "Başka";
    event.cwd = "/home/dev/other";
    // An event without a pid sets the record's pid back to 0 instead of keeping 4242. The title
    // behaves the other way round: the first one wins.
    event.pid.reset();
    store().handle(event, false);
    record = own(Agent::codex);
    EXPECT_EQ(record->title, "Başlık olaydan");
    EXPECT_EQ(record->cwd, "/home/dev/other");
    EXPECT_EQ(record->pid, 0);
}

TEST_F(EventIntakeTest, DecisionCardsOfAHeldRequest) {
    // Starts an activity turn for the Codex session, so its log line below reads turn=1. The
    // Claude session gets no prompt and stays at turn=0.
    store().handle(hookEvent(Agent::codex, "UserPromptSubmit"), false);
    HookEvent permission = hookEvent(Agent::codex, "PermissionRequest");
    store().handle(permission, true);
    HookEvent first = question(R"({"questions":[]})");
    HookEvent again = question(R"({"questions":[]})");
    store().handle(first, true);
    store().handle(again, true);

    const auto cards = decisionCards();
    ASSERT_EQ(cards.size(), 3u);
    // The titles depend on the agent and on the kind of request: a permission for Codex here, a
    // question for Claude Code below.
    EXPECT_EQ(cards[0].title, "Codex izin istiyor");
    EXPECT_EQ(cards[0].decisionEvent, "PermissionRequest");
    EXPECT_EQ(cards[1].decisionEvent, "PreToolUse");
    // The permission event sets neither a tool name nor an input, so the card falls back to a
    // general name and an empty object.
    EXPECT_EQ(cards[0].toolName, "Araç");
    EXPECT_EQ(cards[0].toolInput, "{}");
    EXPECT_EQ(cards[0].state, SessionState::waiting);
    EXPECT_EQ(cards[0].request, permission.requestID);
    // A decision stays open until 60.0 past its arrival; the reply window of a finished turn in
    // FinishedTurn runs to 40.0.
    EXPECT_EQ(cards[0].deadline, now() + 60.0);
    EXPECT_EQ(cards[1].title, "Claude Code soru soruyor");
    EXPECT_EQ(cards[1].toolName, "AskUserQuestion");
    EXPECT_EQ(cards[1].toolInput, R"({"questions":[]})");
    // The two questions have the same text, but the card id includes the request id, so both cards
    // can exist and be answered apart.
    EXPECT_NE(cards[1].id(), cards[2].id());
    // The same question again is a card of its own that asks for no attention.
    ASSERT_EQ(h.tov->attentions.size(), 2u);
    EXPECT_EQ(h.tov->attentions[0].id, cards[0].id());
    EXPECT_TRUE(h.tov->attentions[0].urgent);
    EXPECT_EQ(h.tov->attentions[1].id, cards[1].id());
    // One line for each of the three requests, in order. The repeated question is logged as
    // skipped even though it got a card, since the log is about attention and not about cards.
    EXPECT_EQ(h.logLines(),
              (std::vector<std::string>{
                  "admit reason=approval/question agent=codex session=s1 "
                  "event=PermissionRequest turn=1 tool=Araç",
                  "admit reason=approval/question agent=claude session=s1 event=PreToolUse "
                  "turn=0 tool=AskUserQuestion",
                  "skip reason=same pending request delivered again agent=claude session=s1 "
                  "event=PreToolUse turn=0 tool=AskUserQuestion",
              }));
}

// A tool input that is no object of keys says nothing the card could show of what would run:
// such a card cannot be allowed, as one the hook had to cut.
TEST_F(EventIntakeTest, ToolInputThatIsNoObjectIsNotShowable) {
    struct Case {
        const char* input;
        bool truncated;
        // Follows the hook's own truncated flag. The last row's input is broken JSON as well, yet
        // it counts as cut and not as unreadable.
        bool cut;
        // True for input that parses but is an array or a plain string. An empty object is
        // readable and showable, so "{}" doesn't block the card.
        bool unreadable;
    };
    for (const Case& c : {Case{R"({"command":"ls"})", false, false, false}, Case{"{}", false, false, false},
                          Case{R"(["rm -rf ~"])", false, false, true}, Case{R"("rm -rf ~")", false, false, true},
                          Case{R"({"command":"ls)", true, true, false}}) {
        SCOPED_TRACE(c.input);
        // Empties the list in place of a rebuild, so cards[0] below is the card of this row.
        store().setSessions({});
        HookEvent event = hookEvent(Agent::claude, "PermissionRequest");
        event.toolName = "Bash";
        event.toolInput = c.input;
        event.inputTruncated = c.truncated;
        store().handle(event, true);
        const auto cards = decisionCards();
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_EQ(cards[0].inputCut, c.cut);
        EXPECT_EQ(cards[0].inputUnreadable, c.unreadable);
        EXPECT_EQ(cards[0].showable(), !c.cut && !c.unreadable);
    }
}

TEST_F(EventIntakeTest, DecisionCardsAreNeverSaved) {
    const auto archive = useArchive();
    store().handle(question("{}"), true);
    EXPECT_EQ(decisionCards().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(archive));
}

// Two separate reasons for no card: the hook isn't waiting, or the request comes from a headless
// run that another agent launched. The second row is held, so the launch alone must be what keeps
// the card away.
TEST_F(EventIntakeTest, DecisionsThatAreNotHeldLeaveNoCard) {
    struct Case {
        const char* what;
        bool held;
        bool headless;
    };
    for (const Case& c : {Case{"not held", false, false}, Case{"headless launch", true, true}}) {
        SCOPED_TRACE(c.what);
        h.rebuild();
        const auto archive = useArchive();
        std::filesystem::remove(archive);
        HookEvent event = hookEvent(Agent::claude, "PermissionRequest");
        if (c.headless) {
            event.headless = true;
            event.launcher = AgentLauncher{Agent::codex, "parent"};
        }
        store().handle(event, c.held);
        EXPECT_TRUE(store().sessions().empty());
        EXPECT_TRUE(h.tov->attentions.empty());
        EXPECT_FALSE(std::filesystem::exists(archive));
    }
}

// Each withdrawn card says what took it away: an interrupt is no answer, and a sub-agent's tool
// use only says that a sub-agent went on.
TEST_F(EventIntakeTest, LaterEventsWithdrawDecisionCards) {
    struct Case {
        const char* name;
        SessionState state;
        std::string why;
    };
    const Case cases[] = {
        {"PostToolUse", SessionState::working, withdrawnAnswered},
        {"UserPromptSubmit", SessionState::working, withdrawnAnswered},
        {"Stop", SessionState::finished, withdrawnAnswered},
        {"Interrupt", SessionState::idle, withdrawnInterrupted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.rebuild();
        // Gives the session a record of its own. The permission request makes just a card, and
        // without a record own()->state below would have nothing to read.
        store().handle(hookEvent(Agent::claude, "SessionStart"), false);
        store().handle(hookEvent(Agent::claude, "PermissionRequest"), true);
        // Read while the card still exists. After the withdrawal the store answers for this id
        // through withdrawal(), and the card can't be found in the list any more.
        const std::string asked = decisionCards()[0].id();
        // Another session's card stays.
        store().handle(hookEvent(Agent::claude, "PermissionRequest", "other"), true);
        ASSERT_EQ(decisionCards().size(), 2u);
        // Goes to session s1 alone. The card of "other" has to survive it, which shows that
        // withdrawal goes by session and doesn't clear the whole list.
        store().handle(hookEvent(Agent::claude, c.name), true);
        ASSERT_EQ(decisionCards().size(), 1u);
        EXPECT_EQ(decisionCards()[0].sessionID, "other");
        EXPECT_EQ(own()->state, c.state);
        EXPECT_EQ(store().withdrawal(asked), c.why);
    }
}

// A sub-agent's event takes the cards away and refreshes the time, but leaves the state, the
// activity turn and the saved file as they were. For the main agent the same event would turn a
// finished session to working, as ActivityAfterAFinishedTurn shows.
TEST_F(EventIntakeTest, SubAgentToolUseWithdrawsCardsButLeavesTheState) {
    const auto archive = useArchive();
    store().handle(hookEvent(Agent::claude, "Stop"), true);
    store().handle(hookEvent(Agent::claude, "PermissionRequest"), true);
    // Lets the save asked for by the Stop be written first, so the text read next is the settled
    // file and a later difference could come from the tool use alone.
    h.clock.advance(ArchiveKeeper::saveDelay);
    const std::string saved = test::readFile(archive);
    const auto turns = store().gate().activityTurn;
    // Moves the clock on so that the new updated time differs from the one the Stop set.
    h.clock.advance(7);

    const std::string asked = decisionCards().at(0).id();
    HookEvent tool = hookEvent(Agent::claude, "PostToolUse");
    tool.agentID = "sub-agent";
    store().handle(tool, false);
    EXPECT_TRUE(decisionCards().empty());
    EXPECT_EQ(store().withdrawal(asked), withdrawnSubAgent);
    EXPECT_EQ(own()->state, SessionState::finished);
    EXPECT_EQ(own()->updated, now());
    EXPECT_EQ(store().gate().activityTurn, turns);
    h.clock.advance(ArchiveKeeper::saveDelay);
    // The record's updated time has changed in memory, but no save was asked for, so the file
    // still holds the same bytes after a full delay.
    EXPECT_EQ(test::readFile(archive), saved);
}

// What the next event does to a finished turn depends on who wrote the prompt, on a draft the user
// has begun and on a reply whose arrival isn't proven yet. An injected prompt over a draft leaves
// the state finished but still clears the deadline; a typed one moves on to working.
TEST_F(EventIntakeTest, ActivityAfterAFinishedTurn) {
    struct Case {
        const char* what;
        const char* event;
        bool injected;
        // Such a record is in the sending state and a prompt changes neither that nor the
        // deadline.
        bool awaitingProof;
        std::string draft;
        SessionState state;
        bool deadlineCleared;
    };
    const std::vector<Case> cases = {
        {"typed prompt", "UserPromptSubmit", false, false, "", SessionState::working, true},
        {"tool use", "PostToolUse", false, false, "", SessionState::working, true},
        {"injected, no draft", "UserPromptSubmit", true, false, "", SessionState::working, true},
        {"injected over a draft", "UserPromptSubmit", true, false, "yarım", SessionState::finished,
         true},
        {"typed over a draft", "UserPromptSubmit", false, false, "yarım", SessionState::working,
         true},
        {"awaiting proof", "UserPromptSubmit", false, true, "", SessionState::sending, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.rebuild();
        HookEvent stop = hookEvent(Agent::claude, "Stop");
        store().handle(stop, true);
        // Puts the record straight into the row's starting point. dismissed is set in each row, so
        // that the last check can see whether the event cleared it.
        store().editSessions([&](std::vector<Session>& list) {
            list[0].draft = c.draft;
            list[0].awaitingProof = c.awaitingProof;
            list[0].dismissed = true;
            if (c.awaitingProof) list[0].state = SessionState::sending;
        });
        HookEvent next = hookEvent(Agent::claude, c.event);
        next.injected = c.injected;
        store().handle(next, false);
        const Session record = *own();
        EXPECT_EQ(record.state, c.state);
        EXPECT_EQ(record.request, stop.requestID);  // the request id stays
        EXPECT_EQ(!record.deadline.has_value(), c.deadlineCleared);
        // Going to working brings a dismissed session back. The two rows that stay finished or
        // sending keep it dismissed.
        EXPECT_EQ(record.dismissed, c.state != SessionState::working);
    }
}

// A typed prompt clears the count of its own session and no other, and writes that to the
// settings. It also lifts the quiet mark of the interim and the late mark.
TEST_F(EventIntakeTest, TypedPromptResetsTheContinuationsAndQuietsNoInterim) {
    continuations({{"s1", qint64(5)}, {"s2", qint64(1)}});
    store().handle(hookEvent(Agent::claude, "Stop"), true);
    store().editSessions([](std::vector<Session>& list) {
        // Both flags start as true, so the false read from quiet below can only come from the
        // prompt.
        list[0].interim = Session::Interim{Date{1}, {}, true, true};
        list[0].late = true;
    });
    store().handle(hookEvent(Agent::claude, "UserPromptSubmit"), false);
    EXPECT_TRUE(store().continuation().allows("s1"));
    // The entry is removed and not set to zero. The settings therefore hold s2 alone afterwards,
    // with its count of 1 unchanged.
    EXPECT_EQ(store().continuation().counts.count("s1"), 0u);
    EXPECT_EQ(h.settings.object("claudeContinuations"), QVariant(QVariantMap{{"s2", qint64(1)}}));
    EXPECT_FALSE(own()->interim->quiet);
    EXPECT_FALSE(own()->late);

    // Codex replies do not go through its stop hook: no counting.
    continuations({{"c1", qint64(1)}});
    store().handle(hookEvent(Agent::codex, "UserPromptSubmit", "c1"), false);
    EXPECT_EQ(store().continuation().counts.at("c1"), 1);
}

TEST_F(EventIntakeTest, FinishedTurn) {
    // An earlier finish in another session. It accounts for the first of the two completions and
    // the first of the two attentions counted below.
    store().handle(hookEvent(Agent::codex, "Stop", "other"), false);
    // Opens the reply box of that session, so the test can see the next finish close it: one
    // session's box is open at the end, the newest.
    store().editSessions([](std::vector<Session>& list) { list[0].replyOpen = true; });
    h.clock.advance(3);

    HookEvent stop = hookEvent(Agent::claude, "Stop");
    stop.message = "Tamam.";
    stop.host = "org.example.Terminal";
    store().handle(stop, true);
    const Session record = *own();
    EXPECT_EQ(record.state, SessionState::finished);
    EXPECT_EQ(record.message, "Tamam.");
    EXPECT_EQ(record.request, stop.requestID);
    // Held, so the reply window is open until 40.0 past the stop and expiredAt stays empty. The
    // unheld stop at the end of this test gives the reverse: no deadline, and expired at the time
    // of the stop.
    EXPECT_EQ(record.deadline, now() + 40.0);
    EXPECT_EQ(record.expiredAt, std::nullopt);
    EXPECT_EQ(record.stoppedAt, now());
    EXPECT_EQ(record.host, "org.example.Terminal");
    EXPECT_TRUE(record.replyOpen);
    EXPECT_FALSE(record.persistentReply);
    EXPECT_FALSE(record.interim);
    EXPECT_EQ(store().completion(), 2);
    // The other session's reply box closes.
    EXPECT_FALSE(own(Agent::codex, "other")->replyOpen);
    ASSERT_EQ(h.tov->attentions.size(), 2u);
    // A finish is announced under its request id, while a waiting notification uses the session
    // key, as in "claude:s1".
    EXPECT_EQ(h.tov->attentions[1].id, stop.requestID);
    EXPECT_FALSE(h.tov->attentions[1].urgent);
    EXPECT_EQ(h.usage->refreshes.back(), std::make_pair(false, std::optional(Provider::claude)));
    // The background reads unknown because the event carries no job list at all. That isn't the
    // same as a count of 0, which StopWithBackgroundWork gets for Codex from an event that does
    // carry one.
    EXPECT_EQ(h.logLines().back(),
              "admit reason=finished reply agent=claude session=s1 event=Stop turn=0 "
              "msg=" + AutoOpenLog::messageHash("Tamam.") +
                  " background=unknown host=org.example.Terminal");

    // Not held: the reply window is over at once. The same message again is not announced.
    HookEvent unheld = hookEvent(Agent::claude, "Stop");
    unheld.message = "Tamam.";
    store().handle(unheld, false);
    EXPECT_EQ(own()->deadline, std::nullopt);
    EXPECT_EQ(own()->expiredAt, now());
    // The repeated message raises neither the completion count nor the attentions, though the
    // record itself was updated just above.
    EXPECT_EQ(store().completion(), 2);
    EXPECT_EQ(h.tov->attentions.size(), 2u);
    EXPECT_EQ(h.logLines().back(),
              "skip reason=same message again agent=claude session=s1 event=Stop turn=0 "
              "msg=" + AutoOpenLog::messageHash("Tamam.") + " background=unknown");
}

// The same two jobs give three outcomes. Claude with a plain message counts as still working,
// Claude with a question is finished and announced while the interim is kept, and for Codex the
// jobs aren't counted.
TEST_F(EventIntakeTest, StopWithBackgroundWork) {
    const std::vector<BackgroundJob> jobs = {{"a1", "subagent", "running", "arama"},
                                             {"b2", "shell", "running", "npm test"}};
    struct Case {
        const char* what;
        Agent agent;
        std::string message;
        SessionState state;
        std::optional<Session::Interim> interim;  // `at` is the stop's time
        std::string logLine;
    };
    // Taken once for the whole table. Nothing in the loop advances the clock, so this equals the
    // time of each stop.
    const Date at = now();
    const std::vector<BackgroundJob> awaited = jobs;
    const std::vector<Case> cases = {
        {"claude waits", Agent::claude, "Arka planda çalışıyor.", SessionState::working,
         Session::Interim{at, awaited, true, false},
         "interim reason=background work in flight agent=claude session=s1 event=Stop turn=0 "
         "msg=" + AutoOpenLog::messageHash("Arka planda çalışıyor.") +
             " background=2 shell=1 subagent=1 crons=2 continuation"},
        {"claude asks", Agent::claude, "Devam edeyim mi?", SessionState::finished,
         Session::Interim{at, awaited, true, true},
         "admit reason=question while background work runs agent=claude session=s1 event=Stop "
         "turn=0 msg=" + AutoOpenLog::messageHash("Devam edeyim mi?") +
             " background=2 shell=1 subagent=1 crons=2"},
        {"codex never counts", Agent::codex, "Arka planda çalışıyor.", SessionState::finished,
         std::nullopt,
         "admit reason=finished reply agent=codex session=s1 event=Stop turn=0 msg=" +
             AutoOpenLog::messageHash("Arka planda çalışıyor.") + " background=0 crons=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.rebuild();
        // Set beforehand so the working case can show that such a stop clears the focus.
        store().setReplyFocus(sessionKey(c.agent, "s1"));
        HookEvent stop = hookEvent(c.agent, "Stop");
        stop.message = c.message;
        stop.backgroundTasks = jobs;
        stop.sessionCrons = 2;
        // True in the working row alone, which is where the log line ends in "continuation".
        stop.stopHookActive = c.state == SessionState::working;
        store().handle(stop, true);
        const Session record = *own(c.agent);
        EXPECT_EQ(record.state, c.state);
        EXPECT_EQ(record.interim, c.interim);
        EXPECT_EQ(h.logLines().back(), c.logLine);
        if (c.state == SessionState::working) {
            // This stop is not held for a reply and opens nothing.
            EXPECT_EQ(record.request, std::nullopt);
            EXPECT_EQ(record.deadline, std::nullopt);
            EXPECT_FALSE(record.replyOpen);
            EXPECT_EQ(store().replyFocus(), std::nullopt);
            EXPECT_TRUE(h.tov->attentions.empty());
        } else {
            EXPECT_EQ(record.request, stop.requestID);
            EXPECT_EQ(h.tov->attentions.size(), 1u);
        }
        // Both job ids are kept for Claude even when the turn counts as finished. The next stop
        // compares its jobs with this set, as the following test shows; for Codex it stays empty.
        EXPECT_EQ(record.lastJobs, (c.agent == Agent::codex ? std::set<std::string>{}
                                                            : std::set<std::string>{"a1", "b2"}));
    }
}

// The first stop meets the shell job "sh" as new and waits for it. The second stop brings the same
// id, finds it among the last jobs and counts it as passive, so background is 0, passive is 1 and
// the turn is finished.
TEST_F(EventIntakeTest, ShellJobsCarriedFromTheLastStopAreNoLongerAwaited) {
    HookEvent first = hookEvent(Agent::claude, "Stop");
    first.backgroundTasks = {{"sh", "shell", "running", "sunucu"}};
    first.message = "Sunucu çalışıyor.";
    store().handle(first, true);
    EXPECT_EQ(own()->state, SessionState::working);

    HookEvent second = hookEvent(Agent::claude, "Stop");
    // The id has to be the same as in the first stop. With a new id the job would be awaited again
    // and the session would stay working.
    second.backgroundTasks = first.backgroundTasks;
    second.message = "Hazır.";
    store().handle(second, true);
    EXPECT_EQ(own()->state, SessionState::finished);
    EXPECT_EQ(own()->interim, std::nullopt);
    EXPECT_NE(h.logLines().back().find("background=0 passive=1"), std::string::npos)
        << h.logLines().back();
}

// Both counts give a finished turn with its request id; what differs is the reply window. At 7 it
// opens until 40.0 past now(), at 8 it is over at once although the hook is held.
TEST_F(EventIntakeTest, EightContinuationsLetTheNextTurnGo) {
    for (int sent : {7, 8}) {
        SCOPED_TRACE(sent);
        // Rebuilds the store with this count, so the second round doesn't carry the first one's
        // record or its count.
        continuations({{"s1", qint64(sent)}});
        HookEvent stop = hookEvent(Agent::claude, "Stop");
        store().handle(stop, true);
        const Session record = *own();
        EXPECT_EQ(record.state, SessionState::finished);
        EXPECT_EQ(record.request, stop.requestID);
        if (sent == 8) {
            EXPECT_EQ(record.deadline, std::nullopt);
            EXPECT_EQ(record.expiredAt, now());
        } else {
            EXPECT_EQ(record.deadline, now() + 40.0);
            EXPECT_EQ(record.expiredAt, std::nullopt);
        }
    }
}

TEST_F(EventIntakeTest, HiddenSessionShowsAgainOnlyOnAPromptOrAStop) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"PostToolUse", false}, {"SessionStart", false}, {"Notification", false},
        {"SessionEnd", false},  {"UserPromptSubmit", true}, {"Stop", true},
    };
    for (const auto& [name, shows] : cases) {
        SCOPED_TRACE(name);
        h.rebuild();
        // The last argument marks the row as hidden, so restoring it puts the session among the
        // hidden ones and makes no record.
        ArchivedSession row(Agent::claude, "s1", "/home/dev/work", "", "Bitti", "", now(), "",
                            std::nullopt, true);
        store().archive().restore({row});
        store().handle(hookEvent(Agent::claude, name), true);
        // The session is in one place or the other: a record means the hidden entry is gone, and a
        // hidden entry means there is no record.
        EXPECT_EQ(own().has_value(), shows);
        EXPECT_EQ(store().hidden().count("claude:s1"), shows ? 0u : 1u);
    }
}

TEST_F(EventIntakeTest, SessionEndRemovesTheSession) {
    const auto archive = useArchive();
    store().handle(hookEvent(Agent::claude, "Stop"), true);
    store().handle(hookEvent(Agent::claude, "Stop", "s2"), true);
    // A third entry in the list: the record of s1, the record of s2 and this card of s1. The end
    // of s1 has to take away both of its entries and leave one.
    store().handle(hookEvent(Agent::claude, "PermissionRequest"), true);
    ASSERT_EQ(store().sessions().size(), 3u);

    // Sets the time of the end apart from that of the stop. The hidden entry must carry the later
    // one.
    h.clock.advance(5);
    store().handle(hookEvent(Agent::claude, "SessionEnd"), false);
    ASSERT_EQ(store().sessions().size(), 1u);
    EXPECT_EQ(store().sessions()[0].sessionID, "s2");
    // Remembered as removed, so that it stays ended across a restart.
    ASSERT_EQ(store().hidden().count("claude:s1"), 1u);
    EXPECT_EQ(store().hidden().at("claude:s1").updated, now());
    EXPECT_EQ(store().hidden().at("claude:s1").cwd, "/home/dev/work");
    h.clock.advance(ArchiveKeeper::saveDelay);
    const auto rows = SessionArchive::load(archive);
    // The shown session comes first and the removed one after it, marked hidden. The card left no
    // row.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].sessionID, "s2");
    EXPECT_FALSE(rows[0].hidden);
    EXPECT_EQ(rows[1].sessionID, "s1");
    EXPECT_TRUE(rows[1].hidden);
}

TEST_F(EventIntakeTest, HeadlessRunStartedByAnotherAgent) {
    // Makes a new event on each call, as the three steps below need. Headless and launched by
    // another agent together make the session a run.
    const auto run = [](const char* name) {
        HookEvent event = hookEvent(Agent::codex, name, "run-1");
        event.headless = true;
        event.launcher = AgentLauncher{Agent::claude, "parent"};
        event.pid = 99;
        event.message = "Bitirdim.";
        return event;
    };
    store().handle(run("UserPromptSubmit"), false);
    EXPECT_EQ(own(Agent::codex, "run-1")->state, SessionState::working);
    EXPECT_TRUE(own(Agent::codex, "run-1")->run);
    EXPECT_EQ(own(Agent::codex, "run-1")->pid, 99);

    // Held, and still no card, because the request belongs to a run.
    store().handle(run("PermissionRequest"), true);
    EXPECT_TRUE(decisionCards().empty());

    store().handle(run("Stop"), false);
    const Session record = *own(Agent::codex, "run-1");
    EXPECT_EQ(record.state, SessionState::finished);
    // The run's end is kept as a record with its message but is put away at once: no request to
    // answer, no reply box, no attention and no completion counted.
    EXPECT_TRUE(record.dismissed);
    EXPECT_FALSE(record.replyOpen);
    EXPECT_EQ(record.request, std::nullopt);
    EXPECT_EQ(record.message, "Bitirdim.");
    EXPECT_TRUE(h.tov->attentions.empty());
    EXPECT_EQ(store().completion(), 0);
    // The three events together refresh the usage once, for the run's own provider and not for its
    // launcher's.
    EXPECT_EQ(h.usage->refreshes, (std::vector<std::pair<bool, std::optional<Provider>>>{
                                      {false, Provider::codex}}));
    EXPECT_EQ(h.logLines(), std::vector<std::string>{
                                "skip reason=run started by another agent agent=codex "
                                "session=run-1 event=Stop launcher=claude"});
}

TEST_F(EventIntakeTest, WaitingNotificationOpensThePanelAtOnce) {
    HookEvent note = hookEvent(Agent::claude, "Notification");
    note.notificationType = "permission_prompt";
    // Chosen to be found again in the "open" log line, which names the screen the panel opened on.
    store().setActiveScreen(3);
    store().handle(note, false);
    EXPECT_EQ(own()->state, SessionState::waiting);
    // Checked without moving the clock: a waiting session opens the panel inside handle(). A
    // finished turn opens it by itself only after a while, as
    // FinishedTurnOpensThePanelWhenTheAttentionIsHeldUp shows.
    EXPECT_TRUE(store().expanded());
    EXPECT_EQ(store().autoFocus(), "claude:s1");
    ASSERT_EQ(h.tov->attentions.size(), 1u);
    EXPECT_EQ(h.tov->attentions[0].id, "claude:s1");
    EXPECT_TRUE(h.tov->attentions[0].urgent);
    EXPECT_EQ(h.logLines(),
              (std::vector<std::string>{
                  "admit reason=waiting for you agent=claude session=s1 event=Notification "
                  "turn=0 type=permission_prompt",
                  "open reason=waiting for you agent=claude session=s1 event=Notification "
                  "screen=3 compact"}));

    // The same turn again: skipped, no new attention.
    store().handle(note, false);
    EXPECT_EQ(h.tov->attentions.size(), 1u);
    EXPECT_EQ(h.logLines().back(),
              "skip reason=activity turn already announced agent=claude session=s1 "
              "event=Notification turn=0 type=permission_prompt");
}

// Claude Code repeats each permission request it still waits on as a "permission_prompt"
// notification a few seconds later. The decision card stands for that request: no second card,
// no re-aimed panel, no second attention; the session still counts as waiting once.
TEST_F(EventIntakeTest, APermissionPromptRepeatingAWaitingRequestAddsNoCard) {
    struct Case {
        const char* what;
        bool compact;                   // the panel opened by itself on the card, else by the user
        std::string notifiedSession;    // whose notification comes
        std::optional<std::string> type;
        bool repeats;
    };
    const std::vector<Case> cases = {
        {"opened by the user", false, "s1", "permission_prompt", true},
        {"opened for the card", true, "s1", "permission_prompt", true},
        {"another session waits", false, "s2", "permission_prompt", false},
        {"another kind of notification", false, "s1", "elicitation_dialog", false},
        {"no kind", false, "s1", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.rebuild();
        // Gives both sessions a record in the working state at turn 1, so the notification below
        // changes a known session and doesn't create one.
        store().handle(hookEvent(Agent::claude, "UserPromptSubmit"), false);
        store().handle(hookEvent(Agent::claude, "UserPromptSubmit", "s2"), false);
        HookEvent asking = hookEvent(Agent::claude, "PermissionRequest");
        asking.toolName = "Bash";
        asking.toolInput = R"({"command":"touch x"})";
        store().handle(asking, true);
        // A decision card's id is the session key followed by the request id. The panel's focus
        // and the list of cards both use this form.
        const std::string card = "claude:s1:" + asking.requestID;
        // A focus on the card is what marks the panel as opened by itself. Without it the panel
        // counts as opened by the user, and the repeat must not set a focus.
        if (c.compact) store().setAutoFocus(card);
        store().setExpanded(true);
        // Counted before the notification, so the request's own attention doesn't blur the check
        // that the repeat adds none.
        const std::size_t attentions = h.tov->attentions.size();
        h.clock.advance(6);

        HookEvent note = hookEvent(Agent::claude, "Notification", c.notifiedSession);
        note.notificationType = c.type;
        note.message = "Claude needs your permission to use Bash";
        store().handle(note, false);
        const auto notified = own(Agent::claude, c.notifiedSession);
        ASSERT_TRUE(notified);
        std::vector<std::string> cards;
        for (const Session& s : store().cards()) cards.push_back(s.id());
        if (c.repeats) {
            EXPECT_EQ(cards, std::vector<std::string>{card});
            // The session waits, as the agent says, behind the card that stands for it: a row.
            EXPECT_EQ(notified->state, SessionState::waiting);
            // Being dismissed is what keeps the session out of cards() while it waits, so the one
            // card left is the decision itself.
            EXPECT_TRUE(notified->dismissed);
            EXPECT_EQ(store().autoFocus(), c.compact ? std::optional(card) : std::nullopt);
            EXPECT_EQ(h.tov->attentions.size(), attentions);
            EXPECT_EQ(h.logLines().back(), "skip reason=request already waiting as a card agent=claude session=s1 "
                                           "event=Notification turn=1 type=permission_prompt");
        } else {
            // The decision card and the notified session's own card. A different kind, no kind or
            // a different session means that the notification isn't a repeat of the request.
            EXPECT_EQ(cards.size(), 2u);
            EXPECT_EQ(notified->state, SessionState::waiting);
        }
        // Counts sessions and not cards. With another kind of notification s1 has two cards but
        // counts once; when s2 waits as well the count is 2.
        EXPECT_EQ(store().agentCounts(Agent::claude).waiting, c.repeats ? 1 : c.notifiedSession == "s1" ? 1 : 2);
    }
}

TEST_F(EventIntakeTest, FinishedTurnOpensThePanelWhenTheAttentionIsHeldUp) {
    struct Case {
        const char* what;
        // Runs between the two clock steps below, while the panel's opening is still pending.
        std::function<void(SessionStore&)> meanwhile;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"nothing happens", {}, true},
        {"opened and closed", [](SessionStore& s) { s.setExpanded(true); s.setExpanded(false); },
         false},
        {"the card was answered",
         [](SessionStore& s) { s.handle(hookEvent(Agent::claude, "UserPromptSubmit"), false); },
         false},
        {"already open", [](SessionStore& s) { s.setExpanded(true); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.rebuild();
        store().setOpeningScreen([] { return 7u; });
        store().handle(hookEvent(Agent::claude, "Stop"), true);
        const std::size_t lines = h.logLines().size();
        // The opening falls between 1.4 and 1.6 after the stop: the panel is still closed here,
        // and the step of 0.2 below carries the clock past it.
        h.clock.advance(1.4);
        EXPECT_FALSE(store().expanded());
        if (c.meanwhile) c.meanwhile(store());
        h.clock.advance(0.2);
        const auto log = h.logLines();
        // Looks at the log and not at expanded(), since the "already open" row has an open panel
        // without the store having opened it. The length check leaves out lines written before the
        // wait.
        const bool opened = log.size() > lines && log.back().starts_with("open ");
        EXPECT_EQ(opened, c.opens);
        if (c.opens) {
            EXPECT_TRUE(store().expanded());
            EXPECT_EQ(store().autoFocus(), "claude:s1");
            EXPECT_EQ(store().activeScreen(), 7u);
            EXPECT_EQ(log.back(), "open reason=finished reply (held up) agent=claude session=s1 "
                                  "event=Stop screen=7 compact");
        }
    }
}

TEST_F(EventIntakeTest, ClosingStepsSaveAMomentLaterAndUpdateTheMood) {
    const auto archive = useArchive();
    store().handle(hookEvent(Agent::claude, "UserPromptSubmit"), false);
    // The mood changes inside handle(), ahead of the save, which waits for the delay.
    EXPECT_EQ(h.tov->updates.back().context, "working");
    EXPECT_FALSE(std::filesystem::exists(archive));
    h.clock.advance(ArchiveKeeper::saveDelay);
    EXPECT_EQ(SessionArchive::load(archive).at(0).state, label(SessionState::working));
    store().handle(hookEvent(Agent::claude, "Stop"), true);
    EXPECT_EQ(h.tov->updates.back().context, "done");
    // The file still says working from the first save while the store is already finished. Between
    // an event and its delayed save the two may differ.
    EXPECT_EQ(SessionArchive::load(archive).at(0).state, label(SessionState::working));
    h.clock.advance(ArchiveKeeper::saveDelay);
    EXPECT_EQ(SessionArchive::load(archive).at(0).state, label(SessionState::finished));
    // Two in all, after two events and two delayed saves.
    EXPECT_EQ(h.resizes, 2);
}

TEST_F(EventIntakeTest, ABurstOfEventsIsOneWriteAMomentLater) {
    const auto archive = useArchive();
    // The clock stands still during the loop, so the 200 events share one moment and one pending
    // save. Each has a session of its own, which lets the row count prove that none was lost.
    for (int i = 0; i < 200; ++i)
        store().handle(hookEvent(Agent::claude, "UserPromptSubmit", "s" + std::to_string(i)), false);
    EXPECT_FALSE(std::filesystem::exists(archive)) << "no write per event";
    h.clock.advance(ArchiveKeeper::saveDelay - 0.1);
    EXPECT_FALSE(std::filesystem::exists(archive)) << "the delay counts from the first event";
    // Completes exactly one delay since the burst. The single write has to contain what the later
    // events added, too.
    h.clock.advance(0.1);
    EXPECT_EQ(SessionArchive::load(archive).size(), 200u);
    const ino_t written = inodeOf(archive);
    // Nothing more asked: nothing more written.
    h.clock.advance(10 * ArchiveKeeper::saveDelay);
    EXPECT_EQ(inodeOf(archive), written);
    // A save asked for directly serves the pending request; its timer then writes nothing.
    store().handle(hookEvent(Agent::claude, "PostToolUse", "s1"), false);
    store().archive().save();
    const ino_t saved = inodeOf(archive);
    // The direct save wrote at once, without the clock moving. The same inode after the delay then
    // shows that the timer found nothing left to do.
    EXPECT_NE(saved, written);
    h.clock.advance(ArchiveKeeper::saveDelay);
    EXPECT_EQ(inodeOf(archive), saved);
}

}  // namespace
}  // namespace pindle
