// The desktop's clipboard and opener as the store uses them, on an offscreen GUI application.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>

#include "platform/Opener.h"
#include "platform/Pasteboard.h"
#include "support/TempDir.h"

namespace pindle {
namespace {

QGuiApplication& guiApp() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "pindle-test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    return *app;
}

TEST(PasteboardTest, ReplacesTheClipboardTextWithTheReply) {
    guiApp();
    QGuiApplication::clipboard()->setText("önceki");
    const std::string reply = "Şu dosyayı da düzelt:\n  src/ığüşöç.cpp";
    systemPasteboard()->setText(reply);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), reply);
}

TEST(OpenerTest, FindsAnApplicationByItsDesktopEntryOnly) {
    guiApp();
    test::TempDir data;
    // The desktop's application entries are looked up under the data folders.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.path().string()));
    qputenv("XDG_DATA_DIRS", QByteArray::fromStdString((data / "none").string()));
    test::writeFile(data / "applications/com.google.antigravity.desktop",
                    "[Desktop Entry]\nType=Application\nName=A\nExec=/bin/true\n");
    test::writeFile(data / "applications/evil.desktop", "[Desktop Entry]\nExec=/bin/true\n");

    auto opener = systemOpener();
    EXPECT_EQ(opener->application("com.google.antigravity"),
              (data / "applications/com.google.antigravity.desktop").string());
    for (const char* absent : {"com.example.missing", "", "../applications/evil",
                               "applications/evil", "/applications/evil"})
        EXPECT_EQ(opener->application(absent), std::nullopt) << absent;
}

TEST(OpenerTest, RefusesTextThatIsNoLink) {
    guiApp();
    auto opener = systemOpener();
    for (const char* text : {"", "no scheme at all", "codex://threads/a b", "%zz"})
        EXPECT_FALSE(opener->openURL(text)) << text;
}

// Runs the event loop until `done`, for at most two minutes.
bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A link no program of the desktop opens is told with its address, whether xdg-open fails on it
// or there is no xdg-open and no browser at all; one xdg-open takes is not.
TEST(OpenerTest, ALinkTheDesktopCannotOpenIsToldWithItsAddress) {
    guiApp();
    test::TempDir bin;
    const test::ScopedEnv path("PATH", bin.path().c_str());
    const test::ScopedEnv browser("BROWSER", nullptr);
    const test::ScopedEnv defaultBrowser("DEFAULT_BROWSER", nullptr);
    std::vector<std::string> told;
    auto opener = systemOpener([&told](const std::string& url) { told.push_back(url); });
    const std::string page = "https://pindle.app/pindle/yardim/";

    // No xdg-open, no browser.
    EXPECT_FALSE(opener->openURL(page));
    EXPECT_EQ(told, std::vector<std::string>{page});

    // xdg-open that hands the link on, then one that finds nothing to open a link with, as it
    // exits then: only the second is told.
    test::writeFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.opened\"\n");
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    told.clear();
    EXPECT_TRUE(opener->openURL(page));
    EXPECT_TRUE(waitFor([&] {
        return std::filesystem::exists(bin / "xdg-open.opened") && test::readFile(bin / "xdg-open.opened") == page;
    }));

    test::writeFile(bin / "xdg-open", "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    const std::string thread = "codex://threads/0199";
    EXPECT_TRUE(opener->openURL(thread));
    EXPECT_TRUE(waitFor([&told] { return !told.empty(); }));
    EXPECT_EQ(told, std::vector<std::string>{thread});
}

}  // namespace
}  // namespace pindle
