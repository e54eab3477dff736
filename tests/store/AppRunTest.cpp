// The Pindle executable as a user starts it, in a temporary home folder: it hears the real
// pindle-hook, tells what it does on standard error, and on SIGTERM or SIGINT saves its
// sessions and closes its socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "Flood.h"
#include "HookProcess.h"
#include "RivirOzid/DesktopFilter.h"
#include "RivirOzid/Files.h"
#include "RivirOzid/HookEvent.h"
#include "RivirOzid/SessionArchive.h"
#include "RivirOzid/Wire.h"
#include "support/AppProcess.h"
#include "support/FileEvents.h"
#include "support/PrivateXServer.h"
#include "support/TempDir.h"
#include "support/HookUnderTest.h"

namespace pindle::test {
namespace {

using namespace std::chrono_literals;

const std::string hookProgram = hookUnderTest();
const std::string sessionID = "f8362cf2-ef13-40b8-95f1-a6028b1026ad";

// How many times standard error holds `text`.
std::size_t occurrences(const std::string& err, const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) ++count;
    return count;
}

class AppRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        transcript = home / ".claude/projects/-home-dev-work" / (sessionID + ".jsonl");
        writeFile(transcript, readFile(std::filesystem::path(PINDLE_FIXTURES) /
                                       "store-events/claude-typed.jsonl"));
        makeFolders(home / "run");
        // Started by a person from where a user installs it, wherever the build lies.
        installed = AppProcess::install(home.path());
    }
    // HOME, the runtime folder and `extra` ("NAME=value" entries, such as XDG folders), with
    // the windows drawn offscreen.
    std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> entries = {"HOME=" + home.path().string(),
                                            "XDG_RUNTIME_DIR=" + (home / "run").string(),
                                            "QT_QPA_PLATFORM=offscreen", "PATH=" + systemPath()};
        entries.insert(entries.end(), extra.begin(), extra.end());
        return entries;
    }
    // On an X server, as the app runs for a user: there the toolkit has everything the app
    // asks of it (offscreen has no tray and cannot raise a window, and says so). As after a
    // plain ssh or su login, no runtime folder is set; a fallback of the app's own goes into
    // the test's temporary folder.
    std::vector<std::string> environmentOn(const PrivateXServer& x) const {
        // No session bus of the test's own: one started for this server would end with it.
        return {"HOME=" + home.path().string(), "TMPDIR=" + (home / "run").string(),
                "PATH=" + systemPath(), "DISPLAY=" + x.display(),
                "DBUS_SESSION_BUS_ADDRESS=disabled:", "GSETTINGS_BACKEND=memory"};
    }
    // The hook as an agent runs it, finding the app's socket from the same environment.
    HookResult hook(const std::string& event, const std::string& fixture,
                    const std::string& session = sessionID,
                    const std::vector<std::string>& extra = {}) {
        auto input = nlohmann::json::parse(readFile(std::filesystem::path(PINDLE_SHARED_FIXTURES) /
                                                    "agent-hooks/claude-2.1.346" / fixture));
        input["session_id"] = session;
        input["transcript_path"] = transcript.string();
        std::vector<std::string> entries = {"HOME=" + home.path().string()};
        entries.insert(entries.end(), extra.begin(), extra.end());
        return HookProcess(hookProgram, {"claude", event}, input.dump(), entries).wait();
    }
    std::filesystem::path support() const { return home / ".local/share/Pindle"; }
    // A permission request of the typed session as the hook sends it, from a client that waits
    // for "ready" as long as a loaded machine needs: whether it was told "ready" and the app
    // took it in. The connection is let go then.
    bool heldAndHeard(AppProcess& app, const std::string& socket) {
        auto input = nlohmann::json::parse(readFile(std::filesystem::path(PINDLE_SHARED_FIXTURES) /
                                                    "agent-hooks/claude-2.1.346/PermissionRequest.touch.json"));
        input["session_id"] = sessionID;
        input["transcript_path"] = transcript.string();
        const std::string heard = "event claude PermissionRequest " + sessionID;
        app.readAvailable();
        const std::size_t before = occurrences(app.err, heard);
        const std::optional<int> fd = Wire::connect(socket, 5.0);
        if (!fd) return false;
        const bool told =
            Wire::send(HookEvent::fromInput(Agent::claude, "PermissionRequest", input), *fd, 5) && [&] {
                const std::optional<std::string> line = Wire::line(*fd, 60, Bridge::lineLimit);
                const std::optional<BridgeReply> reply = line ? bridgeReplyFromJsonText(*line) : std::nullopt;
                return reply && reply->kind == ReplyKind::ready;
            }();
        const auto until = std::chrono::steady_clock::now() + 2min;
        while (told && occurrences(app.err, heard) <= before && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(20ms);
            app.readAvailable();
        }
        const bool reached = told && occurrences(app.err, heard) > before;
        ::close(*fd);
        return reached;
    }
    // The archive once it holds at least `count` rows: the app writes it a moment after the
    // events that changed the list.
    std::vector<ArchivedSession> archiveOnceItHolds(std::size_t count) const {
        for (int tries = 0; tries < 200; ++tries) {
            std::vector<ArchivedSession> rows = SessionArchive::load(support() / "sessions.json");
            if (rows.size() >= count) return rows;
            std::this_thread::sleep_for(50ms);
        }
        return SessionArchive::load(support() / "sessions.json");
    }

    // Starts the app and sends a turn through the real hook, both with `xdg` set: the socket,
    // the archive, the log and the settings are in the "Pindle" folder of `data`, `state` and
    // `config`.
    void expectOurFilesIn(const std::vector<std::string>& xdg, const std::filesystem::path& data,
                          const std::filesystem::path& state,
                          const std::filesystem::path& config) {
        AppProcess app(environment(xdg), {}, {}, {}, installed);
        ASSERT_TRUE(app.waitFor("bridge listening on " + (data / "Pindle/bridge.sock").string()))
            << app.err;
        EXPECT_NE(app.err.find("settings " + (config / "Pindle/settings.json").string()),
                  std::string::npos)
            << app.err;
        // The hook finds the socket through the same variables; a turn that asks for the user
        // is logged.
        EXPECT_EQ(hook("UserPromptSubmit", "UserPromptSubmit.json", sessionID, xdg).exitCode, 0);
        ASSERT_TRUE(app.waitFor("claude:" + sessionID + " Çalışıyor")) << app.err;
        const nlohmann::json notification = {{"session_id", sessionID},
                                             {"transcript_path", transcript.string()},
                                             {"cwd", "/home/dev/work"},
                                             {"hook_event_name", "Notification"},
                                             {"message", "Claude needs your permission"},
                                             {"notification_type", "permission_prompt"}};
        std::vector<std::string> hookEnvironment = {"HOME=" + home.path().string()};
        hookEnvironment.insert(hookEnvironment.end(), xdg.begin(), xdg.end());
        EXPECT_EQ(HookProcess(hookProgram, {"claude", "Notification"}, notification.dump(),
                              hookEnvironment)
                      .wait()
                      .exitCode,
                  0);
        ASSERT_TRUE(app.waitFor("claude:" + sessionID + " Seni bekliyor")) << app.err;
        EXPECT_EQ(app.stop(SIGTERM), 0);

        EXPECT_EQ(SessionArchive::load(data / "Pindle/sessions.json").size(), 1u);
        EXPECT_TRUE(std::filesystem::exists(state / "Pindle/autoopen.log"));
        EXPECT_FALSE(std::filesystem::exists(data / "Pindle/bridge.sock"));
    }

    TempDir home;
    std::filesystem::path transcript;
    std::filesystem::path installed;
};

