#pragma once
// The desktop in memory for the real-message sender: windows, keyboard and accessibility
// elements, plus one pretend desktop app that reacts to keys the way a chat app does.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AnswerFakes.h"
#include "decisions/RealMessageSender.h"
#include "platform/Accessibility.h"
#include "platform/AppWindows.h"
#include "platform/Keyboard.h"

namespace pindle::test {

class FakeElement final : public AccessibleElement {
public:
    bool isTextArea() override { return textArea; }
    std::string url() override { return address; }
    std::vector<Element> children() override { return {kids.begin(), kids.end()}; }
    std::optional<ElementSize> size() override { return extent; }
    bool focus() override {
        if (acceptsFocus) focused = true;
        if (onFocus) onFocus();
        return acceptsFocus;
    }
    std::optional<std::string> value() override { return text; }

    std::shared_ptr<FakeElement> add(std::shared_ptr<FakeElement> child) {
        kids.push_back(child);
        return child;
    }

    bool textArea = false;
    std::string address;
    std::vector<std::shared_ptr<FakeElement>> kids;
    std::optional<ElementSize> extent = ElementSize{400, 60};
    bool acceptsFocus = true;
    bool focused = false;
    std::optional<std::string> text;
    std::function<void()> onFocus;
};

std::shared_ptr<FakeElement> element(std::string address = "");
std::shared_ptr<FakeElement> textArea(std::optional<ElementSize> extent = ElementSize{400, 60});

class FakeAccessibility final : public Accessibility {
public:
    bool trusted() override { return trust; }
    Element focusedWindow(std::int32_t pid) override {
        auto it = windows.find(pid);
        return it == windows.end() ? nullptr : it->second;
    }
    bool trust = true;
    std::map<std::int32_t, std::shared_ptr<FakeElement>> windows;
};

class FakeAppWindows final : public AppWindows {
public:
    std::optional<AppWindow> front() override { return inFront; }
    std::optional<AppWindow> find(std::string_view windowClass) override {
        auto it = byClass.find(std::string(windowClass));
        if (it == byClass.end()) return std::nullopt;
        return it->second;
    }
    void activate(std::uint32_t window) override {
        activated.push_back(window);
        if (!obeys) return;
        for (const auto& [name, app] : byClass)
            if (app.window == window) inFront = app;
        for (const AppWindow& other : others)
            if (other.window == window) inFront = other;
    }

    std::optional<AppWindow> inFront;
    std::map<std::string, AppWindow> byClass;
    std::vector<AppWindow> others;  // windows of apps the sender does not look for
    bool obeys = true;              // activation brings the window forward
    std::vector<std::uint32_t> activated;
};

class FakeKeyboard final : public Keyboard {
public:
    bool available() override { return present; }
    bool press(Key key) override {
        pressed.push_back(key);
        if (!works(key)) return false;
        if (onPress) onPress(key);
        return true;
    }
    bool present = true;
    std::function<bool(Key)> works = [](Key) { return true; };
    std::function<void(Key)> onPress;
    std::vector<Key> pressed;
};

// The transcript line of a user message, as the agent writes it.
std::string userLine(Agent agent, const std::string& text);

// A chat app with one window holding the session's conversation: its message box takes a
// paste, select-all and delete, and Return sends the box's text into the transcript.
struct FakeChatApp {
    enum class Paste { pasted, ignored, mangled };

    std::int32_t pid = 4242;
    std::uint32_t windowID = 77;
    std::shared_ptr<FakeElement> window = element();
    std::shared_ptr<FakeElement> conversation;
    std::shared_ptr<FakeElement> box;
    std::filesystem::path transcript;
    Agent agent = Agent::claude;
    Paste paste = Paste::pasted;
    bool records = true;  // Return writes the message into the transcript
    bool selected = false;

    void react(Key key, FakeAccessibility& accessibility, FakePasteboard& pasteboard);
};

// The sender on fakes, a manual clock and a private log, with the chat app running.
struct SenderHarness {
    explicit SenderHarness(Agent agent = Agent::claude);

    // A card of the chat app's session, with its transcript.
    Session card() const;
    // Sends and records the outcome in `outcome`.
    void send(const std::string& text, const Session& session, bool dryRun = false);
    // The log file's lines without their time stamps.
    std::vector<std::string> logLines() const;

    TempDir dir;
    ManualClock clock;
    FakeChatApp app;
    FakeAccessibility* accessibility = nullptr;
    FakeKeyboard* keyboard = nullptr;
    FakeAppWindows* windows = nullptr;
    FakePasteboard* pasteboard = nullptr;
    FakeOpener* opener = nullptr;
    std::vector<std::string> systemLines;
    int editingEnded = 0;
    std::unique_ptr<DesktopMessageSender> sender;
    std::optional<SendOutcome> outcome;
    int outcomes = 0;

    static constexpr std::int32_t ownPid = 100;
    static constexpr AppWindow userApp{55, 3000};  // where the user was working
};

}  // namespace pindle::test
