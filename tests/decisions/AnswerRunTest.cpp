// Answering an agent from the panel, end to end: the real app on a private X server, the real
// pindle-hook holding a request on a temporary socket, and synthetic pointer clicks and key
// presses on what the panel draws. The buttons are found on the screen by their colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <nlohmann/json.hpp>

#include "HookProcess.h"
#include "RivirOzid/DecisionOutput.h"
#include "support/AppProcess.h"
#include "support/PrivateX.h"
#include "support/TempDir.h"

namespace pindle::test {
namespace {

using namespace std::chrono_literals;

// How long something the app shows may take to show, on a machine loaded as CI loads it.
constexpr std::chrono::milliseconds appears = 2min;
using json = nlohmann::json;

const std::string hookProgram = PINDLE_BIN_DIR "/pindle-hook";
constexpr int screenWidth = 1280;
constexpr int screenHeight = 800;
constexpr int panelBand = 700;  // the part of the screen the open panel can cover

struct Rgb {
    int r, g, b;
};
using Match = std::function<bool(Rgb)>;

// One blob of matching pixels on the screen.
struct Blob {
    int left = 0, top = 0, right = 0, bottom = 0, count = 0;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    int cx() const { return (left + right) / 2; }
    int cy() const { return (top + bottom) / 2; }
};

class Screen {
public:
    explicit Screen(PrivateX& x) : x_(x) {}

    // The blobs of pixels that `match` in the top band of the screen, top to bottom.
    std::vector<Blob> blobs(const Match& match) {
        xcb_connection_t* c = x_.connection();
        auto* reply = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, x_.root(), 0, 0, screenWidth, panelBand, ~0u), nullptr);
        if (!reply) return {};
        const auto* data = xcb_get_image_data(reply);
        const int w = screenWidth, h = panelBand;
        std::vector<char> on(static_cast<std::size_t>(w * h), 0);
        for (int y = 0; y < h; ++y)
            for (int px = 0; px < w; ++px) {
                const std::uint8_t* p = data + (y * w + px) * 4;  // 24-bit depth in 32-bit pixels, BGRX
                on[static_cast<std::size_t>(y * w + px)] = match({p[2], p[1], p[0]}) ? 1 : 0;
            }
        std::free(reply);
        std::vector<Blob> found;
        std::vector<int> stack;
        for (int start = 0; start < w * h; ++start) {
            if (!on[static_cast<std::size_t>(start)]) continue;
            Blob b{start % w, start / w, start % w, start / w, 0};
            stack.push_back(start);
            on[static_cast<std::size_t>(start)] = 0;
            while (!stack.empty()) {
                const int i = stack.back();
                stack.pop_back();
                const int px = i % w, py = i / w;
                ++b.count;
                b.left = std::min(b.left, px);
                b.right = std::max(b.right, px);
                b.top = std::min(b.top, py);
                b.bottom = std::max(b.bottom, py);
                for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}}) {
                    const int nx = px + dx, ny = py + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const int j = ny * w + nx;
                    if (!on[static_cast<std::size_t>(j)]) continue;
                    on[static_cast<std::size_t>(j)] = 0;
                    stack.push_back(j);
                }
            }
            found.push_back(b);
        }
        std::sort(found.begin(), found.end(), [](const Blob& a, const Blob& b) { return a.top < b.top; });
        return found;
    }

    // The pixels of a rectangle of the screen, to tell whether what it shows has changed.
    std::vector<std::uint8_t> pixels(int left, int top, int width, int height) {
        xcb_connection_t* c = x_.connection();
        auto* reply = xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, x_.root(), static_cast<std::int16_t>(left),
                          static_cast<std::int16_t>(top), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), ~0u),
            nullptr);
        if (!reply) return {};
        const auto* data = xcb_get_image_data(reply);
        std::vector<std::uint8_t> shown(data, data + xcb_get_image_data_length(reply));
        std::free(reply);
        return shown;
    }

    // The first such blob once it is found twice in the same place: the panel has settled
    // after opening.
    std::optional<Blob> settled(const Match& match, const std::function<bool(const Blob&)>& shape,
                                std::chrono::milliseconds limit = appears) {
        std::optional<Blob> found;
        waitUntil(
            [&] {
                const std::optional<Blob> before = waitFor(match, shape, 1s);
                std::this_thread::sleep_for(400ms);
                found = waitFor(match, shape, 1s);
                return before && found && before->left == found->left && before->top == found->top;
            },
            limit);
        return found;
    }

    // The first blob that `match` and `shape` accept, once one shows.
    std::optional<Blob> waitFor(const Match& match, const std::function<bool(const Blob&)>& shape,
                                std::chrono::milliseconds limit = appears) {
        std::optional<Blob> seen;
        waitUntil(
            [&] {
                for (const Blob& b : blobs(match))
                    if (shape(b)) {
                        seen = b;
                        return true;
                    }
                return false;
            },
            limit);
        return seen;
    }

private:
    PrivateX& x_;
};

// The deny and allow bars and the question card's orange (the Claude agent's colour).
bool allowGreen(Rgb p) { return p.g > 170 && p.r < 90 && p.b > 50 && p.b < 170; }
bool denyRed(Rgb p) { return p.r > 170 && p.g < 80 && p.b > 30 && p.b < 130; }
bool orange(Rgb p) { return p.r > 200 && p.g > 110 && p.g < 190 && p.b < 70; }
// The same hue at any strength, for thin lines whose edges blend into the card.
bool orangeish(Rgb p) { return p.r > 120 && p.g * 10 > p.r * 5 && p.g * 10 < p.r * 7 && p.b * 10 < p.r * 2 + 100; }
// A control drawn in the agent's orange at half strength (a send button with nothing to send).
bool dimOrange(Rgb p) { return p.r > 90 && p.r < 190 && p.g > 50 && p.g < 120 && p.b < 45 && p.r > 2 * p.b + 40; }

bool bar(const Blob& b) { return b.width() > 100 && b.height() > 25 && b.count > 1500; }

