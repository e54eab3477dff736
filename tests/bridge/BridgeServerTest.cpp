#include "bridge/BridgeServer.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <stdexcept>

#include <atomic>
#include <mutex>
#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BridgeFixture.h"
#include "Flood.h"
#include "RivirOzid/BoundedJson.h"
#include "RivirOzid/DecisionOutput.h"
#include "RivirOzid/InstallerError.h"
#include "RivirOzid/ProcessAncestry.h"
#include "RivirOzid/Wire.h"
#include "bridge/HookProbeBox.h"

namespace pindle::test {
namespace {

namespace fs = std::filesystem;

struct stat statOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) info.st_ino = 0;
    return info;
}

// A socket file with nobody listening, as a crashed server leaves it.
void leaveStaleSocket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    auto address = Wire::address(path);
    ASSERT_TRUE(address);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&*address), Wire::addressLength), 0);
    ::close(fd);
}

std::string kindOf(const std::optional<BridgeReply>& reply) {
    return reply ? std::string(wireName(reply->kind)) : "(no line)";
}

int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

std::optional<InstallerError> startError(BridgeServer& server) {
    try {
        server.start();
    } catch (const std::system_error& error) {
        return installerError(error);
    }
    return std::nullopt;
}

// What the user is told when the start fails; empty when it did not.
std::string startText(BridgeServer& server) {
    try {
        server.start();
    } catch (const std::exception& error) {
        return userText(error, FaultObject::socket);
    }
    return {};
}

TEST_F(BridgeTest, SocketIsPrivateInAPrivateFolder) {
    struct stat socket = statOf(path);
    ASSERT_NE(socket.st_ino, 0u);
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));
    EXPECT_EQ(socket.st_mode & 07777, 0600u);
    struct stat folder = statOf(fs::path(path).parent_path());
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
}

TEST_F(BridgeTest, StaleSocketIsReplaced) {
    server->stop();
    leaveStaleSocket(path);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);

    // Binding over a file that is still there would fail: the start itself shows that the
    // stale socket was removed.
    server = makeServer(path);
    ASSERT_NO_THROW(server->start());
    struct stat fresh = statOf(path);
    EXPECT_TRUE(S_ISSOCK(fresh.st_mode));
    EXPECT_EQ(fresh.st_mode & 07777, 0600u);

    RawClient client(path);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(makeEvent(Agent::claude, "UserPromptSubmit", "s1", transcripts.claudeTyped)));
    EXPECT_TRUE(recorder.waitForReceived(1));
}

TEST_F(BridgeTest, SecondServerOnTheSamePathFailsAndTheFirstKeepsWorking) {
    const ino_t first = statOf(path).st_ino;
    auto second = makeServer(path);
    EXPECT_EQ(startError(*second), InstallerError::concurrentChange);
    second.reset();  // stopping the failed one must not take the live socket with it
    EXPECT_EQ(statOf(path).st_ino, first);

    RawClient client(path);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(makeEvent(Agent::claude, "UserPromptSubmit", "s1", transcripts.claudeTyped)));
    ASSERT_TRUE(recorder.waitForReceived(1));
    EXPECT_EQ(recorder.received()[0].first.sessionID, "s1");
}

TEST(BridgeStart, LeavesEveryOtherFileAtThePathAlone) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::function<bool(const fs::path&)> unchanged;
    };
    const std::vector<Case> cases = {
        {"regular file", [](const fs::path& p) { writeFile(p, "keep me"); },
         [](const fs::path& p) { return fs::is_regular_file(p) && readFile(p) == "keep me"; }},
        {"folder",
         [](const fs::path& p) {
             fs::create_directories(p);
             writeFile(p / "inside", "x");
         },
         [](const fs::path& p) { return fs::is_directory(p) && fs::exists(p / "inside"); }},
        {"link to a file",
         [](const fs::path& p) {
             writeFile(p.parent_path() / "target", "t");
             fs::create_symlink(p.parent_path() / "target", p);
         },
         [](const fs::path& p) {
             return fs::is_symlink(p) && readFile(p.parent_path() / "target") == "t";
         }},
        {"dangling link",
         [](const fs::path& p) { fs::create_symlink(p.parent_path() / "nowhere", p); },
         [](const fs::path& p) { return fs::is_symlink(p); }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path socket = dir / "bridge.sock";
        c.make(socket);
        BridgeServer server(socket.string(), dir / "grok");
        EXPECT_EQ(startError(server), InstallerError::unsafePath) << c.name;
        server.stop();
        EXPECT_TRUE(c.unchanged(socket)) << c.name;
        BridgeServer again(socket.string(), dir / "grok");
        EXPECT_EQ(startText(again), "Köprü soketinin yerinde başka bir şey var (" + socket.string() +
                                        "), dokunulmadı. Onu kaldır ya da PINDLE_SOCKET için "
                                        "başka bir yol seç.")
            << c.name;
    }
}

