#include "platform/Opener.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "RivirOzid/AppIdentity.h"

namespace pindle {

namespace {

class DesktopOpener final : public Opener {
public:
    bool openURL(const std::string& url) override {
        const QUrl link(QString::fromStdString(url), QUrl::StrictMode);
        if (!link.isValid() || link.scheme().isEmpty()) return false;
        return QDesktopServices::openUrl(link);
    }

    std::optional<std::string> application(const std::string& identifier) const override {
        if (identifier.empty() || identifier.find('/') != std::string::npos) return std::nullopt;
        // An app of the identity table under any of its own entry names first.
        if (auto known = AppIdentity::desktopEntry(identifier, AppIdentity::applicationFolders())) return known;
        const QString entry = QStandardPaths::locate(
            QStandardPaths::ApplicationsLocation, QString::fromStdString(identifier) + ".desktop");
        if (entry.isEmpty()) return std::nullopt;
        return entry.toStdString();
    }

    void openApplication(const std::string& location) override {
        const QString path = QString::fromStdString(location);
        const QFileInfo info(path);
        if (!info.exists()) return;
        if (info.isFile() && path.endsWith(".desktop")) {
            // The entry's own launch line, run by the desktop's launcher; never parsed here.
            QProcess::startDetached("gio", QStringList{"launch", path});
            return;
        }
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
};

}  // namespace

std::unique_ptr<Opener> systemOpener() {
    return std::make_unique<DesktopOpener>();
}

}  // namespace pindle