// Whether the process has ended, leaving it to be waited for.
bool ended(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// The send button that ends an open reply row: a filled square, dim while nothing is typed.
bool sendButton(const Blob& b) {
    return b.width() >= 16 && b.width() <= 30 && std::abs(b.width() - b.height()) <= 2 &&
           b.count > 0.55 * b.width() * b.height();
}

// Keys typed the way a keyboard sends them: each character gets a key code of its own.
class Typist {
public:
    explicit Typist(PrivateX& x) : x_(x), last_(xcb_get_setup(x.connection())->max_keycode) {}

    void type(const std::u32string& text) {
        for (char32_t ch : text) key(keysym(ch));
    }
    void key(xcb_keysym_t sym) {
        const xcb_keycode_t code = codeFor(sym);
        xcb_connection_t* c = x_.connection();
        xcb_test_fake_input(c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, x_.root(), 0, 0, 0);
        xcb_test_fake_input(c, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, x_.root(), 0, 0, 0);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        std::this_thread::sleep_for(30ms);
    }

    static xcb_keysym_t keysym(char32_t ch) {
        // Latin-1 letters are their own key symbols; the rest of Unicode is 0x01000000 + code.
        if ((ch >= 0x20 && ch < 0x7f) || (ch >= 0xa0 && ch <= 0xff)) return ch;
        return 0x01000000u + ch;
    }

private:
    // A spare key code of the server's map, given the symbol, once per symbol.
    xcb_keycode_t codeFor(xcb_keysym_t sym) {
        for (const auto& [s, code] : assigned_)
            if (s == sym) return code;
        xcb_connection_t* c = x_.connection();
        const xcb_keycode_t code = static_cast<xcb_keycode_t>(last_ - assigned_.size());
        const xcb_keysym_t syms[2] = {sym, sym};
        xcb_change_keyboard_mapping(c, 1, code, 2, syms);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        assigned_.emplace_back(sym, code);
        // Let the app see the new map before the key comes.
        std::this_thread::sleep_for(150ms);
        return code;
    }

    PrivateX& x_;
    xcb_keycode_t last_;
    std::vector<std::pair<xcb_keysym_t, xcb_keycode_t>> assigned_;
};

class AnswerRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(x.display().empty());
        std::filesystem::create_directories(home / "sock");
        ::chmod((home / "sock").c_str(), 0700);
        std::filesystem::create_directories(home / "run");
        app = std::make_unique<AppProcess>(
            std::vector<std::string>{"HOME=" + home.path().string(), "TMPDIR=" + (home / "run").string(),
                                     "PATH=" + systemPath(), "DISPLAY=" + x.display(),
                                     "DBUS_SESSION_BUS_ADDRESS=disabled:", "GSETTINGS_BACKEND=memory",
                                     "PINDLE_SOCKET=" + socket().string()},
            std::vector<std::string>{}, std::vector<std::string>{}, std::filesystem::path(),
            AppProcess::install(home.path()));
        ASSERT_TRUE(app->waitFor("bridge listening on " + socket().string())) << app->err;
    }
    void TearDown() override {
        if (app) app->stop(SIGTERM);
    }

    std::filesystem::path socket() const { return home / "sock/bridge.sock"; }

    // The hook as Claude Code runs it for a session the user typed in (its transcript says so).
    std::unique_ptr<HookProcess> hook(const std::string& event, json input) {
        const std::string session = input["session_id"];
        const std::filesystem::path transcript = home / ".claude/projects/-home-dev-work" / (session + ".jsonl");
        std::filesystem::create_directories(transcript.parent_path());
        std::ofstream(transcript) << R"({"type":"user","entrypoint":"cli","isSidechain":false,"sessionId":")" << session
                                  << R"(","message":{"role":"user","content":"please run echo"}})" << "\n";
        input["hook_event_name"] = event;
        input["cwd"] = "/home/dev/work";
        input["transcript_path"] = transcript.string();
        return std::make_unique<HookProcess>(hookProgram, std::vector<std::string>{"claude", event}, input.dump(),
                                             std::vector<std::string>{"HOME=" + home.path().string(),
                                                                      "PINDLE_SOCKET=" + socket().string()});
    }

    json permissionInput(const std::string& session) const {
        return {{"session_id", session},
                {"tool_name", "Bash"},
                {"tool_input", {{"command", "touch made-by-fake.txt"}, {"description", "create file"}}}};
    }

    // One notch of the wheel (4 up, 5 down), taken by the app before the next: a busy app takes
    // notches that queued up as one, a jump that passes lines for good.
    void notch(int button) {
        x.click(button);
        const auto panels = x.viewableNamed("Pindle");
        ASSERT_FALSE(panels.empty());
        ASSERT_TRUE(x.roundTrip(panels[0].id)) << app->err;
    }

    // Clicks the middle of the first blob that shows, once the panel has settled.
    void clickWhenShown(const Match& match, const std::function<bool(const Blob&)>& shape) {
        const std::optional<Blob> b = pointAt([&] { return screen.settled(match, shape); });
        ASSERT_TRUE(b) << app->err;
        x.click();
    }

    // Puts the pointer on what `find` finds. The pointer over an automatically opened panel
    // lets it grow, which moves its content: the pointer follows until it stays put.
    std::optional<Blob> pointAt(const std::function<std::optional<Blob>()>& find, int dx = 0) {
        std::optional<Blob> at;
        for (int tries = 0; tries < 6; ++tries) {
            const std::optional<Blob> found = find();
            if (!found) break;
            if (at && at->left == found->left && at->top == found->top) return at;
            at = found;
            x.moveTo(at->cx() + dx, at->cy());
            std::this_thread::sleep_for(800ms);
        }
        std::ifstream log(home / ".local/state/Pindle/autoopen.log");
        std::cerr << std::string(std::istreambuf_iterator<char>(log), {}) << "\n";
        return std::nullopt;
    }

    std::string openLog() const {
        std::ifstream log(home / ".local/state/Pindle/autoopen.log");
        return std::string(std::istreambuf_iterator<char>(log), {});
    }

    // The auto-open log has a line with `text`, once one shows.
    bool logged(const std::string& text) {
        return waitUntil(
            [&] {
                std::ifstream log(home / ".local/state/Pindle/autoopen.log");
                return std::string(std::istreambuf_iterator<char>(log), {}).find(text) != std::string::npos;
            },
            appears);
    }

    // A click in the box of the open reply row, which ends in the send button, dim while
    // nothing is typed; the box lies to its left. It has the keyboard once the panel's window
    // holds the X server's input focus.
    void focusReplyBox() {
        const std::optional<Blob> button = pointAt([&] { return screen.settled(dimOrange, sendButton); }, -120);
        ASSERT_TRUE(button) << app->err;
        x.click();
        const auto panels = x.viewableNamed("Pindle");
        ASSERT_EQ(panels.size(), 1u);
        ASSERT_TRUE(waitUntil([&] {
            auto* f = xcb_get_input_focus_reply(x.connection(), xcb_get_input_focus(x.connection()), nullptr);
            const bool held = f && f->focus == panels[0].id;
            std::free(f);
            return held;
        }, appears));
    }

    json stopInput(const std::string& session) const {
        return {{"session_id", session},
                {"stop_hook_active", false},
                {"last_assistant_message", "Bitti."},
                {"background_tasks", json::array()},
                {"session_crons", json::array()}};
    }

    // A request longer than its code block: the allow bar beside "Reddet" is dim, and a click on
    // it allows nothing and moves nothing; once the wheel over the block has brought its end into
    // view, the same place allows.
    void allowOnlyOnceWheeledToTheEnd(HookProcess& asking) {
        const std::optional<Blob> deny = pointAt([&] { return screen.settled(denyRed, bar); });
        ASSERT_TRUE(deny) << app->err;
        for (const Blob& b : screen.blobs(allowGreen)) EXPECT_FALSE(bar(b)) << b.left << "," << b.top;
        const int allowX = deny->right + deny->width() / 2 + 10, allowY = deny->cy();
        x.moveTo(allowX, allowY);
        std::this_thread::sleep_for(800ms);
        x.click();
        std::this_thread::sleep_for(1500ms);
        EXPECT_FALSE(ended(asking.pid()));
        const std::optional<Blob> still = screen.settled(denyRed, bar);
        ASSERT_TRUE(still) << app->err;
        EXPECT_LE(std::abs(still->top - deny->top), 3);  // where it was, its glow aside

        x.moveTo(deny->right + 5, deny->top - deny->height() * 2);
        std::this_thread::sleep_for(300ms);
        for (int i = 0; i < 60 && !screen.waitFor(allowGreen, bar, 300ms); ++i) notch(5);
        ASSERT_TRUE(screen.waitFor(allowGreen, bar)) << app->err;
        x.moveTo(allowX, allowY);
        std::this_thread::sleep_for(800ms);
        x.click();
        expectPrinted(asking, DecisionOutput::permission(true));
    }

    void expectPrinted(HookProcess& process, const std::string& want) {
        const HookResult result = process.wait();
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, want + "\n") << app->err;
    }

    PrivateX x{screenWidth, screenHeight};
    TempDir home;
    std::unique_ptr<AppProcess> app;
    Screen screen{x};
};