// Each object on the way to a listening socket is named in the text of its own failure.
TEST(BridgeStart, EachFailureNamesItsObject) {
    const struct {
        const char* name;
        std::function<fs::path(const fs::path& dir)> make;  // gives the socket's path
        std::string told;
    } cases[] = {
        {"folder open to everyone",
         [](const fs::path& dir) {
             fs::create_directory(dir / "open");
             fs::permissions(dir / "open", fs::perms(0777));
             return dir / "open/bridge.sock";
         },
         "Klasör güvenli değil ("},
        {"FIFO as the lock",
         [](const fs::path& dir) {
             EXPECT_EQ(::mkfifo((dir / "bridge.sock.lock").c_str(), 0600), 0);
             return dir / "bridge.sock";
         },
         "Kilit dosyası senin sıradan bir dosyan değil ("},
        {"folder as the lock",
         [](const fs::path& dir) {
             fs::create_directory(dir / "bridge.sock.lock");
             return dir / "bridge.sock";
         },
         "Kilit dosyasının yerinde bir klasör var ("},
        {"157-byte path",
         [](const fs::path& dir) {
             const std::string base = dir.string() + "/";
             return fs::path(base + std::string(157 - base.size(), 'a'));
         },
         "Köprü soketinin yolu çok uzun ("},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path socket = c.make(dir.path());
        BridgeServer server(socket.string(), dir / "grok");
        const std::string text = startText(server);
        EXPECT_TRUE(text.starts_with(c.told)) << c.name << ": " << text;
        EXPECT_EQ(text.find("Ayar dosyas"), std::string::npos) << c.name;
    }
}

TEST(BridgeStart, LeavesAnotherUsersSocketAlone) {
    TempDir dir;
    const std::string socket = (dir / "bridge.sock").string();
    leaveStaleSocket(socket);
    if (::chown(socket.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs to run as root";
    BridgeServer server(socket, dir / "grok");
    EXPECT_EQ(startError(server), InstallerError::unsafePath);
    server.stop();
    struct stat info = statOf(socket);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_uid, 65534u);
}

TEST(BridgeStart, TwoServersStartingTogetherLeaveExactlyOneListening) {
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        TempDir dir;
        const std::string socket = (dir / "bridge.sock").string();
        // A socket left over by a crash: each start might take the other's fresh one for it.
        leaveStaleSocket(socket);
        BridgeServer a(socket, dir / "grok");
        BridgeServer b(socket, dir / "grok");
        std::atomic<int> started{0};
        auto start = [&started](BridgeServer* server) {
            try {
                server->start();
                ++started;
            } catch (const std::exception&) {
            }
        };
        std::thread first(start, &a);
        std::thread second(start, &b);
        first.join();
        second.join();
        EXPECT_EQ(started.load(), 1);
        EXPECT_TRUE(fs::is_socket(socket));
        const std::optional<int> fd = Wire::connect(socket);
        EXPECT_TRUE(fd.has_value());
        if (fd) ::close(*fd);
    }
}

TEST(BridgeStart, AStoppedServerLetsTheNextOneIn) {
    TempDir dir;
    const std::string socket = (dir / "bridge.sock").string();
    BridgeServer first(socket, dir / "grok");
    first.start();
    BridgeServer second(socket, dir / "grok");
    EXPECT_EQ(startError(second), InstallerError::concurrentChange);
    first.stop();
    EXPECT_EQ(startError(second), std::nullopt);
    EXPECT_TRUE(fs::is_socket(socket));
    // The lock file stays for the next start; only the socket goes with its server.
    second.stop();
    EXPECT_FALSE(fs::exists(socket));
    EXPECT_TRUE(fs::is_regular_file(socket + ".lock"));
}

TEST(BridgeStart, TooLongAPathHasNoAddress) {
    TempDir dir;
    std::string socket = (dir / std::string(120, 'a')).string();
    BridgeServer server(socket, dir / "grok");
    EXPECT_EQ(startError(server), InstallerError::unsafePath);
    EXPECT_FALSE(fs::exists(socket));
}

// The lock's and the folder's failures stay what callers compare on.
TEST(BridgeStart, AFolderRefusedAsNotPrivateKeepsItsCode) {
    TempDir dir;
    fs::create_directory(dir / "open");
    fs::permissions(dir / "open", fs::perms(0777));
    BridgeServer server((dir / "open/bridge.sock").string(), dir / "grok");
    try {
        server.start();
        ADD_FAILURE() << "started in a folder open to everyone";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::permission_denied);
        EXPECT_EQ(error.path1(), dir / "open");
    }
    EXPECT_FALSE(fs::exists(dir / "open/bridge.sock"));
}

TEST_F(BridgeTest, ProbeFillsTheSeenSetAndGoesNoFurther) {
    const std::string id = "pindle-probe-" + newRequestID();
    RawClient client(path);
    // With a transcript the filter would accept and remember, had the event reached it.
    ASSERT_TRUE(client.send(makeEvent(Agent::claude, "PindleProbe", id, transcripts.claudeTyped)));
    EXPECT_TRUE(client.ended());
    EXPECT_TRUE(HookProbe::Box::shared().contains(id));
    EXPECT_TRUE(recorder.received().empty());
    EXPECT_EQ(server->filter().size(), 0u);
}

