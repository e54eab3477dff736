// The onboarding as a new user meets it: the real app, started by a person on a fresh home
// folder with a stand-in Claude Code on PATH, opens the onboarding window on its own X server;
// clicks on the primary button walk all five steps, the hook entries land in the home's agent
// configuration, the completion is stored, the panel opens, and the next launch goes straight
// to the panel.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <xcb/xtest.h>

#include <nlohmann/json.hpp>

#include "support/AppProcess.h"
#include "support/PrivateX.h"
#include "support/TempDir.h"

namespace pindle::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class OnboardingRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb";
        ASSERT_FALSE(x.display().empty());
        fs::create_directories(home / "run");
        // Claude Code as far as the app can tell: a command of that name on PATH, which
        // answers every question with silence.
        writeFile(home / "bin/claude", "#!/bin/sh\nexit 0\n");
        ::chmod((home / "bin/claude").c_str(), 0755);
        // Where a user installs it, wherever the build lies.
        installed = AppProcess::install(home.path());
    }

    fs::path settingsFile() const { return home / ".config/Pindle/settings.json"; }
    std::vector<std::string> environment() const {
        // A launch by a person: no PINDLE_SOCKET, no "--" arguments.
        return {"HOME=" + home.path().string(), "XDG_RUNTIME_DIR=" + (home / "run").string(),
                "DISPLAY=" + x.display(), "PATH=" + (home / "bin").string() + ":" + systemPath(),
                "DBUS_SESSION_BUS_ADDRESS=disabled:", "GSETTINGS_BACKEND=memory"};
    }
    // The value stored under `key`, without its kind; null when missing.
    nlohmann::json setting(const std::string& key) const {
        std::error_code missing;
        if (!fs::exists(settingsFile(), missing)) return nullptr;
        const auto all = nlohmann::json::parse(readFile(settingsFile()), nullptr, false);
        if (!all.is_object() || !all.contains(key) || !all[key].is_object() || all[key].empty()) return nullptr;
        return all[key].begin().value();
    }
    bool stepIs(int step) { return setting("onboardingStep") == step; }
    // The step stored, the welcome's while none is.
    int storedStep() {
        const nlohmann::json step = setting("onboardingStep");
        return step.is_number_integer() ? step.get<int>() : 0;
    }

    std::optional<PrivateX::Window> onboardingWindow() {
        for (const auto& w : x.viewableNamed("Pindle"))
            if (!w.overrideRedirect && w.frame.width == 920 && w.frame.height == 620) return w;
        return std::nullopt;
    }
    std::vector<PrivateX::Window> panels() {
        std::vector<PrivateX::Window> found;
        for (const auto& w : x.viewableNamed("Pindle"))
            if (w.overrideRedirect) found.push_back(w);
        return found;
    }
    // The primary button sits in the middle of the bar at the bottom of every step.
    void clickPrimary() {
        const auto window = onboardingWindow();
        ASSERT_TRUE(window);
        x.moveTo(window->frame.x + 460, window->frame.y + 620 - 34 - 23);
        x.click();
    }
    // Presses until the window stands at `step` (the primary button by pointer, or a key). A
    // press the window does not take (still connecting) is made again, but only long after: a
    // loaded app may handle a press seconds late, and a second press handled after it would land
    // on the next step's button.
    bool pressPrimaryUntil(int step) { return pressUntil(step, [&] { clickPrimary(); }); }
    bool pressUntil(int step, const std::function<void()>& press) {
        waitUntil(
            [&] {
                if (storedStep() >= step) return true;
                press();
                return waitUntil([&] { return storedStep() >= step; }, 10s);
            },
            2min);
        return stepIs(step);
    }

    // Keys as a keyboard sends them, each given a spare key code of the server's map; Shift
    // held around the ones typed with it.
    void key(xcb_keysym_t sym, bool shift = false) {
        xcb_connection_t* c = x.connection();
        if (shift) fake(XCB_KEY_PRESS, codeFor(0xffe1));
        const xcb_keycode_t code = codeFor(sym);
        fake(XCB_KEY_PRESS, code);
        fake(XCB_KEY_RELEASE, code);
        if (shift) fake(XCB_KEY_RELEASE, codeFor(0xffe1));
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        std::this_thread::sleep_for(60ms);
    }
    void tab(int times = 1) {
        for (int i = 0; i < times; ++i) key(0xff09);
    }
    void backTab() { key(0xff09, true); }
    void space() { key(0x20); }
    void enter() { key(0xff0d); }

    TempDir home;
    fs::path installed;
    PrivateX x{1512, 982, {{"A", {0, 0, 1512, 982}, true, true}}};