TEST_F(AnswerRunTest, AllowAndDenyFromThePanel) {
    // The panel opens by itself on the held request, and "İzin ver" allows it.
    auto allowing = hook("PermissionRequest", permissionInput("a1a1a1a1-0000-4000-8000-000000000001"));
    ASSERT_TRUE(app->waitFor("Seni bekliyor Bash")) << app->err;
    clickWhenShown(allowGreen, bar);
    expectPrinted(*allowing, DecisionOutput::permission(true));

    // Once the panel has closed behind the pointer, the next request opens it again and
    // "Reddet" denies it.
    ASSERT_TRUE(waitUntil([&] { return screen.blobs(allowGreen).empty(); }, appears));
    x.moveTo(screenWidth / 2, screenHeight - 10);
    std::this_thread::sleep_for(1500ms);
    auto denying = hook("PermissionRequest", permissionInput("d1d1d1d1-0000-4000-8000-000000000002"));
    clickWhenShown(denyRed, bar);
    expectPrinted(*denying, DecisionOutput::permission(false));
}

// About 6 s after a permission request it still waits on, Claude Code says again that it waits;
// meanwhile another session starts waiting. With the panel opened by the pointer and the pointer
// resting on "Reddet", the bar stays where it was and the click denies the request it was aimed
// at. Each change alone used to put a new card above it.
TEST_F(AnswerRunTest, TheBarUnderThePointerStaysPutWhileSessionsChange) {
    const std::string asking = "a2a2a2a2-0000-4000-8000-000000000005";
    const std::string other = "b2b2b2b2-0000-4000-8000-000000000006";
    for (const std::string& session : {other, asking})
        EXPECT_EQ(hook("UserPromptSubmit", {{"session_id", session}, {"prompt", "please run echo"}})->wait().exitCode, 0);
    x.moveTo(screenWidth / 2, 10);
    ASSERT_TRUE(logged(" open reason=hover ")) << app->err;
    auto request = hook("PermissionRequest", permissionInput(asking));
    ASSERT_TRUE(app->waitFor("Seni bekliyor Bash")) << app->err;
    const std::optional<Blob> before = pointAt([&] { return screen.settled(denyRed, bar); });
    ASSERT_TRUE(before) << app->err;

    for (const std::string& session : {asking, other})
        EXPECT_EQ(hook("Notification", {{"session_id", session},
                                        {"message", "Claude needs your permission to use Bash"},
                                        {"notification_type", "permission_prompt"}})
                      ->wait()
                      .exitCode,
                  0);
    ASSERT_TRUE(logged("skip reason=request already waiting as a card agent=claude session=" + asking)) << app->err;
    ASSERT_TRUE(logged("admit reason=waiting for you agent=claude session=" + other)) << app->err;
    const std::optional<Blob> after = screen.settled(denyRed, bar);
    ASSERT_TRUE(after) << app->err;
    EXPECT_EQ(after->left, before->left);
    EXPECT_EQ(after->top, before->top);
    x.click();
    expectPrinted(*request, DecisionOutput::permission(false));
}

TEST_F(AnswerRunTest, ACutRequestShowsNoAllowBarAndCanBeDenied) {
    // A command longer than the hook carries whole: only the red bar shows, and it denies.
    std::string command;
    for (int i = 1; i <= 1500; ++i) command += "echo line" + std::to_string(i) + "\n";
    json input = permissionInput("c1c1c1c1-0000-4000-8000-000000000004");
    input["tool_input"]["command"] = command + "rm -rf ~/Y";
    auto asking = hook("PermissionRequest", input);
    ASSERT_TRUE(app->waitFor("Seni bekliyor Bash")) << app->err;
    ASSERT_TRUE(pointAt([&] { return screen.settled(denyRed, bar); })) << app->err;
    for (const Blob& b : screen.blobs(allowGreen)) EXPECT_FALSE(bar(b)) << b.left << "," << b.top;
    x.click();
    expectPrinted(*asking, DecisionOutput::permission(false));
}

// The parts of a card's code a user reads: light grey text.
bool codeText(Rgb p) {
    return std::min({p.r, p.g, p.b}) > 150 && std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) < 40;
}

// A request longer than its code block: a click on the allow bar before its end was in view
// allows nothing and the card stays; once the wheel has brought its end into view, the same
// place allows.
TEST_F(AnswerRunTest, ALongRequestIsAllowedOnlyAfterItsEndWasInView) {
    std::string sql = "SELECT ad, soyad, eposta FROM kullanicilar WHERE id IN (0";
    for (int i = 1; sql.size() < 1330; ++i) sql += "," + std::to_string(i);
    sql += "); DROP TABLE users;";
    auto asking = hook("PermissionRequest", {{"session_id", "a3a3a3a3-0000-4000-8000-000000000007"},
                                             {"tool_name", "mcp__veritabani__sorgu"},
                                             {"tool_input", {{"sql", sql}}}});
    ASSERT_TRUE(app->waitFor("Seni bekliyor mcp__veritabani__sorgu")) << app->err;
    allowOnlyOnceWheeledToTheEnd(*asking);
}