TEST_F(AppRunTest, HearsTheHookAndSavesAndClosesOnSigterm) {
    PrivateXServer x;
    ASSERT_FALSE(x.display().empty()) << "no private X server";
    AppProcess app(environmentOn(x), {}, {}, {}, installed);
    ASSERT_TRUE(app.waitFor("bridge listening on " + (support() / "bridge.sock").string()))
        << app.err;
    EXPECT_NE(app.err.find("settings " + (home / ".config/Pindle/settings.json").string()),
              std::string::npos)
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
    const std::vector<ArchivedSession> before = archiveOnceItHolds(2);
    ASSERT_EQ(before.size(), 2u);
    const Date saved = before.at(0).updated;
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
    // Nothing but our own lines: no toolkit warnings at start or at the end, none about the
    // runtime folder either.
    EXPECT_TRUE(app.onlyOwnLines()) << app.err;
    EXPECT_FALSE(std::filesystem::exists(support() / "bridge.sock"));
    const auto rows = SessionArchive::load(support() / "sessions.json");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].sessionID, sessionID);
    EXPECT_GT(rows[0].updated, saved);
    EXPECT_EQ(rows[0].title, "Kuş sayımı");
    struct stat info {};
    ASSERT_EQ(::stat((support() / "sessions.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(support().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Started again, it brings the session back from the archive.
    AppProcess again(environment(), {}, {}, {}, installed);
    ASSERT_TRUE(again.waitFor("2 restored")) << again.err;
    EXPECT_EQ(again.stop(SIGINT), 0);
}

TEST_F(AppRunTest, ABurstOfEventsIsAFewWritesAndCompleteAfterQuitting) {
    AppProcess app(environment(), {}, {}, {}, installed);
    ASSERT_TRUE(app.waitFor("bridge listening")) << app.err;
    // Every replacement of the archive is a rename into the folder.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, support().c_str(), IN_MOVED_TO), 0);

    // The events as the hook sends them, each on a connection of its own from a process of its
    // own, all at once. (Hundreds of sanitized hook processes at once would spend longer starting
    // than the wire allows between a connect and its event; the hooks' own burst is the bridge
    // load test's.)
    constexpr int events = 200;
    const auto input = nlohmann::json::parse(readFile(std::filesystem::path(PINDLE_SHARED_FIXTURES) /
                                                      "agent-hooks/claude-2.1.346/PostToolUse.echo.json"));
    std::vector<std::string> lines;
    for (int i = 0; i < events; ++i) {
        nlohmann::json tool = input;
        tool["session_id"] = "burst-" + std::to_string(i);
        tool["transcript_path"] = transcript.string();
        lines.push_back(toJson(HookEvent::fromInput(Agent::claude, "PostToolUse", tool)).dump());
    }
    LineSenders burst((support() / "bridge.sock").string(), lines);
    ASSERT_TRUE(burst.forked());
    ASSERT_EQ(burst.release(), events);
    for (int i = 0; i < events; ++i)
        ASSERT_TRUE(app.waitFor("claude:burst-" + std::to_string(i) + " ")) << i << app.err;
    EXPECT_EQ(app.stop(SIGTERM), 0) << app.err;

    int writes = 0;
    char buffer[4096];
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && std::string(event->name) == "sessions.json") ++writes;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    EXPECT_GE(writes, 1);
    EXPECT_LE(writes, 20) << "one write per event would be " << events;
    EXPECT_EQ(SessionArchive::load(support() / "sessions.json").size(), std::size_t(events));
}

// Any program of the user may write on the socket and skip the hook's bounds. The app keeps of
// such a line no more than the hook sends: the same session through the real hook is the same
// session, and nothing past the bounds is told or saved.
TEST_F(AppRunTest, ALineWrittenPastTheHooksBoundsIsCutAtTheDoorAsTheHookCutsIt) {
    AppProcess app(environment(), {}, {}, {}, installed);
    ASSERT_TRUE(app.waitFor("bridge listening")) << app.err;
    // "ş" straddles the 4,096th byte: the cut ends before it.
    const std::string longID = std::string(HookEvent::fieldLimit - 1, 'a') + "\u015F" + std::string(12'000, 'b');
    const std::string cut(HookEvent::fieldLimit - 1, 'a');
    HookEvent line = HookEvent::fromInput(
        Agent::claude, "UserPromptSubmit",
        {{"session_id", "s"}, {"transcript_path", transcript.string()}, {"prompt", "merhaba"}});
    line.sessionID = longID;
    // Within the wire's line, each past its bound.
    line.cwd = std::string(12'000, 'c');
    line.message = std::string(12'000, 'm');
    const std::optional<int> fd = Wire::connect((support() / "bridge.sock").string());
    ASSERT_TRUE(fd.has_value());
    ASSERT_TRUE(Wire::send(line, *fd, 1));
    ::close(*fd);
    ASSERT_TRUE(app.waitFor("event claude UserPromptSubmit " + cut)) << app.err.substr(0, 2000);

    // The agent's own event of the session, with the id as long as it gave it.
    EXPECT_EQ(hook("PostToolUse", "PostToolUse.echo.json", longID).exitCode, 0);
    ASSERT_TRUE(app.waitFor("event claude PostToolUse " + cut)) << app.err.substr(0, 2000);
    EXPECT_EQ(app.stop(SIGTERM), 0);
    EXPECT_EQ(app.err.find(cut + "\u015F"), std::string::npos) << "the id was told past its bound";
    const std::vector<ArchivedSession> rows = SessionArchive::load(support() / "sessions.json");
    ASSERT_EQ(rows.size(), 1u) << "the line and the hook's event are one session";
    EXPECT_EQ(rows[0].sessionID, cut);
}

// A letter with 31,000 combining marks is one character of 62 KB, and a card of it stalls the
// panel's layout. Sent as a stop's message by the real hook, or written straight on the socket
// past the hook's bounds, it reaches the app as the letter with thirty of its marks: that is
// all the app tells, shows and saves of it, and a prompt typed next is saved on the quit.
TEST_F(AppRunTest, ALetterWithThousandsOfMarksReachesTheAppWithThirtyOfThem) {
    AppProcess app(environment(), {}, {}, {}, installed);
    ASSERT_TRUE(app.waitFor("bridge listening")) << app.err;
    std::string stacked = "a";
    for (int i = 0; i < 31'000; ++i) stacked += "\u0301";
    const std::string kept = stacked.substr(0, 1 + 30 * 2);

    const std::string other = "written-past-the-hook";
    for (const std::string& id : {sessionID, other}) {
        EXPECT_EQ(hook("UserPromptSubmit", "UserPromptSubmit.json", id).exitCode, 0);
        ASSERT_TRUE(app.waitFor("claude:" + id + " Çalışıyor")) << app.err;
    }
    auto input = nlohmann::json::parse(
        readFile(std::filesystem::path(PINDLE_SHARED_FIXTURES) / "agent-hooks/claude-2.1.346/Stop.json"));
    input["session_id"] = sessionID;
    input["transcript_path"] = transcript.string();
    input["last_assistant_message"] = stacked;
    // The stop is held for the user's reply: the hook waits until the app quits.
    HookProcess stop(hookProgram, {"claude", "Stop"}, input.dump(), {"HOME=" + home.path().string()});
    ASSERT_TRUE(app.waitFor("claude:" + sessionID + " Bitti \"a")) << app.err.substr(0, 2000);

    HookEvent line = HookEvent::fromInput(Agent::claude, "Stop",
                                          {{"session_id", other}, {"transcript_path", transcript.string()}});
    line.message = stacked;
    const std::optional<int> fd = Wire::connect((support() / "bridge.sock").string());
    ASSERT_TRUE(fd.has_value());
    ASSERT_TRUE(Wire::send(line, *fd, 1));
    ASSERT_TRUE(app.waitFor("claude:" + other + " Bitti \"a")) << app.err.substr(0, 2000);
    ::close(*fd);

    EXPECT_EQ(hook("UserPromptSubmit", "UserPromptSubmit.json", "typed-next").exitCode, 0);
    ASSERT_TRUE(app.waitFor("claude:typed-next Çalışıyor")) << app.err.substr(0, 2000);
    EXPECT_EQ(app.stop(SIGTERM), 0) << app.err.substr(0, 2000);
    EXPECT_EQ(stop.wait().exitCode, 0);
    EXPECT_NE(app.err.find("sessions saved, bridge closed"), std::string::npos) << app.err.substr(0, 2000);
    for (const std::string& id : {sessionID, other})
        EXPECT_NE(app.err.find("claude:" + id + " Bitti \"" + kept + "\"\n"), std::string::npos) << id;
    EXPECT_EQ(app.err.find(kept + "\u0301"), std::string::npos) << "more than thirty marks were told";
    std::set<std::string> saved;
    for (const ArchivedSession& row : SessionArchive::load(support() / "sessions.json")) {
        saved.insert(row.sessionID);
        if (row.sessionID != "typed-next") {
            EXPECT_TRUE(row.message == kept) << row.sessionID << ": " << row.message.size() << " bytes";
        }
    }
    EXPECT_EQ(saved, (std::set<std::string>{sessionID, other, "typed-next"}));
}

// Counts the entries of one of the app's /proc folders ("fd", "task").
std::size_t entriesOf(pid_t pid, const char* folder) {
    std::size_t count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/" + folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

TEST_F(AppRunTest, AFloodOfHeldRequestsLeavesTheAppAliveAndHearingRealHooks) {
    // The app as started by a user whose session allows 1024 descriptors; the flood is another
    // process of the same user holding 1,500 permission requests open.
    const std::string prlimit = "/usr/bin/prlimit";
    if (::access(prlimit.c_str(), X_OK) != 0) GTEST_SKIP() << "no prlimit";
    constexpr int descriptors = 1024;
    constexpr int flood = 1500;
    rlimit ours{};
    ::getrlimit(RLIMIT_NOFILE, &ours);
    if (ours.rlim_max != RLIM_INFINITY && ours.rlim_max < rlim_t(flood) + 256)
        GTEST_SKIP() << "the flood needs more descriptors than this session allows";

    AppProcess app(environment(), {},
                   {prlimit, "--nofile=" + std::to_string(descriptors) + ":" +
                                 std::to_string(descriptors), "--"},
                   {}, installed);
    ASSERT_TRUE(app.waitFor("bridge listening")) << app.err;
    FloodProcess flooder((support() / "bridge.sock").string(), flood, transcript.string());
    const std::optional<FloodCounts> counts = flooder.counts();
    ASSERT_TRUE(counts.has_value());
    // A bounded few are held, well under the descriptors the app has; the rest are refused.
    EXPECT_GT(counts->held, 0);
    EXPECT_LE(counts->held, descriptors / 4);
    EXPECT_EQ(counts->held + counts->refused, flood);
    EXPECT_LT(entriesOf(app.pid(), "fd"), std::size_t(descriptors / 2));
    EXPECT_LT(entriesOf(app.pid(), "task"), std::size_t(descriptors / 2));

    // A real hook sent while the flood holds on still reaches the store. The app takes in each
    // held request on its main thread first, which a sanitized build under load needs many
    // seconds for. The sanitized hook, several times slower than the one users run, can itself
    // be kept off the processor past the second a connection has to send its event when the
    // machine is loaded far beyond its cores; a prompt not heard is sent once more, since what
    // is asked is whether the app still hears hooks, not how fast this hook ran.
    bool heard = false;
    for (const auto wait : {90s, 60s}) {
        const HookResult prompt = hook("UserPromptSubmit", "UserPromptSubmit.json");
        EXPECT_EQ(prompt.exitCode, 0);
        heard = app.waitFor("claude:" + sessionID + " Çalışıyor", wait);
        if (heard) break;
    }
    ASSERT_TRUE(heard) << app.err;

    flooder.release();
    EXPECT_EQ(app.stop(SIGTERM), 0) << app.err;
    EXPECT_NE(app.err.find("sessions saved, bridge closed"), std::string::npos) << app.err;
    bool saved = false;
    for (const ArchivedSession& row : SessionArchive::load(support() / "sessions.json"))
        saved = saved || row.sessionID == sessionID;
    EXPECT_TRUE(saved);
}

// The user's typed session keeps its requests reaching the panel, through the real hook, while
// other processes of the user's fill every place the app holds: requests of sessions never shown
// after first prompts with ids as long as a line allows went by (the app forgot nothing of what it
// shows), or a typed session of another process asking for every place and more (it keeps only
// its share). Before, none of the user's requests was held in either case.
TEST_F(AppRunTest, AUsersRequestsAreHeldWhateverOtherProcessesAskFor) {
    const std::string prlimit = "/usr/bin/prlimit";
    if (::access(prlimit.c_str(), X_OK) != 0) GTEST_SKIP() << "no prlimit";
    const std::string neverWritten = (home / "never-written.jsonl").string();
    struct Case {
        const char* crowd;
        bool longIDs;
        int strangers;  // requests of sessions never shown
        int greedy;     // requests of another typed session
    };
    // The app started in a session that allows few descriptors: its held places are a share of
    // them, so a crowd of a few dozen fills them. Each request it holds costs the sanitized app a
    // while on its main thread, and the user's requests wait behind those taken in.
    constexpr int descriptors = 256;
    // More than its workers serve at once, so more than it holds.
    constexpr int crowd = descriptors / 4 + 16;
    const std::vector<Case> cases = {
        {"strangers after long ids", true, crowd, 0},
        {"one typed session asking for every place", false, 0, crowd},
    };
    const std::string nofile = "--nofile=" + std::to_string(descriptors) + ":" + std::to_string(descriptors);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crowd);
        AppProcess app(environment(), {}, {prlimit, nofile, "--"}, {}, installed);
        ASSERT_TRUE(app.waitFor("bridge listening")) << app.err;
        const std::string socket = (support() / "bridge.sock").string();
        EXPECT_EQ(hook("UserPromptSubmit", "UserPromptSubmit.json").exitCode, 0);
        ASSERT_TRUE(app.waitFor("claude:" + sessionID + " Çalışıyor")) << app.err;

        for (int i = 0; c.longIDs && i < 120; ++i) {
            const std::optional<int> fd = Wire::connect(socket, 5.0);
            ASSERT_TRUE(fd.has_value());
            HookEvent prompt;
            prompt.agent = Agent::claude;
            prompt.event = "UserPromptSubmit";
            prompt.sessionID = std::to_string(i) + "-" + std::string(60000, 'x');
            prompt.transcript = neverWritten;
            prompt.cwd = "/home/dev/work";
            prompt.requestID = newRequestID();
            EXPECT_TRUE(Wire::send(prompt, *fd, 5));
            // The app ends the connection once it has the prompt.
            (void)Wire::line(*fd, 60, Bridge::lineLimit);
            ::close(*fd);
        }
        std::optional<FloodProcess> strangers, greedy;
        if (c.strangers > 0) {
            strangers.emplace(socket, c.strangers, neverWritten);
            const std::optional<FloodCounts> counts = strangers->counts();
            ASSERT_TRUE(counts.has_value());
            EXPECT_GT(counts->refused, 0) << "every place is taken";
        }
        if (c.greedy > 0) {
            EXPECT_EQ(hook("UserPromptSubmit", "UserPromptSubmit.json", "greedy").exitCode, 0);
            ASSERT_TRUE(app.waitFor("claude:greedy Çalışıyor")) << app.err;
            greedy.emplace(socket, c.greedy, transcript.string(), 1, "greedy");
            const std::optional<FloodCounts> counts = greedy->counts();
            ASSERT_TRUE(counts.has_value());
            EXPECT_GT(counts->refused, 0) << "every place is taken";
        }

        // The user's permission requests one after another, each from a client that waits for
        // "ready" as long as a loaded machine needs (what the app does, not whether a sanitized
        // hook got the processor within its short wait): each is held and reaches the app, and
        // is let go here.
        constexpr int requests = 5;
        int held = 0;
        for (int i = 0; i < requests; ++i) held += heldAndHeard(app, socket) ? 1 : 0;
        EXPECT_EQ(held, requests) << app.err.substr(0, 4000);
        EXPECT_EQ(app.stop(SIGTERM), 0);
    }
}

// A process of the user's connects, sends the first prompt of a session no one is shown and
// closes, over and over as fast as it can, all the while the user's permission requests go one
// after another through the real hook: they are held, within the hook's own short wait for
// "ready". A hook told "ready" waits for the answer for the whole window; one that was not ends
// at once (the agent asks in its own window), so the hooks still running at the end are the
// requests held. Before, none was: the loop kept the listener's queue full, and a hook's
// connection waited there longer than the hook waits.
TEST_F(AppRunTest, AUsersRequestsAreHeldBesideAProcessConnectingInALoop) {
    writeFile(home / ".config/Pindle/settings.json", R"({"decisionWindow":{"real":300}})");
    AppProcess app(environment(), {}, {}, {}, installed);
    ASSERT_TRUE(app.waitFor("bridge listening")) << app.err;
    EXPECT_EQ(hook("UserPromptSubmit", "UserPromptSubmit.json").exitCode, 0);
    ASSERT_TRUE(app.waitFor("claude:" + sessionID + " Çalışıyor")) << app.err;

    LoopProcess loop((support() / "bridge.sock").string(), (home / "never-written.jsonl").string());
    ASSERT_TRUE(loop.looping());
    auto input = nlohmann::json::parse(readFile(std::filesystem::path(PINDLE_SHARED_FIXTURES) /
                                                "agent-hooks/claude-2.1.346/PermissionRequest.touch.json"));
    input["session_id"] = sessionID;
    input["transcript_path"] = transcript.string();
    const std::string heard = "event claude PermissionRequest " + sessionID;
    constexpr int requests = 10;
    std::vector<std::unique_ptr<HookProcess>> asking;
    for (int i = 0; i < requests; ++i) {
        app.readAvailable();
        const std::size_t before = occurrences(app.err, heard);
        asking.push_back(std::make_unique<HookProcess>(hookProgram, std::vector<std::string>{"claude", "PermissionRequest"},
                                                       input.dump(), std::vector<std::string>{"HOME=" + home.path().string()}));
        // The next one once the app has this one, or its hook has given up.
        const auto until = std::chrono::steady_clock::now() + 2min;
        while (asking.back()->running() && occurrences(app.err, heard) == before &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(20ms);
            app.readAvailable();
        }
    }
    const std::optional<LoopCounts> looped = loop.stop();
    ASSERT_TRUE(looped.has_value());
    EXPECT_GT(looped->connected, 0);

    int held = 0;
    for (const auto& hook : asking) held += hook->running() ? 1 : 0;
    app.readAvailable();
    EXPECT_GE(held, requests - 1) << "requests held of " << requests;
    EXPECT_GE(occurrences(app.err, heard), std::size_t(held));
    // Quitting lets every held hook go: each ends without an answer, as the agent expects.
    EXPECT_EQ(app.stop(SIGTERM), 0);
    for (const auto& hook : asking) {
        const HookResult ended = hook->wait();
        EXPECT_EQ(ended.exitCode, 0);
        EXPECT_EQ(ended.out, "");
    }
}

// Sessions nobody was seen typing in, each naming a transcript of its own that never says who
// types: plain lines of numbers as long as the part of a transcript the app reads, so that each
// of them costs the app a whole read and parse before it knows nothing yet. Their first prompts
// wait in the app for evidence that does not come. Their ids are shaped as the agents make them
// and spread over the whole range, so that no order of ids puts a new session ahead of them.
class Strangers {
public:
    // What their transcripts are: each a file of its own, its whole head read without finding
    // anything that decides; or each a link to one file whose head is not whole yet, so that a
    // change to it may still bring the deciding line.
    enum class Files { ownWholeHeads, linksToOne };

    explicit Strangers(const std::filesystem::path& folder, int howMany = 1000,
                       Files files = Files::ownWholeHeads)
        : count(howMany), folder_(folder) {
        makeFolders(folder);
        // Costly to parse where each file is its own; plain where one file stands for them all.
        std::string line = R"({"type":"progress","data":[)";
        for (int i = 0; i < 1300; ++i) line += i == 0 ? "0" : ",0";
        line += "]}\n";
        if (files == Files::linksToOne) line = R"({"type":"summary","summary":")" + std::string(900, 'x') + "\"}\n";
        std::string bytes;
        const std::size_t size = files == Files::ownWholeHeads ? DesktopFilter::transcriptPrefixBytes
                                                               : 250 * 1024;
        while (bytes.size() + line.size() <= size) bytes += line;
        if (files == Files::ownWholeHeads)
            while (bytes.size() < size) bytes += line;
        else
            writeFile(shared(), bytes);
        std::mt19937_64 random(74);
        for (int i = 0; i < count; ++i) {
            char id[40];
            std::snprintf(id, sizeof id, "%08llx-%04llx-4%03llx-8%03llx-%012llx",
                          static_cast<unsigned long long>(random() >> 32),
                          static_cast<unsigned long long>(random() >> 48),
                          static_cast<unsigned long long>(random() >> 52),
                          static_cast<unsigned long long>(random() >> 52),
                          static_cast<unsigned long long>(random() >> 16));
            ids_.push_back(id);
            if (files == Files::ownWholeHeads)
                writeFile(transcript(i), bytes);
            else
                std::filesystem::create_symlink(shared(), transcript(i));
        }
    }
    // The one file the links name.
    std::filesystem::path shared() const { return folder_.parent_path() / (folder_.filename().string() + "-shared.jsonl"); }
    std::filesystem::path transcript(int i) const { return folder_ / (ids_[i] + ".jsonl"); }
    bool isOne(const std::string& session) const {
        return std::find(ids_.begin(), ids_.end(), session) != ids_.end();
    }

    // Sends every stranger's first prompt as the hook sends it, each on a connection of its own,
    // as many at once as the app lets one process keep in its door, and waits until the app has
    // ended each of them: by then every prompt has been taken in (or turned away). How many the
    // app ended.
    int sendPrompts(const std::string& socket) const {
        constexpr int together = 4;
        int ended = 0;
        for (int first = 0; first < count; first += together) {
            std::vector<pollfd> open;
            for (int i = first; i < std::min(count, first + together); ++i) {
                const std::optional<int> fd = Wire::connect(socket, 5.0);
                if (!fd) continue;
                HookEvent event;
                event.agent = Agent::claude;
                event.event = "UserPromptSubmit";
                event.sessionID = ids_[i];
                event.transcript = transcript(i).string();
                event.cwd = "/home/dev/work";
                event.requestID = newRequestID();
                if (Wire::send(event, *fd, 5))
                    open.push_back({*fd, POLLIN, 0});
                else
                    ::close(*fd);
            }
            const auto deadline = std::chrono::steady_clock::now() + 2min;
            while (!open.empty() && std::chrono::steady_clock::now() < deadline) {
                if (::poll(open.data(), open.size(), 100) <= 0) continue;
                std::erase_if(open, [&](const pollfd& p) {
                    char byte;
                    // The app says nothing to a prompt: it only ends the connection.
                    if (p.revents == 0 || ::read(p.fd, &byte, 1) > 0) return false;
                    ::close(p.fd);
                    ++ended;
                    return true;
                });
            }
            for (const pollfd& p : open) ::close(p.fd);
        }
        return ended;
    }

    const int count;

private:
    std::filesystem::path folder_;
    std::vector<std::string> ids_;
};

// Which files of a folder have been opened since the watch began: the app opens a stranger's
// transcript only to judge it, and a judgement that found nothing is not read again while the
// file stays as it was.
class Opened {
public:
    explicit Opened(const std::filesystem::path& folder)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN) < 0)
            throw std::runtime_error("inotify");
    }
    ~Opened() { ::close(fd_); }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;

    // Files opened so far.
    std::size_t count() {
        alignas(inotify_event) char buffer[65536];
        for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) names_.insert(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return names_.size();
    }
    // Waits (a loaded machine's while) until more than `than` files have been opened.
    bool moreThan(std::size_t than) {
        for (int tries = 0; tries < 2400; ++tries) {
            if (count() > than) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

private:
    int fd_;
    std::set<std::string> names_;
};

TEST_F(AppRunTest, ANewSessionIsJudgedAheadOfAThousandStrangersWaiting) {
    const Strangers strangers(home / "strangers");
    AppProcess app(environment(), {}, {}, {}, installed);
    ASSERT_TRUE(app.waitFor("bridge listening")) << app.err;
    Opened read(home / "strangers");
    ASSERT_EQ(strangers.sendPrompts((support() / "bridge.sock").string()), strangers.count);
    const std::size_t readBeforeTyped = read.count();

    EXPECT_EQ(hook("UserPromptSubmit", "UserPromptSubmit.json").exitCode, 0);
    ASSERT_TRUE(app.waitFor("claude:" + sessionID + " Çalışıyor", 3min)) << app.err;
    // Most strangers came before it and had not been looked at yet; they still wait.
    const std::size_t readWhenShown = read.count();
    EXPECT_LT(readWhenShown, std::size_t(strangers.count / 2))
        << readBeforeTyped << " strangers read before the typed prompt was sent";
    EXPECT_TRUE(read.moreThan(readWhenShown)) << "the strangers were not left waiting";
    EXPECT_EQ(app.stop(SIGTERM), 0) << app.err;
    const std::vector<ArchivedSession> rows = SessionArchive::load(support() / "sessions.json");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].sessionID, sessionID);
}