TEST(ProbeBox, KeepsOnlyAFewRecentShortIDs) {
    HookProbe::Box box;
    for (int i = 0; i < 5000; ++i) box.note("pindle-probe-" + std::to_string(i));
    EXPECT_EQ(box.size(), HookProbe::Box::capacity);
    EXPECT_TRUE(box.contains("pindle-probe-4999"));
    EXPECT_TRUE(box.contains("pindle-probe-" + std::to_string(5000 - HookProbe::Box::capacity)));
    EXPECT_FALSE(box.contains("pindle-probe-" + std::to_string(4999 - HookProbe::Box::capacity)));

    const std::string longest(HookProbe::Box::idLimit, 'p');
    box.note(longest);
    box.note(longest + "p");
    EXPECT_TRUE(box.contains(longest));
    EXPECT_FALSE(box.contains(longest + "p"));

    // Taking forgets; the same id heard twice is kept once.
    box.note("again");
    box.note("again");
    EXPECT_TRUE(box.take("again"));
    EXPECT_FALSE(box.take("again"));
}

TEST_F(BridgeTest, AProbeWithAnOverlongIDIsNotKept) {
    const std::string id = "pindle-probe-" + std::string(60000, 'x');
    RawClient client(path);
    ASSERT_TRUE(client.send(makeEvent(Agent::claude, "PindleProbe", id, transcripts.claudeTyped)));
    EXPECT_TRUE(client.ended());
    EXPECT_FALSE(HookProbe::Box::shared().contains(id));
    EXPECT_TRUE(recorder.received().empty());
}