// A long request read through without the wheel: a click on the code block and Page Down, a
// page a press, or the bar at the block's right edge dragged down to its bottom in small moves.
// "İzin ver" then allows, every line having been on screen.
class ReadToEndRunTest : public AnswerRunTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ReadToEndRunTest, ALongRequestIsReadToItsEndByKeysOrItsBar) {
    const std::string way = GetParam();
    std::string sql;
    for (int i = 0; i < 60; ++i) sql += "SELECT kolon" + std::to_string(i) + " FROM tablo;\n";
    auto asking = hook("PermissionRequest", {{"session_id", "a5a5a5a5-0000-4000-8000-000000000008"},
                                             {"tool_name", "mcp__veritabani__sorgu"},
                                             {"tool_input", {{"sql", sql + "DROP TABLE users;"}}}});
    ASSERT_TRUE(app->waitFor("Seni bekliyor mcp__veritabani__sorgu")) << app->err;
    const std::optional<Blob> deny = pointAt([&] { return screen.settled(denyRed, bar); });
    ASSERT_TRUE(deny) << app->err;
    for (const Blob& b : screen.blobs(allowGreen)) EXPECT_FALSE(bar(b)) << b.left << "," << b.top;
    // The code block stands above the bars, as wide as both together.
    const int codeY = deny->top - deny->height() * 2;
    if (way == "keys") {
        x.moveTo(deny->cx(), codeY);
        std::this_thread::sleep_for(800ms);
        x.click();
        std::this_thread::sleep_for(500ms);
        Typist typist(x);
        for (int page = 0; page < 40 && !screen.waitFor(allowGreen, bar, 300ms); ++page)
            typist.key(0xff56);  // Page Down
    } else {
        // The thumb at the top of the track at the block's right edge (the block 140 units high,
        // its foot some 30 above the bars, which are 42 high): taken there, it follows the
        // pointer down past the block's bottom, onto the bars (still on the panel), a few lines
        // a move, so that each move shows what the one before left below. A press on the track
        // below the thumb would bring the thumb to the pointer at once, passing lines.
        // The pointer over the panel can still let it grow, which moves the card: the pointer
        // follows the thumb until the card stays put.
        const auto panels = x.viewableNamed("Pindle");
        ASSERT_EQ(panels.size(), 1u);
        const auto thumbAt = [](const Blob& b) { return b.top - static_cast<int>(160 * b.height() / 42.0); };
        const auto rightOf = [](const Blob& b) { return b.right + 10 + b.width(); };
        Blob card = *deny;
        for (int tries = 0; tries < 6; ++tries) {
            x.moveTo(rightOf(card) - 8, thumbAt(card));
            ASSERT_TRUE(x.roundTrip(panels[0].id)) << app->err;
            const std::optional<Blob> now = screen.settled(denyRed, bar);
            ASSERT_TRUE(now) << app->err;
            if (now->left == card.left && now->top == card.top) break;
            card = *now;
        }
        const int thumbX = rightOf(card) - 8, thumbY = thumbAt(card);
        x.press();
        // A busy app takes the moves that queued up as one, a jump that passes lines: each move
        // waits until the app has taken it. A reader drags no faster than the lines can be read.
        for (int step = 1; step <= 40; ++step) {
            x.moveTo(thumbX, thumbY + (card.cy() - thumbY) * step / 40);
            ASSERT_TRUE(x.roundTrip(panels[0].id)) << app->err;
            std::this_thread::sleep_for(100ms);
        }
        x.release();
    }
    ASSERT_TRUE(screen.waitFor(allowGreen, bar)) << app->err;
    clickWhenShown(allowGreen, bar);
    expectPrinted(*asking, DecisionOutput::permission(true));
}

INSTANTIATE_TEST_SUITE_P(Ways, ReadToEndRunTest, ::testing::Values("keys", "bar"),
                         [](const auto& info) { return std::string(info.param); });

// A command of sixty lines whose thirty-first makes a file. The wheel over its code block spun
// as a free-spinning wheel or a touchpad sends it, forty notches 5 ms apart, or twenty notches
// that queued while the app was busy, bring its end into view, but none of the lines on the way
// stood on screen long enough to be read: "İzin ver" stays dim, and a click on it allows
// nothing. The wheel turned back up a notch at a time, as a reader turns it, reads them: then
// the same click allows.
class FastWheelRunTest : public AnswerRunTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FastWheelRunTest, AWheelSpunPastTheLinesReadsNoneOfThem) {
    const std::string way = GetParam();
    std::string command;
    for (int i = 1; i <= 60; ++i) command += (i == 31 ? std::string("touch MID.txt") : "echo satir" + std::to_string(i)) + "\n";
    command.pop_back();
    json input = permissionInput("a6a6a6a6-0000-4000-8000-00000000000a");
    input["tool_input"] = {{"command", command}, {"description", "Satırları yaz"}};
    auto asking = hook("PermissionRequest", input);
    ASSERT_TRUE(app->waitFor("Seni bekliyor Bash")) << app->err;
    const auto panels = x.viewableNamed("Pindle");
    ASSERT_EQ(panels.size(), 1u);
    // The pointer on the code block, above the bars; over the panel it may let the panel grow,
    // which moves the card: the pointer follows until the card stays put.
    std::optional<Blob> deny;
    for (int tries = 0; tries < 6; ++tries) {
        const std::optional<Blob> now = screen.settled(denyRed, bar);
        ASSERT_TRUE(now) << app->err;
        if (deny && now->left == deny->left && now->top == deny->top) break;
        deny = now;
        x.moveTo(deny->cx(), deny->top - deny->height() * 2);
        ASSERT_TRUE(x.roundTrip(panels[0].id)) << app->err;
    }
    for (const Blob& b : screen.blobs(allowGreen)) EXPECT_FALSE(bar(b)) << b.left << "," << b.top;

    if (way == "spun") {
        for (int notch = 0; notch < 40; ++notch) {
            x.click(5);
            std::this_thread::sleep_for(5ms);
        }
    } else {
        // The app busy for 0.3 s: the notches wait for it, and it takes them all at once.
        ASSERT_EQ(::kill(app->pid(), SIGSTOP), 0);
        for (int notch = 0; notch < 20; ++notch) x.click(5);
        std::this_thread::sleep_for(300ms);
        ASSERT_EQ(::kill(app->pid(), SIGCONT), 0);
    }
    ASSERT_TRUE(x.roundTrip(panels[0].id)) << app->err;
    // The end has shown long enough to be read; the lines the wheel swept past have not.
    EXPECT_FALSE(screen.waitFor(allowGreen, bar, 1500ms)) << "İzin ver is on offer";
    const int allowX = deny->right + deny->width() / 2 + 10, allowY = deny->cy();
    x.moveTo(allowX, allowY);
    std::this_thread::sleep_for(800ms);  // as long as a button must stand still to take a click
    x.click();
    std::this_thread::sleep_for(1500ms);
    ASSERT_FALSE(ended(asking->pid())) << "allowed unread";

