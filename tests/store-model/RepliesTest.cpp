// Sending a reply typed at a finished turn: the hook road, the real-message road, the clipboard
// road, and what follows a send.
#include <gtest/gtest.h>

#include <QVariantMap>

#include "AnswerFakes.h"
#include "RivirOzid/SessionArchive.h"
#include "store/SessionStore.h"

namespace pindle {
namespace {

using test::FakeHeldHooks;
using test::makeSession;
using Call = FakeHeldHooks::Call;

// The notice is compared as a whole string, so a change of wording in the store has to be made
// here as well.
constexpr const char* copied = "Kopyalandı, uygulamada yapıştır";
// Shown instead of the plain copied notice when the count of replies in a row is what blocked the
// hook. The 8 in the text is the same 8 that the limit test stores as the session's count.
constexpr const char* limitReached =
    "8 ardışık yanıta ulaşıldı. Kopyalandı; sohbette yapıştırınca sayaç sıfırlanır.";

class RepliesTest : public ::testing::Test {
protected:
    // Looked up on each call, because some tests rebuild or reset h.store halfway through; a
    // reference kept from before would then point at the old store.
    SessionStore& store() { return *h.store; }
    Date now() const { return h.clock.now(); }

    // A finished turn whose stop hook the bridge still holds (or held until `deadline`).
    Session finished(Agent agent, const std::string& id, double deadlineIn = 30) {
        // Dated one second back, so that a send which stamps the card with the current time makes
        // a visible difference.
        Session card = makeSession(agent, id, SessionState::finished, now() - 1);
        // The request name follows from the id: "g" gives "stop-g", the name the tests expect to
        // see in the recorded hook calls.
        card.request = "stop-" + id;
        // With the default the stop stays open for 30 more seconds; with -1 it ran out a second
        // ago.
        card.deadline = now() + deadlineIn;
        // Seven bytes of transcript, which is where the baseline of 7 expected after a send comes
        // from.
        card.transcript = transcriptOf(7);
        // Differs from every text the tests send, so a draft left alone can't be mistaken for one
        // written back by the store.
        card.draft = "yazılan";
        card.replyOpen = true;
        card.focused = true;
        // Zero or a negative time leaves the request out of the held set, so the card's deadline
        // and the bridge agree that the stop is over.
        if (deadlineIn > 0) h.hooks->held.insert(*card.request);
        return card;
    }
    // Writes the same file name every time, so a second call in one test replaces the first file
    // and all cards of that test share it. The returned path is what the store measures for the
    // baseline.
    std::string transcriptOf(std::size_t bytes) {
        const std::filesystem::path file = h.dir / "transcript.jsonl";
        test::writeFile(file, std::string(bytes, 'x'));
        return file.string();
    }
    // Takes the first record without checking that it is alone; tests with a second card rely on
    // the sent one being first. An empty list throws from at(). Call it again after a step that
    // changes the list instead of keeping the reference.
    const Session& only() { return store().sessions().at(0); }
    // What was written to settings, as opposed to continuation().counts, which is what the store
    // holds in memory. A counted reply must change both.
    QVariantMap storedCounts() { return h.settings.object("claudeContinuations").toMap(); }

