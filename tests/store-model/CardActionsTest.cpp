// Closing, dismissing and clearing cards, the reply box, and opening the agent's own app.
// An optimising GCC takes the optional and string members of the case tables below, copied
// out of a brace-initialised array, for uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <gtest/gtest.h>

#include "AnswerFakes.h"
#include "RivirOzid/SessionArchive.h"
#include "store/DecisionLog.h"
#include "store/SessionStore.h"
#include "support/FileEvents.h"

namespace pindle {
namespace {

using test::FakeHeldHooks;
using test::makeDecision;
using test::makeSession;
using Call = FakeHeldHooks::Call;

// Checks what the actions on a card do to the session list, the hidden rows, the archive file, the
// held hooks, the mascot and the desktop's opener. A test puts Session values into the store,
// calls store().actions(), and compares what is left with what the fakes recorded. Card ids are
// built from agent and session, as in claude:c, and a decision adds its request, as in
// claude:asks:R. Time comes from the harness clock, so ages and timers follow it instead of real
// waiting. Rebuilding the harness replaces the store and the fakes, so cards are held and listed
// after it.
class CardActionsTest : public ::testing::Test {
protected:
    SessionStore& store() { return *h.store; }
    Date now() const { return h.clock.now(); }

    // The texts are derived from the id, so a test can predict the archived record: id c gives
    // /work/c, "Başlık c" and proje-c. The card was last updated `age` seconds before now.
    Session finished(Agent agent, const std::string& id, double age = 1) {
        Session card = makeSession(agent, id, SessionState::finished, now() - age);
        card.cwd = "/work/" + id;
        card.title = "Başlık " + id;
        card.message = "son mesaj";
        card.transcript = "/t/" + id + ".jsonl";
        card.desktopID = "local_" + id;
        card.desktopProject = "proje-" + id;
        return card;
    }
    // Gives the card a request, stop-c for session c, and enters it in the fake's held set,
    // without which a decision or reply on it would report failure. The set belongs to the current
    // fakes, so this must come after startArchive() or install().
    Session held(Session card) {
        card.request = "stop-" + card.sessionID;
        card.deadline = now() + 30;
        h.hooks->held.insert(*card.request);
        return card;
    }
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (const Session& session : store().sessions())
            out.push_back(session.id());
        return out;
    }
    // The panel open and the mascot told so, which lets the wipe reaction play.
    void openPanel() {
        store().setExpanded(true);
        store().updateMascot();
    }
    // Reads the file back from disk, so it shows what was saved and not what the store has in
    // memory. It needs startArchive() first, which sets the archive's path.
    std::vector<ArchivedSession> archived() { return SessionArchive::load(*store().archiveURL()); }

