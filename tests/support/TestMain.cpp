// Shared main of every test binary: before any test runs, HOME, every XDG base folder, the
// runtime folder, PINDLE_SOCKET and PATH point into a private temporary folder, so nothing a
// test does can reach the real home folder, a real running app's socket or the agents' tools
// installed on this machine. The XDG folders are not the defaults under HOME, so code that
// ignores the variables is caught.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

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

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new PrivateHome);
    return RUN_ALL_TESTS();
}
