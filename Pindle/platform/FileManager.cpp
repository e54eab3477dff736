/*
 * Asks the desktop's file manager over D-Bus to show files, with opening the first file's folder
 * as the way out. The folder is worked out up front, since both the missing bus and a failed call
 * need it. Without a bus the folder opens before the function returns; otherwise the answer is
 * handled later, from the event loop.
 */
#include "platform/FileManager.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QUrl>

#include "platform/Opener.h"

namespace pindle {

namespace {

// A call without an answer by then finishes as an error, so the folder opens after about three
// seconds at the latest.
constexpr int answerWithinMs = 3000;

std::string folderOf(const std::filesystem::path& item) {
    return QUrl::fromLocalFile(QString::fromStdString(item.parent_path().string()))
        .toString(QUrl::FullyEncoded)
        .toStdString();
}

}  // namespace

void showInFileManager(const std::vector<std::filesystem::path>& items, Opener& opener,
                       const QDBusConnection& bus) {
    if (items.empty()) return;
    const std::string fallback = folderOf(items.front());
    if (!bus.isConnected()) {
        opener.openURL(fallback);
        return;
    }
    QStringList uris;
    for (const std::filesystem::path& item : items)
        uris << QUrl::fromLocalFile(QString::fromStdString(item.string())).toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    // Not awaited: a file manager that is slow to start must not hold the window up.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, answerWithinMs));
    // The watcher has no parent and deletes itself once finished. The folder is captured by value
    // because this function has returned by then.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, fallback, &opener] {
        if (watcher->isError()) opener.openURL(fallback);
        watcher->deleteLater();
    });
}

}  // namespace pindle
