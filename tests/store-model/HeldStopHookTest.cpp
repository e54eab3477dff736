// A started store with its real bridge, and the real pindle-hook as an agent runs it: the tick
// lets a held stop go, and the agent's turn ends as if no hook had waited. The host is known
// three ways: an application that names itself, the window of a process around the agent (on a
// private X server), and input read on the agent's own terminal (a pseudo-terminal of the
// test's own).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>

#include <xcb/xcb.h>

#include <nlohmann/json.hpp>

#include "ModelFakes.h"
#include "platform/Frontmost.h"
#include "platform/TerminalInput.h"
#include "bridge/BridgeFixture.h"
#include "bridge/BridgeServer.h"
#include "bridge/HookProcess.h"
#include "store/SessionStore.h"
#include "support/PrivateXServer.h"

namespace pindle {
namespace {

const std::string hookProgram = PINDLE_BIN_DIR "/pindle-hook";

class HeldStopHookTest : public ::testing::Test {
protected:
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
    nlohmann::json stopInput() {
        auto input = nlohmann::json::parse(test::readFile(
            std::filesystem::path(PINDLE_SHARED_FIXTURES) / "agent-hooks/claude-2.1.346/Stop.json"));
        input["transcript_path"] = transcripts.claudeTyped;
        return input;
    }
    std::string key() { return "claude:" + stopInput()["session_id"].get<std::string>(); }
    std::vector<std::string> environment() const {
        return {"HOME=" + test::testHome().string(),
                "PINDLE_SOCKET=" + (h.dir / "bridge.sock").string()};
    }
    // Waits until the store shows the finished turn with its stop held; the request id.
    std::string heldRequest() {
        EXPECT_TRUE(spinUntil([&] {
            auto card = h.store->record(key());
            return card && card->state == SessionState::finished && card->deadline && card->request;
        }));
        auto card = h.store->record(key());
        return card && card->request ? *card->request : std::string();
    }
    bool held(const std::string& request) {
        std::lock_guard<std::mutex> lock(h.parts->bridge->lock());
        return h.parts->bridge->pendingLocked().count(request) == 1;
    }
    std::size_t releases(std::string_view reason) {
        std::size_t count = 0;
        for (const std::string& line : h.logLines())
            if (line.starts_with("release reason=" + std::string(reason))) ++count;
        return count;
    }
    static void expectSilentEnd(test::HookProcess& hook) {
        const test::HookResult result = hook.wait();
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
    }

    test::StoreHarness h;
    test::Transcripts transcripts;
};

TEST_F(HeldStopHookTest, AnApplicationThatNamesItselfInFrontReleasesTheStop) {
    h.front->window = FrontWindow{"XTerm", std::nullopt};
    h.store->start();
    ASSERT_TRUE(h.store->bridgeUp()) << h.store->fault();

    std::vector<std::string> env = environment();
    env.push_back("__CFBundleIdentifier=XTerm");
    test::HookProcess hook(hookProgram, {"claude", "Stop"}, stopInput().dump(), env);
    const std::string request = heldRequest();
    ASSERT_EQ(h.store->record(key())->host, "XTerm");
    EXPECT_TRUE(held(request));

    h.clock.advance(1);
    EXPECT_TRUE(h.store->record(key())->deadline.has_value());
    h.clock.advance(4);
    const Session card = *h.store->record(key());
    EXPECT_EQ(card.deadline, std::nullopt);
    EXPECT_FALSE(card.replyOpen);
    EXPECT_EQ(card.state, SessionState::finished);
    // The hold ended now, long before its reply window would have.
    EXPECT_FALSE(held(request));
    expectSilentEnd(hook);
    EXPECT_EQ(releases("terminal in front agent=claude"), 1u);
}

// A window on a private X server, made active the way a window manager does it.
class ActiveWindow {
public:
    explicit ActiveWindow(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~ActiveWindow() { xcb_disconnect(c_); }
    void show(std::uint32_t pid) {
        const xcb_window_t id = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, root_, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        const std::string wmClass("xterm\0XTerm\0", 12);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(wmClass.size()), wmClass.data());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL,
                            32, 1, &pid);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, atom("_NET_ACTIVE_WINDOW"),
                            XCB_ATOM_WINDOW, 32, 1, &id);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

private:
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t id = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return id;
    }
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
};

