#pragma once
#include <functional>
#include <optional>
#include <string>

#include <QObject>

#include "RivirOzid/AppName.h"
#include "RivirOzid/Release.h"

class QAction;
class QIcon;
class QMenu;
class QSystemTrayIcon;

namespace pindle {

// The app's menu: in the desktop's system tray where one exists, and from a right-click on a
// panel's strip everywhere, so settings, setup, keep-awake and quitting stay reachable.
class StatusMenu : public QObject {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> openUpdate;
        std::function<void()> show;
        std::function<void()> toggleCaffeine;
        std::function<void()> showSettings;
        std::function<void()> showOnboarding;
        std::function<void()> quit;
        // Right before the menu opens, each time.
        std::function<void()> aboutToShow;
    };

    // How the menu's changing items look each time it opens.
    struct Update {
        bool caffeineChecked = false;
        // Off where the desktop cannot keep the computer awake.
        bool caffeineEnabled = true;
        bool updateVisible = false;
        std::string updateTitle;
        bool operator==(const Update&) const = default;
    };
    static Update update(bool caffeineOn, bool caffeineAvailable, const std::optional<Release>& offer);

    static inline const std::string showTitle = AppName::named(AppName::Case::accusative) + " göster";
    static constexpr const char* caffeineTitle = "Kafein (bilgisayar uyumasın)";
    static constexpr const char* settingsTitle = "Ayarlar…";
    static constexpr const char* setupTitle = "Kurulumu göster…";
    static constexpr const char* quitTitle = "Çık";

    StatusMenu(const QIcon& icon, Actions actions, QObject* parent = nullptr);
    ~StatusMenu() override;

    void apply(const Update& update);
    // Whether the desktop has a system tray to show the icon in.
    bool inTray() const;
    // Opens the menu at a global position (a right-click on a strip).
    void popup(QPoint at);
    QMenu& menu() { return *menu_; }

private:
    Actions actions_;
    QMenu* menu_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QAction* updateItem_ = nullptr;
    QAction* caffeineItem_ = nullptr;
};

}  // namespace pindle