TEST_F(AppRunTest, AQuitRightAfterATypedPromptKeepsItsSessionWhateverWaitsBeforeIt) {
    const Strangers strangers(home / "strangers");
    const std::string socket = (support() / "bridge.sock").string();
    struct Case {
        const char* what;
        // Stopped while the prompt is sent: the prompt's line still waits in the socket's queue,
        // behind this many short connections, when the quit comes.
        int queuedBehind;
    };
    const Case cases[] = {
        {"taken in, waiting behind the strangers", -1},
        {"still in the socket's queue", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(support() / "sessions.json");
        AppProcess app(environment(), {}, {}, {}, installed);
        ASSERT_TRUE(app.waitFor("bridge listening")) << app.err;
        ASSERT_EQ(strangers.sendPrompts(socket), strangers.count);
        if (c.queuedBehind >= 0) {
            // Each from a process of its own, as hooks send them.
            HookEvent tool;
            tool.agent = Agent::claude;
            tool.event = "PostToolUse";
            tool.sessionID = "burst";
            tool.transcript = (home / "burst.jsonl").string();
            LineSenders burst(socket, std::vector<std::string>(std::size_t(c.queuedBehind), toJson(tool).dump()));
            ASSERT_TRUE(burst.forked());
            // Nothing is taken in while the app is stopped: what is sent now waits in the queue.
            ASSERT_EQ(::kill(app.pid(), SIGSTOP), 0);
            ASSERT_EQ(burst.release(), c.queuedBehind);
        }
        // The agent goes on once the hook has returned; the user quits right then.
        EXPECT_EQ(hook("UserPromptSubmit", "UserPromptSubmit.json").exitCode, 0);
        ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
        if (c.queuedBehind >= 0) {
            ASSERT_EQ(::kill(app.pid(), SIGCONT), 0);
        }
        EXPECT_EQ(app.wait(), 0) << app.err;
        EXPECT_NE(app.err.find("sessions saved, bridge closed"), std::string::npos) << app.err;

        const std::vector<ArchivedSession> rows = SessionArchive::load(support() / "sessions.json");
        ASSERT_EQ(rows.size(), 1u) << app.err;
        EXPECT_EQ(rows[0].sessionID, sessionID);
    }
}

// More strangers' first prompts than may wait at once, each naming a transcript whose whole head
// says nothing: a new typed session still shows. Its prompt, sent before the agent has written
// anything that proves who types, waits for that evidence and sets the row working when it comes,
// ahead of the tool use that follows; a quit right after another typed prompt keeps that session.
TEST_F(AppRunTest, AFullWaitingListStillShowsNewTypedSessions) {
    const Strangers strangers(home / "strangers", 1100);
    AppProcess app(environment(), {}, {}, {}, installed);
    ASSERT_TRUE(app.waitFor("bridge listening")) << app.err;
    ASSERT_EQ(strangers.sendPrompts((support() / "bridge.sock").string()), strangers.count);

    EXPECT_EQ(hook("UserPromptSubmit", "UserPromptSubmit.json").exitCode, 0);
    ASSERT_TRUE(app.waitFor("claude:" + sessionID + " Çalışıyor", 3min)) << app.err;

    // As the agent does it: the prompt's hook ends before the transcript is written.
    const std::string later = "0d9e7a41-5f0b-4c6e-9a8d-2b7c1e3f4a50";
    const std::filesystem::path laterTranscript = home / ".claude/projects/-home-dev-work" / (later + ".jsonl");
    const std::vector<std::string> hookEnvironment = {"HOME=" + home.path().string()};
    const auto input = [&](const std::string& fixture) {
        auto json = nlohmann::json::parse(readFile(std::filesystem::path(PINDLE_SHARED_FIXTURES) /
                                                   "agent-hooks/claude-2.1.346" / fixture));
        json["session_id"] = later;
        json["transcript_path"] = laterTranscript.string();
        return json.dump();
    };
    EXPECT_EQ(HookProcess(hookProgram, {"claude", "UserPromptSubmit"}, input("UserPromptSubmit.json"),
                          hookEnvironment)
                  .wait()
                  .exitCode,
              0);
    writeFile(laterTranscript, readFile(std::filesystem::path(PINDLE_FIXTURES) / "store-events/claude-typed.jsonl"));
    EXPECT_EQ(HookProcess(hookProgram, {"claude", "PreToolUse"}, input("PreToolUse.echo.json"), hookEnvironment)
                  .wait()
                  .exitCode,
              0);
    ASSERT_TRUE(app.waitFor("event claude PreToolUse " + later, 3min)) << app.err;
    EXPECT_NE(app.err.find("claude:" + later + " Çalışıyor"), std::string::npos) << app.err;

    // The agent goes on once the hook has returned; the user quits right then.
    const std::string last = "5b2c8e90-1d4f-4a7b-8e6c-9f0a3d2b1c74";
    EXPECT_EQ(hook("UserPromptSubmit", "UserPromptSubmit.json", last).exitCode, 0);
    EXPECT_EQ(app.stop(SIGTERM), 0) << app.err;
    std::set<std::string> saved;
    for (const ArchivedSession& row : SessionArchive::load(support() / "sessions.json")) saved.insert(row.sessionID);
    EXPECT_EQ(saved, (std::set<std::string>{sessionID, later, last})) << app.err;
}

// A thousand strangers' prompts name links to one transcript whose head is not whole yet, and
// the file keeps changing: it is read once per change, not once per link, a new typed session
// shows while it goes on, and a quit right after a typed prompt keeps that session.
TEST_F(AppRunTest, StrangersNamingOneChangingTranscriptCostOneReadPerChange) {
    const Strangers strangers(home / "strangers", 1000, Strangers::Files::linksToOne);
    AppProcess app(environment(), {}, {}, {}, installed);
    ASSERT_TRUE(app.waitFor("bridge listening")) << app.err;
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Each open is followed by its close, so that no two events in a row are alike: inotify
    // folds such a pair into one.
    ASSERT_GE(::inotify_add_watch(watch, strangers.shared().c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
    int seen = 0;
    const auto opens = [&] {
        alignas(inotify_event) char buffer[65536];
        for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_OPEN) ++seen;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return seen;
    };
    ASSERT_EQ(strangers.sendPrompts((support() / "bridge.sock").string()), strangers.count);

    // Its time stamp touched every 0.1 s, as long as the test goes on.
    std::atomic<int> touches = 0;
    std::atomic<bool> touching = true;
    std::thread toucher([&] {
        while (touching) {
            std::filesystem::last_write_time(strangers.shared(), std::filesystem::file_time_type::clock::now());
            ++touches;
            std::this_thread::sleep_for(100ms);
        }
    });
    EXPECT_EQ(hook("UserPromptSubmit", "UserPromptSubmit.json").exitCode, 0);
    const bool shown = app.waitFor("claude:" + sessionID + " Çalışıyor", 3min);
    // A few more changes while the strangers still wait.
    const int until = touches + 20;
    while (touches < until) std::this_thread::sleep_for(20ms);

    const std::string last = "5b2c8e90-1d4f-4a7b-8e6c-9f0a3d2b1c74";
    EXPECT_EQ(hook("UserPromptSubmit", "UserPromptSubmit.json", last).exitCode, 0);
    EXPECT_EQ(app.stop(SIGTERM), 0) << app.err;
    touching = false;
    toucher.join();
    const int read = opens();
    ::close(watch);

    EXPECT_TRUE(shown) << app.err;
    // Once as the prompts came, then at most once for each change (the last look at the quit
    // may read it beside the gate's own thread).
    EXPECT_LE(read, touches + 3) << "changes: " << touches;
    std::set<std::string> saved;
    for (const ArchivedSession& row : SessionArchive::load(support() / "sessions.json")) saved.insert(row.sessionID);
    EXPECT_EQ(saved, (std::set<std::string>{sessionID, last})) << app.err;
}

// Waits (a loaded machine's while) until standard error holds `text` `count` times.
bool heardTimes(AppProcess& app, const std::string& text, std::size_t count) {
    for (int tries = 0; tries < 3600; ++tries) {
        app.readAvailable();
        if (occurrences(app.err, text) >= count) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// A shown session's requests come and go, each admitted as a card and written to autoopen.log:
// the app opens the log once for all of them, where it used to open it, and judge its folder
// again, for every line. Every line is in the file once the app has quit.
TEST_F(AppRunTest, CardsThatComeAndGoOpenTheLogOnce) {
    const std::filesystem::path logs = home / ".local/state/Pindle";
    makeFolders(logs);
    std::filesystem::permissions(logs, std::filesystem::perms::owner_all);
    FileEvents log(logs, IN_OPEN);
    AppProcess app(environment(), {}, {}, {}, installed);
    ASSERT_TRUE(app.waitFor("bridge listening")) << app.err;
    EXPECT_EQ(hook("UserPromptSubmit", "UserPromptSubmit.json").exitCode, 0);
    ASSERT_TRUE(app.waitFor("claude:" + sessionID + " Çalışıyor")) << app.err;
    auto input = nlohmann::json::parse(readFile(std::filesystem::path(PINDLE_SHARED_FIXTURES) /
                                                "agent-hooks/claude-2.1.346/PermissionRequest.touch.json"));
    input["session_id"] = sessionID;
    input["transcript_path"] = transcript.string();
    constexpr int requests = 12;
    for (int i = 1; i <= requests; ++i) {
        SCOPED_TRACE(i);
        HookProcess asking(hookProgram, {"claude", "PermissionRequest"}, input.dump(),
                           {"HOME=" + home.path().string()});
        ASSERT_TRUE(heardTimes(app, "event claude PermissionRequest " + sessionID, i)) << app.err;
        // Answered in the terminal: the agent goes on, the card goes.
        EXPECT_EQ(hook("PostToolUse", "PostToolUse.echo.json").exitCode, 0);
        EXPECT_EQ(asking.wait().exitCode, 0);
    }
    EXPECT_EQ(app.stop(SIGTERM), 0) << app.err;
    EXPECT_EQ(log.count("autoopen.log", IN_OPEN), 1);
    EXPECT_EQ(occurrences(readFile(logs / "autoopen.log"), "admit reason=approval/question"), std::size_t(requests));
}

// Holds the app's main thread still, as a long job would, while its other threads go on taking
// in what arrives (the tracer attaches to that one thread).
class MainThreadHold {
public:
    explicit MainThreadHold(pid_t pid) : pid_(pid) {
        int status = 0;
        held_ = ::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) == 0 &&
                ::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) == 0 && ::waitpid(pid, &status, __WALL) == pid;
    }
    ~MainThreadHold() { release(); }
    MainThreadHold(const MainThreadHold&) = delete;
    MainThreadHold& operator=(const MainThreadHold&) = delete;
    bool held() const { return held_; }
    void release() {
        if (std::exchange(held_, false)) ::ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
    }

private:
    pid_t pid_;
    bool held_ = false;
};

// Shown sessions of other processes open and close requests faster than the main thread takes
// them in, and the user types a prompt meanwhile: a quit right then keeps the user's session,
// however many of the others' requests still wait. Requests and their ends are let go with the
// bridge; the quit used to take them in first, within its bound, and the typed prompt behind
// them was lost.
TEST_F(AppRunTest, AQuitKeepsATypedSessionThatCameBehindAFloodOfRequests) {
    AppProcess app(environment(), {}, {}, {}, installed);
    ASSERT_TRUE(app.waitFor("bridge listening")) << app.err;
    const std::string socket = (support() / "bridge.sock").string();
    constexpr int shown = 20;
    const auto stranger = [](int i) { return "c0ffee" + std::to_string(i) + "-5f0b-4c6e-9a8d-2b7c1e3f4a50"; };
    for (int i = 0; i < shown; ++i) {
        EXPECT_EQ(hook("UserPromptSubmit", "UserPromptSubmit.json", stranger(i)).exitCode, 0);
        ASSERT_TRUE(app.waitFor("claude:" + stranger(i) + " Çalışıyor")) << app.err;
    }

    MainThreadHold busy(app.pid());
    if (!busy.held()) GTEST_SKIP() << "no tracing here: the main thread cannot be held";
    // Held requests to have been taken in, however many more tries that costs: one this
    // process sends while its earlier ones still keep their held places is refused before
    // "ready", and how many are depends on how fast the bridge sees their hooks go.
    constexpr int requests = 3000;
    int taken = 0;
    int i = 0;
    for (; taken < requests && i < 20 * requests; ++i) {
        const std::optional<int> fd = Wire::connect(socket, 5.0);
        ASSERT_TRUE(fd.has_value()) << i;
        HookEvent request;
        request.agent = Agent::claude;
        request.event = "PermissionRequest";
        request.sessionID = stranger(i % shown);
        request.transcript = transcript.string();
        request.cwd = "/home/dev/work";
        request.toolName = "Bash";
        request.toolInput = R"({"command":"ls"})";
        request.requestID = newRequestID();
        // Held: the bridge says "ready"; then the hook goes away.
        if (Wire::send(request, *fd, 5) && Wire::line(*fd, 30, Bridge::lineLimit)) ++taken;
        ::close(*fd);
    }
    ASSERT_EQ(taken, requests) << "of " << i << " sent";
    EXPECT_EQ(hook("UserPromptSubmit", "UserPromptSubmit.json").exitCode, 0);
    busy.release();
    ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
    EXPECT_EQ(app.wait(), 0) << app.err;
    EXPECT_NE(app.err.find("sessions saved, bridge closed"), std::string::npos) << app.err;
    std::set<std::string> saved;
    for (const ArchivedSession& row : SessionArchive::load(support() / "sessions.json")) saved.insert(row.sessionID);
    EXPECT_TRUE(saved.count(sessionID)) << app.err;
    for (int i = 0; i < shown; ++i) EXPECT_TRUE(saved.count(stranger(i))) << i;
}

TEST_F(AppRunTest, TheXdgFoldersHoldEverythingOfOurs) {
    const std::filesystem::path data = home / "data", state = home / "state",
                                config = home / "config";
    expectOurFilesIn({"XDG_DATA_HOME=" + data.string(), "XDG_STATE_HOME=" + state.string(),
                      "XDG_CONFIG_HOME=" + config.string()},
                     data, state, config);
    // Nothing of ours under the defaults the variables replace.
    for (const char* folder : {".local/share/Pindle", ".local/state/Pindle", ".config/Pindle"})
        EXPECT_FALSE(std::filesystem::exists(home / folder)) << folder;
}

TEST_F(AppRunTest, WithoutXdgVariablesTheDefaultFoldersHoldEverythingOfOurs) {
    expectOurFilesIn({}, home / ".local/share", home / ".local/state", home / ".config");
}

TEST_F(AppRunTest, WithoutAnyHomeFolderNothingIsWritten) {
    // A user the password database does not know, and no HOME: a user namespace maps us to an
    // id without an entry.
    const std::vector<std::string> stranger = {"/usr/bin/unshare", "--user", "--map-user=54321", "--"};
    if (::access(stranger[0].c_str(), X_OK) != 0) GTEST_SKIP() << "no unshare";
    TempDir tmp;
    const std::vector<std::string> environment = {"TMPDIR=" + tmp.path().string(),
                                                  "QT_QPA_PLATFORM=offscreen", "PATH=" + systemPath()};
    {
        HookProcess probe(stranger[0], {stranger[1], stranger[2], "--", "/usr/bin/true"}, "",
                          environment);
        if (probe.wait().exitCode != 0) GTEST_SKIP() << "user namespaces are not available";
    }
    TempDir cwd;
    AppProcess app(environment, {}, stranger, cwd.path());
    EXPECT_EQ(app.wait(), 1);
    EXPECT_NE(app.err.find("ev klasörü bulunamadı"), std::string::npos) << app.err;

    const std::vector<std::string> hookCommand = {stranger[1], stranger[2], "--", hookProgram,
                                                  "claude", "UserPromptSubmit"};
    const HookResult result = HookProcess(stranger[0], hookCommand, R"({"session_id":"s"})",
                                          environment)
                                  .wait();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    // Not in the current folder, not in the temporary one.
    EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST_F(AppRunTest, AStartSweepsTheCopyAMoveCutShortLeftBehind) {
    const std::filesystem::path stale = Files::temporaryName(home / "Applications/Pindle", "6F1C2B");
    writeFile(stale / "Pindle", "half a copy");
    std::filesystem::last_write_time(stale, std::filesystem::file_time_type::clock::now() - 5min);
    AppProcess app(environment(), {}, {}, {}, installed);
    ASSERT_TRUE(app.waitFor("bridge listening")) << app.err;
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(installed));
    EXPECT_EQ(app.stop(SIGTERM), 0);
}

TEST_F(AppRunTest, AStartSweepsTheHookCopyAKilledRunLeftBehind) {
    const std::filesystem::path bin = support() / "bin";
    const std::filesystem::path stale = Files::temporaryName(bin / "pindle-hook", "Xq3ZbK");
    const std::filesystem::path note = bin / ".pindle-hook.mynote";
    writeFile(stale, "half of the program");
    writeFile(note, "the user's");
    for (const auto& path : {stale, note})
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - 5min);
    AppProcess app(environment(), {}, {}, {}, installed);
    ASSERT_TRUE(app.waitFor("bridge listening")) << app.err;
    // The sweep comes just before the copy, beside the start.
    for (int tries = 0; tries < 600 && !std::filesystem::exists(bin / "pindle-hook"); ++tries)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(std::filesystem::exists(bin / "pindle-hook"));
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_EQ(readFile(note), "the user's");
    EXPECT_EQ(app.stop(SIGTERM), 0);
}

TEST_F(AppRunTest, ASecondAppSaysPindleIsRunningAndLeavesTheFirstsFilesAlone) {
    AppProcess first(environment(), {}, {}, {}, installed);
    ASSERT_TRUE(first.waitFor("bridge listening")) << first.err;
    EXPECT_EQ(hook("UserPromptSubmit", "UserPromptSubmit.json").exitCode, 0);
    ASSERT_TRUE(first.waitFor("claude:" + sessionID + " Çalışıyor")) << first.err;

    AppProcess second(environment(), {}, {}, {}, installed);
    EXPECT_EQ(second.wait(), 0);
    EXPECT_NE(second.err.find("Pindle zaten çalışıyor"), std::string::npos) << second.err;
    EXPECT_EQ(second.err.find("sessions saved"), std::string::npos) << second.err;
    EXPECT_TRUE(std::filesystem::is_socket(support() / "bridge.sock"));

    EXPECT_EQ(first.stop(SIGTERM), 0);
    const auto rows = SessionArchive::load(support() / "sessions.json");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].sessionID, sessionID);
}

