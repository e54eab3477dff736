/*
 * Ties check boxes, combo boxes, sliders and segmented buttons to one setting key each. A user's
 * action writes the key through Settings::set, and Settings::changed brings the control back to
 * what is stored. The two directions must not feed each other, so each control either blocks its
 * signals while it follows, listens to a signal only the user causes, or compares before it
 * writes. The controls hold Settings by reference, so it must outlive them.
 */
#include "settingsui/SettingsBindings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include "settings/Settings.h"

namespace pindle {

namespace SettingsBindings {

namespace {

// The name is built from pointer and length, so it need not end in a null character.
QString nameOf(SettingKey key) { return QString::fromUtf8(settingSpec(key).name.data(), settingSpec(key).name.size()); }

// Runs `follow` whenever `key` changes while `widget` lives.
template <typename Follow>
void whenChanged(QWidget* widget, Settings& settings, SettingKey key, Follow follow) {
    // The widget is the connection's context, so its destruction ends the connection and `follow`
    // may capture the widget as a plain pointer.
    QObject::connect(&settings, &Settings::changed, widget, [key, follow](const QString& name) {
        if (name == nameOf(key)) follow();
    });
}

}  // namespace

QVariant shown(const Settings& settings, SettingKey key) {
    const QVariant stored = settings.object(settingSpec(key).name);
    return stored.isValid() ? stored : settings.value(key);
}

int indexOf(const std::vector<Choice>& choices, const QVariant& value) {
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const QVariant& choice = choices[i].value;
        // Numbers compare by value whatever their stored kind; texts only with texts.
        const bool numbers = choice.typeId() != QMetaType::QString && value.typeId() != QMetaType::QString;
        // A stored int 5 matches a choice of 5.0. An invalid value would read as 0.0, and
        // canConvert keeps it from matching a choice of 0. The first match wins.
        if (numbers ? choice.toDouble() == value.toDouble() && value.canConvert<double>()
                    : value.typeId() == QMetaType::QString && choice.toString() == value.toString())
            return static_cast<int>(i);
    }
    return -1;
}

QCheckBox* toggle(const QString& title, Settings& settings, SettingKey key, QWidget* parent) {
    auto* box = new QCheckBox(title, parent);
    box->setChecked(settings.flag(key));
    QObject::connect(box, &QCheckBox::toggled, box, [&settings, key](bool on) {
        // A box that follows the setting has nothing to write; the rows that depend on it
        // still hear of the change.
        if (settings.flag(key) != on) settings.set(key, on);
    });
    // Signals stay on here, so whatever listens to the box's toggled also hears of changes made
    // elsewhere.
    whenChanged(box, settings, key, [box, &settings, key] { box->setChecked(settings.flag(key)); });
    return box;
}

QComboBox* picker(const QString& title, Settings& settings, SettingKey key, std::vector<Choice> choices,
                  QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setAccessibleName(title);
    for (const Choice& choice : choices) box->addItem(choice.label, choice.value);
    // Copies the choices, because this runs long after picker has returned.
    auto select = [box, &settings, key, choices] {
        const QSignalBlocker quiet(box);
        // An index of -1 leaves the box with nothing selected, which is how a value outside the
        // choices shows.
        box->setCurrentIndex(indexOf(choices, shown(settings, key)));
    };
    select();
    // Qt sends activated only for the user's own choice, so select() never writes the key.
    QObject::connect(box, &QComboBox::activated, box, [box, &settings, key](int index) {
        if (index >= 0) settings.set(key, box->itemData(index));
    });
    whenChanged(box, settings, key, select);
    return box;
}

SettingsSlider* slider(const QString& title, Settings& settings, SettingKey key, double low, double high,
                       std::optional<double> step, SettingsSlider::Label label, QWidget* parent) {
    auto* row = new SettingsSlider(title, low, high, step, std::move(label), parent);
    row->setValue(settings.real(key));
    QObject::connect(row, &SettingsSlider::moved, row, [&settings, key](double value) { settings.set(key, value); });
    // SettingsSlider::setValue does not emit moved, so following cannot write back. A stored value
    // outside the range is clamped on screen and stays as it is in the settings.
    whenChanged(row, settings, key, [row, &settings, key] { row->setValue(settings.real(key)); });
    return row;
}

}  // namespace SettingsBindings

SegmentedPicker::SegmentedPicker(const QString& title, Settings& settings, SettingKey key,
                                 std::vector<SettingsBindings::Choice> choices, QWidget* parent)
    : QWidget(parent), settings_(settings), key_(key), choices_(std::move(choices)), group_(new QButtonGroup(this)) {
    setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Exclusive by hand: a group that is exclusive cannot show no choice at all.
    group_->setExclusive(false);
    for (std::size_t i = 0; i < choices_.size(); ++i) {
        auto* button = new QPushButton(choices_[i].label, this);
        button->setCheckable(true);
        // The button's id is its index in choices_; the click handler, follow() and segment() rely
        // on that.
        group_->addButton(button, static_cast<int>(i));
        row->addWidget(button);
    }
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        settings_.set(key_, choices_[static_cast<std::size_t>(id)].value);
        // A click on the chosen segment unchecks it, as the group is not exclusive. Following at
        // once checks it again, even if the write changed nothing.
        follow();
    });
    connect(&settings_, &Settings::changed, this, [this](const QString& name) {
        if (name == QString::fromUtf8(settingSpec(key_).name.data(), settingSpec(key_).name.size())) follow();
    });
    follow();
}

void SegmentedPicker::follow() {
    const int chosen = SettingsBindings::indexOf(choices_, SettingsBindings::shown(settings_, key_));
    for (QAbstractButton* button : group_->buttons()) {
        const QSignalBlocker quiet(button);
        // When `chosen` is -1 no id equals it, so all segments end up unchecked.
        button->setChecked(group_->id(button) == chosen);
    }
}

int SegmentedPicker::selected() const {
    for (QAbstractButton* button : group_->buttons())
        if (button->isChecked()) return group_->id(button);
    return -1;
}

// Null for an index that has no button.
QAbstractButton* SegmentedPicker::segment(int index) const { return group_->button(index); }

}  // namespace pindle
