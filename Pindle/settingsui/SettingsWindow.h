#pragma once
#include <set>
#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "RivirOzid/Provider.h"
#include "ui/DisplayList.h"
#include "settingsui/SettingsRoute.h"
#include "settingsui/SettingsServices.h"

class QLabel;
class QScrollArea;

namespace pindle {

// A sidebar row: the pane's badge and title, on the accent colour while it is the route's pane.
class SettingsPaneRow : public QAbstractButton {
    Q_OBJECT

public:
    SettingsPaneRow(SettingsPane pane, QWidget* parent = nullptr);
    SettingsPane pane() const { return pane_; }
    QSize sizeHint() const override;

    static constexpr double height = 32;
    // The row `width` units wide: its backing (clear unless selected), badge and title.
    static std::vector<Layer> layers(SettingsPane pane, bool selected, double width, const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SettingsPane pane_;
};

// The settings window, 720 × 560 and not resizable: the sidebar of the seven panes on the
// left, the chosen pane under its title on the right. Created on first use and kept; the pane
// shown follows the route and is built anew each time it is chosen. Each showing rescans the
// installed agent tools.
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    explicit SettingsWindow(SettingsServices services, QWidget* parent = nullptr);

    static constexpr QSize defaultSize{720, 560};
    static constexpr int sidebarWidth = 214;

    SettingsPane shownPane() const { return shown_; }
    QWidget* paneContent() const { return content_; }
    QLabel* paneTitle() const { return title_; }
    // The shown pane's message line: a change made there that could not be saved says so,
    // until a later change is saved.
    QLabel* paneMessage() const { return message_; }
    SettingsPaneRow* row(SettingsPane pane) const;
    const std::set<Provider>& installedProviders() const { return installed_; }

    // Finds the providers installed now, for the whole app and the Limits pane.
    void scanInstalled();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPane(SettingsPane pane);
    // The settings' last write fault on the pane shown; hidden when there is none.
    void showWriteFault();
    QWidget* buildPane(SettingsPane pane);

    SettingsServices services_;
    std::set<Provider> installed_;
    std::vector<SettingsPaneRow*> rows_;
    QLabel* title_;
    QScrollArea* scroll_;
    QWidget* content_ = nullptr;
    QLabel* message_ = nullptr;
    SettingsPane shown_ = SettingsPane::general;
    bool watchingExposure_ = false;
};

}  // namespace pindle
