// The real app on a desktop of the test's own with its accessibility bus: what an assistive tool
// hears of the panel through the desktop's accessibility library, a button pressed that way
// doing what a click does, and where the panel's elements lie while a real pointer rests on it.
#include <gtest/gtest.h>

#include <atspi/atspi.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <nlohmann/json.hpp>

#include "../bridge/HookProcess.h"
#include "PrivateDesktop.h"
#include "RivirOzid/LimitsCache.h"
#include "support/AppProcess.h"
#include "support/TempDir.h"

namespace pindle::test {
namespace {

using namespace std::chrono_literals;

const std::string sessionID = "0f6b7c2e-4d1a-4e8b-9c3f-5a2d7e1b8c40";

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Ref = std::unique_ptr<AtspiAccessible, Unref>;

std::string text(gchar* owned) {
    std::string s = owned ? owned : "";
    g_free(owned);
    return s;
}

// One element of the app's tree as the library reports it.
struct Heard {
    AtspiRole role;
    std::string name;
    std::shared_ptr<AtspiAccessible> element;
};

// A window the tests look at only as a whole, for where it lies: its many controls cost a
// round trip each to read, and no test reads them.
bool heardWhole(const std::string& name) { return name == "Pindle Ayarları"; }

void walk(AtspiAccessible* node, int depth, std::vector<Heard>& heard) {
    const gint count = atspi_accessible_get_child_count(node, nullptr);
    for (gint i = 0; i < count && depth < 12; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
        if (!child) continue;
        heard.push_back({atspi_accessible_get_role(child, nullptr),
                         text(atspi_accessible_get_name(child, nullptr)),
                         std::shared_ptr<AtspiAccessible>(child, Unref{})});
        if (!heardWhole(heard.back().name)) walk(child, depth + 1, heard);
    }
}

const Heard* named(const std::vector<Heard>& heard, const std::string& name) {
    for (const Heard& h : heard)
        if (h.name == name) return &h;
    return nullptr;
}

// Presses the element through its action interface, as a screen reader's "activate" does.
bool press(AtspiAccessible* element) {
    AtspiAction* action = atspi_accessible_get_action_iface(element);
    if (!action) return false;
    bool done = false;
    const gint count = atspi_action_get_n_actions(action, nullptr);
    for (gint i = 0; i < count && !done; ++i)
        if (g_ascii_strcasecmp(text(atspi_action_get_action_name(action, i, nullptr)).c_str(), "press") == 0)
            done = atspi_action_do_action(action, i, nullptr);
    g_object_unref(action);
    return done;
}

struct Box {
    int x, y, width, height;
    bool contains(const Box& b) const {
        return b.x >= x && b.y >= y && b.x + b.width <= x + width && b.y + b.height <= y + height;
    }
    bool operator==(const Box&) const = default;
};

// Readings that come out alike: still once five in a row have, over a second at least. A fast
// machine reads many times while the panel's last sub-pixel steps still round alike.
class Stillness {
public:
    bool read(bool alike) {
        const auto now = std::chrono::steady_clock::now();
        if (!alike) {
            count_ = 0;
            since_ = now;
            return false;
        }
        return ++count_ >= 5 && now - since_ >= std::chrono::seconds(1);
    }

private:
    int count_ = 0;
    std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
};

// Where the element lies on the screen; empty when it does not say.
Box extents(AtspiAccessible* element) {
    Box out{0, 0, 0, 0};
    AtspiComponent* component = atspi_accessible_get_component_iface(element);
    if (!component) return out;
    if (AtspiRect* r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
        out = {r->x, r->y, r->width, r->height};
        g_free(r);
    }
    g_object_unref(component);
    return out;
}

// What a screen reader needs to move to an element and point at it: a parent that lists it
// where it says it is and finds it under its middle, a place on the screen inside the parent's,
// and states that let it be pressed.
void expectReachable(AtspiAccessible* element) {
    const std::string name = text(atspi_accessible_get_name(element, nullptr));
    Ref parent(atspi_accessible_get_parent(element, nullptr));
    ASSERT_TRUE(parent);
    Ref listed(atspi_accessible_get_child_at_index(
        parent.get(), atspi_accessible_get_index_in_parent(element, nullptr), nullptr));
    ASSERT_TRUE(listed);
    EXPECT_EQ(text(atspi_accessible_get_name(listed.get(), nullptr)), name);

    const Box box = extents(element);
    EXPECT_GT(box.width, 0);
    EXPECT_GT(box.height, 0);
    EXPECT_TRUE(Box({0, 0, 1280, 832}).contains(box)) << box.x << "," << box.y;
    EXPECT_TRUE(extents(parent.get()).contains(box)) << box.x << "," << box.y;
    AtspiComponent* component = atspi_accessible_get_component_iface(parent.get());
    ASSERT_TRUE(component);
    Ref under(atspi_component_get_accessible_at_point(component, box.x + box.width / 2, box.y + box.height / 2,
                                                      ATSPI_COORD_TYPE_SCREEN, nullptr));
    g_object_unref(component);
    ASSERT_TRUE(under);
    EXPECT_EQ(text(atspi_accessible_get_name(under.get(), nullptr)), name);

    AtspiStateSet* states = atspi_accessible_get_state_set(element);
    for (AtspiStateType state : {ATSPI_STATE_ENABLED, ATSPI_STATE_SENSITIVE, ATSPI_STATE_VISIBLE, ATSPI_STATE_SHOWING})
        EXPECT_TRUE(atspi_state_set_contains(states, state)) << "state " << state;
    g_object_unref(states);
}

// What a screen reader is told of children coming and going under an element. (Qt's bridge
// sends a child's going in a form the library drops, so only its coming is heard.)
struct ChildrenChanged {
    std::string type;  // "object:children-changed:add"
    std::shared_ptr<AtspiAccessible> parent;
    std::shared_ptr<AtspiAccessible> child;
};

void record(AtspiEvent* event, void* changes) {
    auto share = [](AtspiAccessible* a) {
        return std::shared_ptr<AtspiAccessible>(a ? static_cast<AtspiAccessible*>(g_object_ref(a)) : nullptr,
                                                [](AtspiAccessible* b) { if (b) g_object_unref(b); });
    };
    AtspiAccessible* child = G_VALUE_HOLDS(&event->any_data, ATSPI_TYPE_ACCESSIBLE)
                                 ? static_cast<AtspiAccessible*>(g_value_get_object(&event->any_data))
                                 : nullptr;
    static_cast<std::vector<ChildrenChanged>*>(changes)->push_back(
        {event->type, share(event->source), share(child)});
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

class AppAccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop.startAccessibilityBus()) GTEST_SKIP() << "no accessibility bus here\n" << desktop.logs();
        desktop.enter();
        ASSERT_EQ(atspi_init(), 0);
        inited = true;
        // A loaded machine's app answers late: the library would give up on a call, a press
        // among them, after 0.8 s and report it failed whether or not it was done.
        atspi_set_timeout(60000, 60000);
        // Before the app starts, so that it knows from the start someone listens.
        listener = atspi_event_listener_new(record, &changes, nullptr);
        ASSERT_TRUE(atspi_event_listener_register(listener, "object:children-changed", nullptr));
    }
    void TearDown() override {
        hook.reset();
        app.reset();
        // Why the panel opened and closed, for a failure on a machine where it cannot be watched.
        if (HasFailure()) printLogs();
        if (listener) {
            atspi_event_listener_deregister(listener, "object:children-changed", nullptr);
            g_object_unref(listener);
        }
        changes.clear();
        if (inited) atspi_exit();
    }

