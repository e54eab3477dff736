// The link probe against the real bridge server and the real pindle-hook, and with stand-in
// hook programs for the ways a probe fails. The live services' probe and connect run the same
// way the app runs them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <system_error>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <atomic>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "BridgeFixture.h"
#include "ModelFakes.h"
#include "SetupPrinters.h"
#include "onboarding/HookProbe.h"
#include "onboarding/LiveSetupServices.h"

namespace pindle::test {
namespace {

// The macro is a string literal that the compiler joins with the one after it, so the path is
// fixed when the tests are built.
const std::filesystem::path hookProgram = PINDLE_BIN_DIR "/pindle-hook";
// The one text for every probe whose event never arrived, whether the hook exited, hung or found
// nobody listening.
const std::string unreached =
    "Bağlantı programı Pindle’ye ulaşamadı. Başka bir Pindle açıksa kapat, sonra yeniden dene.";

void writeProgram(const std::filesystem::path& path, const std::string& text) {
    writeFile(path, text);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// Uses the steady clock, so a change of the system time during a probe can't distort the limits
// checked below.
double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Stands in for the bridge, free of the hook's wire deadlines: each stand-in hook leaves its
// input in the inbox, and the session id in it goes into the box, as the bridge would put it.
class StandInBridge {
public:
    explicit StandInBridge(std::filesystem::path inbox) : inbox_(std::move(inbox)) {
        // The folder has to exist before the thread starts: iterating a missing one throws, and an
        // exception that leaves a thread ends the whole process.
        std::filesystem::create_directories(inbox_);
        thread_ = std::thread([this] { run(); });
    }
    // The loop ends on the flag, and the join must follow, since destroying a thread that is still
    // joinable terminates the process.
    ~StandInBridge() {
        done_ = true;
        thread_.join();
    }
    // A hook that waits `delay` seconds, then delivers its input.
    std::string hook(const std::string& delay) const {
        const std::string folder = inbox_.string();
        // `$$` is the shell's process id and stands outside the quotes so that it expands, which
        // gives hooks running at the same time separate files. The input goes to a `.part` file
        // first and is renamed when complete, so the loop never parses half an event. `cat` ends
        // only when the probe closes the hook's input.
        return "#!/bin/sh\nsleep " + delay + "\ncat > '" + folder + "/'$$.part && mv '" + folder +
               "/'$$.part '" + folder + "/'$$.json\n";
    }

private:
    void run() {
        // The files stay in the inbox and are seen again on every pass. Without this set an id
        // would be noted again after its probe had claimed it, and the count of ids left in the
        // box would be wrong.
        std::set<std::string> delivered;
        while (!done_) {
            for (const auto& entry : std::filesystem::directory_iterator(inbox_)) {
                // Passes over the `.part` files that are still being written.
                if (entry.path().extension() != ".json") continue;
                const std::string id = nlohmann::json::parse(readFile(entry.path()))["session_id"];
                if (!delivered.insert(id).second) continue;
                // The box is shared by the whole process, which is how an id noted on this thread
                // reaches a probe waiting on another.
                HookProbe::Box::shared().note(id);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::filesystem::path inbox_;
    // Set by the test's thread and read by the loop's, hence atomic.
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The hook finds the test's bridge through PINDLE_SOCKET, as it finds the app's.
class HookProbeTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        if (const char* old = std::getenv("PINDLE_SOCKET")) oldSocket = old;
        setenv("PINDLE_SOCKET", path.c_str(), 1);
    }
    void TearDown() override {
        setenv("PINDLE_SOCKET", oldSocket.c_str(), 1);
        BridgeTest::TearDown();
    }
    // Ids nobody has claimed yet. The box outlives a single test, so an id left behind would be
    // counted in the next one.
    static std::size_t seen() { return HookProbe::Box::shared().size(); }

    std::string oldSocket;
};

TEST_F(HookProbeTest, TheRealHookReachesTheRealBridgeAndLeavesNothingBehind) {
    // The second argument is the time-out in seconds.
    EXPECT_EQ(HookProbe::probe(hookProgram, 6), LinkState::ok());
    EXPECT_EQ(seen(), 0u) << "the probe claimed its own id";
    // A probe is the bridge's own business: nothing reaches the store.
    EXPECT_TRUE(recorder.received().empty());
}

TEST_F(HookProbeTest, TwoProbesAtOnceEachFindTheirOwnEvent) {
    StandInBridge bridge(dir / "inbox");
    const std::filesystem::path quiet = dir / "quiet-hook";
    writeProgram(quiet, bridge.hook("0"));
    // An id that belongs to neither probe. Both have to leave it alone, even though it is in the
    // box before they start.
    HookProbe::Box::shared().note("pindle-probe-other");
    // The async policy gives each probe its own thread. With the default policy the work could be
    // put off until `get()`, and the two would then run one after the other.
    auto first = std::async(std::launch::async, [&] { return HookProbe::probe(quiet, 20); });
    auto second = std::async(std::launch::async, [&] { return HookProbe::probe(quiet, 20); });
    EXPECT_EQ(first.get(), LinkState::ok());
    EXPECT_EQ(second.get(), LinkState::ok());
    EXPECT_EQ(seen(), 1u) << "each took only its own";
    // Also takes the id out again, so the box is empty for the tests that follow.
    EXPECT_TRUE(HookProbe::Box::shared().take("pindle-probe-other"));
}

TEST_F(HookProbeTest, AnEventThatArrivesLateInTheWindowStillCounts) {
    StandInBridge bridge(dir / "inbox");
    const std::filesystem::path slow = dir / "slow-hook";
    // Delivers after 1.5 seconds, well inside the 5 second window but long after the probe has
    // begun waiting.
    writeProgram(slow, bridge.hook("1.5"));
    EXPECT_EQ(HookProbe::probe(slow, 5), LinkState::ok());
}

TEST_F(HookProbeTest, TheHookSeesTheProbeInputAndArguments) {
    const std::filesystem::path record = dir / "seen.txt";
    const std::filesystem::path spy = dir / "spy-hook";
    // Records the two arguments and then the whole input, and only then becomes the real hook
    // through `exec`. By that time `cat` has used up the input, and the real hook reads from
    // `/dev/null`.
    writeProgram(spy, "#!/bin/sh\n{ printf '%s %s\\n' \"$1\" \"$2\"; cat; } > '" + record.string() +
                          "'\nexec '" + hookProgram.string() + "' \"$@\" < /dev/null\n");
    // The spy passes on the arguments but not the input: the bridge never sees the event.
    const double took = secondsOf([&] { EXPECT_EQ(HookProbe::probe(spy, 6), LinkState::failed(unreached)); });
    // Below the 6 second time-out, so the probe must have ended because the hook exited and not
    // because time ran out.
    EXPECT_LT(took, 5.0) << "an exited hook ends the probe after its grace";
    const std::string text = readFile(record);
    // An ASSERT, as the check of the last character below needs a text that isn't empty.
    ASSERT_TRUE(text.starts_with("claude PindleProbe\n{\"session_id\":\"pindle-probe-")) << text;
    EXPECT_EQ(text.back(), '}') << "compact JSON without a line break";
    EXPECT_EQ(HookProbe::input("pindle-probe-1"), "{\"session_id\":\"pindle-probe-1\"}");
}

TEST_F(HookProbeTest, NobodyListeningEndsAfterTheGraceWithTheUnreachedText) {
    server->stop();
    LinkState state;
    const double took = secondsOf([&] { state = HookProbe::probe(hookProgram, 6); });
    EXPECT_EQ(state, LinkState::failed(unreached));
    // The probe keeps waiting for a while after the hook has exited, because an event can still be
    // on its way. So it takes more than 2 seconds, yet stays under the 6 second time-out.
    EXPECT_GT(took, 2.0);
    EXPECT_LT(took, 5.0);
}

TEST_F(HookProbeTest, AHangingHookIsStoppedAtTheTimeOut) {
    const std::filesystem::path pidFile = dir / "pid";
    const std::filesystem::path hang = dir / "hang-hook";
    // Ignores the polite request, so the probe has to kill it.
    writeProgram(hang, "#!/bin/sh\ntrap '' TERM\necho $$ > '" + pidFile.string() +
                           "'\nwhile :; do sleep 0.05; done\n");
    LinkState state;
    const double took = secondsOf([&] { state = HookProbe::probe(hang, 1); });
    EXPECT_EQ(state, LinkState::failed(unreached));
    EXPECT_GT(took, 1.0);
    // Leaves room beyond the 1 second time-out for the polite request to go unanswered and for the
    // kill that follows.
    EXPECT_LT(took, 4.5);
    const std::string pid = readFile(pidFile);
    ASSERT_FALSE(pid.empty());
    // `echo` ends the id with a line break, which is cut off here. A killed process that nobody
    // has waited for keeps its entry in `/proc`, so a missing entry shows that it was reaped as
    // well.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + pid.substr(0, pid.find('\n'))))
        << "killed and reaped";
}

TEST_F(HookProbeTest, AHookThatCannotStartSaysWhy) {
    const std::filesystem::path plain = dir / "not-executable";
    // Written without the execute bit, so starting it fails with a permission error although the
    // file exists.
    writeFile(plain, "#!/bin/sh\n");
    const LinkState state = HookProbe::probe(plain, 6);
    EXPECT_EQ(state.kind, LinkState::Kind::failed);
    EXPECT_TRUE(state.text.starts_with("Bağlantı programı çalıştırılamadı: ")) << state.text;
    EXPECT_GT(state.text.size(), std::string("Bağlantı programı çalıştırılamadı: ").size());
    EXPECT_EQ(state.text, "Bağlantı programı çalıştırılamadı: Çalıştırma izni yok.")
        << "in the user's language, not the C library's";
    // Covers errors with a likely cause as well as 9999, which is no known error number and needs
    // a general text. None of the answers may contain the C library's own wording.
    for (const int error : {EACCES, ENOENT, ENOEXEC, ENOMEM, EAGAIN, EIO, 9999}) {
        const std::string text = HookProbe::startError(error);
        EXPECT_EQ(text.find(std::system_category().message(error)), std::string::npos) << text;
        EXPECT_FALSE(text.empty());
    }
}

// --- The live services -------------------------------------------------------------------------

template <typename T>
std::optional<T> waitForReply(const std::function<void(SetupCheck::Reply<T>)>& call) {
    // Empty until the reply comes. Events are processed while waiting, because an answer from
    // background work may need the event loop to be delivered. After 20 seconds the wait ends and
    // the empty value tells the caller that nothing came.
    std::optional<T> answer;
    call([&answer](T value) { answer = std::move(value); });
    QElapsedTimer timer;
    timer.start();
    while (!answer && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return answer;
}

TEST_F(HookProbeTest, TheLiveProbeStartsTheBridgeFirstAndRunsTheInstalledHook) {
    // The application object has to exist before events can be processed.
    ensureQtApp();
    TempDir home;
    const std::filesystem::path installed = home / "bin/pindle-hook";
    std::filesystem::create_directories(installed.parent_path());
    // The copy keeps the program's permissions, so the installed hook can be run.
    std::filesystem::copy_file(hookProgram, installed);

    int bridgeStarts = 0;
    LiveSetupParts parts{.setup = HookSetup(home.path(), installed)};
    // Replaces the real start with a counter, as the fixture's bridge is already listening.
    parts.startBridge = [&] { ++bridgeStarts; };
    const SetupCheck::Services services = liveSetupServices(std::move(parts));
    EXPECT_EQ(waitForReply<LinkState>(services.probe), LinkState::ok());
    EXPECT_EQ(bridgeStarts, 1);

    // A folder on the way that others may write: the program there may not be ours, so it is
    // not run, and the line names the folder and what closes it.
    std::filesystem::permissions(home.path(), std::filesystem::perms(0777));
    // Read straight after the call without processing events, so a refusal has to be answered
    // inside the call itself.
    std::optional<LinkState> answer;
    services.probe([&answer](LinkState state) { answer = state; });
    EXPECT_EQ(answer, LinkState::failed("Pindle klasörüne giden yoldaki bir klasör başkalarınca yazılabilir: " +
                                        home.path().string() + ". İzinlerini daralt: chmod go-w " +
                                        home.path().string()));
    // Closed again, so the next refusal can only come from the missing program.
    std::filesystem::permissions(home.path(), std::filesystem::perms(0700));

    // Deleted after launch: said at once, nothing started.
    std::filesystem::remove(installed);
    // Cleared, so the earlier answer can't pass for the new one.
    answer.reset();
    services.probe([&answer](LinkState state) { answer = state; });
    EXPECT_EQ(answer, LinkState::failed(hookMissingText));
    // One start for each of the three probes. The bridge is started before the hook is checked, so
    // the two refused probes count too.
    EXPECT_EQ(bridgeStarts, 3);
}

TEST(LiveSetupServices, ConnectInstallsInTheBackgroundOneOutcomePerAgent) {
    ensureQtApp();
    TempDir home;
    // The third argument is the program to install from. The place in the second is still empty
    // and is filled by the connect.
    LiveSetupParts parts{.setup = HookSetup(home.path(), home / "bin/pindle-hook", hookProgram)};
    const SetupCheck::Services services = liveSetupServices(std::move(parts));
    const auto outcomes = waitForReply<std::vector<HookSetup::Outcome>>(
        [&](SetupCheck::Reply<std::vector<HookSetup::Outcome>> reply) {
            services.connect({Agent::claude, Agent::codex}, std::move(reply));
        });
    ASSERT_TRUE(outcomes);
    ASSERT_EQ(outcomes->size(), 2u);
    EXPECT_EQ((*outcomes)[0].agent, Agent::claude);
    EXPECT_EQ((*outcomes)[1].agent, Agent::codex);
    EXPECT_EQ(services.hooks(Agent::claude), HookSetup::State::current);
    // Grok was not in the request, yet it counts as connected once Claude is, while Antigravity
    // stays without hooks.
    EXPECT_EQ(services.hooks(Agent::grok), HookSetup::State::current) << "Claude Code's hooks";
    EXPECT_EQ(services.hooks(Agent::antigravity), HookSetup::State::none);
    EXPECT_TRUE(std::filesystem::exists(home / "bin/pindle-hook")) << "the hook was put in place";
}

// Work that throws must still answer, or the row it belongs to would wait for good. The user is
// told in Turkish, as the installer's own failures are; the exception's English goes to the log.
TEST(LiveSetupServices, WorkThatThrowsAnswersWithATurkishFailureAndLogsItsReason) {
    ensureQtApp();
    TempDir home;
    const std::filesystem::path installed = home / "bin/pindle-hook";
    std::filesystem::create_directories(installed.parent_path());
    std::filesystem::copy_file(hookProgram, installed);
    struct Case {
        const char* what;
        std::function<void()> thrown;
        std::string told;
        std::string logged;
    };
    // A file error with a known code gets a text of its own; other exceptions share the general
    // one. The thrown 42 has no message to log, so the log says "unknown exception".
    const Case cases[] = {
        {"any exception", [] { throw std::runtime_error("disk gone"); },
         "Ayar dosyası kullanılamadı (beklenmedik bir hata).", "disk gone"},
        {"a file error", [] {
             throw std::filesystem::filesystem_error("write", std::make_error_code(std::errc::permission_denied));
         },
         "Ayar dosyasına yazma izni yok.", "Permission denied"},
        {"anything at all", [] { throw 42; }, "Ayar dosyası kullanılamadı (beklenmedik bir hata).", "unknown exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LiveSetupParts parts{.setup = HookSetup(home.path(), installed)};
        // Takes the place of the real installer and throws before returning any outcome, so the
        // outcomes checked below have to be made up by the service itself.
        parts.install = [&c](const HookSetup&, const std::vector<Agent>&) -> std::vector<HookSetup::Outcome> {
            c.thrown();
            return {};
        };
        const SetupCheck::Services services = liveSetupServices(std::move(parts));
        ::testing::internal::CaptureStderr();
        const auto outcomes = waitForReply<std::vector<HookSetup::Outcome>>(
            [&](SetupCheck::Reply<std::vector<HookSetup::Outcome>> reply) {
                services.connect({Agent::claude, Agent::codex}, std::move(reply));
            });
        // The capture ends before the checks, so their own failure messages still reach the
        // console.
        const std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(outcomes) << "the connect answered";
        ASSERT_EQ(outcomes->size(), 2u);
        // Each agent asked for gets its own failure, in the order of the request, although the
        // install failed as a whole.
        for (const HookSetup::Outcome& outcome : *outcomes) {
            ASSERT_TRUE(outcome.failure());
            EXPECT_EQ(*outcome.failure(), c.told);
        }
        EXPECT_EQ((*outcomes)[1].agent, Agent::codex);
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }

    LiveSetupParts parts{.setup = HookSetup(home.path(), installed)};
    // The same rule for the probe: a throw while it runs has to become a failed state and not a
    // missing answer.
    parts.runProbe = [](const std::filesystem::path&, double) -> LinkState { throw 42; };
    const SetupCheck::Services services = liveSetupServices(std::move(parts));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(waitForReply<LinkState>(services.probe), LinkState::failed("Beklenmeyen bir hata oldu."));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("unknown exception"), std::string::npos);

    LoginCheck::Tools tools;
    // Throws in the very first step of the login check, the search for the tool. The reply must
    // still come, with the general text for the user and the reason in the log.
    tools.find = [](Agent) -> std::optional<std::string> { throw std::logic_error("no table"); };
    const auto login = liveLogin(tools);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(waitForReply<LoginState>([&](SetupCheck::Reply<LoginState> reply) { login(Agent::claude, std::move(reply)); }),
              LoginState::failed("Beklenmeyen bir hata oldu."));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("no table"), std::string::npos);
}

}  // namespace
}  // namespace pindle::test
