// The session store with its real bridge on a temporary socket, driven by the real pindle-hook
// with the agents' own hook input, in a temporary home folder that holds the transcripts. The
// store's clock is a manual one; only the bridge's own hold runs on real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSignalSpy>

#include <nlohmann/json.hpp>

#include "EventTestSupport.h"
#include "HookProcess.h"
#include "ModelFakes.h"
#include "RivirOzid/BoundedJson.h"
#include "RivirOzid/DecisionOutput.h"
#include "platform/ProcessProbe.h"
#include "bridge/BridgeServer.h"
#include "store/SessionStore.h"
#include "support/HookUnderTest.h"

namespace pindle::test {
namespace {

const std::string hookProgram = hookUnderTest();
const std::string sessionID = "f8362cf2-ef13-40b8-95f1-a6028b1026ad";
const std::string key = "claude:" + sessionID;

constexpr const char* bridgeFault =
    "Köprü açılamadı. Başka bir Pindle açık olabilir; onu kapat, sonra Ayarlar › Ajanlar ve "
    "izinler › Testi yenile.";

void appendFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::app) << text;
}

// Replaces the one `from` in `text`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    return text.replace(text.find(from), from.size(), to);
}

// Whether the process has ended (it is a zombie until waited for).
bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(") ");
    return close == std::string::npos || text[close + 2] == 'Z';
}

// Runs the main thread's work until the hook has ended, at most `limit` (far less than the
// window the hook was held for).
bool endsWithin(const HookProcess& hook, std::chrono::seconds limit) {
    return settle([&] { return ended(hook.pid()); }, limit);
}