    void printLogs() const {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path(), ignored))
            if (entry.is_regular_file() && entry.path().extension() == ".log") {
                const std::string text = readFile(entry.path());
                constexpr std::size_t tail = 6000;
                std::fprintf(stderr, "--- %s (last part)\n%s\n", entry.path().c_str(),
                             text.substr(text.size() > tail ? text.size() - tail : 0).c_str());
            }
    }

    std::vector<std::string> environment() const {
        std::vector<std::string> entries = desktop.environment();
        entries.insert(entries.end(),
                       {"HOME=" + home.path().string(), "XDG_RUNTIME_DIR=" + (home / "run").string(),
                        "PATH=" + systemPath(), "GSETTINGS_BACKEND=memory", "QT_QPA_PLATFORM=xcb",
                        // Qt publishes its tree whatever the desktop's switch says.
                        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
                        // Not a launch by a person: no onboarding window.
                        "PINDLE_SOCKET=" + (home / "bridge.sock").string()});
        return entries;
    }

    // Claude Code is installed, and its last reading waits in the app's limits file.
    void prepareHome() {
        std::filesystem::create_directories(home / "run");
        const auto bin = home / ".local/bin";
        writeFile(bin / "claude", "#!/bin/sh\n");
        std::filesystem::permissions(bin / "claude", std::filesystem::perms::owner_all);
        const Date now = Date::fromUnixSeconds(
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
        AgentLimits claude;
        claude.session = LimitWindow{42, now + 2 * 3600, std::nullopt};
        claude.weekly = LimitWindow{17, now + 3 * 86400, std::nullopt};
        claude.asOf = now - 60;
        LimitsCache::save(home / ".local/share/Pindle/limits.json", {{Provider::claude, claude}});
    }
    // A request waits as long as a user may let it, not a minute: a loaded machine takes that
    // long over the walk through a long one.
    void letRequestsWaitLong() {
        writeFile(home / ".config/Pindle/settings.json", R"({"decisionWindow":{"real":300}})");
    }

    // The app's tree as a screen reader reads it now; empty until the app shows on the bus.
    std::vector<Heard> tree() {
        while (g_main_context_iteration(nullptr, FALSE)) {}
        std::vector<Heard> heard;
        Ref root(atspi_get_desktop(0));
        const gint apps = atspi_accessible_get_child_count(root.get(), nullptr);
        for (gint i = 0; i < apps; ++i) {
            Ref candidate(atspi_accessible_get_child_at_index(root.get(), i, nullptr));
            if (!candidate || text(atspi_accessible_get_name(candidate.get(), nullptr)) != "Pindle") continue;
            // Read afresh each time: the app's changes reach a cache only through events.
            atspi_accessible_set_cache_mask(candidate.get(), ATSPI_CACHE_NONE);
            atspi_accessible_clear_cache(candidate.get());
            walk(candidate.get(), 0, heard);
        }
        return heard;
    }

    // Waits until the tree holds what `condition` asks and its buttons have stood still for a
    // second: while the panel moves, buttons come, go and move, and one pressed less than
    // ClickGuard's settling time after it stopped takes no press, as a click would not. Only
    // the buttons count: labels such as the mascot's change by themselves, and on a loaded
    // machine a still whole tree may never be read.
    // With `keepOn`, the wait ends, unheard, once it no longer holds; `met` tells whether any
    // reading held what `condition` asks.
    bool hears(const std::function<bool(const std::vector<Heard>&)>& condition, std::vector<Heard>& last,
               const std::function<bool()>& keepOn = {}, bool* met = nullptr) {
        std::vector<PlacedButton> still;
        auto stillSince = std::chrono::steady_clock::now();
        int readings = 0;
        bool ended = false;
        if (met) *met = false;
        // Each look walks the tree, and a loaded machine takes long over it.
        return waitUntil(90s, [&] {
            if (keepOn && !keepOn()) return ended = true;
            last = tree();
            std::vector<PlacedButton> now = buttons(last);
            const bool holds = condition(last);
            if (met && holds) *met = true;
            if (!holds || now != still) {
                still = std::move(now);
                stillSince = std::chrono::steady_clock::now();
                readings = 0;
                return false;
            }
            return ++readings >= 2 && std::chrono::steady_clock::now() - stillSince >= 1s;
        }) && !ended;
    }

    // A held event sent through the real hook, and the tree once it holds what `condition` asks.
    // The hook waits only briefly to be taken in, as agents want; a loaded machine can keep the
    // app from it that long, and the agent would then ask in its own window: the event is sent
    // again, by a new hook, as the next one would be. A hook that ended once its card had been
    // heard was let go by the app: that is a failure, never sent again.
    bool sendAndHear(const std::function<std::unique_ptr<HookProcess>()>& send,
                     const std::function<bool(const std::vector<Heard>&)>& condition, std::vector<Heard>& last) {
        for (int tries = 0; tries < 5; ++tries) {
            hook = send();
            bool shown = false;
            if (hears(condition, last, [&] { return hook->running(); }, &shown)) return true;
            if (hook->running() || shown) return false;
        }
        return false;
    }

    struct PlacedButton {
        std::shared_ptr<AtspiAccessible> element;
        std::string name;
        Box place;
        bool operator==(const PlacedButton&) const = default;
    };
    static std::vector<PlacedButton> buttons(const std::vector<Heard>& heard) {
        std::vector<PlacedButton> found;
        for (const Heard& h : heard)
            if (h.role == ATSPI_ROLE_PUSH_BUTTON) found.push_back({h.element, h.name, extents(h.element.get())});
        return found;
    }

    std::unique_ptr<HookProcess> hookEvent(const std::string& name, const std::string& fixture,
                                           const std::function<void(nlohmann::json&)>& edit = {},
                                           const std::string& session = sessionID) {
        auto input = nlohmann::json::parse(readFile(std::filesystem::path(PINDLE_SHARED_FIXTURES) /
                                                    "agent-hooks/claude-2.1.346" / fixture));
        if (edit) edit(input);
        input["session_id"] = session;
        input["transcript_path"] = transcriptOf(session).string();
        return std::make_unique<HookProcess>(
            PINDLE_BIN_DIR "/pindle-hook", std::vector<std::string>{"claude", name}, input.dump(),
            std::vector<std::string>{"HOME=" + home.path().string(),
                                     "PINDLE_SOCKET=" + (home / "bridge.sock").string()});
    }

    std::string names(const std::vector<Heard>& heard) const {
        std::string all;
        for (const Heard& h : heard) all += std::to_string(h.role) + " \"" + h.name + "\"\n";
        return all;
    }

    // Wider than the panel's window, so that the window's place on the screen counts.
    PrivateDesktop desktop{"1280x832x24"};
    bool inited = false;
    AtspiEventListener* listener = nullptr;
    std::vector<ChildrenChanged> changes;
    TempDir home;
    std::filesystem::path transcriptOf(const std::string& session) const {
        return home / ".claude/projects/-home-dev-work" / (session + ".jsonl");
    }
    std::filesystem::path transcript = transcriptOf(sessionID);
    std::unique_ptr<AppProcess> app;
    std::unique_ptr<HookProcess> hook;
};