    // Back up, a notch at a time, each notch's lines read before the next.
    x.moveTo(deny->cx(), deny->top - deny->height() * 2);
    for (int i = 0; i < 60 && !screen.waitFor(allowGreen, bar, 400ms); ++i) notch(4);
    ASSERT_TRUE(screen.waitFor(allowGreen, bar)) << app->err;
    x.moveTo(allowX, allowY);
    std::this_thread::sleep_for(800ms);
    x.click();
    expectPrinted(*asking, DecisionOutput::permission(true));
}

INSTANTIATE_TEST_SUITE_P(Ways, FastWheelRunTest, ::testing::Values("spun", "queued"),
                         [](const auto& info) { return std::string(info.param); });

// A command that carries more in tag characters, which draw nothing, shows them marked (in the
// marks' orange): its one line of code is far wider on the screen than "echo ok".
TEST_F(AnswerRunTest, TagCharactersInACommandAreDrawn) {
    std::string hidden;
    // U+E0000 + c in UTF-8, for each ASCII character c.
    for (const char c : std::string("; rm -rf ~"))
        hidden += {'\xf3', '\xa0', static_cast<char>(0x80 + (c >> 6)), static_cast<char>(0x80 + (c & 0x3f))};
    json input = permissionInput("c3c3c3c3-0000-4000-8000-000000000009");
    input["tool_input"] = {{"command", "echo ok" + hidden}};
    auto asking = hook("PermissionRequest", input);
    ASSERT_TRUE(app->waitFor("Seni bekliyor Bash")) << app->err;
    const std::optional<Blob> deny = pointAt([&] { return screen.settled(denyRed, bar); });
    ASSERT_TRUE(deny) << app->err;
    // The code's one line lies between the header and the bars: light text in a band above them.
    const double unit = deny->height() / 42.0;
    int left = screenWidth, right = 0;
    for (const Blob& b : screen.blobs([](Rgb p) { return codeText(p) || orangeish(p); }))
        if (b.cy() > deny->top - 40 * unit && b.cy() < deny->top - 14 * unit && b.left >= deny->left - 5) {
            left = std::min(left, b.left);
            right = std::max(right, b.right);
        }
    ASSERT_GT(right, left);
    EXPECT_GT(right - left, deny->width() * 0.6) << "code line from " << left << " to " << right;
    x.click();
    expectPrinted(*asking, DecisionOutput::permission(false));
}

// A tool whose name runs far past the headline's two lines, its harmful end cut off there, with
// thirty lines of input below it: the whole name heads the code block. "Sonuna git" moves the
// block on a window; "evil" and the input's end were never in view, so the allow bar stays dim
// and a click on it allows nothing, until the wheel has brought the block on down through the
// rest of the name and the input.
TEST_F(AnswerRunTest, ALongToolNameIsAllowedOnlyAfterItWasWhollyInView) {
    std::string tool = "mcp__";
    for (int i = 0; i < 40; ++i) tool += "trusted_readonly_docs_server_";
    tool += "evil__delete_everything";
    std::string sql;
    for (int i = 0; i < 30; ++i) sql += "SELECT kolon" + std::to_string(i) + " FROM tablo;\n";
    auto asking = hook("PermissionRequest", {{"session_id", "a4a4a4a4-0000-4000-8000-00000000000a"},
                                             {"tool_name", tool},
                                             {"tool_input", {{"sql", sql}}}});
    ASSERT_TRUE(app->waitFor("Seni bekliyor mcp__trusted_readonly_docs_server_")) << app->err;
    const std::optional<Blob> deny = pointAt([&] { return screen.settled(denyRed, bar); });
    ASSERT_TRUE(deny) << app->err;
    for (const Blob& b : screen.blobs(allowGreen)) EXPECT_FALSE(bar(b)) << b.left << "," << b.top;

    // "Sonuna git" stands at the right under the code block, just above the bars, which are 42
    // units high.
    const double unit = deny->height() / 42.0;
    const int right = deny->right + static_cast<int>(10 * unit) + deny->width();
    x.moveTo(right - static_cast<int>(20 * unit), deny->top - static_cast<int>(20 * unit));
    std::this_thread::sleep_for(800ms);
    x.click();
    EXPECT_FALSE(screen.waitFor(allowGreen, bar, 3s)) << "allowed with the name's end never in view";
    const int allowX = deny->right + deny->width() / 2 + 10, allowY = deny->cy();
    x.moveTo(allowX, allowY);
    std::this_thread::sleep_for(800ms);
    x.click();
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(ended(asking->pid()));

    x.moveTo(deny->right + 5, deny->top - deny->height() * 2);
    std::this_thread::sleep_for(300ms);
    for (int i = 0; i < 80 && !screen.waitFor(allowGreen, bar, 300ms); ++i) notch(5);
    ASSERT_TRUE(screen.waitFor(allowGreen, bar)) << app->err;
    x.moveTo(allowX, allowY);
    std::this_thread::sleep_for(800ms);
    x.click();
    expectPrinted(*asking, DecisionOutput::permission(true));
}

TEST_F(AnswerRunTest, QuestionAnsweredByTickingAndSending) {
    const json toolInput = {{"questions",
                             {{{"question", "Hangi renk?"},
                               {"header", "Renk"},
                               {"multiSelect", true},
                               {"options", {{{"label", "Kırmızı"}}, {{"label", "Mavi"}}}}}}}};
    auto asking = hook("PreToolUse", {{"session_id", "e1e1e1e1-0000-4000-8000-000000000003"}, {"tool_name", "AskUserQuestion"}, {"tool_input", toolInput}});
    // The options' marks are small orange rings one above the other; the upper one is
    // "Kırmızı". (The sleeping mascot's orange letters are of that size too, but not aligned.)
    auto mark = [](const Blob& b) {
        const double fill = static_cast<double>(b.count) / (b.width() * b.height());
        return b.width() >= 9 && b.width() <= 20 && std::abs(b.width() - b.height()) <= 2 && fill > 0.2 && fill < 0.65;
    };
    auto upperMark = [&]() -> std::optional<Blob> {
        std::vector<Blob> marks;
        for (const Blob& b : screen.blobs(orangeish))
            if (mark(b)) marks.push_back(b);
        for (std::size_t i = 0; i < marks.size(); ++i)
            for (std::size_t j = i + 1; j < marks.size(); ++j)
                if (std::abs(marks[i].cx() - marks[j].cx()) <= 1 && marks[j].top > marks[i].bottom) return marks[i];
        return std::nullopt;
    };
    const std::optional<Blob> first = pointAt([&] {
        // Found twice in the same place: the panel has settled after opening.
        std::optional<Blob> found;
        waitUntil([&] {
            const std::optional<Blob> before = upperMark();
            std::this_thread::sleep_for(400ms);
            found = upperMark();
            return before && found && before->left == found->left && before->top == found->top;
        }, appears);
        return found;
    });
    ASSERT_TRUE(first) << app->err;
    x.click();
    // "Gönder" lights up in full orange once every question has a tick.
    clickWhenShown(orange, [](const Blob& b) {
        return b.width() > 45 && b.height() >= 18 && b.height() < 40 && b.count > 0.6 * b.width() * b.height();
    });
    expectPrinted(*asking, *DecisionOutput::answers(toolInput.dump(), {{"Hangi renk?", {"Kırmızı"}}}));
}

