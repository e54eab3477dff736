#pragma once
#include <vector>

#include <QColor>
#include <QWidget>

#include "ui/DisplayList.h"
#include "ui/Symbols.h"
#include "settingsui/SettingsRoute.h"

namespace pindle {

// A coloured rounded square with a white symbol: the settings sidebar's pane marks.
namespace SettingsBadge {

// The badge `size` units square at the origin: a rounded square (corners 0.26 of its side)
// shaded from the tint at 0.85 opacity at the top to the full tint at the bottom, and the
// symbol in white about half its side high.
std::vector<Layer> layers(std::string_view symbol, QColor tint, double size);

// The symbol of a pane's badge.
std::string_view symbolFor(SettingsPane pane);

}  // namespace SettingsBadge

class SettingsBadgeView : public QWidget {
    Q_OBJECT

public:
    SettingsBadgeView(std::string_view symbol, QColor tint, int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string_view symbol_;
    QColor tint_;
};

}  // namespace pindle
