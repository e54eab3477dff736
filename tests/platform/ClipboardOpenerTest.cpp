// The desktop's clipboard and opener as the store uses them, on an offscreen GUI application.
#include <gtest/gtest.h>

#include <QClipboard>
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

}  // namespace
}  // namespace pindle