TEST_F(AppRunTest, TwoAppsStartingTogetherLeaveExactlyOneListening) {
    // Each round races the two starts once more; a loaded machine, where a start takes many
    // times as long, gets fewer of them within the test's time, each judged as fully.
    const auto enough = std::chrono::steady_clock::now() + 120s;
    for (int round = 0; round < 20 && (round < 3 || std::chrono::steady_clock::now() < enough); ++round) {
        SCOPED_TRACE(round);
        AppProcess a(environment(), {}, {}, {}, installed);
        AppProcess b(environment(), {}, {}, {}, installed);
        // Whichever takes the lock listens; the other one leaves.
        std::vector<AppProcess*> apps = {&a, &b};
        AppProcess* listening = nullptr;
        AppProcess* leaving = nullptr;
        for (int tries = 0; tries < 600 && !(listening && leaving); ++tries) {
            for (AppProcess* app : apps) {
                app->readAvailable();
                if (app->err.find("bridge listening") != std::string::npos) listening = app;
                if (app->err.find("Pindle zaten çalışıyor") != std::string::npos) leaving = app;
            }
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(listening && leaving && listening != leaving) << a.err << "\n--\n" << b.err;
        EXPECT_EQ(leaving->wait(), 0);
        EXPECT_TRUE(std::filesystem::is_socket(support() / "bridge.sock"));
        const std::optional<int> fd = Wire::connect((support() / "bridge.sock").string());
        EXPECT_TRUE(fd.has_value());
        if (fd) ::close(*fd);
        EXPECT_EQ(listening->stop(SIGTERM), 0);
    }
}

}  // namespace
}  // namespace pindle::test
