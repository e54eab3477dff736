// Typing a reply into a desktop app, on a desktop in memory: every outcome, its log lines, the
// deadlines, and what the user gets back (clipboard, the window they were in).
#include <gtest/gtest.h>

#include <regex>

#include "DesktopFakes.h"

namespace pindle {
namespace {

using test::FakeChatApp;
using test::SenderHarness;

// One clipboard item held in two formats, so a restore that kept just the plain text would not
// compare equal. It has to match what the harness puts on its pasteboard before a send.
const std::vector<PasteboardItem> usersClipboard = {
    {{"text/plain", "kullanıcının panosu"}, {"text/html", "<b>pano</b>"}}};

// Puts the start line in front of the steps a case expects. The line says dryRun=false, so the
// rehearsal test writes its list out in full instead.
std::vector<std::string> withStart(std::vector<std::string> steps,
                                   const char* agent = "claude") {
    steps.insert(steps.begin(), std::string("start agent=") + agent + " dryRun=false");
    return steps;
}

TEST(RealMessageSenderTest, DeliversAndProvesAReply) {
    const struct {
        const char* name;
        Agent agent;
        // Goes into the card's desktopID for Claude and its sessionID for Codex. In the third case
        // the id is percent-encoded inside the link: the space becomes %20, the slash %2F, the
        // question mark %3F and the hash %23, so the id cannot end the query or start a fragment.
        std::string identity;
        std::string elementURL;  // what the app's conversation element says it shows
        std::string link;        // what the sender opens
    } cases[] = {
        {"claude", Agent::claude, "local_1", "claude://code/continue?session=local_1",
         "claude://code/continue?session=local_1"},
        {"codex", Agent::codex, "019a-1", "codex://threads/019a-1", "codex://threads/019a-1"},
        {"an id that would change the link", Agent::claude, "local 1/x?y#z",
         "claude://code/continue?session=local%201%2Fx%3Fy%23z",
         "claude://code/continue?session=local%201%2Fx%3Fy%23z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SenderHarness h(c.agent);
        // The app has to show the same address the sender opens, or the find step runs to its
        // deadline, as the failure case with another conversation shows.
        h.app.conversation->address = c.elementURL;
        // The conditional below yields the chosen string itself, not a copy, so the assignment
        // changes the card. It dereferences desktopID, so the harness's Claude card must come with
        // one.
        Session card = h.card();
        (c.agent == Agent::claude ? *card.desktopID : card.sessionID) = c.identity;
        // The line break and the Turkish letters have to survive both the clipboard and the
        // transcript; the search for "ığüşöç" further down would miss them if the bytes were
        // altered on the way.
        const std::string reply = "Şimdi testleri çalıştır;\nsonra ığüşöç dosyasını düzelt.";

        h.send(reply, card);
        EXPECT_TRUE(h.sender->busy());
        EXPECT_EQ(h.outcomes, 0) << "never inside send()";
        // The send moves on by timers of the harness's clock, so nothing happens until the test
        // advances it. 0.08 s is enough for a send that never has to wait for the app, and the
        // deadlines of the failure cases are counted on top of it.
        h.clock.advance(0.08);

        EXPECT_EQ(h.outcome, SendOutcome::delivered());
        EXPECT_EQ(h.outcomes, 1);
        EXPECT_FALSE(h.sender->busy());
        EXPECT_EQ(h.opener->opened, std::vector<std::string>{"url " + c.link});
        const auto steps = withStart({"step=find ok", "step=focus ok", "step=verify ok",
                                      "step=enter sent", "step=proof delivered"},
                                     c.agent == Agent::claude ? "claude" : "codex");
        EXPECT_EQ(h.logLines(), steps);
        // The same lines go to the log file and to the system log, in the same order. logLines()
        // gives them without the time that stands before each in the file.
        EXPECT_EQ(h.systemLines, steps);
        // The inner parentheses keep the comma between the braces from splitting the macro's
        // arguments. Comparing the whole list also proves that no other key was pressed.
        EXPECT_EQ(h.keyboard->pressed, (std::vector<Key>{Key::paste, Key::enter}));
        EXPECT_EQ(h.app.box->text, "");
        EXPECT_NE(test::readFile(h.app.transcript).find("ığüşöç"), std::string::npos);
        // The reply went through the clipboard, which holds the user's own things again.
        EXPECT_EQ(h.pasteboard->texts, std::vector<std::string>{reply});
        EXPECT_EQ(h.pasteboard->contents, usersClipboard);
        // The app came forward for the keys, and the user's window came back after them.
        EXPECT_EQ(h.windows->activated.front(), h.app.windowID);
        EXPECT_EQ(h.windows->inFront, SenderHarness::userApp);
        EXPECT_EQ(h.editingEnded, 1);
    }
}

// Reads the raw file, because logLines() leaves the time out. The pattern takes in the first line
// up to its line break, with the literal Z that marks UTC, and the last line must be the proof
// step.
TEST(RealMessageSenderTest, LogLinesCarryTheTimeInUtc) {
    SenderHarness h;
    h.send("devam et", h.card());
    h.clock.advance(0.08);
    const std::string log = test::readFile(h.dir / "logs/real-message.log");
    EXPECT_TRUE(std::regex_search(
        log, std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ start agent=claude dryRun=false\n)")))
        << log;
    EXPECT_TRUE(log.ends_with(" step=proof delivered\n")) << log;
}

// The same sender answers true and then, once the installed set is emptied, false, so the answer
// has to be looked up at each call and not remembered from the first.
TEST(RealMessageSenderTest, ReachesAnAgentOnlyThroughItsInstalledApp) {
    SenderHarness h;
    EXPECT_TRUE(h.sender->reaches(Agent::claude));
    EXPECT_TRUE(h.sender->reaches(Agent::codex));
    EXPECT_FALSE(h.sender->reaches(Agent::grok));
    EXPECT_FALSE(h.sender->reaches(Agent::antigravity));
    h.opener->installed.clear();
    EXPECT_FALSE(h.sender->reaches(Agent::claude));
    EXPECT_FALSE(h.sender->reaches(Agent::codex));
}

TEST(RealMessageSenderTest, WithoutKeysTheUserIsToldWhatThisDesktopNeeds) {
    EXPECT_EQ(SendFailure::noKeyboard,
              "Tuşlara basılamıyor: X sunucusunda XTest eklentisi yok; panoda");
}

// A refusal is found before the send begins: the sender is not busy afterwards and writes no start
// line. The outcome still comes through the callback on the clock's next turn, so a caller can
// treat it like any later failure.
TEST(RealMessageSenderTest, RefusesWithoutTouchingAnythingWhenItCannotStart) {
    const struct {
        const char* name;
        // Takes the card as well as the harness, since what is missing may lie in the desktop or
        // in the session.
        std::function<void(SenderHarness&, Session&)> arrange;
        std::string_view text;
    } cases[] = {
        {"no accessibility", [](SenderHarness& h, Session&) { h.accessibility->trust = false; },
         SendFailure::noAccessibility},
        {"no synthetic keys", [](SenderHarness& h, Session&) { h.keyboard->present = false; },
         SendFailure::noKeyboard},
        {"claude session without desktop id",
         [](SenderHarness&, Session& card) { card.desktopID.reset(); }, SendFailure::noIdentity},
        {"empty desktop id", [](SenderHarness&, Session& card) { card.desktopID = ""; },
         SendFailure::noIdentity},
        {"no transcript", [](SenderHarness&, Session& card) { card.transcript.clear(); },
         SendFailure::noIdentity},
        {"codex session without id",
         [](SenderHarness&, Session& card) {
             card.agent = Agent::codex;
             card.sessionID.clear();
         },
         SendFailure::noIdentity},
        // A terminal session on a desktop without the app: the missing app is what is told.
        {"no claude app, terminal session",
         [](SenderHarness& h, Session& card) {
             // This case breaks two rules at once. The missing desktop id alone would give
             // noIdentity, as in the earlier case, so the check for the app has to come before the
             // check of the identity.
             h.opener->installed.erase("com.anthropic.claudefordesktop");
             card.desktopID.reset();
         },
         SendFailure::noClaudeApp},
        {"no codex app",
         [](SenderHarness& h, Session& card) {
             h.opener->installed.erase("com.openai.codex");
             card.agent = Agent::codex;
         },
         SendFailure::noCodexApp},
        {"only the chat app of codex's maker",
         [](SenderHarness& h, Session& card) {
             h.opener->installed = {"com.openai.chat"};
             card.agent = Agent::codex;
         },
         SendFailure::noCodexApp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SenderHarness h;
        Session card = h.card();
        c.arrange(h, card);
        h.send("devam et", card);
        EXPECT_FALSE(h.sender->busy());
        EXPECT_EQ(h.outcomes, 0);
        // Advancing by zero runs what is already due, which is how the refusal reaches the
        // callback without any time passing.
        h.clock.advance(0);
        EXPECT_EQ(h.outcome, SendOutcome::failed(std::string(c.text)));
        EXPECT_TRUE(h.logLines().empty());
        EXPECT_TRUE(h.systemLines.empty());
        EXPECT_TRUE(h.opener->opened.empty());
        EXPECT_EQ(h.pasteboard->changes, 0);
        EXPECT_TRUE(h.windows->activated.empty());
        EXPECT_EQ(h.editingEnded, 0);
        EXPECT_EQ(h.clock.pending(), 0u);
    }
}

TEST(RealMessageSenderTest, ASecondSendWhileOneRunsIsTurnedAway) {
    SenderHarness h;
    h.send("birinci", h.card());
    h.clock.advance(0);  // the first send now waits for the app
    // Kept for comparison after the second send, so the check does not depend on whether the first
    // one has already touched the clipboard.
    const std::int64_t changes = h.pasteboard->changes;

    std::optional<SendOutcome> second;
    // Calls the sender directly with a callback of its own, so the refusal lands in `second` and
    // the harness's outcome stays that of the first send.
    h.sender->send("ikinci", h.card(), false, [&second](SendOutcome o) { second = o; });
    h.clock.advance(0);
    EXPECT_EQ(second, SendOutcome::failed(std::string(SendFailure::busy)));
    EXPECT_EQ(h.opener->opened.size(), 1u);
    EXPECT_EQ(h.pasteboard->changes, changes);
    EXPECT_TRUE(h.windows->activated.empty());
    EXPECT_EQ(h.logLines(), std::vector<std::string>{"start agent=claude dryRun=false"});

    // The first send goes on from where it was and delivers its own text; the refused one must not
    // have changed its state or its deadline.
    h.clock.advance(0.08);
    EXPECT_EQ(h.outcome, SendOutcome::delivered());
    EXPECT_EQ(h.pasteboard->texts, std::vector<std::string>{"birinci"});
}

// Every way a send can fail once it has begun: the text, the log, when it ends, and that the
// user's clipboard and window come back.
TEST(RealMessageSenderTest, FailuresEndAtTheirDeadlineAndGiveEverythingBack) {
    // Shared by the three cases in which the right box is never found: no window, another
    // conversation, or two boxes to choose between. The sender cannot tell them apart in the log,
    // and each runs to the 3 s deadline.
    const char* noBox = "step=find failed: Doğru sohbet ve yazı alanı erişilebilirlik arayüzünde doğrulanamadı; panoda";
    const struct {
        const char* name;
        std::function<void(SenderHarness&)> arrange;
        std::string_view text;
        std::vector<std::string> steps;  // after the start line
        double endsAt;                   // seconds after the send, up to one pause later
    } cases[] = {
        {"the link opens nothing", [](SenderHarness& h) { h.opener->opens = false; },
         SendFailure::notOpened, {}, 0},
        {"the app is not running", [](SenderHarness& h) { h.windows->byClass.clear(); },
         SendFailure::noBox, {noBox}, 3.0},
        {"the app shows another conversation",
         [](SenderHarness& h) { h.app.conversation->address = "claude://code/continue?session=b"; },
         SendFailure::noBox, {noBox}, 3.0},
        {"two boxes in the conversation",
         [](SenderHarness& h) { h.app.conversation->add(test::textArea()); }, SendFailure::noBox,
         {noBox}, 3.0},
        {"the app does not come forward", [](SenderHarness& h) { h.windows->obeys = false; },
         SendFailure::notInFront,
         {"step=find ok", "step=frontmost failed: Sohbet öne getirilemedi; panoda"}, 0.08 + 1.5},
        {"the box refuses focus", [](SenderHarness& h) { h.app.box->acceptsFocus = false; },
         SendFailure::noFocus, {"step=find ok", "step=focus failed: Yanıt alanı odaklanamadı; panoda"},
         0.08},
        {"the user switched away before the paste",
         [](SenderHarness& h) {
             // Runs as the box takes the focus, so the front window changes between the focus step
             // and the paste. The sender has to look at the front window again right before the
             // key, or the text would go into the user's own app.
             h.app.box->onFocus = [&h] { h.windows->inFront = SenderHarness::userApp; };
         },
         SendFailure::notPasted,
         {"step=find ok", "step=focus ok", "step=paste failed: Yapıştırma başarısız; panoda"}, 0.08},
        {"the paste key is refused",
         [](SenderHarness& h) { h.keyboard->works = [](Key key) { return key != Key::paste; }; },
         SendFailure::notPasted,
         {"step=find ok", "step=focus ok", "step=paste failed: Yapıştırma başarısız; panoda"}, 0.08},
        {"the paste does not arrive",
         [](SenderHarness& h) { h.app.paste = FakeChatApp::Paste::ignored; },
         SendFailure::pasteMissing,
         {"step=find ok", "step=focus ok", "step=verify failed: Yapıştırma gerçekleşmedi; panoda"},
         0.08 + 1.5},
        {"the box holds something else",
         [](SenderHarness& h) { h.app.paste = FakeChatApp::Paste::mangled; },
         SendFailure::pasteDiffers,
         {"step=find ok", "step=focus ok",
          "step=verify failed: Metin Claude’un yazı kutusunda ama doğrulanamadı; kontrol edip gönder"},
         0.08 + 1.5},
        {"Return is refused",
         [](SenderHarness& h) { h.keyboard->works = [](Key key) { return key != Key::enter; }; },
         SendFailure::notSent,
         {"step=find ok", "step=focus ok", "step=verify ok",
          "step=enter failed: Gönderme başarısız; metin yazı kutusunda"},
         0.08},
        // The transcript already holds the same words from an earlier turn; they prove nothing.
        {"the message never reaches the transcript",
         [](SenderHarness& h) { h.app.records = false; }, SendFailure::notProven,
         {"step=find ok", "step=focus ok", "step=verify ok", "step=enter sent",
          "step=proof failed: Gönderilemedi · panoda"},
         0.08 + 10},
        {"the message lands beyond what the proof reads",
         [](SenderHarness& h) {
             h.app.records = false;
             // Late, so that only the last tries read a whole megabyte.
             h.clock.after(9.5, [&h] {
                 // Keeps the old contents as they were and adds proofBytes line breaks before the
                 // message, so the message starts just past what the proof reads. Written at 9.5
                 // s, it is there before the deadline at about 10.08 s, so the case fails for the
                 // distance and not for being late.
                 test::writeFile(h.app.transcript,
                                 test::readFile(h.app.transcript) +
                                     std::string(DesktopMessageSender::proofBytes, '\n') +
                                     test::userLine(Agent::claude, "devam et"));
             });
         },
         SendFailure::notProven,
         {"step=find ok", "step=focus ok", "step=verify ok", "step=enter sent",
          "step=proof failed: Gönderilemedi · panoda"},
         0.08 + 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SenderHarness h;
        c.arrange(h);
        h.send("devam et", h.card());
        // Stops just short of the deadline, then goes 0.2 s past it to leave room for one pause
        // between tries. With endsAt 3.0 there is no outcome at 2.99 s and a failure by 3.2 s. A
        // case that ends at 0 has no earlier moment to check.
        h.clock.advance(c.endsAt - 0.01);
        if (c.endsAt > 0) {
            EXPECT_EQ(h.outcome, std::nullopt) << "ended before its deadline";
        }
        h.clock.advance(0.01 + 0.2);

        EXPECT_EQ(h.outcome, SendOutcome::failed(std::string(c.text)));
        EXPECT_FALSE(h.sender->busy());
        EXPECT_EQ(h.logLines(), withStart(c.steps));
        EXPECT_EQ(h.pasteboard->contents, usersClipboard);
        // Looks at the last window asked for, not at the one in front, because in one case the
        // windows do not obey. It holds even when the link opened nothing and the chat app was
        // never brought forward.
        EXPECT_EQ(h.windows->activated.back(), SenderHarness::userApp.window);
        EXPECT_EQ(h.clock.pending(), 0u);
    }
}

// A draft stops the send after the focus step, before the clipboard or a key is touched. The
// spaces and the line break around it must stay too. No failed step is logged; the reason is told
// in the outcome alone.
TEST(RealMessageSenderTest, ADraftInTheBoxIsLeftAloneAndNothingIsPasted) {
    SenderHarness h;
    h.app.box->text = "  yarım kalmış düşünce\n";
    h.send("devam et", h.card());
    h.clock.advance(0.08);
    EXPECT_EQ(h.outcome, SendOutcome::failed(std::string(SendFailure::draft)));
    EXPECT_EQ(h.logLines(), withStart({"step=find ok", "step=focus ok"}));
    EXPECT_EQ(h.app.box->text, "  yarım kalmış düşünce\n");
    EXPECT_TRUE(h.keyboard->pressed.empty());
    EXPECT_EQ(h.pasteboard->changes, 0);
    EXPECT_EQ(h.windows->inFront, SenderHarness::userApp);
}

TEST(RealMessageSenderTest, WaitsForTheAppAndForASlowTranscript) {
    SenderHarness h;
    h.windows->byClass.clear();  // still starting
    h.send("devam et", h.card());
    // Still inside the 3 s the sender looks for the window, so it keeps trying and finds the one
    // added next.
    h.clock.advance(2.5);
    EXPECT_EQ(h.outcome, std::nullopt);
    h.windows->byClass["Claude"] = AppWindow{h.app.windowID, h.app.pid};
    h.app.records = false;
    h.clock.advance(0.08);
    EXPECT_EQ(h.logLines().back(), "step=enter sent");

    // The agent writes the turn a few seconds later.
    h.clock.advance(6);
    EXPECT_EQ(h.outcome, std::nullopt);
    // About 6 s after Return, inside the 10 s the proof waits. The proof reads the file again and
    // again, so the added line is seen within the next 0.2 s.
    test::writeFile(h.app.transcript,
                    test::readFile(h.app.transcript) + test::userLine(Agent::claude, "devam et"));
    h.clock.advance(0.2);
    EXPECT_EQ(h.outcome, SendOutcome::delivered());
}

// The card still names the transcript, so the send is not refused as it is with an empty path.
// With no file there at the start, there is no earlier part to skip, and the first line written
// counts as proof.
TEST(RealMessageSenderTest, ATranscriptMadeDuringTheSendIsReadFromItsStart) {
    SenderHarness h;
    std::filesystem::remove(h.app.transcript);
    h.send("devam et", h.card());
    h.clock.advance(0.08);
    EXPECT_EQ(h.outcome, SendOutcome::delivered());
}

TEST(RealMessageSenderTest, WhatTheUserCopiesMeanwhileStaysOnTheClipboard) {
    SenderHarness h;
    // A copy of the app's own handler, taken before it is replaced. The new one calls it first, so
    // Return still sends the message before the clipboard changes; calling through the keyboard
    // instead would make the handler call itself.
    const auto app = h.keyboard->onPress;
    h.keyboard->onPress = [&h, app](Key key) {
        app(key);
        if (key == Key::enter) h.pasteboard->setText("yeni kopyalanan");
    };
    h.send("devam et", h.card());
    h.clock.advance(0.08);
    EXPECT_EQ(h.outcome, SendOutcome::delivered());
    EXPECT_EQ(h.pasteboard->contents, (std::vector<PasteboardItem>{{{"text/plain", "yeni kopyalanan"}}}));
}

// With nothing in front before, or a window of this process, there is nothing to give back, so the
// chat app's window is the single one activated.
TEST(RealMessageSenderTest, BringsBackOnlyAnotherAppThatWasInFront) {
    for (const std::optional<AppWindow> before :
         {std::optional<AppWindow>{}, std::optional<AppWindow>{AppWindow{9, SenderHarness::ownPid}}}) {
        SCOPED_TRACE(before ? "this app was in front" : "nothing was in front");
        SenderHarness h;
        h.windows->inFront = before;
        h.send("devam et", h.card());
        h.clock.advance(0.08);
        EXPECT_EQ(h.outcome, SendOutcome::delivered());
        EXPECT_EQ(h.windows->activated, std::vector<std::uint32_t>{h.app.windowID});
    }
}

TEST(RealMessageSenderTest, ADryRunPastesChecksAndEmptiesTheBoxWithoutSending) {
    SenderHarness h;
    const std::string before = test::readFile(h.app.transcript);
    h.send("devam et", h.card(), true);
    // Adds up to 0.34 s, just before the rehearsal's end at 0.36 s; the 0.04 s that follow carry
    // the clock past it to 0.38 s.
    h.clock.advance(0.08 + 0.08 + 0.2 - 0.02);
    EXPECT_EQ(h.outcome, std::nullopt);
    h.clock.advance(0.04);
    EXPECT_EQ(h.outcome, SendOutcome::rehearsed());
    EXPECT_EQ(h.logLines(), (std::vector<std::string>{"start agent=claude dryRun=true", "step=find ok",
                                                      "step=focus ok", "step=verify ok"}));
    // Return is missing from the list: the box is emptied by selecting everything and deleting it.
    // A clearing that works adds no log line, while one that fails is logged as dry-clear.
    EXPECT_EQ(h.keyboard->pressed, (std::vector<Key>{Key::paste, Key::selectAll, Key::deleteBackward}));
    EXPECT_EQ(h.app.box->text, "");
    EXPECT_EQ(test::readFile(h.app.transcript), before);
    EXPECT_EQ(h.pasteboard->contents, usersClipboard);
    EXPECT_EQ(h.windows->inFront, SenderHarness::userApp);

    // A box that keeps the text fails the rehearsal.
    SenderHarness stuck;
    stuck.keyboard->works = [](Key key) { return key != Key::deleteBackward; };
    stuck.send("devam et", stuck.card(), true);
    stuck.clock.advance(1);
    EXPECT_EQ(stuck.outcome, SendOutcome::failed(std::string(SendFailure::notCleared)));
    EXPECT_EQ(stuck.logLines().back(), "step=dry-clear failed: Kuru prova metni silinemedi");
    EXPECT_EQ(stuck.app.box->text, "devam et");
}

// Destroying the sender has to cancel its timer, or the timer would later run on an object that is
// gone. The 20 s afterwards pass every deadline, and the callback is still not called.
TEST(RealMessageSenderTest, ASenderDestroyedMidSendLeavesNoTimerBehind) {
    SenderHarness h;
    h.send("devam et", h.card());
    h.clock.advance(0);
    ASSERT_EQ(h.clock.pending(), 1u);
    h.sender.reset();
    EXPECT_EQ(h.clock.pending(), 0u);
    h.clock.advance(20);
    EXPECT_EQ(h.outcomes, 0);
}

}  // namespace
}  // namespace pindle
