/*
 * Checks the process and desktop queries against real counterparts: forked children and process 1
 * for the process probe, and a private X server for windows, keys, idle time and compositing. In
 * the X tests the fixture holds a connection of its own and plays the other parties, such as an
 * application, a window manager or a compositor, while the code under test is given only the
 * display name. Requests on separate connections have no order between them, so the fixture ends
 * its changes with a round trip before it expects an answer. Tests outside the fixture use a
 * display nobody serves, or need none.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include "platform/AppWindows.h"
#include "platform/DesktopEffects.h"
#include "platform/Frontmost.h"
#include "platform/Keyboard.h"
#include "platform/ProcessProbe.h"
#include "platform/UserIdle.h"
#include "support/PrivateXServer.h"

namespace pindle {
namespace {

// --- Processes --------------------------------------------------------------------------------

TEST(ProcessProbeTest, TellsLiveEndedAndUnprobeableIds) {
    auto probe = systemProcessProbe();
    EXPECT_EQ(probe->probe(static_cast<std::int32_t>(::getpid())), ProcessStatus::alive);

    // The child is collected by waitpid before the probe runs, so its id is no longer in the
    // process table. Probed earlier, it would be a zombie, and a bare id still answers for one of
    // those.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(probe->probe(static_cast<std::int32_t>(child)), ProcessStatus::gone);

    // 0 and -1 would ask about a process group or every process.
    EXPECT_EQ(probe->probe(0), ProcessStatus::unknown);
    EXPECT_EQ(probe->probe(-1), ProcessStatus::unknown);
}

// A process is that process only while it runs: not once it has ended, even before it is
// collected, and not when another one has its id.
TEST(ProcessProbeTest, TellsAProcessFromOneThatEndedOrTookItsId) {
    auto probe = systemProcessProbe();
    // An identity pairs the id with the start time, which is what separates a process from a later
    // one that was given the same number.
    const std::optional<ProcessIdentity> own = ProcessAncestry::identity(::getpid());
    ASSERT_TRUE(own);
    EXPECT_EQ(probe->probe(*own), ProcessStatus::alive);
    // Same id, start time one step later: the probe has to compare the times, since asking about
    // the id alone would find this test process and say alive.
    EXPECT_EQ(probe->probe(ProcessIdentity{own->pid, own->started + 1}), ProcessStatus::gone)
        << "a later process under the same id";

    // The pipe keeps the child alive for as long as the test wants: the child blocks reading it
    // and exits once the parent closes the write end.
    int hold[2];
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child gives up its inherited copy of the write end first. With that copy open, its
        // own read would never reach end of file and it would never exit.
        char byte;
        ::close(hold[1]);
        while (::read(hold[0], &byte, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(hold[0]);
    // Taken while the child is certainly still blocked in its read, so the start time belongs to a
    // running process.
    const std::optional<ProcessIdentity> running = ProcessAncestry::identity(child);
    ASSERT_TRUE(running);
    EXPECT_EQ(probe->probe(*running), ProcessStatus::alive);

    ::close(hold[1]);
    siginfo_t info{};
    // WNOWAIT waits for the exit but leaves the child uncollected. That holds it in the zombie
    // state, where the id still exists although the process has ended, so the next two lines can
    // show the bare id and the identity giving different answers.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(probe->probe(static_cast<std::int32_t>(child)), ProcessStatus::alive) << "a bare id still answers";
    EXPECT_EQ(probe->probe(*running), ProcessStatus::gone) << "ended, not yet collected";
    // Now the child is really collected; the identity has to stay gone across this step.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_EQ(probe->probe(*running), ProcessStatus::gone);
    // An identity with id 0 is refused just as the bare id 0 is, whatever its start time.
    EXPECT_EQ(probe->probe(ProcessIdentity{0, 0}), ProcessStatus::unknown);
}

// A process of another account under the agent's id, which may not be signalled: its start
// time, which every process's record shows, tells whether it is the agent.
TEST(ProcessProbeTest, TellsAnotherAccountsProcessByItsStartTime) {
    // The first process runs as root; a root test looks at it as another account, from a child.
    struct stat first {};
    // The owner of /proc/1 is the account that process 1 runs as.
    ASSERT_EQ(::stat("/proc/1", &first), 0);
    const bool root = ::geteuid() == 0;
    // If process 1 belongs to this very account, it may be signalled, and there is no process of
    // another account to look at. Root goes on, because its child changes account below.
    if (!root && first.st_uid == ::getuid()) GTEST_SKIP() << "the first process runs as this account";
    const std::optional<ProcessIdentity> init = ProcessAncestry::identity(1);
    ASSERT_TRUE(init);
    const auto probe = systemProcessProbe();

    // Expectations that fail in a forked child would be lost with it, so the child only sends its
    // raw answers through this pipe and the parent judges them.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t nobody = 65534;
        // The user id has to go last: once it is given up, the process no longer has the right to
        // change its groups. A failed step exits with 1, which the parent's check of the exit
        // status catches.
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)) ::_exit(1);
        // The order fixes the indices used below: 0 is process 1 itself, 1 is its id with a later
        // start time, 2 is the bare id.
        const ProcessStatus seen[] = {probe->probe(*init), probe->probe(ProcessIdentity{1, init->started + 1}),
                                      probe->probe(1)};
        const bool written = ::write(report[1], seen, sizeof seen) == static_cast<ssize_t>(sizeof seen);
        ::_exit(written ? 0 : 1);
    }
    ::close(report[1]);
    ProcessStatus seen[3]{};
    // The parent has closed its own write end, so if the child exits without writing, this read
    // returns 0 instead of blocking.
    const ssize_t got = ::read(report[0], seen, sizeof seen);
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof seen));
    EXPECT_EQ(seen[2], ProcessStatus::unknown) << "a bare id of another account's process cannot be told";
    EXPECT_EQ(seen[0], ProcessStatus::alive) << "the process itself";
    EXPECT_EQ(seen[1], ProcessStatus::gone) << "another account's process under the agent's id";
}

// --- The X server -----------------------------------------------------------------------------

TEST(WindowClassTest, TakesTheClassPartOfWmClass) {
    using namespace std::string_literals;
    // The property holds the instance name, a NUL, the class name and a closing NUL. The s suffix
    // keeps the embedded NULs; a plain literal would be cut at the first one, leaving just
    // "xterm".
    EXPECT_EQ(windowClassName("xterm\0XTerm\0"s), "XTerm");
    // The closing NUL may be missing, and the class then runs to the end of the data.
    EXPECT_EQ(windowClassName("kitty\0kitty"s), "kitty");
    EXPECT_EQ(windowClassName("gnome-terminal-server\0Gnome-terminal\0"s), "Gnome-terminal");
    // A separator with nothing after it gives no class, rather than an empty one or the instance
    // name.
    EXPECT_EQ(windowClassName("onlyinstance\0"s), std::nullopt);
    EXPECT_EQ(windowClassName("\0\0"s), std::nullopt);
    EXPECT_EQ(windowClassName("no separator"), std::nullopt);
    EXPECT_EQ(windowClassName(""), std::nullopt);
}

TEST(DesktopTest, WithoutAnXServerNothingIsKnown) {
    // Nothing listens on this display.
    EXPECT_EQ(systemFrontmost(":4242")->front(), std::nullopt);
    EXPECT_EQ(systemUserIdle(":4242")->sinceKey(), std::nullopt);
    EXPECT_EQ(systemFrontmost("")->front(), std::nullopt);
}

// Gives a test its own X server and a client connection to it. Each test gets a new fixture
// object, so windows, properties and focus never carry over from one test to the next.
class X11DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping returns from here with c still null, and TearDown runs all the same, which is
        // why it checks c before disconnecting.
        if (server.display().empty()) GTEST_SKIP() << "no Xvfb to run a private X server";
        c = xcb_connect(server.display().c_str(), nullptr);
        // xcb_connect returns a connection object even when it fails, so the failure has to be
        // asked for separately.
        ASSERT_EQ(xcb_connection_has_error(c), 0);
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        active = atom("_NET_ACTIVE_WINDOW");
    }
    void TearDown() override {
        if (c) xcb_disconnect(c);
    }

    // The 0 asks the server to create the atom if nobody has used the name yet. This waits for the
    // reply, and a missing reply gives XCB_ATOM_NONE.
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        xcb_atom_t id = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return id;
    }
    // Creates a window without mapping it, so it stays invisible to a search of mapped windows
    // until a test maps it. The class is passed as raw property bytes, NULs included. Leaving out
    // an argument leaves out that property altogether, which is not the same as an empty class or
    // process 0.
    xcb_window_t window(const std::optional<std::string>& wmClass,
                        std::optional<std::uint32_t> pid = std::nullopt) {
        xcb_window_t id = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        if (wmClass)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
                                8, static_cast<std::uint32_t>(wmClass->size()), wmClass->data());
        if (pid)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_PID"),
                                XCB_ATOM_CARDINAL, 32, 1, &*pid);
        return id;
    }
    void setPid(xcb_window_t id, std::uint32_t pid) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL,
                            32, 1, &pid);
    }
    // Plays the window manager's part by publishing its client list on the root. The order of the
    // list is kept and matters to the search.
    void setClients(const std::vector<xcb_window_t>& list) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom("_NET_CLIENT_LIST"),
                            XCB_ATOM_WINDOW, 32, static_cast<std::uint32_t>(list.size()),
                            list.data());
        roundTrip();
    }
    // The server handles one client's requests in order, so once the reply to this harmless
    // question is here, everything sent before it has been carried out. The answer itself is
    // thrown away.
    void roundTrip() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
    // The next event of the kind, waiting at most a minute for it.
    template <typename Event>
    std::unique_ptr<Event, decltype(&std::free)> nextEvent(std::uint8_t type) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            // This does not block, so the deadline is looked at again after each wait of at most
            // 50 ms below.
            xcb_generic_event_t* event = xcb_poll_for_event(c);
            if (!event) {
                pollfd ready{xcb_get_file_descriptor(c), POLLIN, 0};
                ::poll(&ready, 1, 50);
                continue;
            }
            // The top bit marks events that another client sent with SendEvent, as window
            // activation requests are. Without the mask, such an event would never equal its type.
            // The match is handed over with free as its deleter.
            if ((event->response_type & 0x7f) == type)
                return {reinterpret_cast<Event*>(event), &std::free};
            // Events of other kinds are dropped, not kept for later, so a test has to ask for
            // events in the order it expects them.
            std::free(event);
        }
        return {nullptr, &std::free};
    }
    void makeActive(xcb_window_t id) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, active, XCB_ATOM_WINDOW, 32, 1, &id);
        // A round trip, so the server has it before the code under test asks.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

    // Destroyed only after TearDown has closed the connection, so the client leaves before its
    // server does.
    test::PrivateXServer server;
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t active = XCB_ATOM_NONE;
};

TEST_F(X11DesktopTest, NamesTheActiveWindowsClassAndProcess) {
    using namespace std::string_literals;
    // One object serves the whole test, so each answer below also shows that it asks the server
    // anew instead of keeping the previous window.
    auto desktop = systemFrontmost(server.display());
    // The window manager publishes no active window yet.
    EXPECT_EQ(desktop->front(), std::nullopt);

    const xcb_window_t terminal = window("xterm\0XTerm\0"s, 4242);
    makeActive(terminal);
    EXPECT_EQ(desktop->front(), (FrontWindow{"XTerm", 4242}));

    const xcb_window_t editor = window("code\0Code\0"s);
    makeActive(editor);
    EXPECT_EQ(desktop->front(), (FrontWindow{"Code", std::nullopt}));

    // Class and process are independent: either one alone is enough for an answer, and only a
    // window lacking both gives none.
    makeActive(window(std::nullopt, 77));
    EXPECT_EQ(desktop->front(), (FrontWindow{std::nullopt, 77})) << "a window without a class";
    makeActive(window(std::nullopt));
    EXPECT_EQ(desktop->front(), std::nullopt) << "a window that tells nothing";
    makeActive(window("x\0X\0"s, 0));
    EXPECT_EQ(desktop->front(), (FrontWindow{"X", std::nullopt})) << "no process has id 0";

    makeActive(XCB_WINDOW_NONE);
    EXPECT_EQ(desktop->front(), std::nullopt);

    // The property goes on naming the destroyed window, as it can when a window manager lags
    // behind. Reading that window's properties then fails in the server, which has to come out as
    // no answer.
    xcb_destroy_window(c, terminal);
    makeActive(terminal);
    EXPECT_EQ(desktop->front(), std::nullopt) << "a window that is gone";
    // The failed lookup did not spoil the connection.
    makeActive(editor);
    EXPECT_EQ(desktop->front(), (FrontWindow{"Code", std::nullopt}));
}

TEST_F(X11DesktopTest, TellsWhichProcessOwnsTheWindowInFront) {
    using namespace std::string_literals;
    auto windows = systemAppWindows(server.display());
    EXPECT_EQ(windows->front(), std::nullopt);

    const xcb_window_t chat = window("claude\0Claude\0"s);
    setPid(chat, 4321);
    makeActive(chat);
    EXPECT_EQ(windows->front(), (AppWindow{chat, 4321}));

    // Here the process is required: the front window of the previous test may be known by its
    // class alone, but an AppWindow needs an owner.
    makeActive(window("x\0X\0"s));
    EXPECT_EQ(windows->front(), std::nullopt) << "a window that names no process";
}

TEST_F(X11DesktopTest, FindsAnAppsWindowByClass) {
    using namespace std::string_literals;
    auto windows = systemAppWindows(server.display());
    const xcb_window_t silent = window("claude\0Claude\0"s);  // names no process
    const xcb_window_t chat = window("claude\0Claude\0"s);
    const xcb_window_t other = window("codex\0Codex\0"s);
    setPid(chat, 11);
    setPid(other, 22);

    // Nothing is mapped and no window manager keeps a list: no app has a window.
    EXPECT_EQ(windows->find("Claude"), std::nullopt);
    // Without a window manager, the root's mapped windows are the apps' windows.
    for (xcb_window_t id : {silent, chat, other}) xcb_map_window(c, id);
    roundTrip();
    // silent has the same class and was mapped too, but it names no process, so the search passes
    // over it and settles on chat.
    EXPECT_EQ(windows->find("Claude"), (AppWindow{chat, 11}));
    EXPECT_EQ(windows->find("Codex"), (AppWindow{other, 22}));
    EXPECT_EQ(windows->find("claude"), std::nullopt) << "the class, not the instance";
    EXPECT_EQ(windows->find("Gemini"), std::nullopt);

    // A window manager's list wins, in its order.
    const xcb_window_t unmapped = window("claude\0Claude\0"s);
    setPid(unmapped, 33);
    setClients({other, unmapped, chat});
    // unmapped was never mapped but is on the list, so the list and not the mapping decides. chat
    // matches as well, with process 11, but stands later in the list.
    EXPECT_EQ(windows->find("Claude"), (AppWindow{unmapped, 33}));
}

TEST_F(X11DesktopTest, AsksTheWindowManagerToActivateAWindow) {
    using namespace std::string_literals;
    auto windows = systemAppWindows(server.display());
    // An activation request is sent to the root window, and the server passes it to the client
    // that has selected this mask there.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);  // as a window manager
    roundTrip();
    const xcb_window_t chat = window("claude\0Claude\0"s);

    windows->activate(chat);
    const auto request = nextEvent<xcb_client_message_event_t>(XCB_CLIENT_MESSAGE);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->type, active);
    EXPECT_EQ(request->window, chat);
    EXPECT_EQ(request->format, 32);
    // The first data word tells who is asking: 1 would be an ordinary application, which a window
    // manager may turn down to protect the user's focus.
    EXPECT_EQ(request->data.data32[0], 2u) << "on the user's behalf";
}

TEST_F(X11DesktopTest, TypesKeysWithTheirModifiers) {
    auto keyboard = systemKeyboard(server.display());
    ASSERT_TRUE(keyboard->available());
    // A window with the keyboard, listening.
    const xcb_window_t target = window(std::nullopt);
    const std::uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
    xcb_change_window_attributes(c, target, XCB_CW_EVENT_MASK, &mask);
    xcb_map_window(c, target);
    roundTrip();
    // The server refuses the focus to a window that is not viewable, so the window had to be
    // mapped first.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, target, XCB_CURRENT_TIME);
    roundTrip();

    const struct {
        Key key;
        std::uint32_t keysym;
        bool control;
    } cases[] = {
        {Key::paste, 0x76, true},
        {Key::selectAll, 0x61, true},
        {Key::deleteBackward, 0xff08, false},
        {Key::enter, 0xff0d, false},
    };
    const xcb_setup_t* setup = xcb_get_setup(c);
    // The range includes both ends, hence the + 1: with key codes 8 to 255, it asks for 248 of
    // them.
    auto* map = xcb_get_keyboard_mapping_reply(
        c,
        xcb_get_keyboard_mapping(c, setup->min_keycode,
                                 static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1)),
        nullptr);
    ASSERT_NE(map, nullptr);
    const auto symbolOf = [&](xcb_keycode_t code) {
        // The symbols lie in one flat array with a fixed number per key code, and this picks the
        // first, unshifted one. With a lowest code of 8 and 7 symbols per code, code 10 starts at
        // index 14.
        return xcb_get_keyboard_mapping_keysyms(map)[(code - setup->min_keycode) * map->keysyms_per_keycode];
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.keysym);
        ASSERT_TRUE(keyboard->press(k.key));
        // Control must go down before the key and come up after it. Its press is taken off the
        // queue here, or the next wait would mistake it for the key itself.
        if (k.control) {
            auto down = nextEvent<xcb_key_press_event_t>(XCB_KEY_PRESS);
            ASSERT_TRUE(down);
            EXPECT_EQ(symbolOf(down->detail), 0xffe3u);  // Control_L
        }
        auto press = nextEvent<xcb_key_press_event_t>(XCB_KEY_PRESS);
        ASSERT_TRUE(press);
        EXPECT_EQ(symbolOf(press->detail), k.keysym);
        // An event's state holds the modifiers as they were just before it, so Control shows on
        // the key's press and not on its own.
        EXPECT_EQ((press->state & XCB_MOD_MASK_CONTROL) != 0, k.control);
        auto release = nextEvent<xcb_key_release_event_t>(XCB_KEY_RELEASE);
        ASSERT_TRUE(release);
        EXPECT_EQ(symbolOf(release->detail), k.keysym);
        if (k.control) {
            auto up = nextEvent<xcb_key_release_event_t>(XCB_KEY_RELEASE);
            ASSERT_TRUE(up);
            EXPECT_EQ(symbolOf(up->detail), 0xffe3u);
        }
    }
    // symbolOf reads from this reply, so it can go only after the last comparison.
    std::free(map);
}

TEST(DesktopTest, WithoutAnXServerNoKeysOrWindows) {
    EXPECT_FALSE(systemKeyboard(":4242")->available());
    EXPECT_FALSE(systemKeyboard(":4242")->press(Key::enter));
    EXPECT_EQ(systemAppWindows(":4242")->front(), std::nullopt);
    EXPECT_EQ(systemAppWindows(":4242")->find("Claude"), std::nullopt);
}

TEST_F(X11DesktopTest, ReadsTheIdleTimeOfTheServer) {
    auto idle = systemUserIdle(server.display());
    const std::optional<double> seconds = idle->sinceKey();
    ASSERT_TRUE(seconds.has_value());
    // A wide range on purpose: it catches a wrong unit or a nonsense value without depending on
    // how fast the server came up.
    EXPECT_GE(*seconds, 0);
    // Nobody has touched this server since it started a moment ago.
    EXPECT_LT(*seconds, 600);
}

// The panel asks whether a compositor runs at every change of the store. A server that takes
// no requests for a while (here: another client holds it grabbed, as a loaded or slow server
// would be) must not hold the asker; a compositor that comes is still seen.
TEST_F(X11DesktopTest, TellsWhetherACompositorRunsWithoutWaitingForABusyServer) {
    auto effects = x11DesktopEffects(server.display());
    EXPECT_FALSE(effects->compositing());

    // While the grab lasts, the server handles no other client's requests. The round trip makes
    // sure it is in force before the question is asked.
    xcb_grab_server(c);
    roundTrip();
    // Asked on another thread, so that a call that does block shows up as a time-out here rather
    // than stopping the test.
    auto asked = std::async(std::launch::async, [&] { return effects->compositing(); });
    // Only noted for now and checked after the ungrab. Leaving earlier would destroy the future,
    // whose destructor waits for a thread that might itself be waiting for the server.
    const bool answered = asked.wait_for(std::chrono::seconds(90)) == std::future_status::ready;
    // The compositor takes its selection meanwhile; the grabbing client's requests still go.
    const xcb_window_t compositor = window(std::nullopt);
    xcb_set_selection_owner(c, compositor, atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
    xcb_ungrab_server(c);
    roundTrip();
    EXPECT_TRUE(answered);
    // The question was asked and answered before the selection had an owner.
    EXPECT_FALSE(asked.get());

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        // The answer may trail behind the server because the call does not wait for it, so the
        // question is repeated until the change comes through.
        seen = effects->compositing();
        if (!seen) ::poll(nullptr, 0, 10);
    }
    EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace pindle