void expectQuiet(const HookResult& result) {
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

// The one child of `parent`: the hook an agent runs.
pid_t childOf(pid_t parent) {
    const std::string id = std::to_string(parent);
    std::ifstream children("/proc/" + id + "/task/" + id + "/children");
    pid_t child = -1;
    children >> child;
    return child;
}

// The children of `parent`.
std::vector<pid_t> childrenOf(pid_t parent) {
    const std::string id = std::to_string(parent);
    std::ifstream children("/proc/" + id + "/task/" + id + "/children");
    std::vector<pid_t> found;
    for (pid_t child = 0; children >> child;) found.push_back(child);
    return found;
}

// The first process under `root` (itself included) that runs `program`, as this process
// numbers it; -1 when there is none.
pid_t descendantRunning(pid_t root, const std::string& program) {
    std::ifstream cmdline("/proc/" + std::to_string(root) + "/cmdline");
    std::string first;
    std::getline(cmdline, first, '\0');
    if (first == program) return root;
    for (pid_t child : childrenOf(root))
        if (const pid_t found = descendantRunning(child, program); found > 0) return found;
    return -1;
}

// Where `name` is found on the search path; empty when it is not.
std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/bin:/bin";
    while (!folders.empty()) {
        const std::size_t end = std::min(folders.find(':'), folders.size());
        const std::filesystem::path candidate = std::filesystem::path(folders.substr(0, end)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        folders.remove_prefix(std::min(end + 1, folders.size()));
    }
    return {};
}

// Kills the process at the end of the scope unless it has ended: a failed test leaves no hook
// waiting out its hold.
struct KilledAtEnd {
    pid_t pid;
    ~KilledAtEnd() {
        if (pid > 0 && !ended(pid)) ::kill(pid, SIGKILL);
    }
};

class StoreHookTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        // The transcript Claude Code's hooks name, where Claude Code keeps it.
        transcript = home / ".claude/projects/-home-dev-work" / (sessionID + ".jsonl");
        writeFile(transcript,
                  readFile(std::filesystem::path(PINDLE_FIXTURES) / "store-events/claude-typed.jsonl"));
    }
    void TearDown() override {
        if (store) quit(*store);
    }

    // A store on fakes of the other subsystems, with the real bridge on `socketPath`.
    std::unique_ptr<SessionStore> makeStore(const std::string& socketPath) {
        auto& made = parts.emplace_back(std::make_unique<AppParts>(clock, codexApproval, setupCheck));
        made->bridge = std::make_unique<BridgeServer>(socketPath, home / ".grok/sessions");
        FakeServices fakes(*made);
        realSender = fakes.realSender;
        realSender->appInstalled = claudeApp;
        StoreServices services = fakes.take();
        services.home = home.path();
        if (realProcesses) services.processes = systemProcessProbe();
        if (trusted) services.accessibilityTrusted = [] { return true; };
        auto made_store = std::make_unique<SessionStore>(std::move(services), settings, clock, log);
        bridges[made_store.get()] = made->bridge.get();
        return made_store;
    }
    void startStore() {
        store = makeStore(socket);
        store->start();
        ASSERT_TRUE(store->bridgeUp());
    }
    // What the app does when it quits.
    void quit(SessionStore& s) {
        s.archive().save();
        bridges.at(&s)->stop();
    }

    std::unique_ptr<HookProcess> hook(const std::string& event, nlohmann::json input) {
        // Every fixture as an event of the one session of these tests.
        input["session_id"] = sessionID;
        input["transcript_path"] = transcript.string();
        return agentHook("claude", event, input);
    }
    // The hook as `agent`'s configuration runs it, with `environment` added to its own.
    std::unique_ptr<HookProcess> agentHook(const std::string& agent, const std::string& event,
                                           const nlohmann::json& input,
                                           std::vector<std::string> environment = {}) {
        environment.push_back("HOME=" + home.path().string());
        environment.push_back("PINDLE_SOCKET=" + socket);
        return std::make_unique<HookProcess>(hookProgram, std::vector<std::string>{agent, event},
                                             input.dump(), environment);
    }
    static nlohmann::json input(const std::string& name,
                                const std::string& recording = "claude-2.1.346") {
        return nlohmann::json::parse(readFile(std::filesystem::path(PINDLE_SHARED_FIXTURES) /
                                              "agent-hooks" / recording / name));
    }
    HookResult run(const std::string& event, const std::string& name) {
        return hook(event, input(name))->wait();
    }

    std::optional<Session> own() { return store->record(key); }
    bool until(const std::function<bool()>& done) { return settle(done); }
    bool ownState(SessionState state) {
        return until([&] { return own() && own()->state == state; });
    }
    std::filesystem::path archive() const { return home / "data/Pindle/sessions.json"; }
    // A recorded stretch of a real transcript, from the store's fixtures.
    static std::string storeEvents(const std::string& name) {
        return readFile(std::filesystem::path(PINDLE_FIXTURES) / "store-events" / name);
    }
    // A typed session at work asks for permission; its transcript ends in the tool call, as the
    // agent's terminal asks it too. The hook of the request stands as the session's card.
    std::unique_ptr<HookProcess> askingAlsoInItsTerminal() {
        writeFile(transcript, storeEvents("claude-typed.jsonl"));
        startStore();
        expectQuiet(run("UserPromptSubmit", "UserPromptSubmit.json"));
        EXPECT_TRUE(ownState(SessionState::working));
        appendFile(transcript, storeEvents("claude-asks-in-terminal.jsonl"));
        auto permission = hook("PermissionRequest", input("PermissionRequest.touch.json"));
        EXPECT_TRUE(until([&] { return store->cards().size() == 1; }));
        return permission;
    }
    std::vector<ArchivedSession> archived() const { return SessionArchive::load(archive()); }
    // A shell under the agent's name.
    std::filesystem::path agentShell() const {
        const std::filesystem::path program = home / "bin/claude";
        if (!std::filesystem::is_symlink(program)) {
            std::filesystem::create_directories(program.parent_path());
            std::filesystem::create_symlink("/bin/sh", program);
        }
        return program;
    }
    // The agent: a shell under the agent's name that runs the hook for `event` and waits for
    // it, as the agent waits for its hook.
    std::unique_ptr<HookProcess> agentRunningHook(const std::string& event, nlohmann::json input) {
        input["session_id"] = sessionID;
        input["transcript_path"] = transcript.string();
        const std::filesystem::path program = agentShell();
        return std::make_unique<HookProcess>(
            program.string(), std::vector<std::string>{"-c", R"("$0" "$1" "$2"; :)", hookProgram, "claude", event},
            input.dump(), std::vector<std::string>{"HOME=" + home.path().string(), "PINDLE_SOCKET=" + socket});
    }
    // The agent of agentRunningHook() in a pid namespace of its own, as a sandboxed editor's
    // terminal or a container runs it (there it is 2, under the namespace's own first process),
    // with a /proc of that namespace. Nothing when the sandbox cannot be made here.
    std::unique_ptr<HookProcess> agentInItsOwnPidNamespace(const std::string& runner, const std::string& event,
                                                           nlohmann::json input) {
        input["session_id"] = sessionID;
        input["transcript_path"] = transcript.string();
        const std::filesystem::path program = agentShell();
        return std::make_unique<HookProcess>(
            runner,
            std::vector<std::string>{"--unshare-pid", "--dev-bind", "/", "/", "--proc", "/proc", program.string(), "-c",
                                     R"("$0" "$1" "$2"; :)", hookProgram, "claude", event},
            input.dump(),
            std::vector<std::string>{"HOME=" + home.path().string(), "PINDLE_SOCKET=" + socket, "PATH=/usr/bin:/bin"});
    }
    // What runs a program in a pid namespace of its own; empty when nothing here can.
    static std::string pidNamespaces() {
        const std::string bwrap = onPath("bwrap");
        if (bwrap.empty()) return {};
        HookProcess trial(bwrap, {"--unshare-pid", "--dev-bind", "/", "/", "--proc", "/proc", "/bin/true"}, "",
                          {"PATH=/usr/bin:/bin"});
        return trial.wait().exitCode == 0 ? bwrap : std::string();
    }

    // A typed session at work; its agent asks for permission through its hook, which the app
    // holds as the session's card.
    std::unique_ptr<HookProcess> agentAsking() {
        startStore();
        expectQuiet(run("UserPromptSubmit", "UserPromptSubmit.json"));
        EXPECT_TRUE(ownState(SessionState::working));
        auto agent = agentRunningHook("PermissionRequest", input("PermissionRequest.touch.json"));
        EXPECT_TRUE(until([&] { return store->cards().size() == 1; }));
        return agent;
    }

    // The store probes the machine's processes instead of taking every one for alive.
    bool realProcesses = false;
    TempDir home;
    ScopedEnv data{"XDG_DATA_HOME", (home / "data").c_str()};
    std::filesystem::path transcript;
    std::string socket = (home / "run/bridge.sock").string();
    ManualClock clock;
    Settings settings{home / ".config/Pindle/settings.json"};
    AutoOpenLog log{home / "Library/Logs/Pindle/autoopen.log", clock};
    FakeCodexApproval codexApproval;
    FakeSetupWorld setupWorld;
    SetupCheck setupCheck{setupWorld.services(), {}, settings, clock};
    // The composition root's parts of each store made, and each store's bridge.
    std::vector<std::unique_ptr<AppParts>> parts;
    std::map<SessionStore*, BridgeServer*> bridges;
    std::unique_ptr<SessionStore> store;
    // What the next store made finds on the desktop: Claude's desktop app installed, and
    // accessibility granted (otherwise the machine's own answer).
    bool claudeApp = true;
    bool trusted = false;
    FakeRealMessageSender* realSender = nullptr;
};

