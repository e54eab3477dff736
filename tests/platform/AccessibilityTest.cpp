// The accessibility, window and key layers against a real desktop of the test's own: a private
// X server with a window manager, a session bus, the desktop's accessibility bus, and a small Qt
// chat window with Qt's accessibility switched on. The reply goes through the real sender.
#include <gtest/gtest.h>


#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <unistd.h>

#include "PrivateDesktop.h"
#include "decisions/MessageBox.h"
#include "decisions/RealMessageSender.h"
#include "platform/Accessibility.h"
#include "platform/AppWindows.h"
#include "platform/Keyboard.h"
#include "platform/Opener.h"
#include "platform/Pasteboard.h"
#include "platform/Clock.h"
#include "support/TempDir.h"

namespace pindle {
namespace {

using namespace std::chrono_literals;

// Qt 6.4's accessibility bridge publishes no document interface, so the chat window cannot say
// which conversation it shows; this stands in for the address an agent's app gives its
// conversation, on the real window element.
class ConversationWindow final : public AccessibleElement {
public:
    ConversationWindow(Element window, std::string address)
        : window_(std::move(window)), address_(std::move(address)) {}
    bool isTextArea() override { return window_->isTextArea(); }
    std::string url() override { return address_; }
    std::vector<Element> children() override { return window_->children(); }
    std::optional<ElementSize> size() override { return window_->size(); }
    bool focus() override { return window_->focus(); }
    std::optional<std::string> value() override { return window_->value(); }

private:
    Element window_;
    std::string address_;
};

class ConversationAccessibility final : public Accessibility {
public:
    explicit ConversationAccessibility(std::string address) : address_(std::move(address)) {}
    bool trusted() override { return real_->trusted(); }
    Element focusedWindow(std::int32_t pid) override {
        Element window = real_->focusedWindow(pid);
        return window ? std::make_shared<ConversationWindow>(window, address_) : nullptr;
    }

private:
    std::unique_ptr<Accessibility> real_ = systemAccessibility();
    std::string address_;
};

// Opening a link does nothing here: the chat window shows the conversation already, and stands
// for the agent's installed app.
class RecordingOpener final : public Opener {
public:
    bool openURL(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    std::optional<std::string> application(const std::string& identifier) const override {
        return "/usr/share/applications/" + identifier + ".desktop";
    }
    void openApplication(const std::string&) override {}
    std::vector<std::string> opened;
};

// One desktop for every test here: this process's GUI application object (and with it the
// clipboard) lives on its X server.
class LiveDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        desktop = new test::PrivateDesktop;
        if (!desktop->startX()) problem = "the X server did not start";
        else if (!desktop->startSessionBus()) problem = "the session bus did not start";
        else if (!desktop->startWindowManager()) problem = "the window manager did not start";
        else if (!desktop->startAccessibilityBus()) problem = "the accessibility bus did not start";
        if (problem) return;
        desktop->enter();
        qputenv("QT_QPA_PLATFORM", "xcb");
        static int argc = 1;
        static char name[] = "pindle-test";
        static char* argv[] = {name, nullptr};
        app = new QGuiApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        // Before its X server goes: Qt ends the process when the server vanishes under it.
        delete app;
        app = nullptr;
        delete desktop;
        desktop = nullptr;
    }
    void SetUp() override { ASSERT_EQ(problem, nullptr) << problem << "\n" << desktop->logs(); }

    // A chat window of the given class whose Return writes into `transcript`.
    std::unique_ptr<test::Child> chat(const std::string& windowClass,
                                      const std::filesystem::path& transcript) {
        return desktop->run(windowClass, {std::string(PINDLE_BIN_DIR) + "/pindle-test-chat-window", windowClass,
                             transcript.string()},
                            {"QT_QPA_PLATFORM=xcb", "QT_ACCESSIBILITY=1",
                             "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"});
    }