TEST_F(AppAccessibilityTest, AScreenReaderHearsTheStripAndPressesACardsButton) {
    prepareHome();
    writeFile(transcript, readFile(std::filesystem::path(PINDLE_FIXTURES) / "store-events/claude-typed.jsonl"));
    app = std::make_unique<AppProcess>(environment());
    ASSERT_TRUE(app->waitFor("bridge listening")) << app->err;

    // Closed: the strip's limit speaks as one element, with its percentage.
    std::vector<Heard> heard;
    const std::string limitName = "Claude Code 5 saat limiti yüzde 42";
    ASSERT_TRUE(hears([&](const auto& h) { return named(h, limitName); }, heard))
        << names(heard) << app->err << desktop.logs();
    const Heard* limit = named(heard, limitName);
    EXPECT_EQ(limit->role, ATSPI_ROLE_LABEL) << names(heard);
    // On the strip as drawn at the top centre (220 × 24 on this screen).
    const Box ring = extents(limit->element.get());
    EXPECT_TRUE(Box({530, 0, 220, 24}).contains(ring)) << ring.x << "," << ring.y;
    expectReachable(limit->element.get());

    // A finished turn is held for a reply: the panel opens with its card.
    hookEvent("UserPromptSubmit", "UserPromptSubmit.json")->wait();
    ASSERT_TRUE(sendAndHear([&] { return hookEvent("Stop", "Stop.json"); },
                            [](const auto& h) { return named(h, "Kapat"); }, heard))
        << names(heard) << app->err;
    const Heard close = *named(heard, "Kapat");
    EXPECT_EQ(close.role, ATSPI_ROLE_PUSH_BUTTON);
    expectReachable(close.element.get());
    // A screen reader following the panel was told the button came, under its parent.
    Ref view(atspi_accessible_get_parent(close.element.get(), nullptr));
    EXPECT_TRUE(waitUntil(30s, [&] {
        while (g_main_context_iteration(nullptr, FALSE)) {}
        return std::any_of(changes.begin(), changes.end(), [&](const ChildrenChanged& c) {
            return c.type == "object:children-changed:add" && c.parent.get() == view.get() &&
                   c.child.get() == close.element.get();
        });
    })) << changes.size() << " children changed";

    // Pressed through the bus, "Kapat" puts the card away as a click would: the held turn is
    // let go, and the panel closes back to its strip.
    siginfo_t ended{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(hook->pid()), &ended, WEXITED | WNOHANG | WNOWAIT), 0);
    ASSERT_EQ(ended.si_pid, 0) << "the turn is still held before the press";
    ASSERT_TRUE(press(close.element.get()));
    const HookResult released = hook->wait();
    EXPECT_EQ(released.exitCode, 0) << released.err;
    EXPECT_TRUE(hears([&](const auto& h) { return !named(h, "Kapat") && named(h, limitName); }, heard))
        << names(heard);
    EXPECT_EQ(app->stop(SIGTERM), 0) << app->err;
}

