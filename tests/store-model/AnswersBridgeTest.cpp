// The store's answers through the real bridge server to the real pindle-hook, as an agent runs
// it with its own hook input.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "AnswerFakes.h"
#include "RivirOzid/DecisionOutput.h"
#include "bridge/BridgeFixture.h"
#include "bridge/BridgeServer.h"
#include "store/DecisionLog.h"
#include "bridge/HookProcess.h"
#include "store/SessionStore.h"

namespace pindle {
namespace {

// Starts the built pindle-hook as a process of its own against the store's bridge server, and
// checks that what the user does on a card comes out as the hook's printed answer. A test launches
// the hook with a fixture as its input, takes the event the recorder received, and builds a card
// with that event's session and request ids. It then acts through store().actions() and waits for
// the hook to end. The request id ties the card to the held connection, so the card can only be
// built once heldEvent has returned.
const std::string hookProgram = PINDLE_BIN_DIR "/pindle-hook";

class AnswersBridgeTest : public ::testing::Test {
protected:
    // The seams are set before rebuild(), which builds the store with them, and the recorder's
    // callbacks before start(), so that the first event already finds them.
    void SetUp() override {
        // The store keeps its real way to the bridge; only the desktop is faked.
        h.seams = [this](StoreServices& services) {
            auto clipboard = std::make_unique<test::FakePasteboard>();
            auto desktop = std::make_unique<test::FakeOpener>();
            // The raw pointers are taken before the moves, because the services own the fakes
            // afterwards. A later rebuild runs this again and points them at the new fakes.
            pasteboard = clipboard.get();
            opener = desktop.get();
            services.pasteboard = std::move(clipboard);
            services.opener = std::move(desktop);
        };
        h.rebuild();
        h.parts->bridge->setCallbacks(recorder.callbacks());
        h.parts->bridge->start();
    }
    void TearDown() override { h.parts->bridge->stop(); }

    SessionStore& store() { return *h.store; }

    std::unique_ptr<test::HookProcess> hook(const std::string& agent, const std::string& event,
                                            const std::string& fixture) {
        auto input =
            nlohmann::json::parse(test::readFile(std::filesystem::path(PINDLE_SHARED_FIXTURES) /
                                                 "agent-hooks/claude-2.1.346" / fixture));
        // The fixture names a transcript path of its own; it is replaced by the one this test's
        // Transcripts object provides.
        input["transcript_path"] = transcripts.claudeTyped;
        // PINDLE_SOCKET leads the hook to this harness's bridge, and HOME keeps it in the test's
        // home folder.
        const std::vector<std::string> environment = {"HOME=" + test::testHome().string(),
                                                      "PINDLE_SOCKET=" + h.parts->bridge->path()};
        return std::make_unique<test::HookProcess>(
            hookProgram, std::vector<std::string>{agent, event}, input.dump(), environment);
    }
    // The n-th event the bridge handed over, which it holds.
    HookEvent heldEvent(std::size_t n) {
        EXPECT_TRUE(recorder.waitForReceived(n));
        const auto received = recorder.received();
        // A failed wait is recorded but doesn't stop the helper, so the size is checked before
        // indexing. n counts from 1: heldEvent(2) reads received[1].
        if (received.size() < n) return {};
        EXPECT_TRUE(received[n - 1].second) << "not held";
        return received[n - 1].first;
    }

