// The shell's states: the status menu with and without an update to offer, the tray icon on
// dark and light bars, and the window of a link the desktop could not open.
#include <QMenu>
#include <QPainter>

#include "Shots.h"
#include "app/StatusMenu.h"
#include "app/UnopenedLink.h"
#include "settings/BrandAssets.h"

namespace {

QImage menu(std::optional<pindle::Release> offer, bool caffeine) {
    pindle::StatusMenu status(pindle::BrandAssets::menuBarImage(), {});
    status.apply(pindle::StatusMenu::update(caffeine, true, offer));
    QMenu& menu = status.menu();
    menu.ensurePolished();
    menu.adjustSize();
    return menu.grab().toImage();
}

QImage trayIcon() {
    QImage image(160, 48, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.fillRect(0, 0, 80, 48, QColor(30, 30, 32));
    painter.fillRect(80, 0, 80, 48, QColor(235, 235, 238));
    const QIcon icon = pindle::BrandAssets::menuBarImage();
    painter.drawPixmap(28, 12, icon.pixmap(24, 24));
    painter.drawPixmap(108, 12, icon.pixmap(24, 24));
    return image;
}

QImage unopenedLink() {
    pindle::UnopenedLinkDialog dialog("https://pindle.app/pindle/yardim/");
    dialog.ensurePolished();
    dialog.adjustSize();
    return dialog.grab().toImage();
}

const bool registered = [] {
    pindle::shots::add("shell-menu", [] { return menu(std::nullopt, false); });
    pindle::shots::add("shell-menu-update-keep-awake",
                       [] { return menu(pindle::Release{"1.2.0", 120, {}}, true); });
    pindle::shots::add("shell-tray-icon", trayIcon);
    pindle::shots::add("shell-unopened-link", unopenedLink);
    return true;
}();

}  // namespace
