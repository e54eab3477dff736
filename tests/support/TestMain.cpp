// Shared main of every test binary: before any test runs, HOME and PINDLE_SOCKET point into a
// private temporary folder, so nothing a test does can reach the real home folder or a real
// running app's socket.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class PrivateHome : public ::testing::Environment {
public:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pindle-home-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        home_ = pattern;
        setenv("HOME", home_.c_str(), 1);
        setenv("PINDLE_SOCKET", (home_ / "bridge.sock").c_str(), 1);
        unsetenv("PINDLE_PROBE");
        unsetenv("GROK_HOOK_EVENT");
        unsetenv("CODEX_HOME");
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