TEST_F(HeldStopHookTest, AWindowOfAProcessAroundTheAgentInFrontReleasesTheStop) {
    test::PrivateXServer server;
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb to run a private X server";
    // An unrelated process: a child of this test, which no hook has among its ancestors.
    const pid_t stranger = ::fork();
    if (stranger == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(stranger, 0);
    const struct {
        const char* name;
        pid_t owner;
        bool released;
    } cases[] = {
        // This test starts the hook: it stands where the agent's terminal emulator would.
        {"an ancestor of the hook", ::getpid(), true},
        {"an unrelated process", stranger, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.rebuild([&](StoreServices& services) {
            services.frontmost = systemFrontmost(server.display());
        });
        h.settings.set(SettingKey::replyWindow, 15.0);
        h.store->start();
        ASSERT_TRUE(h.store->bridgeUp()) << h.store->fault();
        ActiveWindow window(server.display());
        window.show(static_cast<std::uint32_t>(c.owner));

        // The log outlives a rebuilt store.
        const std::size_t before = releases("terminal in front");
        test::HookProcess hook(hookProgram, {"claude", "Stop"}, stopInput().dump(), environment());
        const std::string request = heldRequest();
        EXPECT_TRUE(h.store->record(key())->host.starts_with("pid:" + std::to_string(::getpid())));
        h.clock.advance(5);
        EXPECT_EQ(h.store->record(key())->deadline.has_value(), !c.released);
        EXPECT_EQ(held(request), !c.released);
        EXPECT_EQ(releases("terminal in front") - before, c.released ? 1u : 0u);
        // Unreleased, the hook waits on until the app goes.
        h.store.reset();
        expectSilentEnd(hook);
    }
    ::kill(stranger, SIGKILL);
    ::waitpid(stranger, nullptr, 0);
}

// A pseudo-terminal of the test's own, and the agent on it: a shell in a session of its own
// whose controlling terminal it is, which runs the hook as an agent does.
class AgentTerminal {
public:
    AgentTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        name_ = ::ptsname(master_);
        // The test's own end for reading what is typed, as the agent's input loop does.
        slave_ = ::open(name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (slave_ < 0) throw std::runtime_error("cannot open " + name_);
        // Key by key, as the agents' full-screen input reads it: a line discipline that waits
        // for the end of a line would hold the key back from the reader.
        termios raw {};
        if (::tcgetattr(slave_, &raw) != 0) throw std::runtime_error("not a terminal: " + name_);
        ::cfmakeraw(&raw);
        if (::tcsetattr(slave_, TCSANOW, &raw) != 0) throw std::runtime_error("no raw mode");
    }
    ~AgentTerminal() {
        ::close(slave_);
        ::close(master_);
    }
    const std::string& name() const { return name_; }
    std::vector<std::string> command() const {
        // Not the shell's last command: the hook runs as its child, never in its place.
        return {"/usr/bin/setsid", "/bin/sh", "-c",
                "exec 3<>\"$1\"; \"$0\" claude Stop; exit $?", hookProgram, name_};
    }
    // The user types a key and the agent reads it.
    void typeAndRead() {
        (void)::write(master_, "x", 1);
        pollfd ready{slave_, POLLIN, 0};
        ::poll(&ready, 1, 1000);
        char buffer[16];
        read_ += std::max<ssize_t>(::read(slave_, buffer, sizeof buffer), 0);
    }
    // Bytes the agent has read so far.
    std::size_t read() const { return read_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string name_;
    std::size_t read_ = 0;
};

TEST_F(HeldStopHookTest, InputReadOnTheAgentsTerminalReleasesTheStop) {
    if (::access("/usr/bin/setsid", X_OK) != 0) GTEST_SKIP() << "no setsid";
    for (const bool typed : {true, false}) {
        SCOPED_TRACE(typed ? "typed" : "not typed");
        h.rebuild([](StoreServices& services) { services.terminals = systemTerminalInput(); });
        // The longest window: a loaded machine's slow start never ends it while it is watched.
        constexpr double window = 120.0;
        h.settings.set(SettingKey::replyWindow, window);
        // The terminal's times are the system's: so is the store's clock here.
        h.clock.set(Date::now());
        h.store->start();
        ASSERT_TRUE(h.store->bridgeUp()) << h.store->fault();
        const std::size_t before = releases("typing in the terminal");
        AgentTerminal terminal;
        const std::vector<std::string> command = terminal.command();
        test::HookProcess agent(command[0], {command.begin() + 1, command.end()},
                                stopInput().dump(), environment());
        const std::string request = heldRequest();
        ASSERT_EQ(h.store->record(key())->terminal, terminal.name());

        // The kernel moves the terminal's access time in steps of a few seconds: typing releases
        // the stop within a loaded machine's minute or so, and twelve seconds without typing
        // show nothing does.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(typed ? 90 : 12);
        while (held(request) && std::chrono::steady_clock::now() < giveUp) {
            if (typed) terminal.typeAndRead();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            h.clock.set(Date::now());
            h.store->upkeep().tick(h.clock.now());
        }
        if (typed) {
            EXPECT_GT(terminal.read(), 0u) << "nothing typed reached the agent";
        }
        EXPECT_EQ(held(request), !typed);
        EXPECT_EQ(releases("typing in the terminal") - before, typed ? 1u : 0u);
        if (!typed) {
            // No input: the stop stays held until its window ends.
            EXPECT_TRUE(h.store->record(key())->deadline.has_value());
            h.clock.set(Date::now() + window + 1);
            h.store->upkeep().tick(h.clock.now());
            EXPECT_EQ(h.store->record(key())->deadline, std::nullopt);
            EXPECT_EQ(releases("typing in the terminal") - before, 0u);
        }
        h.store.reset();
        expectSilentEnd(agent);
    }
}

}  // namespace
}  // namespace pindle
