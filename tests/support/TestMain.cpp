// Shared main of every test binary: before any test runs, HOME, every XDG base folder, the
// runtime folder, PINDLE_SOCKET and PATH point into a private temporary folder, so nothing a
// test does can reach the real home folder, a real running app's socket or the agents' tools
// installed on this machine. The XDG folders are not the defaults under HOME, so code that
// ignores the variables is caught.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "support/TempDir.h"

namespace {

class PrivateHome : public ::testing::Environment {
public:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pindle-home-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        home_ = pattern;
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_DATA_HOME", (home_ / "xdg-data").c_str(), 1);
        setenv("XDG_STATE_HOME", (home_ / "xdg-state").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_ / "xdg-config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home_ / "xdg-cache").c_str(), 1);
        // The runtime folder must exist and be private, or Qt complains about it.
        const std::filesystem::path runtime = home_ / "xdg-runtime";
        if (::mkdir(runtime.c_str(), 0700) != 0) std::abort();
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("PINDLE_SOCKET", (home_ / "bridge.sock").c_str(), 1);
        // A PATH of its own too: whatever agents' tools this machine has stay out of reach.
        pindle::test::usePrivatePath(home_);
        unsetenv("PINDLE_PROBE");
        unsetenv("GROK_HOOK_EVENT");
        unsetenv("CODEX_HOME");
        // No test reaches the user's session bus, and through it their desktop's apps.
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("AT_SPI_BUS_ADDRESS");
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

private:
    std::filesystem::path home_;
};

// A test process that outlives its time tells where each of its threads is, shortly before ctest
// ends it: gdb prints every thread's backtrace onto standard error, which ctest shows. The thread
// stays through exit, so a process that hangs after its last test is caught too.
void backtraceWhenOverTime() {
    const char* limit = std::getenv("PINDLE_TEST_TIMEOUT");
    const int seconds = limit ? std::atoi(limit) : 0;
    // gdb takes long to attach and walk the threads on a loaded machine.
    constexpr int margin = 30;
    if (seconds <= 2 * margin) return;
    const pid_t self = ::getpid();
    std::thread([seconds, self] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds - margin));
        std::fprintf(stderr, "\n[test still running after %d s: every thread's backtrace follows]\n",
                     seconds - margin);
        std::fflush(stderr);
        // Yama's ptrace scope lets only an ancestor attach unless we allow our own child.
        (void)::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        const std::string pid = std::to_string(self);
        const char* gdb = "/usr/bin/gdb";
        char* const arguments[] = {const_cast<char*>(gdb), const_cast<char*>("-batch"), const_cast<char*>("-nx"),
                                   const_cast<char*>("-iex"), const_cast<char*>("set debuginfod enabled off"),
                                   const_cast<char*>("-p"), const_cast<char*>(pid.c_str()),
                                   const_cast<char*>("-ex"), const_cast<char*>("thread apply all bt"), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
        pid_t child = -1;
        if (posix_spawn(&child, gdb, &actions, nullptr, arguments, environ) == 0)
            (void)::waitpid(child, nullptr, 0);
        else
            std::fprintf(stderr, "[no backtrace: %s could not be started]\n", gdb);
        posix_spawn_file_actions_destroy(&actions);
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    backtraceWhenOverTime();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new PrivateHome);
    return RUN_ALL_TESTS();
}
