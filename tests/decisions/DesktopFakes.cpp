/*
 * Simulates a desktop chat app and wires it to a real DesktopMessageSender, so a send can run
 * without touching an actual desktop. Key presses on the fake keyboard go to FakeChatApp::react,
 * which edits the text box and, on enter, can append a user turn to a transcript file.
 * SenderHarness builds the fakes, hands them to the sender and keeps plain pointers for inspecting
 * them. Results come back through the outcome callback, the captured system lines and the log
 * file.
 */
#include "DesktopFakes.h"

#include <fstream>

#include <nlohmann/json.hpp>

namespace pindle::test {

std::shared_ptr<FakeElement> element(std::string address) {
    auto made = std::make_shared<FakeElement>();
    made->address = std::move(address);
    return made;
}

// Text starts as an empty string, not unset, because react dereferences it when enter records a
// turn.
std::shared_ptr<FakeElement> textArea(std::optional<ElementSize> extent) {
    auto made = std::make_shared<FakeElement>();
    made->textArea = true;
    made->extent = extent;
    made->text = "";
    return made;
}

// Yields one JSON object per line; dump escapes line breaks inside the text, so a multi-line
// message still takes a single line. For claude, "devam et" gives {"message":{"content":"devam
// et","role":"user"},"type":"user"}.
std::string userLine(Agent agent, const std::string& text) {
    nlohmann::json line;
    if (agent == Agent::claude) {
        line = {{"type", "user"}, {"message", {{"role", "user"}, {"content", text}}}};
    } else {
        const nlohmann::json part = {{"type", "input_text"}, {"text", text}};
        line = {{"type", "response_item"},
                {"payload",
                 {{"type", "message"}, {"role", "user"}, {"content", nlohmann::json::array({part})}}}};
    }
    return line.dump() + "\n";
}

namespace {

// The first text/plain entry wins, even if empty; with none, the result is an empty string.
std::string plainText(const std::vector<PasteboardItem>& items) {
    for (const PasteboardItem& item : items)
        for (const auto& [type, bytes] : item)
            if (type == "text/plain") return bytes;
    return {};
}

}  // namespace

void FakeChatApp::react(Key key, FakeAccessibility&, FakePasteboard& pasteboard) {
    switch (key) {
        case Key::paste:
            if (!box->focused) return;
            // Pasting appends, even after selectAll, and unset text counts as empty: "a" plus a
            // pasted "b" gives "ab". Any paste mode other than the two handled here leaves the box
            // unchanged.
            if (paste == Paste::pasted) box->text = box->text.value_or("") + plainText(pasteboard.contents);
            if (paste == Paste::mangled) box->text = "başka bir şey";
            return;
        case Key::selectAll:
            selected = true;
            return;
        case Key::deleteBackward:
            // Deleting has an effect only after selectAll, and it uses up the selection.
            if (selected) box->text = "";
            selected = false;
            return;
        case Key::enter:
            // The temporary stream closes at the end of this statement, so the line is written out
            // before the box is cleared.
            if (records) std::ofstream(transcript, std::ios::app) << userLine(agent, *box->text);
            box->text = "";
            return;
    }
}

SenderHarness::SenderHarness(Agent agent) {
    app.agent = agent;
    app.transcript = dir / "session.jsonl";
    // An earlier turn with the same words: only what comes after the send may prove it.
    writeFile(app.transcript, userLine(agent, "devam et"));
    // The id in each address matches the one card() puts in the session: local_1 for claude,
    // 019a-1 for the other agent.
    const std::string address = agent == Agent::claude
                                    ? "claude://code/continue?session=local_1"
                                    : "codex://threads/019a-1";
    app.conversation = app.window->add(element(address));
    app.box = app.conversation->add(textArea());

    auto fakeAccessibility = std::make_unique<FakeAccessibility>();
    auto fakeKeyboard = std::make_unique<FakeKeyboard>();
    auto fakeWindows = std::make_unique<FakeAppWindows>();
    auto fakePasteboard = std::make_unique<FakePasteboard>();
    auto fakeOpener = std::make_unique<FakeOpener>();
    // Taken before the moves below, which transfer ownership but leave the objects at the same
    // addresses.
    accessibility = fakeAccessibility.get();
    keyboard = fakeKeyboard.get();
    windows = fakeWindows.get();
    pasteboard = fakePasteboard.get();
    opener = fakeOpener.get();
    opener->installed.insert("com.openai.codex");

    accessibility->windows[app.pid] = app.window;
    windows->byClass[agent == Agent::claude ? "Claude" : "Codex"] = AppWindow{app.windowID, app.pid};
    windows->others.push_back(userApp);
    // Another app starts in front, not the chat window.
    windows->inFront = userApp;
    pasteboard->contents = {{{"text/plain", "kullanıcının panosu"}, {"text/html", "<b>pano</b>"}}};
    // Captures this, as do the lambdas below, so the harness must stay at one address while the
    // sender can call them.
    keyboard->onPress = [this](Key key) { app.react(key, *accessibility, *pasteboard); };

    DesktopAccess desktop;
    desktop.accessibility = std::move(fakeAccessibility);
    desktop.keyboard = std::move(fakeKeyboard);
    desktop.windows = std::move(fakeWindows);
    desktop.pasteboard = std::move(fakePasteboard);
    desktop.opener = std::move(fakeOpener);
    desktop.endEditing = [this] { ++editingEnded; };
    desktop.ownPid = ownPid;
    sender = std::make_unique<DesktopMessageSender>(
        clock, std::move(desktop),
        RealMessageLog(dir / "logs/real-message.log",
                       [this](std::string_view line) { systemLines.emplace_back(line); }, clock));
}

Session SenderHarness::card() const {
    Session session;
    session.agent = app.agent;
    session.sessionID = app.agent == Agent::claude ? "s-1" : "019a-1";
    if (app.agent == Agent::claude) session.desktopID = "local_1";
    session.transcript = app.transcript.string();
    session.state = SessionState::sending;
    return session;
}

void SenderHarness::send(const std::string& text, const Session& session, bool dryRun) {
    // Only the last outcome is kept, while the counter reveals a callback that ran twice or not at
    // all.
    sender->send(text, session, dryRun, [this](SendOutcome result) {
        outcome = std::move(result);
        ++outcomes;
    });
}

std::vector<std::string> SenderHarness::logLines() const {
    std::vector<std::string> lines;
    std::ifstream in(dir / "logs/real-message.log");
    for (std::string line; std::getline(in, line);) {
        // Drops everything through the first space, so "x sent ok" becomes "sent ok"; a line with
        // no space stays whole. If the log can't be opened, the list is empty.
        const std::size_t space = line.find(' ');
        lines.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    return lines;
}

}  // namespace pindle::test