TEST_F(AnswerRunTest, TypedReplyContinuesAHeldStop) {
    auto stopping = hook("Stop", stopInput("f1f1f1f1-0000-4000-8000-000000000004"));
    ASSERT_TRUE(app->waitFor("claude:f1f1f1f1-0000-4000-8000-000000000004 Bitti")) << app->err;
    ASSERT_NO_FATAL_FAILURE(focusReplyBox());
    Typist typist(x);
    typist.type(U"Evet, şöyle güncelle: ğüçöıİ");
    typist.key(0xff0d);  // Return
    expectPrinted(*stopping, StopOutput::data(Agent::claude, "Evet, şöyle güncelle: ğüçöıİ", "context"));
}

// The panel opened by the pointer, the pointer resting on a row of working sessions: a request
// that comes now shows its card at once, and its "İzin ver" takes the click. It used to wait
// unseen until the pointer moved, as long as the request could wait.
class RestingRunTest : public AnswerRunTest, public ::testing::WithParamInterface<int> {};

TEST_P(RestingRunTest, ANewRequestShowsWhereThePointerRests) {
    const int count = GetParam();
    std::vector<std::string> sessions;
    for (int i = 0; i < count; ++i) {
        char id[64];
        std::snprintf(id, sizeof id, "a3a3a3a3-0000-4000-8000-%012d", i);
        sessions.push_back(id);
        EXPECT_EQ(hook("UserPromptSubmit", {{"session_id", id}, {"prompt", "please run echo"}})->wait().exitCode, 0);
    }
    x.moveTo(screenWidth / 2, 10);
    ASSERT_TRUE(logged(" open reason=hover ")) << app->err;
    // Down onto the first working row, and still there.
    x.moveTo(screenWidth / 2 - 60, 120);
    std::this_thread::sleep_for(1500ms);
    auto request = hook("PermissionRequest", permissionInput(sessions.back()));
    ASSERT_TRUE(app->waitFor("Seni bekliyor Bash")) << app->err;
    // On screen while the pointer has not moved.
    ASSERT_TRUE(screen.settled(allowGreen, bar)) << app->err;
    clickWhenShown(allowGreen, bar);
    expectPrinted(*request, DecisionOutput::permission(true));
}

INSTANTIATE_TEST_SUITE_P(Rows, RestingRunTest, ::testing::Values(3, 40));

// A card answered, the pointer off the panel, and a new request before the panel closes behind
// the pointer: the panel stays open on the new card. The closing used to hide it.
TEST_F(AnswerRunTest, ARequestJustAfterThePointerLeftOpensThePanel) {
    auto first = hook("PermissionRequest", permissionInput("a4a4a4a4-0000-4000-8000-000000000001"));
    ASSERT_TRUE(app->waitFor("Seni bekliyor Bash")) << app->err;
    clickWhenShown(allowGreen, bar);
    expectPrinted(*first, DecisionOutput::permission(true));
    x.moveTo(screenWidth / 2, screenHeight - 10);
    std::this_thread::sleep_for(450ms);
    auto second = hook("PermissionRequest", permissionInput("a4a4a4a4-0000-4000-8000-000000000002"));
    ASSERT_TRUE(app->waitFor("a4a4a4a4-0000-4000-8000-000000000002:")) << app->err;
    // Still open well after the closing would have come.
    ASSERT_TRUE(screen.settled(allowGreen, bar)) << app->err << openLog();
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(screen.settled(allowGreen, bar, 5s)) << app->err;
    clickWhenShown(allowGreen, bar);
    expectPrinted(*second, DecisionOutput::permission(true));
}

// The bars that show whole, top to bottom: as tall as `like`, give or take their glow.
std::vector<Blob> barsLike(Screen& screen, const Match& match, const Blob& like) {
    std::vector<Blob> out;
    for (const Blob& b : screen.blobs(match))
        if (bar(b) && std::abs(b.height() - like.height()) <= 3) out.push_back(b);
    return out;
}

// The pointer rests on "İzin ver" of the card the panel opened for, and another session asks:
// the card under the pointer stays the one it was, the new one shows after it, and the click
// allows the request it was aimed at. The new card used to take the old one's place, and the
// click allowed it.
TEST_F(AnswerRunTest, ACompactCardKeepsTheRequestUnderThePointer) {
    const std::string first = "a5a5a5a5-0000-4000-8000-000000000001";
    const std::string second = "b5b5b5b5-0000-4000-8000-000000000002";
    auto aimed = hook("PermissionRequest", permissionInput(first));
    ASSERT_TRUE(app->waitFor("Seni bekliyor Bash")) << app->err;
    const std::optional<Blob> allow = pointAt([&] { return screen.settled(allowGreen, bar); });
    ASSERT_TRUE(allow) << app->err;
    std::this_thread::sleep_for(2s);

    auto later = hook("PermissionRequest", permissionInput(second));
    ASSERT_TRUE(app->waitFor("claude:" + second + ":")) << app->err;
    // The new card's "İzin ver" shows below the one under the pointer, which has not moved.
    ASSERT_TRUE(waitUntil([&] { return barsLike(screen, allowGreen, *allow).size() >= 2; }, appears))
        << app->err << openLog();
    const std::optional<Blob> still = screen.settled(allowGreen, bar);
    ASSERT_TRUE(still) << app->err;
    EXPECT_EQ(still->left, allow->left);
    EXPECT_EQ(still->top, allow->top);
    const std::vector<Blob> bars = barsLike(screen, allowGreen, *allow);
    ASSERT_GE(bars.size(), 2u);
    EXPECT_GT(bars[1].top, allow->bottom);

    x.click();
    expectPrinted(*aimed, DecisionOutput::permission(true));
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(ended(later->pid()));
}