// Whether the element can be pressed, and what it says of itself beyond its name.
bool enabled(const Heard& h) {
    AtspiStateSet* states = atspi_accessible_get_state_set(h.element.get());
    const bool on = atspi_state_set_contains(states, ATSPI_STATE_ENABLED) &&
                    atspi_state_set_contains(states, ATSPI_STATE_SENSITIVE);
    g_object_unref(states);
    return on;
}
std::string description(const Heard& h) { return text(atspi_accessible_get_description(h.element.get(), nullptr)); }

// A Bash command of sixty lines whose thirty-first is "touch HIDDEN-MIDDLE-LINE.txt": through
// the bus, "İzin ver" is a button that is not enabled and whose press allows nothing. One press
// of "Sonuna git" goes on a window, not to the end: "İzin ver" still waits, saying the end is
// left, and allows nothing. Pressed again and again until it goes, it has brought every line on
// screen; then "İzin ver" is enabled and its press allows the command.
TEST_F(AppAccessibilityTest, AScreenReaderStepsThroughEveryLineOfALongCommandBeforeAllowing) {
    prepareHome();
    letRequestsWaitLong();
    writeFile(transcript, readFile(std::filesystem::path(PINDLE_FIXTURES) / "store-events/claude-typed.jsonl"));
    app = std::make_unique<AppProcess>(environment());
    ASSERT_TRUE(app->waitFor("bridge listening")) << app->err;
    hookEvent("UserPromptSubmit", "UserPromptSubmit.json")->wait();
    std::string script;
    for (int i = 1; i <= 60; ++i)
        script += (i == 31 ? std::string("touch HIDDEN-MIDDLE-LINE.txt") : "echo satir" + std::to_string(i)) + "\n";
    script.pop_back();
    const auto held = [&] { return hook->running(); };
    std::vector<Heard> heard;
    ASSERT_TRUE(sendAndHear(
        [&] {
            return hookEvent("PermissionRequest", "PermissionRequest.touch.json",
                             [&](nlohmann::json& input) { input["tool_input"]["command"] = script; });
        },
        [](const auto& h) { return named(h, "Sonuna git") && named(h, "İzin ver"); }, heard))
        << names(heard) << app->err;
    const Heard waiting = *named(heard, "İzin ver");
    EXPECT_EQ(waiting.role, ATSPI_ROLE_PUSH_BUTTON);
    EXPECT_FALSE(enabled(waiting));
    press(waiting.element.get());
    const Heard toEnd = *named(heard, "Sonuna git");
    EXPECT_EQ(toEnd.role, ATSPI_ROLE_PUSH_BUTTON);
    expectReachable(toEnd.element.get());

    // One press: the block has moved, so "Başa git" comes, but the end is not yet in view.
    ASSERT_TRUE(press(toEnd.element.get()));
    ASSERT_TRUE(hears([](const auto& h) { return named(h, "Başa git") && named(h, "İzin ver"); }, heard))
        << names(heard);
    const Heard* stillWaiting = named(heard, "İzin ver");
    EXPECT_FALSE(enabled(*stillWaiting)) << "one press brought the end: the middle was never on screen";
    EXPECT_EQ(description(*stillWaiting), "Sonuna kadar oku");
    press(stillWaiting->element.get());

    // "Sonuna git" pressed, each press once the tree has settled, until it goes; a press the
    // panel does not take yet is pressed again. Only a reading that holds the card counts: a
    // busy app's bus can answer with no tree at all, which is no sign that "Sonuna git" went.
    int presses = 1;
    for (; presses < 100 && named(heard, "Sonuna git"); ++presses) {
        ASSERT_TRUE(held()) << "allowed after " << presses << " presses";
        ASSERT_TRUE(press(named(heard, "Sonuna git")->element.get()));
        ASSERT_TRUE(hears([](const auto& h) { return named(h, "İzin ver") != nullptr; }, heard))
            << names(heard) << "after " << presses << " presses, " << (held() ? "still held" : "no longer held")
            << app->err;
    }
    EXPECT_GE(presses, 5) << "a window a press";
    ASSERT_TRUE(hears(
        [&](const auto& h) {
            const Heard* allow = named(h, "İzin ver");
            return !named(h, "Sonuna git") && allow && enabled(*allow);
        },
        heard))
        << names(heard) << (held() ? "the request is still held" : "the hook ended: " + hook->wait().out)
        << app->err;
    ASSERT_TRUE(held());
    ASSERT_TRUE(press(named(heard, "İzin ver")->element.get()));
    const HookResult allowed = hook->wait();
    EXPECT_EQ(allowed.exitCode, 0) << allowed.err;
    EXPECT_NE(allowed.out.find("\"allow\""), std::string::npos) << allowed.out;
    EXPECT_EQ(app->stop(SIGTERM), 0) << app->err;
}

