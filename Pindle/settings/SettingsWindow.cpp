/*
 * Sets up an empty top-level window that outlives being closed by the user.
 */
#include "settings/SettingsWindow.h"

namespace pindle {

SettingsWindow::SettingsWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Pindle Ayarları"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(defaultSize);
}

}  // namespace pindle