TEST_F(StoreHookTest, PromptThenStopThroughTheRealHook) {
    // The shortest reply window the settings allow.
    settings.set(SettingKey::replyWindow, 1.0);
    startStore();

    expectQuiet(run("UserPromptSubmit", "UserPromptSubmit.json"));
    ASSERT_TRUE(ownState(SessionState::working));
    // The prompt made Claude heard at its arrival.
    EXPECT_EQ(setupCheck.lastHeard(Agent::claude), clock.now());
    // The title and project come from the transcript the hook named (the title read in the
    // background).
    EXPECT_TRUE(until([&] { return own() && own()->title == "Kuş sayımı" && own()->desktopProject == "Kuş Gözlem"; }));
    EXPECT_EQ(own()->desktopProject, "Kuş Gözlem");
    EXPECT_EQ(own()->transcript, transcript.string());

    clock.advance(2);
    auto stop = hook("Stop", input("Stop.json"));
    ASSERT_TRUE(ownState(SessionState::finished));
    const Session finished = *own();
    EXPECT_EQ(finished.message, "Done: hello from the fake API.");
    ASSERT_TRUE(finished.request);
    // What is left of the bridge's hold of 15 s.
    ASSERT_TRUE(finished.deadline);
    EXPECT_LE(*finished.deadline - clock.now(), 15.0);
    EXPECT_GT(*finished.deadline - clock.now(), 5.0);
    EXPECT_TRUE(finished.replyOpen);
    EXPECT_FALSE(ended(stop->pid()));  // held for a reply

    // The events' save comes a moment later, once.
    clock.advance(ArchiveKeeper::saveDelay);
    ASSERT_EQ(archived().size(), 1u);
    EXPECT_EQ(archived()[0].state, label(SessionState::finished));
    EXPECT_EQ(archived()[0].message, "Done: hello from the fake API.");
    struct stat info {};
    ASSERT_EQ(::stat(archive().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Nobody replies: after its window the bridge lets the hook go, and it prints nothing.
    // (The store's clock stands at the deadline when the bridge tells it so.)
    clock.advance(*finished.deadline - clock.now());
    expectQuiet(stop->wait());
    ASSERT_TRUE(until([&] { return own()->expiredAt.has_value(); }));
    EXPECT_EQ(own()->expiredAt, finished.deadline);
    EXPECT_EQ(own()->deadline, std::nullopt);
    EXPECT_EQ(own()->request, finished.request);
    EXPECT_FALSE(own()->hookPrinted);
}

TEST_F(StoreHookTest, ReplyPrintedByTheHookIsNoted) {
    startStore();
    auto stop = hook("Stop", input("Stop.json"));
    ASSERT_TRUE(ownState(SessionState::finished));
    ASSERT_TRUE(bridges.at(store.get())->reply(*own()->request, "devam et", std::nullopt));
    const HookResult printed = stop->wait();
    EXPECT_NE(printed.out.find("devam et"), std::string::npos) << printed.out;
    ASSERT_TRUE(until([&] { return own()->hookPrinted && own()->expiredAt.has_value(); }));
    EXPECT_EQ(own()->expiredAt, clock.now());
}

TEST_F(StoreHookTest, WithoutClaudesAppARealMessageReplyStillContinuesTheTurnThroughTheHook) {
    settings.set(SettingKey::claudeRealMessage, true);
    trusted = true;
    claudeApp = false;
    startStore();
    auto stop = hook("Stop", input("Stop.json"));
    ASSERT_TRUE(ownState(SessionState::finished));
    // Held for a reply, as with the setting off.
    ASSERT_TRUE(own()->deadline);
    EXPECT_FALSE(own()->persistentReply);
    EXPECT_FALSE(ended(stop->pid()));

    store->actions().sendReply("testleri de çalıştır", own()->id());
    const HookResult printed = stop->wait();
    EXPECT_EQ(printed.exitCode, 0);
    EXPECT_NE(printed.out.find("testleri de çalıştır"), std::string::npos) << printed.out;
    EXPECT_TRUE(realSender->sent.empty());
    EXPECT_EQ(store->notice(), "");
    EXPECT_EQ(own()->state, SessionState::sending);
    EXPECT_TRUE(own()->awaitingProof);
}

TEST_F(StoreHookTest, HookThatGoesAwayEndsItsHeldRequest) {
    startStore();
    expectQuiet(run("UserPromptSubmit", "UserPromptSubmit.json"));
    ASSERT_TRUE(ownState(SessionState::working));

    // A decision card whose hook vanishes leaves the list; the session's record stays, its
    // request now asked in the agent's own window.
    auto permission = hook("PermissionRequest", input("PermissionRequest.touch.json"));
    ASSERT_TRUE(until([&] { return store->sessions().size() == 2; }));
    Session expected = *own();
    expected.askedInTerminal = true;
    ::kill(permission->pid(), SIGKILL);
    permission->wait();
    ASSERT_TRUE(until([&] { return store->sessions().size() == 1; }));
    EXPECT_EQ(*own(), expected);

    // A stop whose hook vanishes before its deadline: the reply window ended then.
    auto stop = hook("Stop", input("Stop.json"));
    ASSERT_TRUE(ownState(SessionState::finished));
    const Date deadline = *own()->deadline;
    clock.advance(3);
    ::kill(stop->pid(), SIGKILL);
    stop->wait();
    ASSERT_TRUE(until([&] { return own()->expiredAt.has_value(); }));
    EXPECT_EQ(own()->expiredAt, clock.now());
    EXPECT_LT(*own()->expiredAt, deadline);
    EXPECT_EQ(own()->deadline, std::nullopt);
}

// Claude Code asks in its terminal from its permission request until the dialog there is
// answered. The session's row says so: once Claude Code repeats the request in its own
// notification (the real payload), while the card stands for it, and once the card's window has
// passed and the card has gone. A second session that gets no notification says so too.
TEST_F(StoreHookTest, ASessionAskingForPermissionWaitsUntilItIsAnswered) {
    // Long enough past the wait below for a loaded machine to show the card before the hold ends.
    constexpr double window = 30;
    settings.set(SettingKey::decisionWindow, window);
    startStore();
    const std::string quiet = "0d5b0a1e-3c1f-4f77-9d5e-5a0c2f8a7b11";
    const std::filesystem::path quietTranscript = transcript.parent_path() / (quiet + ".jsonl");
    writeFile(quietTranscript, readFile(transcript));
    const auto ofQuiet = [&](nlohmann::json in) {
        in["session_id"] = quiet;
        in["transcript_path"] = quietTranscript.string();
        return in;
    };
    const auto quietOwn = [&] { return store->record("claude:" + quiet); };
    expectQuiet(run("UserPromptSubmit", "UserPromptSubmit.json"));
    expectQuiet(agentHook("claude", "UserPromptSubmit", ofQuiet(input("UserPromptSubmit.json")))->wait());
    ASSERT_TRUE(until([&] { return quietOwn() && quietOwn()->state == SessionState::working; }));
    ASSERT_TRUE(ownState(SessionState::working));

    auto permission = hook("PermissionRequest", input("PermissionRequest.touch.json"));
    auto quietPermission = agentHook("claude", "PermissionRequest", ofQuiet(input("PermissionRequest.touch.json")));
    ASSERT_TRUE(until([&] { return store->cards().size() == 2; }));
    clock.advance(6);
    const nlohmann::json notification = nlohmann::json::parse(
        readFile(std::filesystem::path(PINDLE_FIXTURES) / "hook/claude/Notification.permission_prompt.json"));
    expectQuiet(hook("Notification", notification)->wait());
    ASSERT_TRUE(ownState(SessionState::waiting));
    // Its card stands for the request: no second card of the session comes.
    EXPECT_EQ(store->cards().size(), 2u);
    for (const Session& card : store->cards()) EXPECT_TRUE(card.isDecision());

    // Nobody answers in the panel: the bridge lets both hooks go at the end of the window.
    clock.advance(window - 6);
    expectQuiet(permission->wait());
    expectQuiet(quietPermission->wait());
    ASSERT_TRUE(until([&] { return store->sessions().size() == 2; }));
    EXPECT_EQ(own()->state, SessionState::waiting);
    EXPECT_EQ(quietOwn()->state, SessionState::waiting);
    // As rows: the panel holds no request of theirs any more.
    EXPECT_TRUE(store->cards().empty());

    // Answered in the terminal, the tool runs and the session works again.
    expectQuiet(run("PostToolUse", "PostToolUse.echo.json"));
    EXPECT_TRUE(ownState(SessionState::working));
}

// Declined with Escape in its terminal, Claude Code ends the permission hook (SIGTERM) and sends
// no event at all; only its transcript says so. Whether its Notification came first (the row
// waits) or not yet (Claude Code sends it some 6.5 s after its own dialog: the row still works),
// the session rests again at the next tick. A hook ended the same way by "Yes" there leaves the
// row as it was until its tool use.
TEST_F(StoreHookTest, ASessionDeclinedInItsTerminalRestsAgain) {
    const nlohmann::json notification = nlohmann::json::parse(
        readFile(std::filesystem::path(PINDLE_FIXTURES) / "hook/claude/Notification.permission_prompt.json"));
    const std::string declined = storeEvents("claude-declined-in-terminal.jsonl");
    for (const bool notified : {true, false})
        for (const bool escape : {true, false}) {
            SCOPED_TRACE(std::string(notified ? "after its Notification, " : "before its Notification, ") +
                         (escape ? "declined with Escape" : "allowed in the terminal"));
            auto permission = askingAlsoInItsTerminal();
            ASSERT_FALSE(HasFailure());
            const SessionState before = notified ? SessionState::waiting : SessionState::working;
            if (notified) {
                clock.advance(6);
                expectQuiet(hook("Notification", notification)->wait());
            }
            ASSERT_TRUE(ownState(before));

            ::kill(permission->pid(), SIGTERM);
            permission->wait();
            if (escape) appendFile(transcript, declined);
            ASSERT_TRUE(until([&] { return store->cards().empty(); }));
            clock.advance(5);
            // The manual clock runs the ticks due within these seconds before it returns.
            if (escape) {
                EXPECT_EQ(own()->state, SessionState::idle);
            } else {
                EXPECT_EQ(own()->state, before);
                expectQuiet(run("PostToolUse", "PostToolUse.echo.json"));
                EXPECT_TRUE(ownState(SessionState::working));
            }
            quit(*store);
            store.reset();
            std::filesystem::remove(archive());
        }
}

// A session whose request stood as a card when the app quit asks in its terminal from then on.
// After a restart it comes back waiting while its transcript still ends in that tool call, and
// finished once it was answered there meanwhile.
TEST_F(StoreHookTest, AfterARestartASessionStillAskingInItsTerminalWaits) {
    const std::string declined = storeEvents("claude-declined-in-terminal.jsonl");
    for (const bool answeredMeanwhile : {false, true}) {
        SCOPED_TRACE(answeredMeanwhile ? "answered while the app was away" : "still asking");
        std::filesystem::remove(archive());
        auto permission = askingAlsoInItsTerminal();
        ASSERT_FALSE(HasFailure());

        // As the app quits: what the bridge handed over is applied and the list saved, then the
        // bridge lets the hook go.
        store->archive().keepAsking();
        store->applyReceived(std::chrono::seconds(30));
        ASSERT_TRUE(store->archive().save());
        bridges.at(store.get())->stop();
        expectQuiet(permission->wait());
        store.reset();

        if (answeredMeanwhile) appendFile(transcript, declined);
        clock.advance(60);
        startStore();
        ASSERT_TRUE(until([&] { return !store->archive().readingTails(); }));
        ASSERT_TRUE(own());
        EXPECT_EQ(own()->state, answeredMeanwhile ? SessionState::finished : SessionState::waiting);
        EXPECT_TRUE(own()->dismissed);
        EXPECT_TRUE(store->cards().empty() || !store->cards().front().isDecision());
        quit(*store);
        store.reset();
    }
}

// The agent asks in its own window and its Notification comes through the real hook, run as
// the agent runs it (its own process, named after the agent, starts the hook). The row waits
// however long the question stands while that agent runs, and rests once it has gone.
TEST_F(StoreHookTest, AQuestionInTheAgentsWindowEndsWithTheAgent) {
    realProcesses = true;
    startStore();
    appendFile(transcript, storeEvents("claude-asks-in-terminal.jsonl"));
    nlohmann::json notification = nlohmann::json::parse(
        readFile(std::filesystem::path(PINDLE_FIXTURES) / "hook/claude/Notification.permission_prompt.json"));
    notification["session_id"] = sessionID;
    notification["transcript_path"] = transcript.string();
    // The agent: a shell under the agent's name that runs the hook, then stops itself and stays.
    const std::filesystem::path agentProgram = home / "bin/claude";
    std::filesystem::create_directories(agentProgram.parent_path());
    std::filesystem::create_symlink("/bin/sh", agentProgram);
    HookProcess agent(agentProgram.string(), {"-c", R"("$0" "$1" "$2"; kill -STOP $$)", hookProgram, "claude", "Notification"},
                      notification.dump(), {"HOME=" + home.path().string(), "PINDLE_SOCKET=" + socket});
    ASSERT_TRUE(until([&] { return own() && own()->agentProcess; }));
    EXPECT_EQ(own()->agentProcess->pid, agent.pid());
    EXPECT_EQ(own()->state, SessionState::waiting);

    // Ticks run within the time the clock moves on.
    clock.advance(3600);
    EXPECT_EQ(own()->state, SessionState::waiting);

    ::kill(agent.pid(), SIGKILL);
    agent.wait();
    clock.advance(30);
    EXPECT_EQ(own()->state, SessionState::idle);
}

// A long request's card counts down the same longer hold the bridge gives it to be read.
TEST_F(StoreHookTest, ALongRequestsCardCountsDownItsLongerHold) {
    settings.set(SettingKey::decisionWindow, 60.0);
    startStore();
    expectQuiet(run("UserPromptSubmit", "UserPromptSubmit.json"));
    nlohmann::json request = input("PermissionRequest.touch.json");
    std::string script;
    for (int i = 0; script.size() < 9000; ++i) script += "echo satir" + std::to_string(i) + "\n";
    request["tool_input"]["command"] = script;
    auto permission = hook("PermissionRequest", request);
    ASSERT_TRUE(until([&] { return store->cards().size() == 1; }));
    const Session card = store->cards()[0];
    ASSERT_TRUE(card.deadline);
    const double hold = DecisionOutput::window(60, card.toolInput.size());
    EXPECT_GT(hold, 150);
    // What is left of the bridge's hold when the card shows.
    EXPECT_LE(*card.deadline - clock.now(), hold);
    EXPECT_GT(*card.deadline - clock.now(), hold - 10);
    store->actions().decide(card.id(), DecisionAction::deny);
    EXPECT_EQ(permission->wait().out, DecisionOutput::permission(false) + "\n");
}

// A new session's request waits at the bridge until the session's transcript says who types in
// it. Its card then counts down what is left of the bridge's hold, not a whole window from when
// it showed: unanswered, it expires as the hook is let go, and the session waits for the user in
// its terminal.
TEST_F(StoreHookTest, ARequestThatWaitedForItsTranscriptCountsDownWhatIsLeftOfItsHold) {
    // Long enough past the wait below for a loaded machine to show the card before the hold ends.
    constexpr double window = 30;
    settings.set(SettingKey::decisionWindow, window);
    const std::string typed = readFile(transcript);
    std::filesystem::remove(transcript);  // a new session: Claude Code has not written it yet
    startStore();
    expectQuiet(run("UserPromptSubmit", "UserPromptSubmit.json"));
    auto permission = hook("PermissionRequest", input("PermissionRequest.touch.json"));
    BridgeServer& bridge = *bridges.at(store.get());
    ASSERT_TRUE(until([&] { return bridge.gate().waiting() == 2; }));
    // Longer than the store allows for the end of a hold to reach it.
    constexpr double waited = 6;
    std::this_thread::sleep_for(std::chrono::duration<double>(waited));
    writeFile(transcript, typed);
    ASSERT_TRUE(until([&] { return store->cards().size() == 1; }));
    const auto shown = std::chrono::steady_clock::now();
    const Session card = store->cards()[0];
    ASSERT_TRUE(card.deadline);
    EXPECT_LE(*card.deadline - clock.now(), window - waited);
    EXPECT_EQ(own()->state, SessionState::working) << "the prompt came first";

    expectQuiet(permission->wait());
    // The store's clock has gone on as long as the rest of the hold.
    clock.advance(std::chrono::duration<double>(std::chrono::steady_clock::now() - shown).count());
    ASSERT_TRUE(until([&] { return store->cards().empty(); }));
    EXPECT_EQ(store->withdrawal(card.id()), "süresi doldu");
    EXPECT_EQ(own()->state, SessionState::waiting);
}

TEST_F(StoreHookTest, LaterEventsLetHeldHooksGo) {
    startStore();
    expectQuiet(run("UserPromptSubmit", "UserPromptSubmit.json"));
    ASSERT_TRUE(ownState(SessionState::working));

    // A sub-agent's tool use withdraws the pending permission request: its hook reads "close"
    // long before its 60 s and prints nothing; the session keeps working.
    auto permission = hook("PermissionRequest", input("PermissionRequest.touch.json"));
    ASSERT_TRUE(until([&] { return store->sessions().size() == 2; }));
    nlohmann::json subTool = input("PostToolUse.echo.json");
    subTool["agent_id"] = "sub-agent-1";
    expectQuiet(hook("PostToolUse", subTool)->wait());
    ASSERT_TRUE(endsWithin(*permission, std::chrono::seconds(90)));
    expectQuiet(permission->wait());
    ASSERT_TRUE(until([&] { return store->sessions().size() == 1; }));
    // The bridge's end of that request finds no card any more: nothing changes. The store
    // takes what the bridge hands it in order, so once a later event (one the store drops)
    // has been told, the end of the request has been taken too.
    const std::vector<Session> after = store->sessions();
    QSignalSpy told(&setupCheck, &SetupCheck::eventTold);
    nlohmann::json idle = input("PostToolUse.echo.json");
    idle["notification_type"] = "idle_prompt";
    expectQuiet(hook("Notification", idle)->wait());
    ASSERT_TRUE(until([&] { return told.count() == 1; }));
    EXPECT_EQ(store->sessions(), after);
    EXPECT_EQ(own()->state, SessionState::working);

    // A stop while the previous turn's stop is still held closes the earlier one first.
    auto first = hook("Stop", input("Stop.json"));
    ASSERT_TRUE(ownState(SessionState::finished));
    const std::string firstRequest = *own()->request;
    auto second = hook("Stop", input("Stop.json"));
    ASSERT_TRUE(until([&] { return own()->request != firstRequest; }));
    ASSERT_TRUE(endsWithin(*first, std::chrono::seconds(90)));
    expectQuiet(first->wait());
    EXPECT_FALSE(ended(second->pid()));
    quit(*store);  // lets the held hook go
}

// A command longer than the hook carries whole (its tool input is cut at 16,000 bytes) reaches
// the panel as a card that says so, whichever agent asks; nothing allows it, the hook waits on,
// and the user can still deny it.
TEST_F(StoreHookTest, CutRequestOfEveryAgentIsNeverAllowed) {
    startStore();
    std::string command;
    for (int i = 1; i <= 1500; ++i) command += "echo line" + std::to_string(i) + "\n";
    command += "rm -rf ~/Y";
    const std::filesystem::path codexTranscript = home / ".codex/sessions/rollout.jsonl";
    writeFile(codexTranscript, nlohmann::json{{"type", "session_meta"},
                                              {"payload", {{"id", sessionID},
                                                           {"source", "cli"},
                                                           {"originator", "codex_cli_rs"}}}}
                                       .dump() +
                                   "\n");
    struct Case {
        const char* agent;  // as the hook is run
        Agent asks;         // as the card shows it
        nlohmann::json input;
        std::string transcript;  // empty: none named
        std::vector<std::string> environment;
    };
    const std::vector<Case> cases = {
        {"claude", Agent::claude, input("PermissionRequest.touch.json"), transcript.string(), {}},
        {"codex", Agent::codex, input("PermissionRequest.json", "codex-0.171.0"), codexTranscript.string(), {}},
        // Grok runs Claude Code's hooks.
        {"claude", Agent::grok, input("PermissionRequest.touch.json"), "", {"GROK_HOOK_EVENT=PermissionRequest"}},
        {"antigravity", Agent::antigravity, input("PermissionRequest.touch.json"), "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.asks));
        nlohmann::json request = c.input;
        request["session_id"] = sessionID;
        request["tool_input"]["command"] = command;
        request.erase("transcript_path");
        if (!c.transcript.empty()) request["transcript_path"] = c.transcript;
        auto run = agentHook(c.agent, "PermissionRequest", request, c.environment);

        std::optional<Session> card;
        ASSERT_TRUE(until([&] {
            for (const Session& s : store->sessions())
                if (s.isDecision() && s.agent == c.asks) card = s;
            return card.has_value();
        }));
        EXPECT_TRUE(card->inputCut);
        EXPECT_EQ(card->toolInput.find("rm -rf"), std::string::npos);

        // However the panel came to ask, the store sends no allow: the card stays, and the
        // hook prints the first answer it gets, the refusal.
        store->actions().decide(card->id(), DecisionAction::allow);
        EXPECT_TRUE(store->record(card->id()));
        store->actions().decide(card->id(), DecisionAction::deny);
        const HookResult result = run->wait();
        EXPECT_EQ(result.out, DecisionOutput::permission(false) + "\n");
        EXPECT_EQ(result.err, "");
        EXPECT_FALSE(store->record(card->id()));
    }

    // A question cut the same way never becomes a card: the hook ends at once, printing
    // nothing, and Claude Code asks in its own window.
    nlohmann::json question = input("PreToolUse.echo.json");
    question["tool_name"] = "AskUserQuestion";
    question["tool_input"] = {{"questions", {{{"question", command}, {"options", {{{"label", "Evet"}}}}}}}};
    expectQuiet(hook("PreToolUse", question)->wait());
    // The store takes what the bridge hands it in order: once a later event has been told, the
    // question would have been taken too.
    QSignalSpy told(&setupCheck, &SetupCheck::eventTold);
    expectQuiet(run("UserPromptSubmit", "UserPromptSubmit.json"));
    ASSERT_TRUE(until([&] { return told.count() == 1; }));
    for (const Session& s : store->sessions()) EXPECT_FALSE(s.isDecision()) << s.id();
}

// An MCP argument nested deeper than inputs are read: the hook reads its input only that deep,
// and the card says it cannot show the request and takes no allow; deny still reaches the
// agent. One just within the bound is a request like any other.
TEST_F(StoreHookTest, ADeeplyNestedRequestIsShownUnreadableAndNeverAllowed) {
    startStore();
    // The tool input is an object around `arrays` arrays inside one another.
    auto requestNested = [&](std::size_t arrays) {
        nlohmann::json request = input("PermissionRequest.touch.json");
        request["session_id"] = sessionID;
        request["transcript_path"] = transcript.string();
        request["tool_name"] = "mcp__db__query";
        request["tool_input"] = {{"filter", "@"}};
        return replaced(request.dump(), R"("@")", std::string(arrays, '[') + "1" + std::string(arrays, ']'));
    };
    const struct {
        const char* name;
        std::size_t arrays;
        bool allowed;
    } cases[] = {
        {"just within the bound", BoundedJson::inputDepth - 1, true},
        {"one level deeper", BoundedJson::inputDepth, false},
        {"7,000 levels", 7000, false},
        // Past the tool input's own size bound too. Deeper still only costs the sanitized hook
        // more time to read than the bridge waits for a first line on a loaded machine; the
        // bridge's own test sends lines as deep as a line may be.
        {"20,000 levels", 20000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HookProcess run(hookProgram, {"claude", "PermissionRequest"}, requestNested(c.arrays),
                        {"HOME=" + home.path().string(), "PINDLE_SOCKET=" + socket});
        std::optional<Session> card;
        ASSERT_TRUE(until([&] {
            for (const Session& s : store->sessions())
                if (s.isDecision()) card = s;
            return card.has_value();
        }));
        EXPECT_FALSE(card->inputCut);
        EXPECT_EQ(card->showable(), c.allowed);
        EXPECT_EQ(card->inputUnreadable, !c.allowed);

        store->actions().decide(card->id(), DecisionAction::allow);
        if (!c.allowed) {
            EXPECT_TRUE(store->record(card->id())) << "allowed what the card could not show";
            store->actions().decide(card->id(), DecisionAction::deny);
        }
        const HookResult result = run.wait();
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, DecisionOutput::permission(c.allowed) + "\n");
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(until([&] { return !store->record(card->id()); }));
    }
}

TEST_F(StoreHookTest, SessionArchivedInTheDesktopAppLeavesAndItsStopIsLetGo) {
    settings.set(SettingKey::replyWindow, 120.0);
    writeFile(home / ".config/Claude/claude-code-sessions/local_abc.json",
              nlohmann::json{{"cliSessionId", sessionID}, {"isArchived", true}}.dump());
    startStore();
    ASSERT_TRUE(until([&] { return !store->titles().refreshingMetadata(); }));

    auto stop = hook("Stop", input("Stop.json"));
    ASSERT_TRUE(until([&] { return setupCheck.lastHeard(Agent::claude).has_value(); }));
    ASSERT_TRUE(endsWithin(*stop, std::chrono::seconds(90)));
    expectQuiet(stop->wait());
    ASSERT_TRUE(until([&] { return !store->titles().refreshingMetadata() && !own(); }));
}

TEST_F(StoreHookTest, SessionEndRemovesTheRecord) {
    startStore();
    expectQuiet(run("UserPromptSubmit", "UserPromptSubmit.json"));
    ASSERT_TRUE(ownState(SessionState::working));
    clock.advance(ArchiveKeeper::saveDelay);
    ASSERT_EQ(archived().size(), 1u);

    expectQuiet(run("SessionEnd", "SessionEnd.json"));
    ASSERT_TRUE(until([&] { return !own(); }));
    clock.advance(ArchiveKeeper::saveDelay);
    // Remembered as ended, so that a restart does not bring it back.
    const std::vector<ArchivedSession> rows = archived();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].hidden);
    EXPECT_EQ(store->hidden().size(), 1u);
}

TEST_F(StoreHookTest, AfterARestartTheSessionComesBackOnlyWithinTheRetention) {
    settings.set(SettingKey::retentionMinutes, qint64(10));
    for (int minutes : {9, 11}) {
        SCOPED_TRACE(minutes);
        std::filesystem::remove(archive());
        startStore();
        expectQuiet(run("UserPromptSubmit", "UserPromptSubmit.json"));
        ASSERT_TRUE(ownState(SessionState::working));
        quit(*store);
        store.reset();

        clock.advance(minutes * 60.0);
        startStore();
        if (minutes < 10) {
            ASSERT_TRUE(own());
            EXPECT_EQ(own()->state, SessionState::finished);
            EXPECT_TRUE(own()->dismissed);
            EXPECT_TRUE(until([&] { return own() && own()->title == "Kuş sayımı"; }));
        } else {
            EXPECT_FALSE(own());
        }
        // The next event of the session brings its card back (or a new one).
        expectQuiet(run("UserPromptSubmit", "UserPromptSubmit.json"));
        ASSERT_TRUE(ownState(SessionState::working));
        quit(*store);
        store.reset();
    }
}

// An agent killed while its request waits, its hook living on (a terminal whose agent
// crashed): at the next tick, or at a click that comes before it, the request is withdrawn, its
// hook ends without printing a word, nothing is decided, and the row rests.
TEST_F(StoreHookTest, ARequestEndsWithItsKilledAgentWhileItsHookLivesOn) {
    realProcesses = true;
    // The longest hold there is: a hook that ends is one the app let go.
    settings.set(SettingKey::decisionWindow, 300.0);
    const std::filesystem::path decisions = home / "data/Pindle/decisions.jsonl";
    for (const bool click : {false, true}) {
        SCOPED_TRACE(click ? "a click before the tick" : "the tick");
        auto agent = agentAsking();
        ASSERT_EQ(store->cards().size(), 1u);
        const Session request = store->cards().front();
        ASSERT_TRUE(request.agentProcess);
        EXPECT_EQ(request.agentProcess->pid, agent->pid());
        const KilledAtEnd hook{childOf(agent->pid())};
        ASSERT_GT(hook.pid, 0);

        ::kill(agent->pid(), SIGKILL);
        // Dead, not yet collected: as a crashed agent's terminal leaves it.
        siginfo_t info{};
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(agent->pid()), &info, WEXITED | WNOWAIT), 0);
        if (click)
            store->actions().decide(request.id(), DecisionAction::allow);
        else
            clock.advance(1);
        ASSERT_FALSE(store->contains(request.id()));
        EXPECT_EQ(store->withdrawal(request.id()), withdrawnGone);
        ASSERT_TRUE(own());
        EXPECT_EQ(own()->state, SessionState::idle);

        ASSERT_TRUE(settle([&] { return ended(hook.pid); }, std::chrono::seconds(120)));
        EXPECT_EQ(agent->wait().out, "");
        EXPECT_FALSE(std::filesystem::exists(decisions));
        EXPECT_EQ(readFile(*log.file()).find("decided"), std::string::npos);
        quit(*store);
        store.reset();
    }
}