// Any program of the user may write on the socket and skip the hook's bounds: the store hears
// the event as the hook would have built it from the same values.
TEST_F(BridgeTest, ALineWrittenPastTheHooksBoundsReachesTheStoreBounded) {
    HookEvent line = makeEvent(Agent::claude, "PostToolUse", std::string(15'000, 's'), transcripts.claudeTyped);
    // Within the wire's line, each past its bound.
    line.cwd = std::string(15'000, 'c');
    line.toolName = std::string(15'000, 't');
    line.message = std::string(15'000, 'm');
    RawClient client(path);
    ASSERT_TRUE(client.send(line));
    EXPECT_TRUE(client.ended());
    ASSERT_TRUE(recorder.waitForReceived(1));
    const HookEvent heard = recorder.received()[0].first;
    EXPECT_TRUE(heard == bounded(line));
    EXPECT_EQ(heard.sessionID, std::string(HookEvent::fieldLimit, 's'));
    EXPECT_EQ(heard.toolName, std::string(HookEvent::fieldLimit, 't'));
    EXPECT_EQ(heard.message, std::string(8'000, 'm'));
}

TEST_F(BridgeTest, ReadyCarriesTheClampedWait) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Agent agent;
        const char* event;
        std::optional<std::string> tool;
        double setting;
        double expected;
        std::size_t inputBytes = 0;  // the tool input's length
    };
    const std::vector<Case> cases = {
        {Agent::claude, "PermissionRequest", {}, 5, 15},
        {Agent::claude, "PermissionRequest", {}, 1000, 300},
        {Agent::claude, "PermissionRequest", {}, inf, 60},
        {Agent::claude, "PermissionRequest", {}, nan, 60},
        {Agent::codex, "PermissionRequest", {}, 100, 100},
        {Agent::claude, "PreToolUse", "AskUserQuestion", 5, 15},
        {Agent::codex, "Stop", {}, 5, 5},
        {Agent::codex, "Stop", {}, 200, 120},
        {Agent::codex, "Stop", {}, inf, 120},
        {Agent::codex, "Stop", {}, nan, 0.1},
        {Agent::codex, "Stop", {}, 0.01, 0.1},
        // A long request is held longer to be read; a stop is not.
        {Agent::claude, "PermissionRequest", {}, 60, 200, 9000},
        {Agent::codex, "PermissionRequest", {}, 250, 300, 9000},
        {Agent::codex, "Stop", {}, 5, 5, 9000},
    };
    for (const auto& c : cases) {
        const bool stop = std::string(c.event) == "Stop";
        (stop ? stopWindow : decisionWindow) = c.setting;
        std::string session = "s-" + newRequestID();
        HookEvent event = makeEvent(c.agent, c.event, session,
                                    c.agent == Agent::codex ? transcripts.codexFor(session)
                                                            : transcripts.claudeTyped);
        event.toolName = c.tool;
        if (c.inputBytes > 0) {
            const std::string json = R"({"command":""})";
            event.toolInput = R"({"command":")" + std::string(c.inputBytes - json.size(), 'x') + R"("})";
        }
        RawClient client(path);
        ASSERT_TRUE(client.send(event));
        auto ready = client.next();
        ASSERT_TRUE(ready) << c.event << " " << c.setting;
        EXPECT_EQ(ready->kind, ReplyKind::ready);
        EXPECT_EQ(ready->seconds, c.expected) << c.event << " " << c.setting;
        EXPECT_FALSE(ready->text || ready->outputJSON || ready->claudeMode);
    }
}

TEST_F(BridgeTest, HoldRules) {
    struct Case {
        const char* name;
        Agent agent;
        const char* event;
        std::optional<std::string> tool;
        bool launchedHeadless;
        bool realMessageOn, accessibility;
        bool held;
    };
    const std::vector<Case> cases = {
        {"claude stop", Agent::claude, "Stop", {}, false, false, false, true},
        {"claude stop, real message", Agent::claude, "Stop", {}, false, true, true, false},
        {"claude stop, real message untrusted", Agent::claude, "Stop", {}, false, true, false, true},
        {"codex stop, real message", Agent::codex, "Stop", {}, false, true, true, true},
        {"grok stop", Agent::grok, "Stop", {}, false, false, false, true},
        {"antigravity stop", Agent::antigravity, "Stop", {}, false, false, false, true},
        {"launched codex stop", Agent::codex, "Stop", {}, true, false, false, false},
        {"launched permission", Agent::claude, "PermissionRequest", {}, true, false, false, false},
        {"grok permission", Agent::grok, "PermissionRequest", {}, false, false, false, true},
        {"claude question", Agent::claude, "PreToolUse", "AskUserQuestion", false, false, false, true},
        {"claude other tool", Agent::claude, "PreToolUse", "Bash", false, false, false, false},
        {"codex question tool", Agent::codex, "PreToolUse", "AskUserQuestion", false, false, false,
         false},
        {"prompt", Agent::claude, "UserPromptSubmit", {}, false, false, false, false},
    };
    std::size_t received = 0;
    for (const auto& c : cases) {
        realMessage = c.realMessageOn;
        trusted = c.accessibility;
        std::string session = "s-" + newRequestID();
        std::string transcript = c.agent == Agent::codex    ? transcripts.codexFor(session)
                                 : c.agent == Agent::claude ? transcripts.claudeTyped
                                                            : (dir / "no-transcript.jsonl").string();
        HookEvent event = makeEvent(c.agent, c.event, session, transcript);
        event.toolName = c.tool;
        if (c.launchedHeadless) {
            event.headless = true;
            event.launcher = AgentLauncher{Agent::claude, "parent"};
        }
        RawClient client(path);
        ASSERT_TRUE(client.send(event)) << c.name;
        if (c.held) {
            auto ready = client.next();
            ASSERT_TRUE(ready) << c.name;
            EXPECT_EQ(ready->kind, ReplyKind::ready) << c.name;
        } else {
            EXPECT_TRUE(client.ended()) << c.name;  // no line: the connection just ends
        }
        ASSERT_TRUE(recorder.waitForReceived(++received)) << c.name;
        auto last = recorder.received().back();
        EXPECT_EQ(last.first.sessionID, session) << c.name;
        EXPECT_EQ(last.second, c.held) << c.name;
    }
}

TEST_F(BridgeTest, HeldEventTheFilterRefusesGetsReadyThenTheEnd) {
    for (const char* name : {"Stop", "PermissionRequest"}) {
        RawClient client(path);
        ASSERT_TRUE(client.send(makeEvent(Agent::claude, name, "sdk-run", transcripts.claudeSdk)));
        auto ready = client.next();
        ASSERT_TRUE(ready) << name;
        EXPECT_EQ(ready->kind, ReplyKind::ready);
        EXPECT_TRUE(client.ended()) << name;
    }
    EXPECT_TRUE(recorder.received().empty());
    EXPECT_TRUE(recorder.expired().empty());
}

TEST_F(BridgeTest, FilterVerdictsAreRemembered) {
    const std::string later = (dir / "later.jsonl").string();
    auto sendPrompt = [&] {
        RawClient client(path);
        EXPECT_TRUE(client.send(makeEvent(Agent::claude, "UserPromptSubmit", "s-later", later)));
        EXPECT_TRUE(client.ended());
    };
    sendPrompt();  // no transcript yet: nothing known; the prompt waits for it
    // Undecided, remembered with the file as it is (not there), so it is read only once there.
    ASSERT_TRUE(eventually([&] { return server->filter().size() == 1; }));
    EXPECT_TRUE(recorder.received().empty());
    EXPECT_EQ(server->gate().waiting(), 1u);

    writeFile(later, R"({"entrypoint":"cli"})" "\n");
    ASSERT_TRUE(recorder.waitForReceived(1));  // now typed in: accepted and settled
    sendPrompt();
    ASSERT_EQ(recorder.received().size(), 2u);

    fs::remove(later);
    sendPrompt();  // the settled verdict stands without the file
    EXPECT_EQ(recorder.received().size(), 3u);
    EXPECT_EQ(server->filter().size(), 1u);
}

// A line is read only as deep as inputs are: one nested deeper (here under a key the event
// does not know) is no event, and the server goes on with the next connection.
TEST_F(BridgeTest, ALineNestedDeeperThanInputsAreReadIsNoEvent) {
    const HookEvent event = makeEvent(Agent::claude, "UserPromptSubmit", "s1", transcripts.claudeTyped);
    const struct {
        std::size_t arrays;  // inside the event's object
        bool received;
    } cases[] = {
        {BoundedJson::inputDepth - 1, true},
        {BoundedJson::inputDepth, false},
        {7000, false},
        {32000, false},  // as deep as a line can be
    };
    std::size_t received = 0;
    for (const auto& c : cases) {
        nlohmann::json wire = toJson(event);
        wire["extra"] = "@";
        std::string line = wire.dump();
        line.replace(line.find(R"("@")"), 3, std::string(c.arrays, '[') + std::string(c.arrays, ']'));
        RawClient client(path);
        ASSERT_TRUE(client.sendLine(line));
        EXPECT_TRUE(client.ended()) << c.arrays;
        // A new session's event reaches the store once the gate's thread has judged it.
        if (c.received) {
            EXPECT_TRUE(recorder.waitForReceived(++received)) << c.arrays;
        }
        EXPECT_EQ(recorder.received().size(), received) << c.arrays;
    }
}

TEST_F(BridgeTest, TruncatedQuestionGetsReadyThenTheEnd) {
    HookEvent question = makeEvent(Agent::claude, "PreToolUse", "s1", transcripts.claudeTyped);
    question.toolName = "AskUserQuestion";
    question.toolInput = R"({"questions":[{"question":"Hangi)";
    question.inputTruncated = true;
    RawClient client(path);
    ASSERT_TRUE(client.send(question));
    auto ready = client.next();
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->kind, ReplyKind::ready);
    EXPECT_TRUE(client.ended());
    EXPECT_TRUE(recorder.received().empty());
    EXPECT_TRUE(recorder.expired().empty());
    std::lock_guard guard(server->lock());
    EXPECT_TRUE(server->pendingLocked().empty());
}

TEST_F(BridgeTest, DecisionThenPrintedThenExpired) {
    HookEvent request = makeEvent(Agent::claude, "PermissionRequest", "s1", transcripts.claudeTyped);
    RawClient client(path);
    ASSERT_TRUE(client.send(request));
    ASSERT_EQ(kindOf(client.next()), "ready");
    ASSERT_TRUE(recorder.waitForReceived(1));
    EXPECT_TRUE(recorder.received()[0].second);

    const std::string allow = DecisionOutput::permission(true);
    {
        std::lock_guard guard(server->lock());
        ASSERT_TRUE(server->pendingLocked().contains(request.requestID));
        EXPECT_TRUE(server->decide(request.requestID, allow));
        EXPECT_FALSE(server->decide(request.requestID, allow));  // answered already
    }
    auto output = client.next();
    ASSERT_TRUE(output);
    EXPECT_EQ(output->kind, ReplyKind::output);
    EXPECT_EQ(output->outputJSON, allow);
    ASSERT_TRUE(client.sendLine(R"({"kind":"printed"})"));
    ASSERT_TRUE(recorder.waitForExpired(1));
    EXPECT_EQ(recorder.endings(), (std::vector<std::string>{"printed:" + request.requestID,
                                                            "expired:" + request.requestID}));
}

TEST_F(BridgeTest, EndingsWithoutAnAnswer) {
    struct Case {
        const char* name;
        const char* event;
        std::function<bool(BridgeServer&, const std::string&)> end;  // nullptr: the hook leaves
        bool closeLine;
    };
    const std::vector<Case> cases = {
        {"decide without output", "PermissionRequest",
         [](BridgeServer& s, const std::string& id) {
             std::lock_guard guard(s.lock());
             return s.decide(id, std::nullopt);
         },
         true},
        {"reply without text", "Stop",
         [](BridgeServer& s, const std::string& id) { return s.reply(id, std::nullopt, "context"); },
         true},
        {"withdrawal", "Stop",
         [](BridgeServer& s, const std::string& id) {
             std::lock_guard guard(s.lock());
             return s.withdrawLocked(id);
         },
         true},
        {"hook goes away", "PermissionRequest", nullptr, false},
    };
    std::size_t count = 0;
    for (const auto& c : cases) {
        HookEvent event = makeEvent(Agent::claude, c.event, "s-" + newRequestID(), transcripts.claudeTyped);
        RawClient client(path);
        ASSERT_TRUE(client.send(event));
        ASSERT_EQ(kindOf(client.next()), "ready");
        ASSERT_TRUE(recorder.waitForReceived(++count));
        if (c.end) {
            EXPECT_TRUE(c.end(*server, event.requestID)) << c.name;
            auto line = client.next();
            ASSERT_TRUE(line) << c.name;
            EXPECT_EQ(toJson(*line), nlohmann::json({{"kind", "close"}})) << c.name;
            EXPECT_TRUE(client.ended()) << c.name;
            // Nothing is held any more.
            std::lock_guard guard(server->lock());
            EXPECT_FALSE(server->withdrawLocked(event.requestID)) << c.name;
            EXPECT_FALSE(server->decide(event.requestID, "{}")) << c.name;
        } else {
            client.close();
        }
        ASSERT_TRUE(recorder.waitForExpired(count)) << c.name;
        EXPECT_EQ(recorder.expired().back(), event.requestID) << c.name;
    }
    EXPECT_TRUE(recorder.printed().empty());
}

TEST_F(BridgeTest, AWorkerThatThrowsEndsItsConnectionAndTheServerGoesOn) {
    // The store's side throws while taking a held request in; the process must not end.
    server->stop();
    BridgeCallbacks callbacks = recorder.callbacks();
    callbacks.receive = [record = callbacks.receive](
                            const HookEvent& event,
                            std::optional<std::chrono::steady_clock::time_point> heldUntil) {
        if (event.sessionID == "boom") throw std::runtime_error("store gone");
        record(event, heldUntil);
    };
    server = makeServer(path);
    server->setCallbacks(std::move(callbacks));
    server->start();

    HookEvent failing = makeEvent(Agent::claude, "PermissionRequest", "boom", transcripts.claudeTyped);
    RawClient first(path);
    ASSERT_TRUE(first.send(failing));
    ASSERT_EQ(kindOf(first.next()), "ready");
    EXPECT_TRUE(first.ended()) << "the hook hears the end and asks in the agent's own window";
    ASSERT_TRUE(recorder.waitForExpired(1)) << "the held request ends like any other";
    EXPECT_EQ(recorder.expired(), std::vector<std::string>{failing.requestID});
    {
        std::lock_guard guard(server->lock());
        EXPECT_FALSE(server->pendingLocked().contains(failing.requestID));
    }

    // The same request id may be held again, and the next one is served as usual.
    HookEvent next = makeEvent(Agent::claude, "PermissionRequest", "s1", transcripts.claudeTyped);
    next.requestID = failing.requestID;
    RawClient second(path);
    ASSERT_TRUE(second.send(next));
    ASSERT_EQ(kindOf(second.next()), "ready");
    ASSERT_TRUE(recorder.waitForReceived(1));
    {
        std::lock_guard guard(server->lock());
        EXPECT_TRUE(server->decide(next.requestID, std::nullopt));
    }
    EXPECT_EQ(kindOf(second.next()), "close");
    EXPECT_TRUE(second.ended());
}

TEST_F(BridgeTest, AnswersToUnknownOrPassedRequestsWriteNothing) {
    stopWindow = 0.1;
    HookEvent stop = makeEvent(Agent::codex, "Stop", "s1", transcripts.codexFor("s1"));
    RawClient client(path);
    ASSERT_TRUE(client.send(stop));
    ASSERT_EQ(kindOf(client.next()), "ready");
    ASSERT_TRUE(recorder.waitForExpired(1));  // the hold ran out
    EXPECT_FALSE(server->reply(stop.requestID, "geç kaldı", "context"));
    EXPECT_TRUE(client.ended());  // nothing but the end

    EXPECT_FALSE(server->reply("no-such-request", "x", std::nullopt));
    std::lock_guard guard(server->lock());
    EXPECT_FALSE(server->decide("no-such-request", "{}"));
    EXPECT_FALSE(server->withdrawLocked("no-such-request"));
}

TEST_F(BridgeTest, ReplyLeavesAnEchoOnlyForClaude) {
    HookEvent claudeStop = makeEvent(Agent::claude, "Stop", "c-session", transcripts.claudeTyped);
    HookEvent codexStop = makeEvent(Agent::codex, "Stop", "x-session", transcripts.codexFor("x-session"));
    for (const HookEvent* stop : {&claudeStop, &codexStop}) {
        RawClient client(path);
        ASSERT_TRUE(client.send(*stop));
        ASSERT_EQ(kindOf(client.next()), "ready");
        ASSERT_TRUE(recorder.waitForReceived(stop == &claudeStop ? 1 : 2));
        EXPECT_TRUE(server->reply(stop->requestID, "devam et", "block"));
        auto line = client.next();
        ASSERT_TRUE(line);
        EXPECT_EQ(*line, BridgeReply::reply("devam et", "block"));
    }
    EXPECT_FALSE(server->echoes().consume("x-session", 0, ""));

    auto display = [&](Agent agent, const std::string& session, std::optional<std::int64_t> index) {
        HookEvent event = makeEvent(agent, "MessageDisplay", session, transcripts.claudeTyped);
        event.index = index;
        event.delta = "I'll run it.";
        RawClient client(path);
        EXPECT_TRUE(client.send(event));
        auto line = client.next();
        EXPECT_TRUE(client.ended());
        return line;
    };
    // None of these takes the echo, so the last one still finds it.
    EXPECT_FALSE(display(Agent::claude, "c-session", 1));
    EXPECT_FALSE(display(Agent::claude, "c-session", std::nullopt));
    EXPECT_FALSE(display(Agent::codex, "c-session", 0));
    EXPECT_FALSE(display(Agent::claude, "other-session", 0));
    auto echo = display(Agent::claude, "c-session", 0);
    ASSERT_TRUE(echo);
    EXPECT_EQ(*echo, BridgeReply::output(DecisionOutput::echo("devam et", "I'll run it.")));
    EXPECT_FALSE(display(Agent::claude, "c-session", 0));  // consumed once

    // Only the two stops reached the store.
    EXPECT_EQ(recorder.received().size(), 2u);
}

TEST_F(BridgeTest, StopEndsEveryHeldHook) {
    const int before = openDescriptors();
    std::vector<std::unique_ptr<RawClient>> clients;
    std::set<std::string> ids;
    for (int i = 0; i < 6; ++i) {
        std::string session = "s" + std::to_string(i);
        HookEvent event = i % 2 ? makeEvent(Agent::codex, "Stop", session, transcripts.codexFor(session))
                                : makeEvent(Agent::claude, "PermissionRequest", session,
                                            transcripts.claudeTyped);
        ids.insert(event.requestID);
        clients.push_back(std::make_unique<RawClient>(path));
        ASSERT_TRUE(clients.back()->send(event));
        ASSERT_EQ(kindOf(clients.back()->next()), "ready");
    }
    ASSERT_TRUE(recorder.waitForReceived(6));

    // The hooks must see the end while their holds (60 s and 40 s) still run.
    std::thread stopping([&] { server->stop(); });
    for (auto& client : clients) EXPECT_TRUE(client->ended(10));
    stopping.join();
    // stop() returns once every connection thread has ended.
    auto expired = recorder.expired();
    EXPECT_EQ(std::set<std::string>(expired.begin(), expired.end()), ids);
    EXPECT_EQ(expired.size(), ids.size());
    EXPECT_EQ(statOf(path).st_ino, 0u) << "socket file left behind";
    EXPECT_FALSE(Wire::connect(path));

    clients.clear();
    // The listener, the accept thread's wake-up and the lock beside the socket, and nothing
    // else, are gone.
    EXPECT_EQ(openDescriptors(), before - 3);
}

// Lines of one shown session's tool uses, each as its hook sends it.
std::vector<std::string> toolLines(int count, const std::string& transcript) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        HookEvent event = makeEvent(Agent::claude, "PostToolUse", "quitting", transcript);
        event.toolName = "tool-" + std::to_string(i);
        lines.push_back(toJson(event).dump() + "\n");
    }
    return lines;
}

std::set<std::string> toolsReceived(Recorder& recorder) {
    std::set<std::string> tools;
    for (const auto& [event, held] : recorder.received())
        if (event.event == "PostToolUse" && event.toolName) tools.insert(*event.toolName);
    return tools;
}

// Hooks that delivered their event and ended just before the app quits: every line already
// queued for the server when it stops reaches the store before the socket closes, so the quit
// saves it.
TEST_F(BridgeTest, LinesQueuedWhenTheServerStopsStillReachTheStore) {
    // Taking in a thousand queued lines may take a loaded machine far longer than the quit's
    // own bound; the stop still ends as soon as the queue is empty.
    server->stop();
    quitDrain = 300;
    server = makeServer(path);
    server->start();
    RawClient prompt(path);
    ASSERT_TRUE(prompt.send(makeEvent(Agent::claude, "UserPromptSubmit", "quitting", transcripts.claudeTyped)));
    ASSERT_TRUE(recorder.waitForSession("quitting"));

    // A process each, all at once, as hooks started together come: faster than one accept
    // thread takes them in, so that many still wait in the listener's queue at the stop.
    constexpr int burst = 1000;
    LineSenders senders(path, toolLines(burst, transcripts.claudeTyped));
    ASSERT_TRUE(senders.forked());
    ASSERT_EQ(senders.release(), burst);
    server->stop();
    EXPECT_EQ(toolsReceived(recorder).size(), std::size_t(burst));
}

// The app's own bound on taking in what was delivered before the quit holds a listener's queue
// of lines: every one that waits there when the stop begins reaches the store.
TEST_F(BridgeTest, TheAppsOwnQuitDrainTakesInTheListenersQueue) {
    ASSERT_EQ(quitDrain, BridgeSettings{}.quitDrain) << "the app's own bound";
    RawClient prompt(path);
    ASSERT_TRUE(prompt.send(makeEvent(Agent::claude, "UserPromptSubmit", "quitting", transcripts.claudeTyped)));
    ASSERT_TRUE(recorder.waitForSession("quitting"));

    // Within the queue, several turns of the accept thread long.
    constexpr int queued = 200;
    static_assert(queued < BridgeServer::listenQueue);
    LineSenders senders(path, toolLines(queued, transcripts.claudeTyped));
    ASSERT_TRUE(senders.forked());
    std::thread stopping;
    {
        // The server takes nothing in while its lock is held: every line waits in the queue, and
        // the stop is asked for before the lock is let go.
        std::lock_guard busy(server->lock());
        ASSERT_EQ(senders.release(), queued);
        stopping = std::thread([&] { server->stop(); });
    }
    stopping.join();
    EXPECT_EQ(toolsReceived(recorder).size(), std::size_t(queued));
}

// A burst of hooks is served by workers that were ready before it, not by a thread started
// for each connection.
TEST_F(BridgeTest, ABurstOfShortConnectionsIsServedByWorkersNotAThreadEach) {
    server->stop();
    server = makeServer(path);
    std::mutex lock;
    std::set<pid_t> handing;
    std::atomic<int> got{0};
    BridgeCallbacks callbacks;
    callbacks.receive = [&](const HookEvent&, std::optional<std::chrono::steady_clock::time_point>) {
        std::lock_guard guard(lock);
        handing.insert(::gettid());
        ++got;
    };
    server->setCallbacks(callbacks);
    server->start();
    RawClient prompt(path);
    ASSERT_TRUE(prompt.send(makeEvent(Agent::claude, "UserPromptSubmit", "burst", transcripts.claudeTyped)));
    ASSERT_TRUE(eventually([&] { return got == 1; }));

    // A process each, as hooks are.
    constexpr int burst = 1000;
    std::vector<std::string> lines;
    for (int i = 0; i < burst; ++i)
        lines.push_back(toJson(makeEvent(Agent::claude, "PostToolUse", "burst", transcripts.claudeTyped)).dump());
    LineSenders senders(path, lines);
    ASSERT_TRUE(senders.forked());
    ASSERT_EQ(senders.release(), burst);
    ASSERT_TRUE(eventually([&] { return got == burst + 1; }));
    std::lock_guard guard(lock);
    EXPECT_LT(handing.size(), std::size_t(burst / 4)) << "threads that handed an event over";
}

TEST_F(BridgeTest, ForeignPeerIsClosedUnread) {
    server->stop();
    server = makeServer(path);
    server->setPeerCheck([](int) { return false; });
    server->start();
    RawClient client(path);
    ASSERT_TRUE(client.connected());
    // The server may already have closed: the send may fail, and nothing may come back.
    client.send(makeEvent(Agent::claude, "PermissionRequest", "s1", transcripts.claudeTyped));
    EXPECT_TRUE(client.ended());
    EXPECT_TRUE(recorder.received().empty());
}

// On a busy machine a hook can be kept off the processor between connecting and sending its
// event for far longer than it takes to run: its event still comes through, held where it asks.
TEST_F(BridgeTest, AHookSlowToSendItsEventIsStillHeard) {
    RawClient prompt(path);
    ASSERT_TRUE(prompt.connected());
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_TRUE(prompt.send(makeEvent(Agent::claude, "UserPromptSubmit", "s1", transcripts.claudeTyped)));
    ASSERT_TRUE(recorder.waitForReceived(1));

    RawClient request(path);
    ASSERT_TRUE(request.connected());
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_TRUE(request.send(makeEvent(Agent::claude, "PermissionRequest", "s1", transcripts.claudeTyped)));
    const std::optional<BridgeReply> ready = request.next();
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->kind, ReplyKind::ready);
    ASSERT_TRUE(recorder.waitForReceived(2));
    EXPECT_EQ(recorder.received()[1].first.event, "PermissionRequest");
    EXPECT_TRUE(recorder.received()[1].second);
}

