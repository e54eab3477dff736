// The shell's states: the stand-in panel view closed and open over a desktop, the status menu
// with and without an update to offer, and the tray icon on dark and light bars.
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>

#include "Shots.h"
#include "app/StatusMenu.h"
#include "panel/ClosedStripView.h"
#include "settings/BrandAssets.h"

namespace {

using pindle::ClosedStripView;

// The top of a 1280-wide screen under a 720-wide panel, as a desktop shows it.
QImage panelOnDesktop(bool open) {
    QImage image(720, 140, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 720, 140);
    sky.setColorAt(0, QColor(64, 96, 140));
    sky.setColorAt(1, QColor(180, 140, 110));
    painter.fillRect(image.rect(), sky);
    ClosedStripView::paint(painter, ClosedStripView::displayList(720, QSizeF(220, 24),
                                                                 QSizeF(520, 88), open));
    return image;
}

QImage menu(std::optional<pindle::Release> offer, bool caffeine) {
    pindle::StatusMenu status(pindle::BrandAssets::menuBarImage(), {});
    status.apply(pindle::StatusMenu::update(caffeine, offer));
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
    pindle::shots::add("shell-panel-closed", [] { return panelOnDesktop(false); });
    pindle::shots::add("shell-panel-open-stand-in", [] { return panelOnDesktop(true); });
    pindle::shots::add("shell-menu", [] { return menu(std::nullopt, false); });
    pindle::shots::add("shell-menu-update-keep-awake",
                       [] { return menu(pindle::Release{"1.2.0", 120, ""}, true); });
    pindle::shots::add("shell-tray-icon", trayIcon);
    return true;
}();

}  // namespace