    test::AnswerHarness h;
};

// --- What is refused before any road ---------------------------------------------------------

TEST_F(RepliesTest, BlankTextUnknownCardsDecisionCardsAndTheDemoSendNothing) {
    Session card = finished(Agent::grok, "g");
    // Same agent and session as the finished card, but the request is part of a decision card's
    // id, so the two can be addressed separately.
    Session decision = test::makeDecision(Agent::grok, "g", "P", now());
    const std::vector<Session> before = {card, decision};
    store().setSessions(before);

    store().actions().sendReply(" \n\t \r\n", card.id());
    store().actions().sendReply("merhaba", "grok:nobody");
    store().actions().sendReply("merhaba", decision.id());
    // Demo mode comes last. Switched on earlier, it would be enough to explain the three refusals
    // above, and they would prove nothing about blank text, unknown ids or decision cards.
    store().setDemo(true);
    store().actions().sendReply("merhaba", card.id());

    // Comparing whole records also covers the draft, the focus and the open reply box, none of
    // which a refused send may touch.
    EXPECT_EQ(store().sessions(), before);
    EXPECT_TRUE(h.hooks->calls.empty());
    EXPECT_TRUE(h.pasteboard->texts.empty());
    EXPECT_TRUE(store().notice().empty());
    EXPECT_TRUE(store().gate().typed.empty());
}

// The limit counts bytes, not characters, and includes its last value. The longest accepted text
// here has 16,001 characters in 32,000 bytes; one more "!" makes 32,001 and is refused, though a
// count of characters would let it through.
TEST_F(RepliesTest, TheSizeLimitIs32000Bytes) {
    // "ş" is two bytes: 15,999 of them and two more bytes make exactly 32,000.
    std::string atLimit;
    for (int i = 0; i < 15999; ++i)
        atLimit += "ş";
    atLimit += "ok";
    // Stops the test if the literal were not encoded as two-byte characters, since the sizes below
    // would then mean nothing.
    ASSERT_EQ(atLimit.size(), 32000u);
    const std::string over = atLimit + "!";

    Session card = finished(Agent::grok, "g");
    store().setSessions({card});
    // The oversized text goes first on purpose: a refusal leaves the card finished and its stop
    // held, so the same card can still take the text at the limit.
    store().actions().sendReply(over, card.id());
    EXPECT_EQ(store().notice(), "Yanıt en fazla 32 KB olabilir.");
    EXPECT_EQ(only().draft, "yazılan");
    EXPECT_EQ(only().state, SessionState::finished);
    EXPECT_TRUE(h.hooks->calls.empty());
    // A session counts as typed in only once a reply was really sent, so a refusal must not add
    // it.
    EXPECT_TRUE(store().gate().typed.empty());

    store().actions().sendReply(atLimit, card.id());
    EXPECT_EQ(h.hooks->calls, (std::vector<Call>{{"reply", *card.request, atLimit, "context"}}));
}

// --- The hook road -------------------------------------------------------------------------

TEST_F(RepliesTest, AHeldStopTakesTheReplyExactlyAsTyped) {
    // Set before rebuild(), because the store reads the counts when it is constructed. Starting at
    // 2 shows that a reply adds to the stored count: it ends at 3.
    h.settings.set("claudeContinuations", QVariantMap{{"g", qint64(2)}});
    h.rebuild();
    h.install();
    Session card = finished(Agent::grok, "g");
    store().setSessions({card});
    // Moves the time on while staying inside the 30 seconds, so the new update time differs from
    // the old one and the stop is still open.
    h.clock.advance(3);
    // The leading blanks and the newline at the end must arrive unchanged: blank text is refused,
    // but text that is sent is not trimmed.
    const std::string text = "  devam et, testleri de çalıştır\n";

    store().actions().sendReply(text, card.id());

    // One call with the request, the text and the reply mode, which is "context" when the setting
    // is absent.
    EXPECT_EQ(h.hooks->calls, (std::vector<Call>{{"reply", "stop-g", text, "context"}}));
    const Session& sent = only();
    EXPECT_EQ(sent.state, SessionState::sending);
    // Handing the text to the hook does not prove that the agent went on, so the card stays in the
    // sending state and waits for proof.
    EXPECT_TRUE(sent.awaitingProof);
    EXPECT_FALSE(sent.hookPrinted);
    EXPECT_EQ(sent.sentText, text);
    EXPECT_EQ(sent.draft, "");
    EXPECT_FALSE(sent.focused);
    EXPECT_FALSE(sent.replyOpen);
    // The deadline goes but the request stays: the card no longer counts down, yet can still be
    // matched to the stop it answered.
    EXPECT_EQ(sent.deadline, std::nullopt);
    EXPECT_EQ(sent.updated, now());
    EXPECT_EQ(sent.request, "stop-g");
    // The size of the transcript in bytes when the reply was sent, the seven bytes written by the
    // fixture.
    EXPECT_EQ(sent.baseline, 7u);
    EXPECT_EQ(h.tov->gestures, std::vector<std::string>{"thumbsUp"});
    EXPECT_EQ(store().gate().typed, std::set<std::string>{"grok:g"});
    EXPECT_EQ(store().continuation().counts.at("g"), 3);
    EXPECT_EQ(storedCounts(), (QVariantMap{{"g", qint64(3)}}));
    EXPECT_TRUE(h.pasteboard->texts.empty());
}

// The mode from settings goes along with the Antigravity reply too, so both calls say "block".
// Only the counting differs: the Claude session gets a count of 1 and the Antigravity session gets
// no entry.
TEST_F(RepliesTest, ClaudeRepliesCarryTheReplyModeAndOthersAreNotCounted) {
    // Set on a store that already exists, without a rebuild: unlike the counts, the mode is not
    // fixed at construction.
    h.settings.set("claudeReplyMode", QString("block"));
    Session claude = finished(Agent::claude, "c");
    Session antigravity = finished(Agent::antigravity, "a");
    store().setSessions({claude, antigravity});

    store().actions().sendReply("evet", claude.id());
    store().actions().sendReply("evet", antigravity.id());

    EXPECT_EQ(h.hooks->calls, (std::vector<Call>{{"reply", "stop-c", "evet", "block"},
                                                 {"reply", "stop-a", "evet", "block"}}));
    EXPECT_EQ(store().continuation().counts, (std::map<std::string, int>{{"c", 1}}));
    EXPECT_EQ(storedCounts(), (QVariantMap{{"c", qint64(1)}}));
}

// At a count of 8 the hook is passed over although the stop is still held and in time. The count
// is the only thing in the way, and since a copied reply is not a continuation it stays at 8.
TEST_F(RepliesTest, TheContinuationLimitSendsTheReplyToTheClipboard) {
    for (Agent agent : {Agent::grok, Agent::claude}) {
        SCOPED_TRACE(std::string(rawValue(agent)));
        // Counts are kept by the bare session id, without the agent, so the same entry for "s"
        // serves both rounds.
        h.settings.set("claudeContinuations", QVariantMap{{"s", qint64(8)}});
        h.rebuild();
        h.install();
        Session card = finished(agent, "s");
        store().setSessions({card});

        store().actions().sendReply("bir daha", card.id());

        EXPECT_TRUE(h.hooks->calls.empty());
        EXPECT_EQ(h.pasteboard->texts, std::vector<std::string>{"bir daha"});
        EXPECT_EQ(store().notice(), limitReached);
        EXPECT_EQ(only().state, SessionState::finished);
        EXPECT_EQ(only().draft, "yazılan");
        EXPECT_TRUE(only().replyOpen);
        EXPECT_EQ(store().continuation().counts.at("s"), 8);
        // The agent's app is brought forward: Claude's app, nothing for Grok.
        EXPECT_EQ(h.opener->opened, agent == Agent::claude
                                        ? std::vector<std::string>{"app /apps/com.anthropic.claudefordesktop"}
                                        : std::vector<std::string>{});
    }
}

TEST_F(RepliesTest, AStopThatEndedBeforeSendingLeavesTheReplyOnTheClipboard) {
    struct Case {
        const char* name;
        Agent agent;
        std::function<void(Session&)> change;
    };
    // Each case takes away one thing the hook road needs and leaves the rest in place. The
    // deadline case uses the current time itself, so a deadline that has just been reached already
    // counts as passed.
    const std::vector<Case> cases = {
        {"bridge no longer holds it", Agent::grok, [](Session&) {}},
        {"deadline passed", Agent::grok, [this](Session& c) { c.deadline = now(); }},
        {"no request", Agent::antigravity, [](Session& c) { c.request.reset(); }},
        {"no deadline", Agent::antigravity, [](Session& c) { c.deadline.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.rebuild();
        h.install();
        Session card = finished(c.agent, "s", 30);
        // The helper has just registered the stop as held. It is cleared and put back for all
        // cases but the first, so that in the others the bridge still holds it and only the card's
        // own fields rule the hook out.
        h.hooks->held.clear();
        // The setup is chosen by the text of the case's name, so renaming that case changes what
        // it tests.
        if (std::string(c.name) != "bridge no longer holds it") h.hooks->held.insert("stop-s");
        c.change(card);
        store().setSessions({card});

        store().actions().sendReply("tamam", card.id());

        EXPECT_EQ(h.pasteboard->texts, std::vector<std::string>{"tamam"});
        EXPECT_EQ(store().notice(), copied);
        EXPECT_EQ(only().state, SessionState::finished);
        EXPECT_FALSE(only().awaitingProof);
        EXPECT_TRUE(store().continuation().counts.empty());
        EXPECT_TRUE(h.tov->gestures.empty());
    }
}

TEST_F(RepliesTest, AnAntigravityReplyWithNoHeldStopBringsItsAppForward) {
    h.opener->installed.insert("com.google.antigravity");
    // A past deadline, and therefore a request the bridge does not hold either: the clipboard is
    // the only road left for this agent.
    Session card = finished(Agent::antigravity, "a", -1);
    store().setSessions({card});
    store().setExpanded(true);

    store().actions().sendReply("tamam", card.id());

    EXPECT_EQ(h.pasteboard->texts, std::vector<std::string>{"tamam"});
    EXPECT_EQ(h.opener->opened, std::vector<std::string>{"app /apps/com.google.antigravity"});
    EXPECT_FALSE(store().expanded());  // opening the app collapses the panel
    EXPECT_EQ(store().notice(), copied);
}

// --- Choosing the real-message road ------------------------------------------------------------

TEST_F(RepliesTest, TheRoadDependsOnTheAgentTheHeldStopAccessibilityAndTheDesktopApp) {
    enum Road { hook, real, clipboard };
    struct Case {
        const char* name;
        Agent agent;
        double deadlineIn;
        bool realClaude;
        bool trusted;
        Road road;
        // Defaults to true, so only the rows about a missing app have to give it.
        bool appInstalled = true;
    };
    const std::vector<Case> cases = {
        {"codex after its deadline, trusted", Agent::codex, -1, false, true, real},
        {"codex after its deadline, untrusted", Agent::codex, -1, false, false, clipboard},
        {"codex while held, trusted", Agent::codex, 30, false, true, hook},
        {"claude real messages on, held, trusted", Agent::claude, 30, true, true, real},
        {"claude real messages on, held, untrusted", Agent::claude, 30, true, false, hook},
        {"claude held, setting off", Agent::claude, 30, false, true, hook},
        {"claude after its deadline, trusted", Agent::claude, -1, false, true, real},
        {"grok never, even trusted and unheld", Agent::grok, -1, true, true, clipboard},
        // Without the desktop app there is nothing to type into: the roads that work instead.
        {"codex after its deadline, trusted, no app", Agent::codex, -1, false, true, clipboard, false},
        {"claude after its deadline, trusted, no app", Agent::claude, -1, false, true, clipboard, false},
        {"claude real messages on, held, trusted, no app", Agent::claude, 30, true, true, hook, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.rebuild();
        h.install();
        h.trusted = c.trusted;
        h.hooks->realClaudeFlag = c.realClaude;
        h.realSender->appInstalled = c.appInstalled;
        Session card = finished(c.agent, "s", c.deadlineIn);
        store().setSessions({card});

        store().actions().sendReply("devam", card.id());

        const bool sentReal = !h.realSender->sent.empty();
        // The kind of the last call is checked, because a real message may also leave a hook call
        // behind, the withdrawal of the held stop.
        const bool sentHook = !h.hooks->calls.empty() && h.hooks->calls.back().line == "reply";
        // All three roads are checked in every row, so a reply that took two of them at once would
        // fail as well.
        EXPECT_EQ(sentReal, c.road == real);
        EXPECT_EQ(sentHook, c.road == hook);
        EXPECT_EQ(h.pasteboard->texts.empty(), c.road != clipboard);
        if (c.road == clipboard) {
            EXPECT_EQ(store().notice(), copied);
            // The card keeps its reply box and the text, as it was before the send.
            EXPECT_EQ(only().state, SessionState::finished);
            EXPECT_TRUE(only().replyOpen);
            EXPECT_EQ(only().draft, "yazılan");
        }
    }
}

TEST_F(RepliesTest, TheRealMessageRoadClosesAHeldStopFirstAndHandsTheSenderACopy) {
    h.trusted = true;
    h.hooks->realClaudeFlag = true;
    Session card = finished(Agent::claude, "c", 30);
    card.desktopID = "local_abc";
    store().setSessions({card});

    store().actions().sendReply("gönder", card.id());

    // The stop is given up with no text and no mode, so the hook does not carry the message as
    // well as the app.
    EXPECT_EQ(h.hooks->calls, (std::vector<Call>{{"withdraw", "stop-c", std::nullopt, ""}}));
    ASSERT_EQ(h.realSender->sent.size(), 1u);
    const auto& sent = h.realSender->sent[0];
    EXPECT_EQ(sent.text, "gönder");
    EXPECT_FALSE(sent.dryRun);
    // The copy already holds the new baseline and the sending state, so the store has to update
    // the card before it hands it over.
    EXPECT_EQ(sent.session.baseline, 7u);
    EXPECT_EQ(sent.session.desktopID, "local_abc");
    EXPECT_EQ(sent.session.state, SessionState::sending);
    // This name hides the fixture's now() for the rest of the test.
    const Session& now = only();
    EXPECT_EQ(now.state, SessionState::sending);
    EXPECT_EQ(now.sentText, "gönder");
    EXPECT_EQ(now.draft, "");
    EXPECT_FALSE(now.replyOpen);
    EXPECT_FALSE(now.focused);
    EXPECT_EQ(now.deadline, std::nullopt);
    EXPECT_EQ(now.request, "stop-c");
    // Unlike the hook road, this one reports its result through the sender's callback, so there is
    // no proof to wait for.
    EXPECT_FALSE(now.awaitingProof);
    EXPECT_EQ(h.tov->gestures, std::vector<std::string>{"thumbsUp"});
    // The continuation counter counts only replies through the stop hook.
    EXPECT_TRUE(store().continuation().counts.empty());
}

TEST_F(RepliesTest, AnUnreadableTranscriptGivesBaselineZero) {
    h.trusted = true;
    Session card = finished(Agent::codex, "x", -1);
    card.transcript = (h.dir / "no-such.jsonl").string();
    // A stale value that must be overwritten: a transcript that can't be measured counts as 0 and
    // does not keep the old 99.
    card.baseline = 99;
    store().setSessions({card});
    store().actions().sendReply("a", card.id());
    ASSERT_EQ(h.realSender->sent.size(), 1u);
    EXPECT_EQ(h.realSender->sent[0].session.baseline, 0u);
    EXPECT_EQ(only().baseline, 0u);
}

// --- After sending ------------------------------------------------------------------------------

TEST_F(RepliesTest, ASentReplyCollapsesThePanelAndGulps) {
    for (bool real : {false, true}) {
        SCOPED_TRACE(real ? "real message" : "hook");
        h.rebuild();
        h.install();
        h.trusted = true;
        Session card = finished(real ? Agent::codex : Agent::grok, "s", real ? -1 : 30);
        store().setSessions({card});
        store().setExpanded(true);

        store().actions().sendReply("devam", card.id());
        h.clock.advance(0.17);
        EXPECT_TRUE(store().expanded());
        EXPECT_EQ(store().gulpTick(), 0);
        h.clock.advance(0.01);
        EXPECT_FALSE(store().expanded());
        EXPECT_EQ(store().gulpTick(), 1);
    }
}

TEST_F(RepliesTest, ADeliveredMessageShowsForAMomentThenLeavesThePanel) {
    for (bool other : {false, true}) {
        SCOPED_TRACE(other ? "another card stays" : "last card");
        h.rebuild();
        h.install();
        h.trusted = true;
        h.startArchive();
        Session card = finished(Agent::codex, "c", -1);
        std::vector<Session> list = {card};
        // Added second and dated earlier, so only() still reads the card that was sent.
        if (other) list.push_back(makeSession(Agent::grok, "g", SessionState::finished, now() - 9));
        store().setSessions(list);
        store().actions().sendReply("devam", card.id());
        h.clock.advance(0.2);  // the send animation has closed the panel
        // Opened again so that the last check can tell whether the leaving card closes the panel.
        store().setExpanded(true);

        auto done = h.realSender->sent.at(0).done;
        done(SendOutcome::delivered());
        EXPECT_EQ(only().state, SessionState::delivered);
        EXPECT_EQ(only().updated, now());
        EXPECT_EQ(h.tov->gestures.back(), "celebrate");
        EXPECT_TRUE(std::filesystem::exists(*store().archiveURL()));

        // 1.19 and 0.01 make 1.2 seconds, the time a delivered card stays in view.
        h.clock.advance(1.19);
        EXPECT_EQ(only().state, SessionState::delivered);
        h.clock.advance(0.01);
        // The record is not removed. It goes back to working and is dismissed, which takes its
        // card off the panel; the panel closes only if no other card is left.
        EXPECT_EQ(only().state, SessionState::working);
        EXPECT_TRUE(only().dismissed);
        EXPECT_EQ(store().expanded(), other);
    }
}

TEST_F(RepliesTest, ADeliveredCardThatChangedMeanwhileIsNotRetired) {
    h.trusted = true;
    Session card = finished(Agent::codex, "c", -1);
    store().setSessions({card});
    store().actions().sendReply("devam", card.id());
    h.realSender->sent.at(0).done(SendOutcome::delivered());
    // Stands for a new finished turn arriving while the delivered card is still showing. The timer
    // must look at the state again before it retires the card, or it would hide the new turn.
    store().editSessions([](std::vector<Session>& list) { list[0].state = SessionState::finished; });
    h.clock.advance(2);
    EXPECT_EQ(only().state, SessionState::finished);
    EXPECT_FALSE(only().dismissed);
}

TEST_F(RepliesTest, AFailedMessageGoesBackIntoTheDraftAndOpensThePanel) {
    for (bool open : {false, true}) {
        SCOPED_TRACE(open ? "panel open" : "panel closed");
        h.rebuild();
        h.install();
        // Each round must start with an empty log, since the second one expects no line at all.
        std::filesystem::remove(*h.log.file());
        h.trusted = true;
        h.startArchive();
        store().setOpeningScreen([] { return 4u; });
        Session card = finished(Agent::codex, "c", -1);
        store().setSessions({card});
        store().actions().sendReply("devam et", card.id());
        h.clock.advance(0.2);
        if (open) store().setExpanded(true);
        // Puts time between the send and its outcome, so that expiredAt can be seen to come from
        // the failure and not from the send.
        h.clock.advance(5);

        h.realSender->sent.at(0).done(SendOutcome::failed("Sohbet açılamadı; panoda"));

        const Session& failed = only();
        EXPECT_EQ(failed.state, SessionState::finished);
        EXPECT_EQ(failed.expiredAt, now());
        // The sent text moves back into the draft and sentText is emptied, so the user can send
        // again without retyping.
        EXPECT_EQ(failed.draft, "devam et");
        EXPECT_EQ(failed.sentText, "");
        EXPECT_TRUE(failed.replyOpen);
        EXPECT_EQ(h.pasteboard->texts, std::vector<std::string>{"devam et"});
        EXPECT_EQ(store().notice(), "Sohbet açılamadı; panoda");
        EXPECT_TRUE(store().expanded());
        // The screen is 4 in both rounds, but the log gets a line only when the failure had to
        // open the panel.
        EXPECT_EQ(store().activeScreen(), 4u);
        EXPECT_EQ(h.logLines(),
                  open ? std::vector<std::string>{}
                       : std::vector<std::string>{"open reason=reply not delivered agent=codex "
                                                  "session=c screen=4"});
        EXPECT_TRUE(std::filesystem::exists(*store().archiveURL()));
    }
}

TEST_F(RepliesTest, ASendOutcomeForACardThatIsGoneChangesNothing) {
    h.trusted = true;
    // Gives the store an archive path, so the missing file at the end shows that the late outcome
    // saved nothing.
    h.startArchive();
    Session card = finished(Agent::codex, "c", -1);
    store().setSessions({card});
    store().actions().sendReply("devam", card.id());
    store().setSessions({});
    h.realSender->sent.at(0).done(SendOutcome::failed("Masaüstünün erişilebilirlik desteği kapalı; panoda"));
    EXPECT_TRUE(store().notice().empty());
    EXPECT_TRUE(h.pasteboard->texts.empty());
    EXPECT_FALSE(std::filesystem::exists(*store().archiveURL()));
}

TEST_F(RepliesTest, ASendOutcomeAfterTheStoreIsGoneIsDropped) {
    h.trusted = true;
    Session card = finished(Agent::codex, "c", -1);
    store().setSessions({card});
    store().actions().sendReply("devam", card.id());
    // Copied out first, as a sender still at work would hold it after the store is destroyed.
    auto done = h.realSender->sent.at(0).done;
    h.store.reset();
    // Under the address sanitizer, touching the destroyed store here would abort the test.
    done(SendOutcome::delivered());
    h.clock.advance(2);
    // The clock has not moved since the send, so its closing timer was still waiting when the
    // store went. Neither that timer nor a new one for the delivered card may be left.
    EXPECT_EQ(h.clock.pending(), 0u);
}

}  // namespace
}  // namespace pindle