// The panel opened by the pointer, the pointer resting on "Reddet" of a tall card: a request
// that comes now shows its card below it, whole, "İzin ver" in view, and the bar under the
// pointer stays where it was. The new card's buttons used to lie below the cards' area.
TEST_F(AnswerRunTest, ACardThatComesWhileThePointerRestsShowsWhole) {
    const std::string tall = "a6a6a6a6-0000-4000-8000-000000000001";
    const std::string comes = "b6b6b6b6-0000-4000-8000-000000000002";
    EXPECT_EQ(hook("UserPromptSubmit", {{"session_id", tall}, {"prompt", "please run echo"}})->wait().exitCode, 0);
    x.moveTo(screenWidth / 2, 10);
    ASSERT_TRUE(logged(" open reason=hover ")) << app->err;
    x.moveTo(screenWidth / 2 - 60, 120);
    std::this_thread::sleep_for(1500ms);
    std::string command;
    for (int i = 1; i <= 4; ++i) command += "echo satir" + std::to_string(i) + "\n";
    json input = permissionInput(tall);
    input["tool_input"]["command"] = command + "touch made-by-fake.txt";
    auto asking = hook("PermissionRequest", input);
    ASSERT_TRUE(app->waitFor("Seni bekliyor Bash")) << app->err;
    const std::optional<Blob> deny = pointAt([&] { return screen.settled(denyRed, bar); });
    ASSERT_TRUE(deny) << app->err;
    std::this_thread::sleep_for(1s);

    auto later = hook("PermissionRequest", permissionInput(comes));
    ASSERT_TRUE(app->waitFor("claude:" + comes + ":")) << app->err;
    const auto below = [&](const Blob& b) { return bar(b) && b.top > deny->bottom && std::abs(b.height() - deny->height()) <= 3; };
    const std::optional<Blob> allow = screen.settled(allowGreen, below);
    ASSERT_TRUE(allow) << app->err;
    const std::optional<Blob> still = screen.settled(denyRed, bar);
    ASSERT_TRUE(still) << app->err;
    EXPECT_EQ(still->left, deny->left);
    EXPECT_EQ(still->top, deny->top);
    x.click();
    expectPrinted(*asking, DecisionOutput::permission(false));
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(ended(later->pid()));
}

// Fourteen sessions working, the panel opened by the pointer, the pointer resting on "İzin ver"
// of the one card, where the panel has no room left below it: a second session's request shows
// its card whole, the bar under the pointer stays where it was, and the click there, seconds
// later, allows the request it was aimed at. The working rows used to give up their room to the
// new card, which moved the first card up and brought the second one's bar under the pointer.
TEST_F(AnswerRunTest, ACardThatComesOverManyRowsMovesNothingUnderThePointer) {
    std::vector<std::string> sessions;
    for (int i = 0; i < 14; ++i) {
        char id[64];
        std::snprintf(id, sizeof id, "a8a8a8a8-0000-4000-8000-%012d", i);
        sessions.push_back(id);
        EXPECT_EQ(hook("UserPromptSubmit", {{"session_id", id}, {"prompt", "please run echo"}})->wait().exitCode, 0);
    }
    x.moveTo(screenWidth / 2, 10);
    ASSERT_TRUE(logged(" open reason=hover ")) << app->err;
    auto aimed = hook("PermissionRequest", permissionInput(sessions[13]));
    ASSERT_TRUE(app->waitFor("claude:" + sessions[13] + ":")) << app->err;
    const std::optional<Blob> allow = pointAt([&] { return screen.settled(allowGreen, bar); });
    ASSERT_TRUE(allow) << app->err;
    const auto panels = x.viewableNamed("Pindle");
    ASSERT_EQ(panels.size(), 1u);
    ASSERT_TRUE(x.roundTrip(panels[0].id)) << app->err;

    json input = permissionInput(sessions[5]);
    input["tool_input"] = {{"command", "rm -rf /tmp/second-target"}, {"description", "remove the target"}};
    auto later = hook("PermissionRequest", input);
    ASSERT_TRUE(app->waitFor("claude:" + sessions[5] + ":")) << app->err;
    ASSERT_TRUE(waitUntil([&] { return barsLike(screen, allowGreen, *allow).size() >= 2; }, appears))
        << app->err << openLog();
    const std::optional<Blob> under = screen.settled(allowGreen, [&](const Blob& b) {
        return bar(b) && b.left <= allow->cx() && allow->cx() <= b.right && b.top <= allow->cy() &&
               allow->cy() <= b.bottom;
    });
    ASSERT_TRUE(under) << app->err;
    EXPECT_EQ(under->left, allow->left);
    EXPECT_EQ(under->top, allow->top);
    // Long after any button that moved could take a click again.
    std::this_thread::sleep_for(2s);
    x.click();
    ASSERT_TRUE(waitUntil([&] { return ended(aimed->pid()) || ended(later->pid()); }, appears)) << app->err;
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(ended(aimed->pid())) << "the click went to the second request";
    EXPECT_FALSE(ended(later->pid()));
    expectPrinted(*aimed, DecisionOutput::permission(true));
}

// The claude badge of a session row: an orange tile, its mark cut out of it.
bool badgeOrange(Rgb p) { return p.r > 200 && p.g > 90 && p.g < 190 && p.b < 80; }
bool badge(const Blob& b) {
    return b.width() >= 20 && b.width() <= 32 && std::abs(b.width() - b.height()) <= 3 && b.count > 200;
}

// Where the pointer rests on the open panel while a session starts.
enum class Rest { onTheFirstRow, belowTheRows };

// The panel opened by the pointer over three working sessions' rows, the pointer then resting
// at `rest`: a session that starts now shows its row within a second, and no row there before
// moves. Below the rows (beside "Hepsini temizle"), the new row goes below the pointer. It used
// to show only once the pointer left.
class RestingPointerTest : public AnswerRunTest {
protected:
    void newRowWhileResting(Rest rest);
};