    test::AnswerHarness h;
};

// --- close -------------------------------------------------------------------------------------

TEST_F(CardActionsTest, ClosingADecisionCardHandsTheQuestionBackToTheAgent) {
    // Comes before the request is entered as held, because startArchive() rebuilds the harness and
    // would drop it with the old fake.
    const auto folder = h.startArchive();
    Session card = makeDecision(Agent::codex, "s", "R1", now());
    h.hooks->held.insert("R1");
    store().setSessions({finished(Agent::codex, "s"), card});

    store().actions().close(card.id());

    // A close is a decision without output: the hook is let go with no answer, and the agent asks
    // the question itself. The decision log calls this a fallback.
    EXPECT_EQ(h.hooks->calls, (std::vector<Call>{{"close", "R1", std::nullopt, ""}}));
    EXPECT_EQ(ids(), std::vector<std::string>{"codex:s"});
    EXPECT_EQ(h.tov->gestures, std::vector<std::string>{"pointAtYou"});
    const std::string log = test::readFile(folder / "decisions.jsonl");
    EXPECT_NE(log.find(R"("action":"fallback")"), std::string::npos) << log;
    // A closed decision leaves no hidden row, unlike a closed finished card. The session's own
    // card is still listed.
    EXPECT_TRUE(store().hidden().empty());
}

TEST_F(CardActionsTest, ACardWithADraftStaysUntilTheDraftIsEmpty) {
    h.startArchive();
    openPanel();
    Session card = held(finished(Agent::claude, "c"));
    card.draft = "yarım";
    card.state = SessionState::finished;
    store().setSessions({card, finished(Agent::grok, "g")});
    store().setReplyFocus(card.id());

    store().actions().close(card.id());
    EXPECT_EQ(ids(), (std::vector<std::string>{"claude:c", "grok:g"}));
    EXPECT_TRUE(h.hooks->calls.empty());
    // With a draft in the box, close does nothing at all: the card stays, its hook stays held, and
    // no archive is written.
    EXPECT_FALSE(std::filesystem::exists(*store().archiveURL()));

    store().actions().setDraft("", card.id());
    // Counted after the draft is emptied, so that a resize caused by typing isn't taken for one
    // caused by the close.
    const int resizes = h.resizes;
    store().actions().close(card.id());

    EXPECT_EQ(ids(), std::vector<std::string>{"grok:g"});
    // A finished card's hook is withdrawn, not decided: there was no question to hand back.
    EXPECT_EQ(h.hooks->calls, (std::vector<Call>{{"withdraw", "stop-c", std::nullopt, ""}}));
    // The hidden row keeps the card's own update time, not the time of the close. It carries the
    // desktop project for this Claude session, while the Codex row in the clearing test has none
    // although its session had one.
    const ArchivedSession expected(Agent::claude, "c", "/work/c", "Başlık c", "Bitti", "",
                                   card.updated, "", std::nullopt, true, "proje-c");
    EXPECT_EQ(store().hidden(), (std::map<std::string, ArchivedSession>{{"claude:c", expected}}));
    EXPECT_EQ(store().replyFocus(), std::nullopt);
    ASSERT_EQ(h.tov->plays.size(), 1u);
    EXPECT_EQ(h.tov->plays[0], std::make_pair(1, TovReaction::wipe(false)));
    EXPECT_GT(h.resizes, resizes);
    // Saved: the listed record and the hidden one.
    const auto rows = archived();
    // The file holds the listed session first and the hidden one after it, so rows[1] is the
    // closed card.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], expected);
}

TEST_F(CardActionsTest, TheWipeReactionPlaysOnlyOnAnOpenPanelWithNothingMoreImportant) {
    struct Case {
        const char* name;
        bool open;
        int running;
        bool plays;
    };
    // `running` is the priority of the reaction already playing. The wipe asks with 1, so it plays
    // over 0 and 1 but not over 2. On a closed panel it doesn't play even when the mascot is idle.
    // The card itself is closed in all four cases.
    const std::vector<Case> cases = {
        {"open, idle mascot", true, 0, true},
        {"open, typing reaction", true, 1, true},
        {"open, attention running", true, 2, false},
        {"closed", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new store and new fakes, so the plays counted below start from zero and
        // the panel starts closed.
        h.rebuild();
        h.install();
        if (c.open) openPanel();
        h.tov->runningPriority = c.running;
        store().setSessions({finished(Agent::grok, "g")});
        store().actions().close("grok:g");
        EXPECT_EQ(ids(), std::vector<std::string>{});
        EXPECT_EQ(h.tov->plays.size(), c.plays ? 1u : 0u);
    }
}

// --- dismiss -----------------------------------------------------------------------------------

TEST_F(CardActionsTest, DismissingAHeldFinishedCardClosesItsHookAndKeepsTheRecord) {
    // Run with and without a second visible card, because dismissing the last visible one also
    // closes the panel.
    for (bool another : {false, true}) {
        SCOPED_TRACE(another ? "another card visible" : "last card");
        h.rebuild();
        h.install();
        h.startArchive();
        Session card = held(finished(Agent::codex, "x"));
        std::vector<Session> list = {card};
        if (another) list.push_back(finished(Agent::grok, "g"));
        store().setSessions(list);
        store().setExpanded(true);

        store().actions().dismiss(card.id());

        EXPECT_EQ(h.hooks->calls, (std::vector<Call>{{"withdraw", "stop-x", std::nullopt, ""}}));
        const Session& kept = store().sessions().at(0);
        // Unlike close, dismiss leaves the record in the list and only marks it. The deadline goes
        // because nothing is waiting any more, while the request id stays on the record even
        // though its hook was withdrawn.
        EXPECT_TRUE(kept.dismissed);
        EXPECT_EQ(kept.deadline, std::nullopt);
        EXPECT_EQ(kept.request, "stop-x");
        EXPECT_EQ(h.tov->gestures, std::vector<std::string>{"wave"});
        EXPECT_EQ(store().expanded(), another);
        EXPECT_TRUE(store().hidden().empty());
        EXPECT_FALSE(std::filesystem::exists(*store().archiveURL()));  // nothing saved
    }
}

TEST_F(CardActionsTest, DismissingADecisionCardAnswersItAndTheDemoDismissesNothing) {
    Session card = makeDecision(Agent::claude, "s", "R1", now());
    h.hooks->held.insert("R1");
    store().setSessions({card, finished(Agent::grok, "g")});

    store().setDemo(true);
    store().actions().dismiss("grok:g");
    store().actions().dismiss(card.id());
    // In the demo neither the finished card nor the decision is touched, and no call reaches the
    // hooks.
    EXPECT_TRUE(h.hooks->calls.empty());
    EXPECT_FALSE(store().sessions().at(1).dismissed);

    store().setDemo(false);
    store().actions().dismiss(card.id());
    // Dismissing a decision has the same effect as closing it: the hook is released without an
    // answer, the card leaves the list and the mascot makes the same gesture.
    EXPECT_EQ(h.hooks->calls, (std::vector<Call>{{"close", "R1", std::nullopt, ""}}));
    EXPECT_EQ(ids(), std::vector<std::string>{"grok:g"});
    EXPECT_EQ(h.tov->gestures, std::vector<std::string>{"pointAtYou"});
}

// --- clear -------------------------------------------------------------------------------------

TEST_F(CardActionsTest, CardsThatStillWaitOrWorkCannotBeCleared) {
    const Session permission = makeDecision(Agent::claude, "asks", "R", now());
    // canClear judges the session it is given against the listed cards. The permission card has to
    // be in the store for the session "asks" to count as still waiting.
    store().setSessions({permission});
    struct Case {
        const char* name;
        Session session;
        bool clearable;
    };
    Session askingSession = finished(Agent::claude, "asks");
    Session otherAgent = finished(Agent::codex, "asks");
    // Working, waiting and sending cards can't be cleared; delivered, finished and idle ones can.
    // A finished card is refused while a decision for the same agent and the same session is
    // listed. The Codex session "asks" is clearable because the open question belongs to Claude.
    const std::vector<Case> cases = {
        {"working", makeSession(Agent::grok, "a", SessionState::working, now()), false},
        {"waiting", makeSession(Agent::grok, "a", SessionState::waiting, now()), false},
        {"sending", makeSession(Agent::grok, "a", SessionState::sending, now()), false},
        {"delivered", makeSession(Agent::grok, "a", SessionState::delivered, now()), true},
        {"finished", finished(Agent::grok, "a"), true},
        {"idle", makeSession(Agent::grok, "a", SessionState::idle, now()), true},
        {"finished, its session asks for permission", askingSession, false},
        {"same id of another agent", otherAgent, true},
        {"the permission card itself", permission, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(store().actions().canClear(c.session), c.clearable) << c.name;
}

TEST_F(CardActionsTest, ClearingHidesTheSessionAndSparklesBriefly) {
    h.startArchive();
    openPanel();
    Session card = held(finished(Agent::codex, "x"));
    // Two records with one id and one request: a single clear removes both, yet the hook is
    // withdrawn once.
    Session duplicate = card;
    duplicate.message = "ikinci";
    store().setSessions({card, finished(Agent::grok, "g"), duplicate});

    store().actions().clear(card.id(), true);

    EXPECT_EQ(ids(), std::vector<std::string>{"grok:g"});
    EXPECT_EQ(h.hooks->calls, (std::vector<Call>{{"withdraw", "stop-x", std::nullopt, ""}}));
    const ArchivedSession expected(Agent::codex, "x", "/work/x", "Başlık x", "Bitti", "",
                                   card.updated, "", std::nullopt, true);
    EXPECT_EQ(store().hiddenRow("codex:x"), expected);
    EXPECT_EQ(archived().back(), expected);
    EXPECT_EQ(h.tov->plays,
              (std::vector<std::pair<int, TovReaction>>{{1, TovReaction::wipe(false)}}));
    EXPECT_TRUE(store().sparkle());
    // The sparkle lasts 0.4 seconds: it is still on after 0.39 and off once the last 0.01 has
    // passed.
    h.clock.advance(0.39);
    EXPECT_TRUE(store().sparkle());
    h.clock.advance(0.01);
    EXPECT_FALSE(store().sparkle());
}

TEST_F(CardActionsTest, AClearThatIsNotAllowedChangesNothing) {
    h.startArchive();
    // Three reasons to refuse: a session that is working, a finished one whose permission question
    // is still open, and below them an id that isn't listed. The working one is held, so a wrong
    // withdrawal would show in the calls.
    const std::vector<Session> before = {
        held(makeSession(Agent::codex, "w", SessionState::working, now())),
        finished(Agent::claude, "asks"), makeDecision(Agent::claude, "asks", "R", now())};
    store().setSessions(before);
    store().actions().clear("codex:w", true);
    store().actions().clear("claude:asks", true);
    store().actions().clear("claude:nobody", true);
    EXPECT_EQ(store().sessions(), before);
    EXPECT_TRUE(h.hooks->calls.empty());
    EXPECT_TRUE(store().hidden().empty());
    EXPECT_FALSE(store().sparkle());
    EXPECT_FALSE(std::filesystem::exists(*store().archiveURL()));
}

TEST_F(CardActionsTest, ClearAllTakesTheFinishedCardsOneAfterAnother) {
    h.startArchive();
    openPanel();
    // An old notice is set so that the test can see clearAll remove it.
    store().setNotice("Eski not");
    store().setSessions({finished(Agent::claude, "a"),
                         makeSession(Agent::codex, "w", SessionState::working, now()),
                         finished(Agent::grok, "b"), finished(Agent::antigravity, "c")});
    std::vector<std::tuple<QString, double, double>> leaving;
    QObject::connect(&store(), &SessionStore::cardLeaving,
                     [&leaving](const QString& id, double delay, double duration) {
                         leaving.emplace_back(id, delay, duration);
                     });

    store().actions().clearAll();

    EXPECT_EQ(ids(), std::vector<std::string>{"codex:w"});
    ASSERT_EQ(leaving.size(), 3u);
    // Cards leave 0.08 seconds apart, each taking 0.35. Only cleared cards count for the delay:
    // the working card sits between a and b, yet b starts at 0.08 and c at 0.16.
    const std::vector<std::tuple<QString, double, double>> expected = {
        {"claude:a", 0.0, 0.35}, {"grok:b", 0.08, 0.35}, {"antigravity:c", 0.16, 0.35}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(std::get<0>(leaving[i]), std::get<0>(expected[i]));
        EXPECT_DOUBLE_EQ(std::get<1>(leaving[i]), std::get<1>(expected[i]));
        EXPECT_DOUBLE_EQ(std::get<2>(leaving[i]), std::get<2>(expected[i]));
    }
    // One wipe for the whole batch, with the flag true where closing or clearing a single card
    // passes false.
    EXPECT_EQ(h.tov->plays,
              (std::vector<std::pair<int, TovReaction>>{{1, TovReaction::wipe(true)}}));
    EXPECT_TRUE(store().notice().empty());
    EXPECT_EQ(store().hidden().size(), 3u);
    // One listed working session and three hidden rows make four.
    EXPECT_EQ(archived().size(), 4u);
    EXPECT_FALSE(store().sparkle());
}

// However many rows there are, clearing them all is one change of the list, one batch and one
// write of sessions.json: a save per row copied the whole list for each, and clearing a few
// thousand rows held the main thread for minutes.
TEST_F(CardActionsTest, ClearAllIsOneChangeAndOneSaveWhateverTheRows) {
    const auto folder = h.startArchive();
    openPanel();
    // The store is kept between rounds and the row ids repeat: r0, then r0 to r2, then r0 to r399.
    // Rows hidden in an earlier round are therefore not counted twice below.
    for (const std::size_t rows : {std::size_t{1}, std::size_t{3}, std::size_t{400}}) {
        SCOPED_TRACE(rows);
        std::vector<Session> list = {makeSession(Agent::codex, "w", SessionState::working, now()),
                                     finished(Agent::claude, "asks"), makeDecision(Agent::claude, "asks", "R", now())};
        for (std::size_t i = 0; i < rows; ++i) {
            Session row = finished(Agent::grok, "r" + std::to_string(i), 5.0 + static_cast<double>(i));
            // Every second row is already dismissed, since clearing all must take those too. Only
            // row 0 is held, so exactly one withdrawal is expected whatever the number of rows.
            row.dismissed = i % 2 == 1;
            list.push_back(i == 0 ? held(row) : row);
        }
        store().setSessions(list);
        // Saved before the watch on the folder begins, so that the write counted below is the one
        // clearAll makes.
        store().archive().save();
        int changes = 0, batches = 0, leaving = 0;
        const QMetaObject::Connection counted[] = {
            QObject::connect(&store(), &SessionStore::sessionsChanged, [&] { ++changes; }),
            QObject::connect(&store(), &SessionStore::batchApplied, [&] { ++batches; }),
            QObject::connect(&store(), &SessionStore::cardLeaving, [&] { ++leaving; })};
        const int resizes = h.resizes;
        h.hooks->calls.clear();
        // A save shows up as a file moved into place under the name sessions.json, so counting the
        // moves counts the finished saves.
        test::FileEvents written(folder, IN_MOVED_TO);

        store().actions().clearAll();

        // The lambdas hold references to this round's counters. Left connected, they would write
        // to dead variables when the next round changes the list.
        for (const auto& connection : counted) QObject::disconnect(connection);
        // The working card, the session with the open question and the question itself remain, in
        // their old order.
        EXPECT_EQ(ids(), (std::vector<std::string>{"codex:w", "claude:asks", "claude:asks:R"}));
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(batches, 1);
        EXPECT_EQ(leaving, static_cast<int>(rows));
        EXPECT_EQ(h.resizes, resizes + 1);
        EXPECT_EQ(written.count("sessions.json", IN_MOVED_TO), 1);
        EXPECT_EQ(h.hooks->calls, (std::vector<Call>{{"withdraw", "stop-r0", std::nullopt, ""}}));
        std::size_t hidden = 0;
        for (const ArchivedSession& row : archived()) hidden += row.hidden && row.agent == Agent::grok;
        EXPECT_EQ(hidden, rows);
        // The three remaining cards give two saved rows, as the decision adds none of its own.
        // With three rows hidden, the file has five.
        EXPECT_EQ(archived().size(), 2 + store().hidden().size());
    }
}

// --- The reply box ------------------------------------------------------------------------------

TEST_F(CardActionsTest, OpeningAReplyBoxClosesOtherEmptyOnesAndOpensThePanel) {
    // The panel opens on the screen this function names; 2 is checked in activeScreen and in the
    // log line.
    store().setOpeningScreen([] { return 2u; });
    Session card = finished(Agent::claude, "c", 100);
    card.replyOpen = false;
    card.dismissed = true;
    card.expiredAt = now() - 50;
    Session emptyBox = finished(Agent::grok, "e");
    emptyBox.replyOpen = true;
    Session draftBox = finished(Agent::codex, "d");
    draftBox.replyOpen = true;
    draftBox.draft = "taslak";
    Session focusedBox = finished(Agent::antigravity, "f");
    focusedBox.replyOpen = true;
    focusedBox.focused = true;
    store().setSessions({card, emptyBox, draftBox, focusedBox});
    // Moves the clock on, so that the times checked below can only be equal to now() if opening
    // the box set them.
    h.clock.advance(3);

    store().actions().openReply(card.id());

    const auto& list = store().sessions();
    EXPECT_TRUE(list[0].replyOpen);
    EXPECT_FALSE(list[0].dismissed);
    // An expiry that was set 50 seconds before the start is renewed to the moment of opening. A
    // card without one doesn't get one, as the last lines of the test show.
    EXPECT_EQ(list[0].expiredAt, now());
    // Of the other open boxes only the empty, unfocused one closes. A draft keeps its box open,
    // and so does the focus.
    EXPECT_FALSE(list[1].replyOpen);
    EXPECT_TRUE(list[2].replyOpen);
    EXPECT_TRUE(list[3].replyOpen);
    EXPECT_EQ(store().replyFocus(), card.id());
    EXPECT_EQ(store().lastInteraction(), now());
    EXPECT_TRUE(store().expanded());
    EXPECT_EQ(store().activeScreen(), 2u);
    EXPECT_EQ(h.logLines(), std::vector<std::string>{
                                "open reason=reply box opened agent=claude session=c screen=2"});

    // Opening another while the panel is open writes no second line; no expiry stays none.
    store().actions().openReply(emptyBox.id());
    EXPECT_EQ(h.logLines().size(), 1u);
    EXPECT_EQ(store().sessions()[1].expiredAt, std::nullopt);
}

TEST_F(CardActionsTest, DecisionCardsAndLaunchedRunsGetNoReplyBox) {
    Session decision = makeDecision(Agent::claude, "c", "R", now());
    Session run = finished(Agent::codex, "r");
    run.run = true;
    const std::vector<Session> before = {decision, run};
    // Neither a decision card nor a card marked as a run can take a reply. The request changes no
    // record, opens no panel and moves no focus.
    store().setSessions(before);
    store().actions().openReply(decision.id());
    store().actions().openReply(run.id());
    EXPECT_EQ(store().sessions(), before);
    EXPECT_FALSE(store().expanded());
    EXPECT_EQ(store().replyFocus(), std::nullopt);
}

TEST_F(CardActionsTest, TypingAndFocusReachTheCardAndTheMascot) {
    store().setSessions({finished(Agent::claude, "c")});
    h.clock.advance(4);
    store().actions().setDraft("mer", "claude:c");
    EXPECT_EQ(store().sessions()[0].draft, "mer");
    // Changing the draft tells the mascot that typing goes on; the focus change below sends false
    // after it.
    EXPECT_EQ(h.tov->typings, std::vector<bool>{true});
    EXPECT_EQ(store().lastInteraction(), now());

    h.clock.advance(1);
    store().actions().setFocus(true, "claude:c");
    EXPECT_TRUE(store().sessions()[0].focused);
    EXPECT_TRUE(h.tov->focused());
    EXPECT_EQ(h.tov->typings, (std::vector<bool>{true, false}));
    EXPECT_EQ(store().lastInteraction(), now());
    // Taking the focus only sets the mascot's focused flag. Losing it also sends an update, whose
    // state must already say that nothing is focused.
    EXPECT_TRUE(h.tov->updates.empty());

    store().actions().setFocus(false, "claude:c");
    EXPECT_FALSE(store().sessions()[0].focused);
    EXPECT_FALSE(h.tov->focused());
    ASSERT_FALSE(h.tov->updates.empty());
    EXPECT_FALSE(h.tov->updates.back().focused);

    store().actions().setDraft("x", "claude:none");
    store().actions().setFocus(true, "claude:none");
    // An unknown id is ignored before the mascot hears of it: there are still the two entries from
    // the real card.
    EXPECT_EQ(h.tov->typings.size(), 2u);
}

// --- Opening the agent's app -----------------------------------------------------------------

TEST_F(CardActionsTest, EachAgentOpensItsOwnAppOnTheSession) {
    struct Case {
        const char* name;
        Agent agent;
        std::string sessionID;
        std::optional<std::string> desktopID;
        std::string transcript;
        std::vector<std::string> opened;
    };
    // A Codex id is percent-encoded as one path segment, so a slash becomes %2F and ş its two
    // UTF-8 bytes, %C5%9F. A Claude desktop id goes into a link only in its plain local_ form; one
    // with other characters, or with 65 after the prefix, falls back to opening the app. Grok
    // opens nothing. For Antigravity the transcript's folder tells a session of the app from a
    // command-line one, which opens nothing.
    const std::vector<Case> cases = {
        {"codex", Agent::codex, "019a-77", std::nullopt, "", {"url codex://threads/019a-77"}},
        {"codex id with spaces",
         Agent::codex,
         "a b c",
         std::nullopt,
         "",
         {"url codex://threads/a%20b%20c"}},
        {"codex id that tries to leave its path",
         Agent::codex,
         "../x?y=1#z/ş",
         std::nullopt,
         "",
         {"url codex://threads/..%2Fx%3Fy%3D1%23z%2F%C5%9F"}},
        {"claude with a desktop id",
         Agent::claude,
         "c",
         "local_9f2e-41",
         "",
         {"url claude://code/continue?session=local_9f2e-41"}},
        {"claude without one",
         Agent::claude,
         "c",
         std::nullopt,
         "",
         {"app /apps/com.anthropic.claudefordesktop"}},
        {"claude id with a query of its own",
         Agent::claude,
         "c",
         "local_a&session=b",
         "",
         {"app /apps/com.anthropic.claudefordesktop"}},
        {"claude id of another form",
         Agent::claude,
         "c",
         "javascript:alert(1)",
         "",
         {"app /apps/com.anthropic.claudefordesktop"}},
        {"claude id too long",
         Agent::claude,
         "c",
         "local_" + std::string(65, 'a'),
         "",
         {"app /apps/com.anthropic.claudefordesktop"}},
        {"grok", Agent::grok, "g", std::nullopt, "", {}},
        {"antigravity app",
         Agent::antigravity,
         "a",
         std::nullopt,
         "/h/.gemini/brain/a.jsonl",
         {"app /apps/com.google.antigravity"}},
        {"antigravity command-line session",
         Agent::antigravity,
         "a",
         std::nullopt,
         "/h/.gemini/antigravity-cli/a.jsonl",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.opener->opened.clear();
        h.opener->installed = {"com.google.antigravity", "com.anthropic.claudefordesktop"};
        // Opened again for each case, because openAgentApp closes the panel even when there is
        // nothing to open.
        store().setExpanded(true);
        Session session = makeSession(c.agent, c.sessionID, SessionState::finished, now());
        session.desktopID = c.desktopID;
        session.transcript = c.transcript;

        store().actions().openAgentApp(session);

        EXPECT_EQ(h.opener->opened, c.opened);
        EXPECT_FALSE(store().expanded());
    }
}

TEST_F(CardActionsTest, AnUninstalledAppOpensNothingAndTheDemoDoesNothing) {
    store().setExpanded(true);
    // The fake has only Claude's app installed by default, so the lookup for Antigravity finds
    // nothing. The panel closes all the same.
    store().actions().openAgentApp(makeSession(Agent::antigravity, "a", SessionState::finished, now()));
    EXPECT_TRUE(h.opener->opened.empty());
    EXPECT_FALSE(store().expanded());

    store().setExpanded(true);
    store().setDemo(true);
    // A Codex link needs no installed app, so it is the demo alone that stops it here, and the
    // panel stays open too.
    store().actions().openAgentApp(makeSession(Agent::codex, "x", SessionState::finished, now()));
    EXPECT_TRUE(h.opener->opened.empty());
    EXPECT_TRUE(store().expanded());
}

TEST_F(CardActionsTest, ARunAnotherAgentStartedOpensTheAgentThatStartedIt) {
    // Set before the rebuild so that the new store's metadata request waits for the answer below.
    // That answer gives session L1 the desktop id local_meta, the one to use when no listed record
    // has its own.
    h.holdMetadata = true;
    h.rebuild();
    h.answerMetadata({{"claude:L1", SessionMetadata{"", "local_meta", false, std::nullopt, false}}});
    struct Case {
        const char* name;
        Agent agent;
        bool run;
        AgentLauncher launcher;
        std::vector<Session> listed;
        std::vector<std::string> opened;
    };
    Session launcherRecord = finished(Agent::claude, "L1");
    launcherRecord.desktopID.reset();
    Session launcherWithID = finished(Agent::claude, "L1");
    launcherWithID.desktopID = "local_own";
    // The decision of the same session carries a different desktop id and is listed first. It must
    // be passed over in favour of the session's own record.
    Session launcherDecision = makeDecision(Agent::claude, "L1", "R", now());
    launcherDecision.desktopID = "local_decision";
    // For a run, the launcher's session is opened: by the id on its listed record, else by the one
    // from the metadata. A launcher without a session, or Grok as launcher, opens nothing, and the
    // run doesn't fall back to its own thread. When the session isn't a run, Codex opens its own
    // thread despite the launcher, while Grok, which has no app to open, still follows it.
    const std::vector<Case> cases = {
        {"codex run, launcher listed without desktop id",
         Agent::codex,
         true,
         {Agent::claude, "L1"},
         {launcherRecord},
         {"url claude://code/continue?session=local_meta"}},
        {"codex run, launcher listed with its own id",
         Agent::codex,
         true,
         {Agent::claude, "L1"},
         {launcherDecision, launcherWithID},
         {"url claude://code/continue?session=local_own"}},
        {"codex run, launcher not listed",
         Agent::codex,
         true,
         {Agent::claude, "L1"},
         {},
         {"url claude://code/continue?session=local_meta"}},
        {"codex run of a codex session",
         Agent::codex,
         true,
         {Agent::codex, "parent x"},
         {},
         {"url codex://threads/parent%20x"}},
        {"grok with a launcher, not a run",
         Agent::grok,
         false,
         {Agent::codex, "P"},
         {},
         {"url codex://threads/P"}},
        {"launched by grok", Agent::codex, true, {Agent::grok, "G"}, {}, {}},
        {"launcher without a session", Agent::codex, true, {Agent::claude, std::nullopt}, {}, {}},
        {"codex with a launcher, not a run",
         Agent::codex,
         false,
         {Agent::claude, "L1"},
         {},
         {"url codex://threads/own"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.opener->opened.clear();
        store().setSessions(c.listed);
        store().setExpanded(true);
        // The session is passed by value of its fields and isn't in the store, so "own" appears in
        // a link only when the launcher is not followed.
        Session session = makeSession(c.agent, "own", SessionState::finished, now());
        session.run = c.run;
        session.launcher = c.launcher;

        store().actions().openAgentApp(session);

        EXPECT_EQ(h.opener->opened, c.opened);
        EXPECT_FALSE(store().expanded());
        EXPECT_EQ(store().sessions(), c.listed);  // the launcher's record is not changed
    }
}

}  // namespace
}  // namespace pindle