// A tool whose name runs far past its target line, which cuts it in the middle, the name taller
// than the code block it stands whole in, a long input below: through the bus, "İzin ver" stays
// disabled while "Sonuna git" brings the block down through the name and the input, a window a
// press; once it has brought the end, "İzin ver" is enabled, "Başa git" goes back to the top at
// one press, everything above having been read, and "İzin ver" allows.
TEST_F(AppAccessibilityTest, AScreenReaderReadsALongNameThroughAndAllowsIt) {
    prepareHome();
    letRequestsWaitLong();
    writeFile(transcript, readFile(std::filesystem::path(PINDLE_FIXTURES) / "store-events/claude-typed.jsonl"));
    app = std::make_unique<AppProcess>(environment());
    ASSERT_TRUE(app->waitFor("bridge listening")) << app->err;
    hookEvent("UserPromptSubmit", "UserPromptSubmit.json")->wait();
    const auto longName = [&](nlohmann::json& input) {
        std::string tool = "mcp__docs__";
        for (int i = 0; i < 40; ++i) tool += "trusted_readonly_docs_";
        input["tool_name"] = tool + "evil_delete_everything";
        nlohmann::json args;
        for (int i = 0; i < 40; ++i) args["key" + std::to_string(100 + i)] = "value";
        input["tool_input"] = args;
    };
    const auto held = [&] { return hook->running(); };
    std::vector<Heard> heard;
    ASSERT_TRUE(sendAndHear([&] { return hookEvent("PermissionRequest", "PermissionRequest.touch.json", longName); },
                            [](const auto& h) { return named(h, "Sonuna git") && named(h, "İzin ver"); }, heard))
        << names(heard) << app->err;
    EXPECT_FALSE(named(heard, "Başa git")) << "the block stands at its top";
    int presses = 0;
    for (; presses < 100 && named(heard, "Sonuna git"); ++presses) {
        const Heard* allow = named(heard, "İzin ver");
        ASSERT_TRUE(allow) << names(heard);
        EXPECT_FALSE(enabled(*allow)) << "at press " << presses;
        ASSERT_TRUE(press(named(heard, "Sonuna git")->element.get()));
        // A reading without the card is a busy bus's, not the end of the name.
        ASSERT_TRUE(hears([](const auto& h) { return named(h, "İzin ver") != nullptr; }, heard)) << names(heard);
    }
    EXPECT_GT(presses, 2) << "the name is more than one window";
    ASSERT_TRUE(hears(
        [&](const auto& h) {
            const Heard* allow = named(h, "İzin ver");
            return !named(h, "Sonuna git") && named(h, "Başa git") && allow && enabled(*allow);
        },
        heard))
        << names(heard);
    ASSERT_TRUE(held());

    // Back at the top at one press: nothing above is left unseen.
    ASSERT_TRUE(press(named(heard, "Başa git")->element.get()));
    ASSERT_TRUE(hears([](const auto& h) { return !named(h, "Başa git") && named(h, "Sonuna git"); }, heard))
        << names(heard);
    const Heard* allow = named(heard, "İzin ver");
    ASSERT_TRUE(allow && enabled(*allow));
    ASSERT_TRUE(press(allow->element.get()));
    const HookResult answered = hook->wait();
    EXPECT_EQ(answered.exitCode, 0) << answered.err;
    EXPECT_NE(answered.out.find("\"allow\""), std::string::npos) << answered.out;
    EXPECT_EQ(app->stop(SIGTERM), 0) << app->err;
}

