#include "platform/Opener.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>

#include "platform/SessionBus.h"
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "RivirOzid/AppIdentity.h"

namespace pindle {

namespace {

class DesktopOpener final : public Opener {
public:
    explicit DesktopOpener(Unopened unopened) : unopened_(std::move(unopened)) {}

    bool openURL(const std::string& url) override {
        const QUrl link(QString::fromStdString(url), QUrl::StrictMode);
        if (!link.isValid() || link.scheme().isEmpty()) return false;
        const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (xdgOpen.isEmpty()) {
            if (QDesktopServices::openUrl(link)) return true;
            if (unopened_) unopened_(url);
            return false;
        }
        // Run here rather than detached, so that its failure (no program for the scheme, no
        // browser) is known. It may live as long as the browser it starts, which is not ours to
        // end: the process object is left behind when the app quits.
        auto* run = new QProcess;
        run->setStandardInputFile(QProcess::nullDevice());
        run->setStandardOutputFile(QProcess::nullDevice());
        run->setStandardErrorFile(QProcess::nullDevice());
        run->setProcessEnvironment(SessionBus::childEnvironment());
        const Unopened told = unopened_;
        QObject::connect(run, &QProcess::finished, run, [run, told, url](int code, QProcess::ExitStatus status) {
            if ((status != QProcess::NormalExit || code != 0) && told) told(url);
            run->deleteLater();
        });
        QObject::connect(run, &QProcess::errorOccurred, run, [run, told, url](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart) return;
            if (told) told(url);
            run->deleteLater();
        });
        run->start(xdgOpen, QStringList{link.toString(QUrl::FullyEncoded)});
        return true;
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
            SessionBus::startDetached("gio", QStringList{"launch", path});
            return;
        }
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }

private:
    Unopened unopened_;
};

}  // namespace

std::unique_ptr<Opener> systemOpener(Unopened unopened) {
    return std::make_unique<DesktopOpener>(std::move(unopened));
}

}  // namespace pindle