    test::StoreHarness h;
    test::Recorder recorder;
    test::Transcripts transcripts;
    test::FakePasteboard* pasteboard = nullptr;
    test::FakeOpener* opener = nullptr;
};

TEST_F(AnswersBridgeTest, AnAllowReachesTheHookAsTheAgentsExactAnswer) {
    const auto folder = h.dir / "Library/Application Support/Pindle";
    test::makeFolders(folder);
    h.archive = folder / "sessions.json";
    h.decisions = folder / "decisions.jsonl";
    // The rebuild takes up the two paths above and replaces the bridge that SetUp started, so the
    // callbacks and the start are repeated for the new one.
    h.rebuild();
    h.parts->bridge->setCallbacks(recorder.callbacks());
    h.parts->bridge->start();
    auto run = hook("claude", "PermissionRequest", "PermissionRequest.touch.json");
    const HookEvent event = heldEvent(1);
    Session card =
        test::makeDecision(Agent::claude, event.sessionID, event.requestID, h.clock.now());
    card.deadline = h.clock.now() + 60;
    store().setSessions(
        {test::makeSession(Agent::claude, event.sessionID, SessionState::working, h.clock.now()), card});

    store().actions().decide(card.id(), DecisionAction::allow);

    const test::HookResult result = run->wait();
    const std::string answer =
        R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})";
    // The length pins the literal itself at 92 bytes. The hook adds a line break, so its whole
    // output is 93.
    ASSERT_EQ(answer.size(), 92u);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, answer + "\n");
    EXPECT_EQ(result.err, "");
    // Only the decision card leaves the list; the working session with the same session id stays.
    EXPECT_EQ(store().sessions().size(), 1u);
    EXPECT_TRUE(store().notice().empty());
    const std::string log = test::readFile(folder / "decisions.jsonl");
    EXPECT_NE(log.find(R"("action":"allow")"), std::string::npos) << log;
    EXPECT_NE(log.find(event.requestID), std::string::npos) << log;
    // The answer was the hook's to print, and the bridge reported it.
    EXPECT_TRUE(recorder.waitForExpired(1));
    EXPECT_EQ(recorder.printed(), std::vector<std::string>{event.requestID});
}

TEST_F(AnswersBridgeTest, AReplyContinuesTheHeldStopAndClosingEndsItQuietly) {
    const std::string text = "Şimdi testleri çalıştır";
    auto stop = hook("claude", "Stop", "Stop.json");
    const HookEvent event = heldEvent(1);
    Session card = test::makeSession(Agent::claude, event.sessionID, SessionState::finished, h.clock.now());
    card.request = event.requestID;
    card.deadline = h.clock.now() + 40;
    store().setSessions({card});

    store().actions().sendReply(text, card.id());

    const test::HookResult replied = stop->wait();
    EXPECT_EQ(replied.exitCode, 0);
    // The text has letters outside ASCII, so this also shows that they pass through the bridge and
    // the hook's output unchanged.
    EXPECT_EQ(replied.out, StopOutput::data(Agent::claude, text, "context") + "\n");
    EXPECT_EQ(store().sessions()[0].state, SessionState::sending);
    // The reply went through the held connection, so the clipboard was not needed.
    EXPECT_TRUE(pasteboard->texts.empty());

    // The next turn's stop is closed from its card: the hook prints nothing.
    auto next = hook("claude", "Stop", "Stop.json");
    const HookEvent second = heldEvent(2);
    // The same card is used again with the new request id. Its old one was spent by the reply, and
    // the state is set back from sending to finished.
    card.request = second.requestID;
    card.state = SessionState::finished;
    store().setSessions({card});
    store().actions().close(card.id());
    const test::HookResult closed = next->wait();
    EXPECT_EQ(closed.exitCode, 0);
    EXPECT_EQ(closed.out, "");
    EXPECT_EQ(closed.err, "");
    EXPECT_TRUE(store().sessions().empty());
}

TEST_F(AnswersBridgeTest, AnAnswerTheBridgeNoLongerHoldsEndsTheCard) {
    auto run = hook("claude", "PermissionRequest", "PermissionRequest.touch.json");
    const HookEvent event = heldEvent(1);
    {
        // Withdrawn meanwhile, as a later event of the session does.
        std::lock_guard held(h.parts->bridge->lock());
        // withdrawLocked expects the bridge's lock to be held by its caller. The braces release it
        // before the test waits for the hook.
        h.parts->bridge->withdrawLocked(event.requestID);
    }
    EXPECT_EQ(run->wait().out, "");
    Session card =
        test::makeDecision(Agent::claude, event.sessionID, event.requestID, h.clock.now());
    store().setSessions({card});

    store().actions().decide(card.id(), DecisionAction::allow);

    // The request is gone, so the allow can't be delivered. The card still goes, and the notice
    // tells the user why.
    EXPECT_TRUE(store().sessions().empty());
    EXPECT_EQ(store().notice(), "İstek sona erdi; uygulamada cevapla.");
}

}  // namespace
}  // namespace pindle