private:
    void fake(std::uint8_t type, xcb_keycode_t code) {
        xcb_test_fake_input(x.connection(), type, code, XCB_CURRENT_TIME, x.root(), 0, 0, 0);
    }
    xcb_keycode_t codeFor(xcb_keysym_t sym) {
        for (const auto& [s, code] : assigned_)
            if (s == sym) return code;
        xcb_connection_t* c = x.connection();
        const auto code = static_cast<xcb_keycode_t>(xcb_get_setup(c)->max_keycode - assigned_.size());
        const xcb_keysym_t syms[2] = {sym, sym};
        xcb_change_keyboard_mapping(c, 1, code, 2, syms);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        assigned_.emplace_back(sym, code);
        // The app sees the new map before the key comes.
        std::this_thread::sleep_for(150ms);
        return code;
    }
    std::vector<std::pair<xcb_keysym_t, xcb_keycode_t>> assigned_;
};

TEST_F(OnboardingRunTest, AFirstLaunchWalksTheFiveStepsConnectsClaudeAndOpensThePanel) {
    {
        const auto launched = std::chrono::steady_clock::now();
        AppProcess app(environment(), {}, {}, {}, installed);
        // A sanitized app's first start on a loaded machine takes its time.
        ASSERT_TRUE(waitUntil([&] { return onboardingWindow().has_value(); }, 2min)) << app.err;
        ASSERT_TRUE(waitUntil([&] { return !panels().empty(); }, 2min)) << app.err;

        // Each wait below passes as soon as the app has done its part; a loaded one takes minutes.
        ASSERT_TRUE(pressPrimaryUntil(1)) << app.err;  // "Başla"

        clickPrimary();  // "Bağla": Claude Code was found and is not hooked yet
        const fs::path claudeSettings = home / ".claude/settings.json";
        ASSERT_TRUE(waitUntil(
            [&] {
                std::error_code missing;
                return fs::exists(claudeSettings, missing) &&
                       readFile(claudeSettings).find("pindle-hook") != std::string::npos;
            },
            2min))
            << app.err;
        const auto hooks = nlohmann::json::parse(readFile(claudeSettings));
        EXPECT_TRUE(hooks.contains("hooks"));
        EXPECT_TRUE(hooks["hooks"].contains("Stop"));
        EXPECT_FALSE(fs::exists(home / ".codex/hooks.json")) << "Codex is not here";

        // Once the scan after the connect finds Claude current, the button reads "Devam".
        ASSERT_TRUE(pressPrimaryUntil(2)) << app.err;
        ASSERT_TRUE(pressPrimaryUntil(3)) << app.err;  // "Şimdilik geç": nothing was heard from Claude
        ASSERT_TRUE(pressPrimaryUntil(4)) << app.err;  // "Devam"
        // A person reads the steps: the last one is pressed longer after the launch than the
        // panel, left alone, stays open (20 s).
        std::this_thread::sleep_until(launched + 21s);
        clickPrimary();  // "Pindle’yi aç"
        // The panel opens and stays open beyond the pointer's reach for a while: looked for first,
        // as that while is counted from the press.
        const auto open = [&] {
            for (const auto& panel : panels())
                for (const XRect& area : x.inputShape(panel.id))
                    if (area.height > 40) return true;
            return false;
        };
        EXPECT_TRUE(waitUntil(open, 2min)) << [&] { app.readAvailable(); return app.err; }() << [&] {
            std::string shapes;
            for (const auto& panel : panels()) {
                shapes += "panel " + std::to_string(panel.frame.width) + "x" + std::to_string(panel.frame.height) + ":";
                for (const XRect& area : x.inputShape(panel.id))
                    shapes += " " + std::to_string(area.width) + "x" + std::to_string(area.height);
                shapes += "\n";
            }
            std::error_code none;
            for (const auto& log : fs::directory_iterator(home / ".local/state/Pindle", none))
                shapes += log.path().filename().string() + ":\n" + readFile(log.path());
            return shapes;
        }();
        // Still open once the app has looked at its idle panel a few times (every second).
        std::this_thread::sleep_for(5s);
        EXPECT_TRUE(open()) << "the panel stays open";
        ASSERT_TRUE(waitUntil([&] { return setting("onboardingDone") == 1; }, 2min)) << app.err;
        // The step is forgotten with the same save or the next one: settings writes are coalesced.
        EXPECT_TRUE(waitUntil([&] { return setting("onboardingStep").is_null(); }, 2min));
        EXPECT_TRUE(waitUntil([&] { return !onboardingWindow(); }, 2min)) << "the window closes";
        app.stop(SIGTERM);
    }
    {
        AppProcess again(environment(), {}, {}, {}, installed);
        ASSERT_TRUE(waitUntil([&] { return !panels().empty(); }, 2min)) << again.err;
        // The onboarding would be up by the time the panels are: the delegate shows it last.
        std::this_thread::sleep_for(1500ms);
        EXPECT_FALSE(onboardingWindow()) << "a finished onboarding does not come back";
        again.stop(SIGTERM);
    }
}

