// The shell's states: the status menu with and without an update to offer, and the tray icon
// on dark and light bars.
#include <QMenu>
#include <QPainter>

#include "Shots.h"
#include "app/StatusMenu.h"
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

const bool registered = [] {
    pindle::shots::add("shell-menu", [] { return menu(std::nullopt, false); });
    pindle::shots::add("shell-menu-update-keep-awake",
                       [] { return menu(pindle::Release{"1.2.0", 120, {}}, true); });
    pindle::shots::add("shell-tray-icon", trayIcon);
    return true;
}();

}  // namespace
