#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include "platform/Frontmost.h"
#include "platform/ProcessProbe.h"
#include "platform/UserIdle.h"
#include "support/PrivateXServer.h"

namespace pindle {
namespace {

// --- Processes --------------------------------------------------------------------------------

TEST(ProcessProbeTest, TellsLiveEndedAndUnprobeableIds) {
    auto probe = systemProcessProbe();
    EXPECT_EQ(probe->probe(static_cast<std::int32_t>(::getpid())), ProcessStatus::alive);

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

// --- The X server -----------------------------------------------------------------------------

TEST(WindowClassTest, TakesTheClassPartOfWmClass) {
    using namespace std::string_literals;
    EXPECT_EQ(windowClassName("xterm\0XTerm\0"s), "XTerm");
    EXPECT_EQ(windowClassName("kitty\0kitty"s), "kitty");
    EXPECT_EQ(windowClassName("gnome-terminal-server\0Gnome-terminal\0"s), "Gnome-terminal");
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

class X11DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (server.display().empty()) GTEST_SKIP() << "no Xvfb to run a private X server";
        c = xcb_connect(server.display().c_str(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(c), 0);
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        active = atom("_NET_ACTIVE_WINDOW");
    }
    void TearDown() override {
        if (c) xcb_disconnect(c);
    }

    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        xcb_atom_t id = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return id;
    }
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
    void makeActive(xcb_window_t id) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, active, XCB_ATOM_WINDOW, 32, 1, &id);
        // A round trip, so the server has it before the code under test asks.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

    test::PrivateXServer server;
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t active = XCB_ATOM_NONE;
};

TEST_F(X11DesktopTest, NamesTheActiveWindowsClassAndProcess) {
    using namespace std::string_literals;
    auto desktop = systemFrontmost(server.display());
    // The window manager publishes no active window yet.
    EXPECT_EQ(desktop->front(), std::nullopt);

    const xcb_window_t terminal = window("xterm\0XTerm\0"s, 4242);
    makeActive(terminal);
    EXPECT_EQ(desktop->front(), (FrontWindow{"XTerm", 4242}));

    const xcb_window_t editor = window("code\0Code\0"s);
    makeActive(editor);
    EXPECT_EQ(desktop->front(), (FrontWindow{"Code", std::nullopt}));

    makeActive(window(std::nullopt, 77));
    EXPECT_EQ(desktop->front(), (FrontWindow{std::nullopt, 77})) << "a window without a class";
    makeActive(window(std::nullopt));
    EXPECT_EQ(desktop->front(), std::nullopt) << "a window that tells nothing";
    makeActive(window("x\0X\0"s, 0));
    EXPECT_EQ(desktop->front(), (FrontWindow{"X", std::nullopt})) << "no process has id 0";

    makeActive(XCB_WINDOW_NONE);
    EXPECT_EQ(desktop->front(), std::nullopt);

    xcb_destroy_window(c, terminal);
    makeActive(terminal);
    EXPECT_EQ(desktop->front(), std::nullopt) << "a window that is gone";
    // The failed lookup did not spoil the connection.
    makeActive(editor);
    EXPECT_EQ(desktop->front(), (FrontWindow{"Code", std::nullopt}));
}

TEST_F(X11DesktopTest, ReadsTheIdleTimeOfTheServer) {
    auto idle = systemUserIdle(server.display());
    const std::optional<double> seconds = idle->sinceKey();
    ASSERT_TRUE(seconds.has_value());
    EXPECT_GE(*seconds, 0);
    // Nobody has touched this server since it started a moment ago.
    EXPECT_LT(*seconds, 600);
}

}  // namespace
}  // namespace pindle