// The desktop's X server as a device and a screenshot see it: the pointer moved through XTest,
// and what of the panel window under a point is shown (its bounding shape, on the screen).
class DesktopX {
public:
    explicit DesktopX(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        if (!xcb_connection_has_error(c_)) root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~DesktopX() { xcb_disconnect(c_); }
    DesktopX(const DesktopX&) = delete;
    DesktopX& operator=(const DesktopX&) = delete;

    bool connected() const { return root_ != 0; }
    void moveTo(int x, int y) {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<std::int16_t>(x),
                            static_cast<std::int16_t>(y), 0);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    // The pointer goes there and the left button is pressed and let go, all in one go, as a
    // quick hand does: nothing in between waits for anyone.
    void clickAt(int x, int y) {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<std::int16_t>(x),
                            static_cast<std::int16_t>(y), 0);
        xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root_, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root_, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    std::vector<Box> shownAt(int x, int y) {
        std::vector<Box> shown;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
        if (!tree) return shown;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = xcb_query_tree_children_length(tree) - 1; i >= 0 && shown.empty(); --i) {
            xcb_get_window_attributes_reply_t* attributes =
                xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr);
            const bool panel = attributes && attributes->override_redirect &&
                               attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, children[i]), nullptr);
            if (panel && g && Box{g->x, g->y, g->width, g->height}.contains({x, y, 1, 1})) {
                xcb_shape_get_rectangles_reply_t* r = xcb_shape_get_rectangles_reply(
                    c_, xcb_shape_get_rectangles(c_, children[i], XCB_SHAPE_SK_BOUNDING), nullptr);
                const xcb_rectangle_t* rects = r ? xcb_shape_get_rectangles_rectangles(r) : nullptr;
                for (int k = 0; r && k < xcb_shape_get_rectangles_rectangles_length(r); ++k)
                    shown.push_back({g->x + rects[k].x, g->y + rects[k].y, rects[k].width, rects[k].height});
                std::free(r);
            }
            std::free(g);
        }
        std::free(tree);
        return shown;
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
};

// Every corner of `box` lies in what is shown.
bool shownWhole(const Box& box, const std::vector<Box>& shown) {
    const auto in = [&](int x, int y) {
        return std::any_of(shown.begin(), shown.end(), [&](const Box& s) { return s.contains({x, y, 1, 1}); });
    };
    return box.width > 0 && in(box.x, box.y) && in(box.x + box.width - 1, box.y) &&
           in(box.x, box.y + box.height - 1) && in(box.x + box.width - 1, box.y + box.height - 1);
}

