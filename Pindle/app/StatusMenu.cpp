/*
 * Builds one QMenu and shares it between the tray icon and popup(). Clicks go out through the
 * callbacks in Actions; state comes in through apply(), with values that update() works out
 * without touching a menu. Nothing here refreshes the items by itself, so the aboutToShow callback
 * is the last chance to call apply() before the user sees them.
 */
#include "app/StatusMenu.h"

#include <QAction>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include "platform/DisplaySession.h"

namespace pindle {

// An item that is on stays enabled even when unavailable, so it can still be switched off. Without
// an offer the title stays empty and the update item hidden.
StatusMenu::Update StatusMenu::update(bool caffeineOn, bool caffeineAvailable,
                                     const std::optional<Release>& offer) {
    Update result;
    result.caffeineChecked = caffeineOn;
    result.caffeineEnabled = caffeineAvailable || caffeineOn;
    if (offer) {
        result.updateVisible = true;
        result.updateTitle = "Pindle " + offer->surum + " çıktı, indir…";
    }
    return result;
}

StatusMenu::StatusMenu(const QIcon& icon, Actions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)), menu_(new QMenu) {
    auto add = [this](const char* title, const std::function<void()>& action) {
        QAction* item = menu_->addAction(QString::fromUtf8(title));
        // An item with an empty callback does nothing; calling it unchecked would throw
        // std::bad_function_call.
        connect(item, &QAction::triggered, this, [action] {
            if (action) action();
        });
        return item;
    };
    updateItem_ = add("", actions_.openUpdate);
    updateItem_->setVisible(false);
    add(showTitle.c_str(), actions_.show);
    caffeineItem_ = add(caffeineTitle, actions_.toggleCaffeine);
    caffeineItem_->setCheckable(true);
    add(settingsTitle, actions_.showSettings)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    add(setupTitle, actions_.showOnboarding);
    menu_->addSeparator();
    add(quitTitle, actions_.quit)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(menu_, &QMenu::aboutToShow, this, [this] {
        if (actions_.aboutToShow) actions_.aboutToShow();
    });

    // Offscreen (tests, renderings) there is no desktop whose tray could ever show it.
    if (DisplaySession::current() == DisplaySession::Kind::other) return;
    tray_ = new QSystemTrayIcon(icon, this);
    tray_->setToolTip(QStringLiteral("Pindle"));
    tray_->setContextMenu(menu_);
    // A left click on the icon opens the same menu, as on a menu bar.
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
        if (why == QSystemTrayIcon::Trigger) popup(QCursor::pos());
    });
    tray_->show();
}

// The menu has no parent to delete it, since a QMenu's parent must be a widget; the tray icon is a
// child of this object.
StatusMenu::~StatusMenu() { delete menu_; }

void StatusMenu::apply(const Update& update) {
    // setChecked() emits toggled, not triggered, so this does not run toggleCaffeine again.
    caffeineItem_->setChecked(update.caffeineChecked);
    caffeineItem_->setEnabled(update.caffeineEnabled);
    updateItem_->setVisible(update.updateVisible);
    updateItem_->setText(QString::fromStdString(update.updateTitle));
}

bool StatusMenu::inTray() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void StatusMenu::popup(QPoint at) { menu_->popup(at); }

}  // namespace pindle