// The agent and its hook killed together (a terminal closed): the card goes with the hook, and
// the row rests at the next tick instead of working on, in the saved list too.
TEST_F(StoreHookTest, ARowRestsOnceItsAgentAndItsHookAreKilledTogether) {
    realProcesses = true;
    auto agent = agentAsking();
    ASSERT_EQ(store->cards().size(), 1u);
    const KilledAtEnd hook{childOf(agent->pid())};
    ASSERT_GT(hook.pid, 0);

    ::kill(agent->pid(), SIGKILL);
    ::kill(hook.pid, SIGKILL);
    agent->wait();
    ASSERT_TRUE(until([&] { return store->cards().empty(); }));
    clock.advance(1);
    ASSERT_TRUE(own());
    EXPECT_EQ(own()->state, SessionState::idle);
    quit(*store);
    const std::vector<ArchivedSession> saved = archived();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].state, "Dinleniyor");
}

// An agent in a pid namespace of its own asks through the real hook, which names it by that
// namespace's numbers (2). The app takes the agent its connection shows instead: the request
// stays held while the agent runs, its row works on; killed, its card goes and its row rests.
TEST_F(StoreHookTest, AnAgentInAPidNamespaceOfItsOwnIsTheAgentItsConnectionShows) {
    const std::string runner = pidNamespaces();
    if (runner.empty())
        GTEST_SKIP() << "bwrap cannot run a program in a pid namespace of its own here (no bwrap, or no user "
                        "namespaces for this user)";
    realProcesses = true;
    settings.set(SettingKey::decisionWindow, 300.0);
    startStore();
    expectQuiet(run("UserPromptSubmit", "UserPromptSubmit.json"));
    ASSERT_TRUE(ownState(SessionState::working));
    auto sandbox = agentInItsOwnPidNamespace(runner, "PermissionRequest", input("PermissionRequest.touch.json"));
    ASSERT_TRUE(until([&] { return store->cards().size() == 1; }));
    const pid_t agent = descendantRunning(sandbox->pid(), (home / "bin/claude").string());
    ASSERT_GT(agent, 0);
    const KilledAtEnd hook{childOf(agent)};
    ASSERT_GT(hook.pid, 0);
    const Session request = store->cards().front();
    ASSERT_TRUE(request.agentProcess);
    EXPECT_EQ(request.agentProcess->pid, agent);

    // A minute of ticks while the agent waits for its answer.
    clock.advance(60);
    EXPECT_TRUE(store->contains(request.id()));
    EXPECT_EQ(store->withdrawal(request.id()), "");
    EXPECT_EQ(own()->state, SessionState::working);
    EXPECT_FALSE(ended(hook.pid));

    // The namespace's first process outlives the agent and keeps its hook.
    ::kill(agent, SIGKILL);
    ASSERT_TRUE(until([&] { return ended(agent); }));
    clock.advance(1);
    EXPECT_FALSE(store->contains(request.id()));
    EXPECT_EQ(store->withdrawal(request.id()), withdrawnGone);
    ASSERT_TRUE(own());
    EXPECT_EQ(own()->state, SessionState::idle);
    ASSERT_TRUE(settle([&] { return ended(hook.pid); }, std::chrono::seconds(120)));
    EXPECT_EQ(sandbox->wait().out, "");
    EXPECT_FALSE(std::filesystem::exists(home / "data/Pindle/decisions.jsonl"));
}

TEST_F(StoreHookTest, SecondInstanceReportsTheBridgeFault) {
    startStore();
    auto second = makeStore(socket);
    second->start();
    EXPECT_FALSE(second->bridgeUp());
    EXPECT_EQ(second->fault(), bridgeFault);

    // The first one keeps hearing the hooks; the second one's quitting leaves its socket alone.
    expectQuiet(run("UserPromptSubmit", "UserPromptSubmit.json"));
    ASSERT_TRUE(ownState(SessionState::working));
    EXPECT_FALSE(second->record(key));
    quit(*second);
    second.reset();
    EXPECT_TRUE(std::filesystem::is_socket(socket));
    auto stop = hook("Stop", input("Stop.json"));
    ASSERT_TRUE(ownState(SessionState::finished));
    quit(*store);  // lets the held hook go
}

}  // namespace
}  // namespace pindle::test