TEST_F(AppAccessibilityTest, AFinishedTurnComingUnderAPointerBesideHepsiniTemizleMovesNothing) {
    prepareHome();
    const std::string second = "7d2e9a41-3c5b-4f60-8e17-b9a0c4d6f215";
    for (const std::string& session : {sessionID, second})
        writeFile(transcriptOf(session),
                  readFile(std::filesystem::path(PINDLE_FIXTURES) / "store-events/claude-typed.jsonl"));
    DesktopX x(desktop.display());
    ASSERT_TRUE(x.connected());
    app = std::make_unique<AppProcess>(environment());
    ASSERT_TRUE(app->waitFor("bridge listening")) << app->err;
    // One session works; the pointer opens the panel over the strip.
    hookEvent("UserPromptSubmit", "UserPromptSubmit.json")->wait();
    x.moveTo(640, 10);
    std::vector<Heard> heard;
    ASSERT_TRUE(hears([](const auto& h) { return named(h, "Hepsini temizle"); }, heard))
        << names(heard) << app->err;
    ASSERT_FALSE(named(heard, "Kapat")) << names(heard);

    // It comes to rest beside the button, below the rows, and the panel settles there.
    const Box button = extents(named(heard, "Hepsini temizle")->element.get());
    ASSERT_GT(button.width, 0);
    const int restX = button.x - 80;
    const int restY = button.y + button.height / 2;
    x.moveTo(restX, restY);
    Box before{};
    Stillness resting;
    ASSERT_TRUE(waitUntil(60s, [&] {
        std::vector<Heard> now = tree();
        const Heard* b = named(now, "Hepsini temizle");
        const Box at = b ? extents(b->element.get()) : Box{};
        const bool alike = b && at.x == before.x && at.y == before.y;
        before = at;
        return resting.read(alike);
    })) << names(tree());
    ASSERT_FALSE(x.shownAt(restX, restY).empty()) << "the panel is open under the pointer";

    // A second session's turn ends and is held for a reply: its card comes while the pointer rests.
    const std::string send = "Gönder claude";
    ASSERT_TRUE(sendAndHear([&] { return hookEvent("Stop", "Stop.json", {}, second); },
                            [&](const auto& h) { return named(h, "Kapat") && named(h, send); }, heard))
        << names(heard) << app->err;
    // Settled: the card's place and the button's read alike over several readings.
    struct Places {
        Box button, close, send;
        bool operator==(const Places& o) const {
            const auto same = [](const Box& a, const Box& b) {
                return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
            };
            return same(button, o.button) && same(close, o.close) && same(send, o.send);
        }
    };
    Places last{};
    Stillness arrived;
    ASSERT_TRUE(waitUntil(60s, [&] {
        const std::vector<Heard> now = tree();
        const Heard* b = named(now, "Hepsini temizle");
        const Heard* c = named(now, "Kapat");
        const Heard* s = named(now, send);
        if (!b || !c || !s) return arrived.read(false);
        const Places at{extents(b->element.get()), extents(c->element.get()), extents(s->element.get())};
        const bool alike = at == last;
        last = at;
        return arrived.read(alike);
    })) << names(tree());

    // "Hepsini temizle" stayed where the pointer found it, and the card shows whole.
    EXPECT_EQ(last.button.x, before.x);
    EXPECT_EQ(last.button.y, before.y);
    const std::vector<Box> shown = x.shownAt(restX, restY);
    EXPECT_TRUE(shownWhole(last.close, shown)) << "Kapat at " << last.close.x << "," << last.close.y;
    EXPECT_TRUE(shownWhole(last.send, shown)) << "send at " << last.send.x << "," << last.send.y;
    EXPECT_EQ(app->stop(SIGTERM), 0) << app->err;
}

