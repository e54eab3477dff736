#pragma once
#include <optional>
#include <vector>

#include <QString>
#include <QVariant>
#include <QWidget>

#include "settings/SettingKeys.h"
#include "settingsui/SettingsSlider.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;

namespace pindle {

class Settings;

// The panes' controls write their key at once, with no apply step, and follow the key when
// something else changes it while they are shown.
namespace SettingsBindings {

struct Choice {
    QString label;
    QVariant value;
};

// What a picker shows for `key`: the stored value as it is (so a value none of the choices
// names selects none), else what readers of the key see.
QVariant shown(const Settings& settings, SettingKey key);
// The index of the choice holding `value`; -1 when none does.
int indexOf(const std::vector<Choice>& choices, const QVariant& value);

QCheckBox* toggle(const QString& title, Settings& settings, SettingKey key, QWidget* parent = nullptr);
QComboBox* picker(const QString& title, Settings& settings, SettingKey key, std::vector<Choice> choices,
                  QWidget* parent = nullptr);
SettingsSlider* slider(const QString& title, Settings& settings, SettingKey key, double low, double high,
                       std::optional<double> step, SettingsSlider::Label label, QWidget* parent = nullptr);

}  // namespace SettingsBindings

// A row of exclusive buttons for a few choices, any of which may be unselected (a stored value
// none of them names).
class SegmentedPicker : public QWidget {
    Q_OBJECT

public:
    SegmentedPicker(const QString& title, Settings& settings, SettingKey key,
                    std::vector<SettingsBindings::Choice> choices, QWidget* parent = nullptr);
    // The selected segment; -1 for none.
    int selected() const;
    QAbstractButton* segment(int index) const;

private:
    void follow();

    Settings& settings_;
    SettingKey key_;
    std::vector<SettingsBindings::Choice> choices_;
    QButtonGroup* group_;
};

}  // namespace pindle
