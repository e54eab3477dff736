/*
 * Builds three panes of the settings window as columns of sections, with most rows made by
 * SettingsBindings straight from a setting key. What is written out here is the state that needs
 * more than one bound control: the login switch, which follows what the system reports and is put
 * back when a change fails; the volume slider, which converts between a stored fraction and whole
 * steps; and the note on screen capture, worked out from the chosen effect and the last reading of
 * why capture is blocked. Controls get their first value before their signals are connected, so
 * opening a pane does not write anything through them.
 */
#include "settingsui/EverydayPanes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "RivirOzid/BridgeProtocol.h"
#include "RivirOzid/SessionPolicy.h"
#include "ui/SystemColours.h"
#include "settings/Settings.h"
#include "settingsui/SettingsBindings.h"
#include "settingsui/SettingsForm.h"
#include "settingsui/SettingsServices.h"
#include "ui/Symbols.h"

namespace pindle {

namespace {

using SettingsBindings::Choice;

// The layout installs itself on the pane and is owned by it. The margins are zero so that sections
// sit flush with the pane; the spacing is the gap between sections.
QVBoxLayout* column(QWidget* pane) {
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    return layout;
}

// A note with a button after it, pushed to the far side.
QWidget* noteWithButton(QLabel* note, QPushButton* button) {
    // The row starts without a parent and belongs to whichever section it is added to. The note
    // has the stretch, so it takes the spare width and the button keeps its own size.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    note->setParent(row);
    layout->addWidget(note, 1);
    button->setParent(row);
    layout->addWidget(button, 0, Qt::AlignVCenter);
    return row;
}

// A small symbol of our own, in the quieter text colour.
QLabel* symbol(std::string_view which, QWidget* parent) {
    auto* label = new QLabel(parent);
    // The picture is made for the parent's pixel ratio, so the parent has to exist before the
    // symbol does.
    label->setPixmap(Symbols::pixmap(which, label->palette().color(QPalette::PlaceholderText), 14,
                                             parent->devicePixelRatioF()));
    return label;
}

}  // namespace

// Keeps a reference to the services, which must outlive the pane because the button and the switch
// call into them later.
GeneralPane::GeneralPane(SettingsServices& services, QWidget* parent)
    : QWidget(parent), services_(services), login_(new QCheckBox(QStringLiteral("Girişte başlat"))),
      message_(settingsNote({}, SystemColours::orange())) {
    Settings& settings = services.settings;
    QVBoxLayout* layout = column(this);

    auto* first = new SettingsSection;
    // An empty loginItem function is tested for first and counts as off. Setting the value ahead
    // of the connect below keeps this from registering the login item again.
    login_->setChecked(services.permissions.loginItem && services.permissions.loginItem());
    connect(login_, &QCheckBox::toggled, this, &GeneralPane::applyLogin);
    first->addRow(login_);
    // Lets the user select and copy the text of a failure.
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message_->hide();
    first->addRow(message_);
    first->addLabelledRow(QStringLiteral("Ekranlar"),
                          SettingsBindings::picker(QStringLiteral("Ekranlar"), settings, SettingKey::screens,
                                                   {{QStringLiteral("Tümü"), QStringLiteral("all")},
                                                    {QStringLiteral("Yalnız dahili"), QStringLiteral("internal")},
                                                    {QStringLiteral("Yalnız ana ekran"), QStringLiteral("main")}}));
    layout->addWidget(first);

    auto* second = new SettingsSection;
    second->addRow(SettingsBindings::slider(QStringLiteral("Paneli otomatik kapat"), settings, SettingKey::autoCollapse,
                                            10, 60, 5, SettingsSlider::seconds));
    std::vector<Choice> kept;
    // Values and labels both come from SessionPolicy, so a new retention choice there appears here
    // by itself. The minutes are held as a 64-bit integer in the variant.
    for (int minutes : SessionPolicy::retentionChoices)
        kept.push_back({QString::fromStdString(SessionPolicy::retentionLabel(minutes)), QVariant(qint64(minutes))});
    second->addLabelledRow(QStringLiteral("Biten sohbetleri tut"),
                           SettingsBindings::picker(QStringLiteral("Biten sohbetleri tut"), settings,
                                                    SettingKey::retentionMinutes, kept));
    second->setFooter(collapseNote);
    layout->addWidget(second);

    auto* third = new SettingsSection;
    auto* onboarding = new QPushButton(QStringLiteral("Kurulumu göster…"));
    connect(onboarding, &QPushButton::clicked, this, [this] {
        // Tested at the click, not when the pane is built; with no function set the button does
        // nothing.
        if (services_.showOnboarding) services_.showOnboarding();
    });
    third->addLabelledRow(QStringLiteral("Kurulum"), onboarding);
    layout->addWidget(third);
    layout->addStretch(1);
}

// Without a setLogin function the attempt counts as failed, with its own reason. Say the switch is
// turned on there and loginItem is empty too: the message shows, the real state is off, and
// setChecked(false) runs this a second time. That run fails as well, but now the switch agrees
// with the real state, so it ends.
void GeneralPane::applyLogin(bool on) {
    const std::optional<std::string> failure =
        services_.setLogin ? services_.setLogin(on) : std::optional<std::string>("desteklenmiyor");
    // Success leaves the message alone. The second run that corrects the switch may succeed, and
    // must not wipe the reason the first one has just shown.
    if (!failure) return;
    message_->setText(QStringLiteral("Girişte başlatma: ") + QString::fromStdString(*failure));
    message_->show();
    // Asked anew instead of assuming the opposite of `on`, since a failed change does not tell
    // which state the item was left in.
    const bool real = services_.permissions.loginItem && services_.permissions.loginItem();
    // Toggling runs this again for the corrected value.
    if (real != login_->isChecked()) login_->setChecked(real);
}

// Only the settings are captured by the lambdas here, by reference, so they must outlive the pane;
// the services are read while it is built.
NotificationsPane::NotificationsPane(SettingsServices& services, QWidget* parent) : QWidget(parent) {
    Settings& settings = services.settings;
    QVBoxLayout* layout = column(this);

    auto* windows = new SettingsSection;
    // Both sliders take their ends from the bridge's own hold limits, so the offered range moves
    // with them.
    windows->addRow(SettingsBindings::slider(QStringLiteral("Yanıt penceresi"), settings, SettingKey::replyWindow,
                                             Bridge::stopHold.minimum, Bridge::stopHold.maximum, 5, SettingsSlider::seconds));
    windows->addRow(SettingsBindings::slider(QStringLiteral("Karar süresi"), settings, SettingKey::decisionWindow,
                                             Bridge::decisionHold.minimum, Bridge::decisionHold.maximum, 5, SettingsSlider::seconds));
    windows->setFooter(windowsNote);
    layout->addWidget(windows);

    auto* sounds = new SettingsSection;
    QCheckBox* sound = SettingsBindings::toggle(QStringLiteral("Bildirim sesi"), settings, SettingKey::tapEnabled);
    sounds->addRow(sound);
    QComboBox* which = SettingsBindings::picker(QStringLiteral("Ses"), settings, SettingKey::notifySound,
                                                {{QStringLiteral("Zumla miyavlaması"), QStringLiteral("meow")},
                                                 {QStringLiteral("Cama tıklatma"), QStringLiteral("glass")}});
    QLabel* whichLabel = sounds->addLabelledRow(QStringLiteral("Ses"), which);

    auto* volume = new QWidget;
    volume->setFixedWidth(250);
    auto* across = new QHBoxLayout(volume);
    across->setContentsMargins(0, 0, 0, 0);
    across->setSpacing(8);
    across->addWidget(symbol("speaker.fill", volume));
    auto* level = new QSlider(Qt::Horizontal, volume);
    level->setAccessibleName(QStringLiteral("Ses seviyesi"));
    // A QSlider holds whole numbers, so the volume from 0 to 1 is spread over 1000 steps: 0.35
    // sits at position 350 and is stored again as 350 / 1000.
    constexpr int steps = 1000;
    // Must come before the first place(): a slider's default range ends at 99 and would cut a
    // larger position down.
    level->setRange(0, steps);
    auto place = [level, &settings] {
        // Rounded, not truncated, so a product that falls a hair under a whole step does not land
        // one step lower.
        level->setValue(static_cast<int>(std::lround(settings.real(SettingKey::tapVolume) * steps)));
    };
    place();
    connect(level, &QSlider::valueChanged, level,
            [&settings](int position) { settings.set(SettingKey::tapVolume, double(position) / steps); });
    // A volume set elsewhere shows here, without being written back.
    connect(&settings, &Settings::changed, level, [level, place](const QString& name) {
        if (name != QLatin1String("tapVolume")) return;
        // Without the blocker setValue would emit valueChanged and store the rounded position: a
        // volume of 0.3456 set elsewhere would show at 346 and be overwritten with 0.346.
        const QSignalBlocker quiet(level);
        place();
    });
    across->addWidget(level, 1);
    across->addWidget(symbol("speaker.wave.3.fill", volume));
    QLabel* volumeLabel = sounds->addLabelledRow(QStringLiteral("Ses seviyesi"), volume);

    // Off keeps the values but greys out what they choose.
    auto follow = [which, whichLabel, volume, volumeLabel](bool on) {
        // The casts give the list one element type. Disabling `volume` also disables the slider
        // and the symbols inside it.
        for (QWidget* widget : {static_cast<QWidget*>(which), static_cast<QWidget*>(whichLabel), volume,
                                static_cast<QWidget*>(volumeLabel)})
            widget->setEnabled(on);
    };
    // The connection covers later toggles only, so the state at opening is applied by hand.
    follow(sound->isChecked());
    connect(sound, &QCheckBox::toggled, this, follow);

    // Nothing here can make Do Not Disturb readable or bring a sound output, so the row only
    // says what happens. Where Do Not Disturb cannot be read, it counts as off.
    const PermissionSources& sources = services.permissions;
    // Missing sources default in opposite directions: without focusReadable, Do Not Disturb counts
    // as unreadable, while without soundOutput an output is assumed to be there. The note is
    // worked out once, when the pane is built.
    const std::string note = Permissions::soundNote(sources.focusReadable && sources.focusReadable(),
                                                    !sources.soundOutput || sources.soundOutput());
    if (!note.empty()) sounds->addRow(settingsNote(QString::fromStdString(note)));
    layout->addWidget(sounds);
    layout->addStretch(1);
}

QString AppearancePane::captureNote(const QString& wave, CaptureBlock block) {
    // These two effects need a picture of the screen. For the others a blocked capture on Wayland
    // or an unavailable one changes nothing, so they get no note there.
    const bool bends = wave == QLatin1String("auto") || wave == QLatin1String("notch");
    // What plays in place of the bend: the glass ring for "auto", the light on the top edge for
    // "notch". Other effects return before this is used.
    const QString instead = wave == QLatin1String("auto") ? QStringLiteral("cam halka") : QStringLiteral("üst kenarda ışık");
    switch (block) {
        case CaptureBlock::none: return {};
        case CaptureBlock::noCompositor:
            // A missing compositor is noted for every effect but "off", even those that do not
            // bend: "light" gets this note, yet none under Wayland.
            if (wave == QLatin1String("off")) return {};
            return QString::fromUtf8(Permissions::noCompositorText);
        case CaptureBlock::wayland:
            if (!bends) return {};
            return QStringLiteral("Wayland oturumunda ekran yakalanamıyor; bükülme yerine ") + instead +
                   QStringLiteral(" kullanılıyor.");
        case CaptureBlock::unavailable:
            if (!bends) return {};
            return QStringLiteral("Bu masaüstünde ekran yakalanamıyor; bükülme yerine ") + instead +
                   QStringLiteral(" kullanılıyor.");
    }
    return {};
}

// The reason for a blocked capture is read once here and again at a press of the recheck button;
// in between, block_ keeps the last answer.
AppearancePane::AppearancePane(SettingsServices& services, QWidget* parent)
    : QWidget(parent), services_(services), block_(Permissions::captureBlock(services.permissions)) {
    Settings& settings = services.settings;
    QVBoxLayout* layout = column(this);

    auto* glass = new SettingsSection;
    glass->addRow(SettingsBindings::slider(QStringLiteral("Cam koyuluğu"), settings, SettingKey::glassTint, 0, 0.9,
                                           std::nullopt, SettingsSlider::percent));
    layout->addWidget(glass);

    auto* arrival = new SettingsSection;
    arrival->addLabelledRow(QStringLiteral("Mesaj gelince"),
                            SettingsBindings::picker(QStringLiteral("Mesaj gelince"), settings, SettingKey::arrivalWave,
                                                     {{QStringLiteral("Ekranı bük"), QStringLiteral("auto")},
                                                      {QStringLiteral("Pindle çevresini bük"), QStringLiteral("notch")},
                                                      {QStringLiteral("Üst kenarda ışık"), QStringLiteral("light")},
                                                      {QStringLiteral("Cam halka"), QStringLiteral("glass")},
                                                      {QStringLiteral("Efekt yok"), QStringLiteral("off")}}));
    captureText_ = settingsNote({});
    recheck_ = new QPushButton(QStringLiteral("Yenile"));
    connect(recheck_, &QPushButton::clicked, this, [this] {
        block_ = Permissions::captureBlock(services_.permissions);
        showCaptureRow();
    });
    captureRow_ = noteWithButton(captureText_, recheck_);
    arrival->addRow(captureRow_);
    // Listens to the setting and not to the picker, so the note also follows an effect changed
    // from elsewhere.
    connect(&settings, &Settings::changed, this, [this](const QString& name) {
        if (name == QLatin1String("arrivalWave")) showCaptureRow();
    });
    // Called once the row has been handed to its section, as setVisible(true) on a widget without
    // a parent would open it as a window of its own. It also needs the label, the button and the
    // row to exist.
    showCaptureRow();
    layout->addWidget(arrival);
    layout->addStretch(1);
}

void AppearancePane::showCaptureRow() {
    const QString note =
        captureNote(SettingsBindings::shown(services_.settings, SettingKey::arrivalWave).toString(), block_);
    captureText_->setText(note);
    // Asking again is offered for a missing compositor alone. With the effect "off" the note is
    // empty, and hiding the row below takes the button with it.
    recheck_->setVisible(block_ == CaptureBlock::noCompositor);
    captureRow_->setVisible(!note.isEmpty());
}

}  // namespace pindle