    static test::PrivateDesktop* desktop;
    static QGuiApplication* app;
    static const char* problem;
};

test::PrivateDesktop* LiveDesktopTest::desktop = nullptr;
QGuiApplication* LiveDesktopTest::app = nullptr;
const char* LiveDesktopTest::problem = nullptr;

TEST_F(LiveDesktopTest, TrustIsTheDesktopsAccessibilitySwitch) {
    EXPECT_TRUE(accessibilityBusRunning());
    // A fresh session has it off until someone asks for it.
    EXPECT_FALSE(accessibilityTrusted());
    requestAccessibility();
    EXPECT_TRUE(accessibilityTrusted());
}

TEST_F(LiveDesktopTest, TypesATurkishReplyIntoAnotherAppsMessageBox) {
    requestAccessibility();
    ASSERT_TRUE(accessibilityTrusted());
    test::TempDir dir;
    const auto transcript = dir / "session.jsonl";
    test::writeFile(transcript, "");

    // The window the user works in, and the agent's app.
    auto editor = chat("Editor", dir / "editor.jsonl");
    auto app = chat("Claude", transcript);
    auto windows = systemAppWindows();
    ASSERT_TRUE(test::waitUntil(20s, [&] {
        const auto found = windows->find("Claude");
        return found && found->pid == app->pid() && windows->find("Editor");
    })) << "the chat windows did not appear";
    ConversationAccessibility accessibility("claude://code/continue?session=local_test");
    ASSERT_TRUE(test::waitUntil(20s, [&] {
        return MessageBox::findTextArea(accessibility, app->pid(), "local_test") != nullptr;
    })) << "the chat window's message box did not show in the accessibility tree";
    EXPECT_EQ(MessageBox::findTextArea(accessibility, app->pid(), "local_other"), nullptr);

    // The user was in the editor, with something of their own on the clipboard.
    const AppWindow userApp = *windows->find("Editor");
    windows->activate(userApp.window);
    ASSERT_TRUE(test::waitUntil(10s, [&] { return windows->front() == userApp; }));
    QGuiApplication::clipboard()->setText("kullanıcının panosu");

    DesktopAccess access;
    access.accessibility = std::make_unique<ConversationAccessibility>(
        "claude://code/continue?session=local_test");
    access.keyboard = systemKeyboard();
    access.windows = systemAppWindows();
    access.pasteboard = systemPasteboard();
    auto opener = std::make_unique<RecordingOpener>();
    RecordingOpener& links = *opener;
    access.opener = std::move(opener);
    access.ownPid = static_cast<std::int32_t>(::getpid());
    SystemClock clock;
    std::vector<std::string> lines;
    DesktopMessageSender sender(
        clock, std::move(access),
        RealMessageLog(std::nullopt, [&lines](std::string_view line) { lines.emplace_back(line); },
                       clock));

    Session card;
    card.agent = Agent::claude;
    card.sessionID = "s";
    card.desktopID = "local_test";
    card.transcript = transcript.string();
    const std::string reply = "Çağrıyı düzelt: ığüşöç İĞÜŞÖÇ";
    std::optional<SendOutcome> outcome;
    sender.send(reply, card, false, [&outcome](SendOutcome o) { outcome = o; });
    ASSERT_TRUE(test::waitUntil(30s, [&] { return outcome.has_value(); }));

    EXPECT_EQ(outcome, SendOutcome::delivered()) << (outcome ? outcome->text : "");
    EXPECT_EQ(links.opened, std::vector<std::string>{"claude://code/continue?session=local_test"});
    EXPECT_EQ(lines, (std::vector<std::string>{"start agent=claude dryRun=false", "step=find ok",
                                               "step=focus ok", "step=verify ok",
                                               "step=enter sent", "step=proof delivered"}));
    const std::string written = test::readFile(transcript);
    EXPECT_NE(written.find(reply), std::string::npos) << written;
    // The user's clipboard and window are back.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "kullanıcının panosu");
    EXPECT_TRUE(test::waitUntil(10s, [&] { return windows->front() == userApp; }));
}

}  // namespace
}  // namespace pindle
