// A started store with its real bridge, and the real pindle-hook as Claude Code runs it: the
// tick lets a held stop go, and the agent's turn ends as if no hook had waited.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "store/BridgeFixture.h"
#include "store/HookProcess.h"
#include "ModelFakes.h"
#include "store/BridgeServer.h"
#include "store/SessionStore.h"

namespace pindle {
namespace {

const std::string hookProgram = PINDLE_BIN_DIR "/pindle-hook";

class HeldStopHookTest : public ::testing::Test {
protected:
    HeldStopHookTest() {
        h.store->setFrontApp([] { return std::optional<std::string>("XTerm"); });
        h.store->setSinceKey([] { return 1e9; });  // no key pressed
        h.store->setProcessGone([](std::int32_t) { return false; });
    }
    ~HeldStopHookTest() override {
        // Work the start-up left running reports back to the store; let it finish first.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    // Runs the event loop until `done` holds, for a generous while at most.
    bool spinUntil(const std::function<bool()>& done) {
        QElapsedTimer waited;
        waited.start();
        QTimer wake;
        wake.start(10);
        while (!done() && waited.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return done();
    }

    test::StoreHarness h;
    test::Transcripts transcripts;
};

TEST_F(HeldStopHookTest, ATerminalInFrontReleasesTheHeldStopAndTheHookPrintsNothing) {
    h.store->start();
    ASSERT_TRUE(h.store->bridgeUp()) << h.store->fault();

    auto input = nlohmann::json::parse(test::readFile(
        std::filesystem::path(PINDLE_SHARED_FIXTURES) / "agent-hooks/claude-2.1.346/Stop.json"));
    input["transcript_path"] = transcripts.claudeTyped;
    const std::string key = "claude:" + input["session_id"].get<std::string>();
    // The terminal the agent runs in names itself the way the launch facts carry it.
    test::HookProcess hook(hookProgram, {"claude", "Stop"}, input.dump(),
                           {"HOME=" + test::testHome().string(),
                            "PINDLE_SOCKET=" + (h.dir / "bridge.sock").string(),
                            "__CFBundleIdentifier=XTerm"});

    ASSERT_TRUE(spinUntil([&] {
        auto card = h.store->record(key);
        return card && card->state == SessionState::finished && card->deadline && card->request;
    }));
    ASSERT_EQ(h.store->record(key)->host, "XTerm");
    const std::string request = *h.store->record(key)->request;
    auto held = [&] {
        std::lock_guard<std::mutex> lock(h.store->bridge().lock());
        return h.store->bridge().pendingLocked().count(request) == 1;
    };
    EXPECT_TRUE(held());

    h.clock.advance(1);
    EXPECT_TRUE(h.store->record(key)->deadline.has_value());
    h.clock.advance(4);
    const Session card = *h.store->record(key);
    EXPECT_EQ(card.deadline, std::nullopt);
    EXPECT_FALSE(card.replyOpen);
    EXPECT_EQ(card.state, SessionState::finished);
    // The hold ended now, long before its reply window would have.
    EXPECT_FALSE(held());

    const test::HookResult result = hook.wait();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");

    bool logged = false;
    for (const std::string& line : h.logLines())
        logged = logged || line.starts_with("release reason=terminal in front agent=claude");
    EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace pindle
