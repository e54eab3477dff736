// The Pindle executable as a user starts it, in a temporary home folder: it hears the real
// pindle-hook, tells what it does on standard error, and on SIGTERM or SIGINT saves its
// sessions and closes its socket.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "HookProcess.h"
#include "RivirOzid/SessionArchive.h"
#include "support/AppProcess.h"
#include "support/TempDir.h"

namespace pindle::test {
namespace {

using namespace std::chrono_literals;

const std::string hookProgram = PINDLE_BIN_DIR "/pindle-hook";
const std::string sessionID = "f8362cf2-ef13-40b8-95f1-a6028b1026ad";

class AppRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        transcript = home / ".claude/projects/-home-dev-work" / (sessionID + ".jsonl");
        writeFile(transcript, readFile(std::filesystem::path(PINDLE_FIXTURES) /
                                       "store-events/claude-typed.jsonl"));
    }
    std::vector<std::string> environment() const {
        return {"HOME=" + home.path().string(), "XDG_RUNTIME_DIR=" + (home / "run").string(),
                "QT_QPA_PLATFORM=offscreen", "PATH=/usr/bin:/bin"};
    }
    HookResult hook(const std::string& event, const std::string& fixture,
                    const std::string& session = sessionID) {
        auto input = nlohmann::json::parse(readFile(std::filesystem::path(PINDLE_SHARED_FIXTURES) /
                                                    "agent-hooks/claude-2.1.346" / fixture));
        input["session_id"] = session;
        input["transcript_path"] = transcript.string();
        // The hook finds the app's socket from the home folder alone.
        return HookProcess(hookProgram, {"claude", event}, input.dump(),
                           {"HOME=" + home.path().string()})
            .wait();
    }
    std::filesystem::path support() const { return home / ".local/share/Pindle"; }

    TempDir home;
    std::filesystem::path transcript;
};

TEST_F(AppRunTest, HearsTheHookAndSavesAndClosesOnSigterm) {
    makeFolders(home / "run");
    AppProcess app(environment());
    ASSERT_TRUE(app.waitFor("bridge listening on " + (support() / "bridge.sock").string()))
        << app.err;

    const HookResult prompt = hook("UserPromptSubmit", "UserPromptSubmit.json");
    EXPECT_EQ(prompt.exitCode, 0);
    EXPECT_EQ(prompt.out, "");
    ASSERT_TRUE(app.waitFor("claude:" + sessionID + " Çalışıyor")) << app.err;
    EXPECT_NE(app.err.find("event claude UserPromptSubmit " + sessionID), std::string::npos);

    // What the agents send never reaches the terminal as control characters.
    EXPECT_EQ(hook("SessionStart", "SessionStart.json", "x\x1b]0;ad\x07y").exitCode, 0);
    ASSERT_TRUE(app.waitFor("claude:x?]0;ad?y Dinleniyor")) << app.err;
    EXPECT_EQ(app.err.find('\x1b'), std::string::npos);

    // A sub-agent's tool use changes the session without saving it: quitting saves it.
    const Date saved = SessionArchive::load(support() / "sessions.json").at(0).updated;
    nlohmann::json subTool = nlohmann::json::parse(readFile(
        std::filesystem::path(PINDLE_SHARED_FIXTURES) / "agent-hooks/claude-2.1.346/PostToolUse.echo.json"));
    subTool["session_id"] = sessionID;
    subTool["transcript_path"] = transcript.string();
    subTool["agent_id"] = "sub-agent-1";
    EXPECT_EQ(HookProcess(hookProgram, {"claude", "PostToolUse"}, subTool.dump(),
                          {"HOME=" + home.path().string()})
                  .wait()
                  .exitCode,
              0);
    ASSERT_TRUE(app.waitFor("event claude PostToolUse " + sessionID)) << app.err;
    EXPECT_EQ(SessionArchive::load(support() / "sessions.json").at(0).updated, saved);

    EXPECT_EQ(app.stop(SIGTERM), 0);
    EXPECT_NE(app.err.find("sessions saved, bridge closed"), std::string::npos) << app.err;
    EXPECT_FALSE(std::filesystem::exists(support() / "bridge.sock"));
    const auto rows = SessionArchive::load(support() / "sessions.json");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].sessionID, sessionID);
    EXPECT_GT(rows[0].updated, saved);
    EXPECT_EQ(rows[0].title, "Kuş sayımı");
    struct stat info {};
    ASSERT_EQ(::stat((support() / "sessions.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Started again, it brings the session back from the archive.
    AppProcess again(environment());
    ASSERT_TRUE(again.waitFor("2 restored")) << again.err;
    EXPECT_EQ(again.stop(SIGINT), 0);
}

TEST_F(AppRunTest, SecondInstanceTellsTheBridgeFaultAndLeavesTheFirstOneAlone) {
    makeFolders(home / "run");
    AppProcess first(environment());
    ASSERT_TRUE(first.waitFor("bridge listening")) << first.err;
    AppProcess second(environment());
    ASSERT_TRUE(second.waitFor("fault: Köprü açılamadı. Başka bir Pindle açık olabilir")) << second.err;
    ASSERT_TRUE(second.waitFor("restored")) << second.err;
    EXPECT_EQ(second.stop(SIGINT), 0);
    EXPECT_TRUE(std::filesystem::is_socket(support() / "bridge.sock"));

    EXPECT_EQ(hook("SessionStart", "SessionStart.json").exitCode, 0);
    ASSERT_TRUE(first.waitFor("claude:" + sessionID + " Dinleniyor")) << first.err;
    EXPECT_EQ(first.stop(SIGTERM), 0);
}

}  // namespace
}  // namespace pindle::test
