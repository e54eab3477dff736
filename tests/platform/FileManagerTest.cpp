// Showing files in the file manager: the FileManager1 call on a private session bus of our
// own, and the folder opened instead where no file manager answers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QProcess>

#include "platform/FileManager.h"
#include "platform/Opener.h"

namespace pindle {
namespace {

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "pindle-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = new QCoreApplication(argc, argv);
    return *instance;
}

bool waitUntil(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class RecordingOpener final : public Opener {
public:
    bool openURL(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    std::optional<std::string> application(const std::string&) const override { return std::nullopt; }
    void openApplication(const std::string&) override {}
    std::vector<std::string> opened;
};

class FileManagerServer : public QObject {
    Q_OBJECT

public:
    std::vector<QStringList> shown;
};

class FileManagerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    explicit FileManagerAdaptor(FileManagerServer* parent) : QDBusAbstractAdaptor(parent), server_(parent) {}

public slots:
    void ShowItems(const QStringList& uris, const QString&) { server_->shown.push_back(uris); }

private:
    FileManagerServer* server_;
};

class FileManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(daemon_.waitForStarted());
        ASSERT_TRUE(waitUntil([this] { return daemon_.canReadLine(); }));
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        ASSERT_FALSE(address_.isEmpty());
    }
    void TearDown() override {
        for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
        daemon_.kill();
        daemon_.waitForFinished();
    }
    QDBusConnection connection(const QString& name) {
        names_.push_back(name);
        return QDBusConnection::connectToBus(address_, name);
    }

    QProcess daemon_;
    QString address_;
    std::vector<QString> names_;
};

TEST_F(FileManagerTest, AskedFileManagerSelectsTheItemsByTheirFileAddresses) {
    FileManagerServer server;
    QDBusConnection bus = connection("server");
    new FileManagerAdaptor(&server);
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/FileManager1", &server));
    ASSERT_TRUE(bus.registerService("org.freedesktop.FileManager1"));

    RecordingOpener opener;
    showInFileManager({"/home/ada/.claude/settings.json", "/home/ada/my hooks/hooks.json"}, opener,
                      connection("client"));
    ASSERT_TRUE(waitUntil([&] { return !server.shown.empty(); }));
    EXPECT_EQ(server.shown[0],
              QStringList({"file:///home/ada/.claude/settings.json", "file:///home/ada/my%20hooks/hooks.json"}));
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(opener.opened.empty());
}

TEST_F(FileManagerTest, WithoutAFileManagerTheFirstItemsFolderOpens) {
    RecordingOpener opener;
    showInFileManager({"/home/ada/.codex/hooks.json", "/home/ada/.claude/settings.json"}, opener,
                      connection("client"));
    ASSERT_TRUE(waitUntil([&] { return !opener.opened.empty(); }));
    EXPECT_EQ(opener.opened, std::vector<std::string>{"file:///home/ada/.codex"});

    // Nothing to show: nothing happens at all.
    showInFileManager({}, opener, connection("client"));
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(opener.opened.size(), 1u);
}

}  // namespace
}  // namespace pindle

#include "FileManagerTest.moc"
