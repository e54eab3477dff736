#pragma once
#include <QWidget>

namespace pindle {

// The settings window: titled "Pindle Ayarları", 720 × 560. Created on first use and kept; its
// panes come with the settings themselves.
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    explicit SettingsWindow(QWidget* parent = nullptr);

    static constexpr QSize defaultSize{720, 560};
};

}  // namespace pindle
