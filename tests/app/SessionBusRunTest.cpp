// The session bus where the login names none: the app, on an X display of the test's own,
// starts no bus of its own (D-Bus clients do, unasked, on an X display) and leaves nothing
// running when it quits.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/SessionBus.h"
#include "support/AppProcess.h"
#include "support/PrivateX.h"
#include "support/TempDir.h"

namespace pindle::test {
namespace {

// The processes whose parent is this one, with their names.
std::vector<std::pair<pid_t, std::string>> children() {
    std::vector<std::pair<pid_t, std::string>> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(entry.path() / "status");
        std::string line, command;
        pid_t parent = 0;
        while (std::getline(status, line)) {
            if (line.starts_with("Name:")) command = line.substr(line.find_first_not_of(" \t", 5));
            if (line.starts_with("PPid:")) parent = std::stoi(line.substr(5));
        }
        if (parent == ::getpid()) found.emplace_back(std::stoi(name), command);
    }
    return found;
}

TEST(SessionBusRun, TheAppStartsNoBusAndLeavesNothingRunning) {
    // What the app leaves behind comes to this process once the app has gone.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    TempDir home;
    std::filesystem::create_directories(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    PrivateX x(1280, 800);
    if (x.display().empty()) GTEST_SKIP() << "no X server for the test";
    std::vector<std::pair<pid_t, std::string>> before = children();

    {
        // No bus named, none in the runtime folder: a login without a session bus.
        AppProcess app({"HOME=" + home.path().string(), "XDG_RUNTIME_DIR=" + (home / "run").string(),
                        "DISPLAY=" + x.display(), "PATH=" + systemPath(),
                        // Not a launch by a person: no onboarding window.
                        "PINDLE_SOCKET=" + (home / "bridge.sock").string()});
        ASSERT_TRUE(app.waitFor(" restored")) << app.err;
        EXPECT_EQ(app.stop(SIGTERM), 0) << app.err;
    }

    std::vector<std::string> left;
    for (const auto& [pid, name] : children()) {
        if (std::find(before.begin(), before.end(), std::pair{pid, name}) != before.end()) continue;
        left.push_back(name);
        // Started under the test: ended and reaped by it.
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    EXPECT_TRUE(left.empty()) << "still running after the app quit: " << testing::PrintToString(left);
    EXPECT_FALSE(std::filesystem::exists(home / ".dbus"));
}

TEST(SessionBus, NamesTheUsersBusOrNone) {
    TempDir runtime;
    const std::string folder = runtime.path().string();
    EXPECT_EQ(SessionBus::address("unix:path=/run/user/1000/bus", folder.c_str()), std::nullopt);
    EXPECT_EQ(SessionBus::address("", folder.c_str()), "disabled:");
    EXPECT_EQ(SessionBus::address(nullptr, nullptr), "disabled:");
    EXPECT_EQ(SessionBus::address(nullptr, "relative"), "disabled:");
    // A file by that name is no bus.
    writeFile(runtime / "bus", "");
    EXPECT_EQ(SessionBus::address(nullptr, folder.c_str()), "disabled:");
    std::filesystem::remove(runtime / "bus");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    const std::string path = (runtime / "bus").string();
    ASSERT_LT(path.size(), sizeof at.sun_path);
    std::copy(path.begin(), path.end(), at.sun_path);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    EXPECT_EQ(SessionBus::address(nullptr, folder.c_str()), "unix:path=" + path);
    ::close(listener);
}

}  // namespace
}  // namespace pindle::test
