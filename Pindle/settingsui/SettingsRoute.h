#pragma once
#include <optional>
#include <vector>

#include <QColor>
#include <QObject>
#include <QString>

namespace pindle {

class Settings;

// The panes of the settings window, in the sidebar's order.
enum class SettingsPane { general, notifications, appearance, pet, limits, agents, about };

namespace SettingsPanes {

struct Info {
    SettingsPane pane;
    const char* raw;  // how the pane is named in "settingsPane"
    QString title;    // the sidebar row and the detail area's heading
    QColor tint;      // its badge
};

// Every pane, in order.
const std::vector<Info>& all();
const Info& info(SettingsPane pane);
// The pane a raw name names; nothing for anything else (a title included).
std::optional<SettingsPane> parse(const QString& raw);

}  // namespace SettingsPanes

// Which pane the settings window shows and whether the window is open and at least partly
// visible. One per run, so the chosen pane survives closing and reopening the window. The
// window reports its own changes here; the Agents pane reads `open` and `visible` to decide
// whether its rows and reloads run. Main thread only.
class SettingsRoute : public QObject {
    Q_OBJECT

public:
    // Starts on the pane "settingsPane" names (General when it names none). Nothing ever
    // writes that key: it is only a way to open the window on a chosen pane.
    explicit SettingsRoute(const Settings& settings, QObject* parent = nullptr);

    SettingsPane pane() const { return pane_; }
    bool open() const { return open_; }
    bool visible() const { return visible_; }
    // Open and visible: when the Agents pane's reloads and re-checks may run.
    bool showing() const { return open_ && visible_; }

    // A sidebar row was pressed.
    void setPane(SettingsPane pane);
    // The window's own changes.
    void windowBecameKey();
    void windowClosed();
    void occlusionChanged(bool nowVisible);

signals:
    void paneChanged(SettingsPane pane);
    void openChanged(bool open);
    void visibleChanged(bool visible);

private:
    SettingsPane pane_ = SettingsPane::general;
    bool open_ = true;
    bool visible_ = true;
};

}  // namespace pindle