TEST_F(OnboardingRunTest, TheKeyboardAloneWalksTheFiveStepsAndConnectsClaude) {
    AppProcess app(environment(), {}, {}, {}, installed);
    ASSERT_TRUE(waitUntil([&] { return onboardingWindow().has_value(); })) << app.err;
    ASSERT_TRUE(waitUntil([&] { return !panels().empty(); })) << app.err;
    // Keys go where the pointer is (no window manager gives the focus): over the window, away
    // from its controls.
    const auto window = onboardingWindow();
    ASSERT_TRUE(window);
    x.moveTo(window->frame.x + 20, window->frame.y + 20);

    tab();  // the welcome's one control: "Başla"
    space();
    ASSERT_TRUE(waitUntil([&] { return stepIs(1); })) << app.err;

    // Agents: Claude's card, its neighbours (not here, so passed over), "Ne gerekiyor?",
    // the facts, "Geri", then the primary "Bağla". Shift+Tab from the start reaches the last.
    backTab();
    enter();
    const fs::path claudeSettings = home / ".claude/settings.json";
    ASSERT_TRUE(waitUntil([&] {
        std::error_code missing;
        return fs::exists(claudeSettings, missing) && readFile(claudeSettings).find("pindle-hook") != std::string::npos;
    })) << app.err;
    // Once the scan after the connect finds Claude current, the primary reads "Devam".
    ASSERT_TRUE(pressUntil(2, [&] { enter(); })) << app.err;

    // Test: the bar holds "Geri" and the primary "Şimdilik geç" (nothing was heard).
    backTab();
    space();
    ASSERT_TRUE(waitUntil([&] { return stepIs(3); })) << app.err;

    // Permissions: back with "Geri", before the primary, and forward again.
    backTab();
    backTab();
    enter();
    ASSERT_TRUE(waitUntil([&] { return stepIs(2); })) << "Geri from the keyboard" << app.err;
    backTab();
    space();
    ASSERT_TRUE(waitUntil([&] { return stepIs(3); })) << app.err;
    backTab();
    enter();  // "Devam"
    ASSERT_TRUE(waitUntil([&] { return stepIs(4); })) << app.err;
    backTab();
    space();  // "Pindle’yi aç"
    ASSERT_TRUE(waitUntil([&] { return setting("onboardingDone") == 1; })) << app.err;
    EXPECT_TRUE(waitUntil([&] { return !onboardingWindow(); })) << "the window closes";
    app.stop(SIGTERM);
}

TEST_F(OnboardingRunTest, ClosingTheWindowHalfwayResumesAtThatStepNextTime) {
    {
        AppProcess app(environment(), {}, {}, {}, installed);
        ASSERT_TRUE(waitUntil([&] { return onboardingWindow().has_value(); })) << app.err;
        clickPrimary();
        ASSERT_TRUE(waitUntil([&] { return stepIs(1); })) << app.err;
        app.stop(SIGTERM);
    }
    AppProcess again(environment(), {}, {}, {}, installed);
    ASSERT_TRUE(waitUntil([&] { return onboardingWindow().has_value(); })) << again.err;
    EXPECT_TRUE(stepIs(1));
    EXPECT_TRUE(setting("onboardingDone").is_null() || setting("onboardingDone") == 0);
    again.stop(SIGTERM);
}

}  // namespace
}  // namespace pindle::test