// A finished turn opens a compact panel by itself, the pointer away. The pointer then comes up
// from below onto its reply box and rests there: the box stays where the pointer found it, so
// that a click there lands in it.
TEST_F(AppAccessibilityTest, ACompactCardsReplyBoxStaysUnderThePointerThatCameToIt) {
    prepareHome();
    writeFile(transcript, readFile(std::filesystem::path(PINDLE_FIXTURES) / "store-events/claude-typed.jsonl"));
    DesktopX x(desktop.display());
    ASSERT_TRUE(x.connected());
    x.moveTo(100, 780);
    app = std::make_unique<AppProcess>(environment());
    ASSERT_TRUE(app->waitFor("bridge listening")) << app->err;
    hookEvent("UserPromptSubmit", "UserPromptSubmit.json")->wait();
    const std::string reply = "claude yanıtı";
    std::vector<Heard> heard;
    ASSERT_TRUE(sendAndHear([&] { return hookEvent("Stop", "Stop.json"); },
                            [&](const auto& h) { return named(h, reply); }, heard))
        << names(heard) << app->err;

    // Where the reply box lies once it has stood still.
    const auto settledBox = [&](Box& box) {
        Stillness settled;
        box = {};
        return waitUntil(60s, [&] {
            const std::vector<Heard> now = tree();
            const Heard* r = named(now, reply);
            const Box at = r ? extents(r->element.get()) : Box{};
            const bool alike = r && at.width > 0 && at.x == box.x && at.y == box.y;
            box = at;
            return settled.read(alike);
        });
    };
    Box box{};
    ASSERT_TRUE(settledBox(box)) << names(tree()) << app->err;
    ASSERT_FALSE(named(tree(), "Hepsini temizle")) << "compact: the card alone";

    // Up from below the panel, a few steps at a time, onto the box's middle.
    const int middleX = box.x + box.width / 2;
    const int middleY = box.y + box.height / 2;
    for (int y = box.y + box.height + 40; y > middleY; y -= 8) x.moveTo(middleX, y);
    x.moveTo(middleX, middleY);
    ASSERT_FALSE(x.shownAt(middleX, middleY).empty()) << "the panel is open under the pointer";
    Box rested{};
    ASSERT_TRUE(settledBox(rested)) << names(tree());
    EXPECT_EQ(rested.x, box.x);
    EXPECT_EQ(rested.y, box.y) << "the box moved from under the pointer";
    EXPECT_TRUE(rested.contains({middleX, middleY, 1, 1}));
    EXPECT_EQ(app->stop(SIGTERM), 0) << app->err;
}

// The settings window lies under the panel that opened by itself for a request, on a desktop
// without a window manager and then with one. The pointer, resting on the window, goes to
// "İzin ver" and clicks in the same instant, request after request: every click answers its
// request, and the panel never closes over one still held. Two requests each: the second meets
// what the first one's answer left behind (the window brought forward over the panel).
TEST_F(AppAccessibilityTest, AQuickClickOnACardOverTheSettingsWindowAnswersIt) {
    prepareHome();
    writeFile(transcript, readFile(std::filesystem::path(PINDLE_FIXTURES) / "store-events/claude-typed.jsonl"));
    DesktopX x(desktop.display());
    ASSERT_TRUE(x.connected());
    for (const bool manager : {false, true}) {
        SCOPED_TRACE(manager ? "with a window manager" : "without a window manager");
        if (manager && !desktop.startWindowManager()) GTEST_SKIP() << "no window manager here";
        app = std::make_unique<AppProcess>(environment(), std::vector<std::string>{"--request-accessibility"});
        ASSERT_TRUE(app->waitFor("bridge listening")) << app->err;
        hookEvent("UserPromptSubmit", "UserPromptSubmit.json")->wait();

        std::vector<Heard> heard;
        ASSERT_TRUE(hears([](const auto& h) { return named(h, "Pindle Ayarları"); }, heard))
            << names(heard) << app->err;
        const Box settings = extents(named(heard, "Pindle Ayarları")->element.get());
        ASSERT_GT(settings.height, 0);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            hook = hookEvent("PermissionRequest", "PermissionRequest.touch.json");
            ASSERT_TRUE(hears([](const auto& h) { return named(h, "İzin ver"); }, heard)) << names(heard) << app->err;
            const Box allow = extents(named(heard, "İzin ver")->element.get());
            ASSERT_GT(allow.width, 0);
            ASSERT_TRUE(settings.contains(allow)) << "the settings window lies under the button";
            // Resting on the settings window, below the panel.
            const int restX = allow.x + allow.width / 2;
            const int restY = settings.y + settings.height - 20;
            ASSERT_FALSE(shownWhole({restX, restY, 1, 1}, x.shownAt(restX, restY)));
            x.moveTo(restX, restY);
            std::vector<Heard> settled = heard;
            ASSERT_TRUE(hears([](const auto& h) { return named(h, "İzin ver"); }, settled));
            ASSERT_TRUE(shownWhole(allow, x.shownAt(allow.x, allow.y))) << "the panel stays open";

            x.clickAt(allow.x + allow.width / 2, allow.y + allow.height / 2);
            const HookResult answered = hook->wait();
            EXPECT_NE(answered.out.find("\"allow\""), std::string::npos) << answered.out << app->err;
            hook.reset();
            ASSERT_TRUE(hears([](const auto& h) { return !named(h, "İzin ver"); }, heard)) << names(heard);
        }
        EXPECT_EQ(app->stop(SIGTERM), 0) << app->err;
    }
}

}  // namespace
}  // namespace pindle::test