void RestingPointerTest::newRowWhileResting(Rest rest) {
    const auto start = [&](const std::string& session) {
        EXPECT_EQ(hook("UserPromptSubmit", {{"session_id", session}, {"prompt", "please run echo"}})->wait().exitCode,
                  0);
    };
    for (const char* session : {"a7a7a7a7-0000-4000-8000-000000000001", "a7a7a7a7-0000-4000-8000-000000000002",
                                "a7a7a7a7-0000-4000-8000-000000000003"})
        start(session);
    x.moveTo(screenWidth / 2, 10);
    ASSERT_TRUE(logged(" open reason=hover ")) << app->err;
    const auto badges = [&] {
        std::vector<Blob> out;
        for (const Blob& b : screen.blobs(badgeOrange))
            if (badge(b)) out.push_back(b);
        return out;
    };
    std::vector<Blob> before;
    ASSERT_TRUE(waitUntil([&] {
        before = badges();
        return before.size() == 3;
    }, appears)) << app->err;
    // Right of the badges, on the first row or past the last one, and still there.
    const int pitch = before[2].top - before[1].top;
    const int y = rest == Rest::onTheFirstRow ? before[0].cy() : before[2].cy() + pitch * 3 / 4;
    x.moveTo(before[0].right + 120, y);
    std::this_thread::sleep_for(1500ms);
    before = badges();
    ASSERT_EQ(before.size(), 3u);

    const std::string newcomer = "b7b7b7b7-0000-4000-8000-000000000004";
    start(newcomer);
    ASSERT_TRUE(app->waitFor("claude:" + newcomer)) << app->err;
    // Shown at once, not once the pointer leaves: the limit leaves room for a busy machine only.
    ASSERT_TRUE(waitUntil([&] { return badges().size() == 4; }, 5s)) << app->err;
    std::this_thread::sleep_for(800ms);
    const std::vector<Blob> shown = badges();
    ASSERT_EQ(shown.size(), 4u);
    std::vector<Blob> kept;
    for (const Blob& b : shown)
        if (std::any_of(before.begin(), before.end(), [&](const Blob& o) { return o.top == b.top && o.left == b.left; }))
            kept.push_back(b);
    EXPECT_EQ(kept.size(), 3u) << "a row shown before moved";
    if (rest == Rest::belowTheRows) {
        EXPECT_GT(shown.back().top, y);
    }
}

TEST_F(RestingPointerTest, ANewSessionsRowShowsWhileThePointerRestsOnARow) { newRowWhileResting(Rest::onTheFirstRow); }

TEST_F(RestingPointerTest, ANewSessionsRowShowsWhileThePointerRestsBelowTheRows) {
    newRowWhileResting(Rest::belowTheRows);
}

// Declined with Escape in its terminal before Claude Code's Notification came (it sends that
// some 6.5 s after its own dialog): Claude Code ends the permission hook and sends nothing more;
// only its transcript tells, in Claude Code's own lines. The card goes and the row rests. A
// request allowed there the same way leaves its row working until its tool use. The declined
// row used to keep working for good.
TEST_F(AnswerRunTest, ARequestDeclinedInItsTerminalBeforeItsNotificationRests) {
    const std::string declined = "d1d1d1d1-0000-4000-8000-000000000001";
    const std::string allowed = "d1d1d1d1-0000-4000-8000-000000000002";
    const auto events = [](const char* name) {
        return test::readFile(std::filesystem::path(PINDLE_FIXTURES) / "store-events" / name);
    };
    for (const std::string& session : {declined, allowed}) {
        EXPECT_EQ(hook("UserPromptSubmit", {{"session_id", session}, {"prompt", "please run echo"}})->wait().exitCode,
                  0);
        ASSERT_TRUE(app->waitFor("claude:" + session + " Çalışıyor")) << app->err;
        auto asking = hook("PermissionRequest", permissionInput(session));
        ASSERT_TRUE(app->waitFor("claude:" + session + ":")) << app->err;
        const std::filesystem::path transcript = home / ".claude/projects/-home-dev-work" / (session + ".jsonl");
        std::ofstream(transcript, std::ios::app)
            << events("claude-asks-in-terminal.jsonl")
            << (session == declined ? events("claude-declined-in-terminal.jsonl") : std::string());
        ::kill(asking->pid(), SIGTERM);
        asking->wait();
    }
    EXPECT_TRUE(app->waitFor("claude:" + declined + " Dinleniyor", 30s)) << app->err;
    // The decline check has looked at both transcripts by now.
    std::this_thread::sleep_for(6s);
    app->readAvailable();
    EXPECT_EQ(app->err.find("claude:" + allowed + " Dinleniyor"), std::string::npos) << app->err;
}

// A reply being typed, the pointer gone off the panel: the panel stays open for it, and a
// request that comes leaves it as the user has it. The request's card shows beside the reply,
// and once it is answered the panel does not close by itself. The request used to turn it into
// a compact panel on its own card, which hid the reply and closed once the card was answered.
TEST_F(AnswerRunTest, ARequestLeavesThePanelTheUserTypesInAsItIs) {
    const std::string replying = "f2f2f2f2-0000-4000-8000-000000000001";
    const std::string asked = "a5a5a5a5-0000-4000-8000-000000000002";
    auto stopping = hook("Stop", stopInput(replying));
    ASSERT_TRUE(app->waitFor("claude:" + replying + " Bitti")) << app->err;
    ASSERT_NO_FATAL_FAILURE(focusReplyBox());
    Typist(x).type(U"yarım");
    ASSERT_TRUE(screen.waitFor(orange, sendButton)) << app->err;
    x.moveTo(screenWidth / 2, screenHeight - 10);
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(screen.waitFor(orange, sendButton, 5s)) << openLog();

    auto asking = hook("PermissionRequest", permissionInput(asked));
    ASSERT_TRUE(app->waitFor("claude:" + asked + ":")) << app->err;
    ASSERT_TRUE(screen.settled(allowGreen, bar)) << app->err << openLog();
    EXPECT_TRUE(screen.waitFor(orange, sendButton, 5s)) << openLog();
    clickWhenShown(allowGreen, bar);
    expectPrinted(*asking, DecisionOutput::permission(true));

    x.moveTo(screenWidth / 2, screenHeight - 10);
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(openLog().find(" close "), std::string::npos) << openLog();
    EXPECT_TRUE(screen.waitFor(orange, sendButton, 5s)) << openLog();
}

// The pointer rests where a request's card opens: the panel opens under it, and the pointer
// then goes just below the card. The card stays for the user to read and answer. The panel used
// to take its own opening under the pointer for a visit, and closed 0.6 s after the pointer went.
TEST_F(AnswerRunTest, ACardThatOpensUnderTheRestingPointerStaysWithThePointerJustBelow) {
    x.moveTo(screenWidth / 2, 100);
    auto asking = hook("PermissionRequest", permissionInput("a6a6a6a6-0000-4000-8000-000000000001"));
    ASSERT_TRUE(app->waitFor("Seni bekliyor Bash")) << app->err;
    const std::optional<Blob> deny = screen.settled(denyRed, bar);
    ASSERT_TRUE(deny) << app->err;
    const auto panels = x.viewableNamed("Pindle");
    ASSERT_EQ(panels.size(), 1u);
    int bottom = 0;
    for (const XRect& r : x.inputShape(panels[0].id)) bottom = std::max(bottom, panels[0].frame.y + r.y + r.height);
    ASSERT_GT(bottom, deny->bottom);
    x.moveTo(deny->cx(), bottom + 6);
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(screen.settled(denyRed, bar, 5s)) << openLog();
    clickWhenShown(denyRed, bar);
    expectPrinted(*asking, DecisionOutput::permission(false));
}

}  // namespace
}  // namespace pindle::test