// Whether `pid` is one of this process's ancestors.
bool isOurAncestor(std::int32_t pid) {
    for (std::optional<std::int32_t> up = ProcessAncestry::parent(::getpid()); up; up = ProcessAncestry::parent(*up))
        if (*up == pid) return true;
    return false;
}

// The agent an event names is taken only where it is the connecting process's ancestor: the
// hook's own numbers may be another pid namespace's. Here the test is the hook; a process
// beside it, named after the agent, is no agent of its.
TEST_F(BridgeTest, AnEventNamesOnlyAnAgentAboveTheHook) {
    const fs::path program = dir / "claude";
    fs::create_symlink("/bin/sh", program);
    int hold[2];
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, hold[0], 0);
    std::string argv0 = program.string(), c = "-c", script = "read line";
    char* argv[] = {argv0.data(), c.data(), script.data(), nullptr};
    pid_t beside = 0;
    ASSERT_EQ(::posix_spawn(&beside, argv0.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(hold[0]);
    struct Ended {
        int hold;
        pid_t pid;
        ~Ended() {
            ::close(hold);
            ::waitpid(pid, nullptr, 0);
        }
    } ended{hold[1], beside};
    const std::optional<ProcessIdentity> besideUs = ProcessAncestry::identity(beside);
    const std::optional<ProcessIdentity> parent = ProcessAncestry::identity(::getppid());
    ASSERT_TRUE(besideUs && parent);

    struct Case {
        const char* name;
        std::optional<ProcessIdentity> agentProcess;
        std::optional<std::int32_t> pid;
        bool kept;
    };
    const Case cases[] = {
        {"its parent", parent, parent->pid, true},
        {"its parent's id, started at another time", ProcessIdentity{parent->pid, parent->started + 1}, std::nullopt,
         false},
        {"a process beside it", besideUs, besideUs->pid, false},
        {"a process beside it, by its id alone", std::nullopt, besideUs->pid, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HookEvent request = makeEvent(Agent::claude, "PermissionRequest", "s1", transcripts.claudeTyped);
        request.agentProcess = c.agentProcess;
        request.pid = c.pid;
        RawClient client(path);
        ASSERT_TRUE(client.send(request));
        ASSERT_EQ(kindOf(client.next()), "ready");
        ASSERT_TRUE(recorder.waitForHeld(request.requestID));
        std::optional<HookEvent> heard;
        for (const auto& [event, held] : recorder.received())
            if (event.requestID == request.requestID) heard = event;
        ASSERT_TRUE(heard);
        if (c.kept) {
            EXPECT_EQ(heard->agentProcess, c.agentProcess);
            EXPECT_EQ(heard->pid, c.pid);
            continue;
        }
        if (c.agentProcess) {
            EXPECT_NE(heard->agentProcess, c.agentProcess);
        }
        if (c.pid) {
            EXPECT_NE(heard->pid, c.pid);
        }
        // Run by an agent of that name, the test finds that one above it.
        if (heard->agentProcess) {
            EXPECT_TRUE(isOurAncestor(heard->agentProcess->pid));
        }
        if (heard->pid) {
            EXPECT_TRUE(isOurAncestor(*heard->pid));
        }
    }
}

TEST_F(BridgeTest, UnusableFirstLinesAreDropped) {
    const std::vector<std::string> lines = {
        "not json",
        "{}",
        "",
        R"({"agent":"claude","event":"Stop"})",
        std::string(Bridge::lineLimit, 'x'),
    };
    for (const auto& line : lines) {
        RawClient client(path);
        ASSERT_TRUE(client.sendLine(line));
        EXPECT_TRUE(client.ended()) << line.substr(0, 40);
    }
    RawClient silent(path);  // sends nothing: dropped once its time to send is up
    EXPECT_TRUE(silent.ended());
    EXPECT_TRUE(recorder.received().empty());
}

}  // namespace
}  // namespace pindle::test
