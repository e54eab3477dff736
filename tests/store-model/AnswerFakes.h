#pragma once
// Fakes of what answering, replying and the card actions reach outside the store: the held hook
// connections, the clipboard and the desktop's opener. A harness whose store uses them.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ModelFakes.h"
#include "platform/Opener.h"
#include "platform/Pasteboard.h"
#include "bridge/HeldHooks.h"

namespace pindle::test {

// Answers like the bridge: a call reaches the hook only while its request is in `held`, and
// takes it out of there.
class FakeHeldHooks final : public HeldHooks {
public:
    struct Call {
        std::string line;  // "output", "close", "reply" or "withdraw"
        std::string request;
        std::optional<std::string> payload;  // the output JSON or the reply text
        std::string mode;
        bool operator==(const Call&) const = default;
    };

    bool decide(const std::string& request, const std::optional<std::string>& output) override {
        calls.push_back({output ? "output" : "close", request, output, ""});
        return held.erase(request) > 0;
    }
    bool reply(const std::string& request, const std::string& text,
               const std::string& claudeMode) override {
        calls.push_back({"reply", request, text, claudeMode});
        return held.erase(request) > 0;
    }
    void withdraw(const std::string& request) override {
        calls.push_back({"withdraw", request, std::nullopt, ""});
        held.erase(request);
    }
    bool realClaude() const override { return realClaudeFlag; }

    std::set<std::string> held;
    bool realClaudeFlag = false;
    std::vector<Call> calls;
};

// A clipboard in memory. `texts` lists every text set, in order; `contents` is what it holds.
class FakePasteboard final : public Pasteboard {
public:
    void setText(const std::string& text) override {
        texts.push_back(text);
        contents = {{{"text/plain", text}}};
        ++changes;
    }
    std::vector<PasteboardItem> items() override { return contents; }
    void clear() override {
        contents.clear();
        ++changes;
    }
    void write(const std::vector<PasteboardItem>& items) override {
        contents.insert(contents.end(), items.begin(), items.end());
        ++changes;
    }
    std::int64_t changeCount() override { return changes; }

    std::vector<std::string> texts;
    std::vector<PasteboardItem> contents;
    std::int64_t changes = 0;
};

// Records what was opened, in one list: "url <link>", "app <location>".
class FakeOpener final : public Opener {
public:
    bool openURL(const std::string& url) override {
        opened.push_back("url " + url);
        return opens;
    }
    std::optional<std::string> application(const std::string& identifier) const override {
        if (installed.count(identifier)) return "/apps/" + identifier;
        return std::nullopt;
    }
    void openApplication(const std::string& location) override {
        opened.push_back("app " + location);
    }
    // Claude's desktop app is there unless a test says otherwise.
    std::set<std::string> installed{"com.anthropic.claudefordesktop"};
    std::vector<std::string> opened;
    bool opens = true;  // a link finds its handler
};

// The store harness with the fakes above installed and accessibility granted or not at will.
struct AnswerHarness : StoreHarness {
    AnswerHarness() {
        seams = [this](StoreServices& services) {
            auto hookFake = std::make_unique<FakeHeldHooks>();
            auto clipboard = std::make_unique<FakePasteboard>();
            auto desktop = std::make_unique<FakeOpener>();
            hooks = hookFake.get();
            pasteboard = clipboard.get();
            opener = desktop.get();
            services.heldHooks = std::move(hookFake);
            services.pasteboard = std::move(clipboard);
            services.opener = std::move(desktop);
            services.accessibilityTrusted = [this] { return trusted; };
            services.decisionBuilders = builders;
        };
        rebuild();
    }
    // A fresh store with fresh fakes.
    void install() { rebuild(); }
    // The support folder beside which the archive and the decision log live, created; the
    // store is rebuilt to keep its archive there.
    std::filesystem::path startArchive() {
        const std::filesystem::path folder = dir / "Library/Application Support/Pindle";
        makeFolders(folder);
        archive = folder / "sessions.json";
        decisions = folder / "decisions.jsonl";
        rebuild();
        return folder;
    }

    DecisionBuilders builders;
    FakeHeldHooks* hooks = nullptr;
    FakePasteboard* pasteboard = nullptr;
    FakeOpener* opener = nullptr;
    bool trusted = false;
};

}  // namespace pindle::test
