// Showing files in the file manager: the FileManager1 call on a private session bus of our
// own, and the folder opened instead where no file manager answers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QElapsedTimer>

#include "platform/FileManager.h"
#include "AnswerFakes.h"
#include "ModelFakes.h"
#include "support/PrivateBus.h"
#include "support/TempDir.h"

namespace pindle {
namespace {

// Runs the event loop for up to `ms` milliseconds, until `done`.
bool waitUntil(const std::function<bool()>& done, int ms = 10000) {
    // Calls that pass a condition which is never true use this as a plain pause that still
    // delivers events.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more after the loop, so a condition met by the last batch of events still counts
    // when the time has run out.
    return done();
}

// Plays the file manager: it only keeps the lists it was asked to show, and the adaptor does the
// D-Bus side.
class FileManagerServer : public QObject {
    Q_OBJECT

public:
    std::vector<QStringList> shown;
};

class FileManagerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // The server is also the QObject parent, which is how Qt finds the adaptor on registration and
    // who deletes it.
    explicit FileManagerAdaptor(FileManagerServer* parent) : QDBusAbstractAdaptor(parent), server_(parent) {}

public slots:
    // The second argument is there to match the interface's signature and is ignored.
    void ShowItems(const QStringList& uris, const QString&) { server_->shown.push_back(uris); }

private:
    FileManagerServer* server_;
};

class FileManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureQtApp();
        ASSERT_TRUE(bus_.running());
    }
    void TearDown() override {
        // Qt keeps named connections open until told otherwise, and both tests use the name
        // "client", so a leftover would still point at the previous test's bus.
        for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    }
    QDBusConnection connection(const QString& name) {
        names_.push_back(name);
        return QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), name);
    }

    test::TempDir dir_;
    // Built from paths inside dir_, so it has to be declared after it; it is then also destroyed
    // before the folder goes.
    test::PrivateBus bus_{dir_ / "bus", dir_ / "services"};
    std::vector<QString> names_;
};

TEST_F(FileManagerTest, AskedFileManagerSelectsTheItemsByTheirFileAddresses) {
    FileManagerServer server;
    QDBusConnection bus = connection("server");
    new FileManagerAdaptor(&server);
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/FileManager1", &server));
    // The name is claimed last, so whoever sees it on the bus finds the object already there.
    ASSERT_TRUE(bus.registerService("org.freedesktop.FileManager1"));

    test::FakeOpener opener;
    showInFileManager({"/home/ada/.claude/settings.json", "/home/ada/my hooks/hooks.json"}, opener,
                      connection("client"));
    ASSERT_TRUE(waitUntil([&] { return !server.shown.empty(); }));
    // Both paths arrive in one call, as file addresses with the space in the folder name written
    // as %20.
    EXPECT_EQ(server.shown[0],
              QStringList({"file:///home/ada/.claude/settings.json", "file:///home/ada/my%20hooks/hooks.json"}));
    // Gives a mistaken fallback time to show itself before the opener is checked.
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(opener.opened.empty());
}

TEST_F(FileManagerTest, WithoutAFileManagerTheFirstItemsFolderOpens) {
    test::FakeOpener opener;
    showInFileManager({"/home/ada/.codex/hooks.json", "/home/ada/.claude/settings.json"}, opener,
                      connection("client"));
    ASSERT_TRUE(waitUntil([&] { return !opener.opened.empty(); }));
    // The folder comes from the first path, with the file name cut off; the second path's folder
    // is not opened as well.
    EXPECT_EQ(opener.opened, std::vector<std::string>{"url file:///home/ada/.codex"});

    // Nothing to show: nothing happens at all.
    showInFileManager({}, opener, connection("client"));
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(opener.opened.size(), 1u);
}

}  // namespace
}  // namespace pindle

#include "FileManagerTest.moc"
