// The move into the applications folder as a user meets it: a copy of the app unpacked under
// /tmp asks at its start, a click moves it into ~/Applications/Pindle, its menu entry appears,
// an older copy there goes to the trash, the asking process ends and the new copy runs.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "support/AppProcess.h"
#include "support/PrivateX.h"
#include "support/TempDir.h"

namespace pindle::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// The processes running `executable`, found as the app finds other copies.
std::vector<pid_t> running(const fs::path& executable) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        std::error_code unreadable;
        if (fs::read_symlink(entry.path() / "exe", unreadable) == executable)
            found.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    }
    return found;
}

TEST(PlacementRunTest, ACopyUnderTmpMovesItselfIntoApplicationsAndStartsFromThere) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb";
    // A user who may write to /opt gets the copy there; the test keeps it out of the real /opt
    // by running the app where /opt is read-only.
    std::vector<std::string> wrapper;
    if (::access("/opt", W_OK) == 0) {
        if (::access("/usr/bin/bwrap", X_OK) != 0) GTEST_SKIP() << "/opt is writable and there is no bwrap";
        wrapper = {"/usr/bin/bwrap", "--dev-bind", "/", "/", "--ro-bind", "/opt", "/opt", "--"};
    }
    PrivateX x(1280, 800);
    ASSERT_FALSE(x.display().empty());
    TempDir home;
    const fs::path bundle = home / "indirilenler/Pindle";
    ASSERT_TRUE(bundle.string().starts_with("/tmp/")) << bundle;
    AppProcess::unpack(bundle);
    writeFile(home / "Applications/Pindle/Pindle", "an older copy");
    // Onboarding was finished before: only the offer shows.
    writeFile(home / ".config/Pindle/settings.json", R"({"onboardingDone": {"integer": 1}})");
    makeFolders(home / "run");
    const std::vector<std::string> environment = {
        "HOME=" + home.path().string(), "XDG_RUNTIME_DIR=" + (home / "run").string(),
        "DISPLAY=" + x.display(), "PATH=" + systemPath(), "DBUS_SESSION_BUS_ADDRESS=disabled:",
        "GSETTINGS_BACKEND=memory"};
    AppProcess app(environment, {}, wrapper, {}, bundle / "Pindle");

    // The offer: a window of 920 × 620, and nothing else of the app yet.
    std::optional<PrivateX::Window> offer;
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& w : x.viewableNamed("Pindle"))
            if (!w.overrideRedirect && w.frame.width == 920 && w.frame.height == 620) offer = w;
        return offer.has_value();
    })) << app.err;
    app.readAvailable();
    EXPECT_EQ(app.err.find("bridge listening"), std::string::npos) << app.err;

    // "~/Applications klasörüne taşı", in the middle of the bottom row.
    x.moveTo(offer->frame.x + 460, offer->frame.y + 620 - 34 - 23);
    x.click();

    const fs::path installed = home / "Applications/Pindle";
    EXPECT_EQ(app.endsWithin(60s), 0) << app.err;
    // The new copy writes to the same standard error.
    ASSERT_TRUE(app.waitFor("bridge listening on " + (home / ".local/share/Pindle/bridge.sock").string(), 60s))
        << app.err;
    const std::vector<pid_t> moved = running(installed / "Pindle");
    ASSERT_EQ(moved.size(), 1u) << app.err;
    EXPECT_TRUE(running(bundle / "Pindle").empty());

    EXPECT_EQ(fs::file_size(installed / "Pindle"), fs::file_size(bundle / "Pindle"));
    EXPECT_TRUE(fs::exists(installed / "pindle-hook"));
    EXPECT_TRUE(fs::is_directory(installed / "resources"));
    const std::string entry = readFile(home / ".local/share/applications/Pindle.desktop");
    EXPECT_NE(entry.find("\nExec=" + (installed / "Pindle").string() + "\n"), std::string::npos) << entry;
    EXPECT_EQ(readFile(home / ".local/share/Trash/files/Pindle/Pindle"), "an older copy");
    for (const auto& item : fs::directory_iterator(home / "Applications"))
        EXPECT_FALSE(item.path().filename().string().starts_with(".pindle-")) << item.path();
    // The temporary place is not remembered as kept.
    EXPECT_EQ(readFile(home / ".config/Pindle/settings.json").find("placementSkipped"), std::string::npos);

    // The moved copy is where it belongs: it asks nothing and quits cleanly.
    ::kill(moved[0], SIGTERM);
    EXPECT_TRUE(app.waitFor("sessions saved, bridge closed")) << app.err;
    EXPECT_TRUE(waitUntil([&] { return running(installed / "Pindle").empty(); })) << app.err;
}

}  // namespace
}  // namespace pindle::test
