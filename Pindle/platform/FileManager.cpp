#include "platform/FileManager.h"

#include <QDBusMessage>
#include <QStringList>
#include <QUrl>

#include "platform/Opener.h"

namespace pindle {

namespace {

constexpr int answerWithinMs = 3000;

}  // namespace

void showInFileManager(const std::vector<std::filesystem::path>& items, Opener& opener,
                       const QDBusConnection& bus) {
    if (items.empty()) return;
    QStringList uris;
    for (const std::filesystem::path& item : items)
        uris << QUrl::fromLocalFile(QString::fromStdString(item.string())).toString(QUrl::FullyEncoded);
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << uris << QString();
        const QDBusMessage answer = bus.call(call, QDBus::Block, answerWithinMs);
        if (answer.type() == QDBusMessage::ReplyMessage) return;
    }
    const QString folder = QString::fromStdString(items.front().parent_path().string());
    opener.openURL(QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded).toStdString());
}

}  // namespace pindle
