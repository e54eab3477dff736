/*
 * Shows the state of the update check as rows of a settings section. The functions in
 * UpdateSectionView turn that state into texts and flags, and the widget builds its rows from
 * them. A change in the check or in its setting discards the rows and builds them again on a later
 * turn of the event loop. The buttons and the switch act on the check, the opener and the settings
 * and leave the rows alone; what they change comes back through the signals.
 */
#include "settingsui/UpdateSection.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>

#include "RivirOzid/AppName.h"
#include "RivirOzid/Places.h"
#include "RivirOzid/ShownText.h"
#include "platform/Opener.h"
#include "settings/Settings.h"
#include "settingsui/SettingsForm.h"
#include "settings/UpdateCheck.h"
#include "platform/Clock.h"

namespace pindle {

namespace UpdateSectionView {

// Names the parent of `bundle`: for /opt/Pindle that is /opt. The path must not end in a slash, as
// the parent of /opt/Pindle/ would be /opt/Pindle itself.
QString instruction(const std::filesystem::path& bundle) {
    return QString::fromStdString("İndir, " + AppName::named(AppName::Case::ablative) + " çık ve yeni kopyayı ") +
           QString::fromStdString(Places::shown(bundle.parent_path(), "/")) +
           QStringLiteral(" klasöründeki eskisinin üstüne koy. Ayarların ve bağlantıların kalır.");
}

// The host is passed with its length, so it need not end in a null character.
QString footer() {
    return QStringLiteral("Günde bir kez (ulaşamazsa saatte bir) ") +
           QString::fromUtf8(UpdateCheck::host.data(), static_cast<qsizetype>(UpdateCheck::host.size())) +
           QStringLiteral("’daki sürüm dosyasına bakar. Senin ve bilgisayarın hakkında bilgi "
                          "göndermez; sunucu her istekte olduğu gibi IP adresini görür. "
                          "Kendiliğinden bir şey indirmez.");
}

// Only reads the check, so it can be called at any time. Without a newer release the offer stays
// empty and rebuild leaves out its row.
Content content(const UpdateCheck& update) {
    Content result;
    if (const std::optional<Release>& newer = update.newer()) {
        Offer offer;
        // The feed's words are shown as text, its controls and escapes kept from the layout.
        offer.title = QStringLiteral("Pindle ") + QString::fromStdString(ShownText::isolated(newer->surum));
        for (const std::string& note : newer->notlar)
            offer.notes.push_back(QStringLiteral("• ") + QString::fromStdString(ShownText::isolated(note)));
        result.offer = std::move(offer);
    }
    result.status = update.statusText();
    // Off while a check is running, and also when the running copy has no build to compare with.
    result.checkEnabled = update.state() != UpdateCheck::State::checking && update.build().has_value();
    result.notify = update.enabled();
    return result;
}

}  // namespace UpdateSectionView

UpdateSection::UpdateSection(UpdateCheck& update, Settings& settings, Clock& clock, Opener& opener,
                             std::filesystem::path bundle, QWidget* parent)
    : QWidget(parent),
      update_(update),
      settings_(settings),
      clock_(clock),
      opener_(opener),
      bundle_(std::move(bundle)),
      section_(new SettingsSection(UpdateSectionView::header, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(section_);
    // Set once, as the footer does not depend on the check's state.
    section_->setFooter(UpdateSectionView::footer());
    // Rebuilt on a later turn: the button that caused the change is still in its click.
    connect(&update_, &UpdateCheck::changed, this, &UpdateSection::rebuildSoon);
    connect(&settings_, &Settings::changed, this, [this](const QString& name) {
        if (name == QStringLiteral("updateCheck")) rebuildSoon();
    });
    // Built directly, so the rows are there as soon as the constructor returns.
    rebuild();
}

// Several changes in one turn lead to one rebuild. The flag is cleared before rebuilding, so a
// change announced meanwhile queues another. The call is tied to this widget, and Qt drops it if
// the widget is destroyed first.
void UpdateSection::rebuildSoon() {
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(this, [this] {
        pending_ = false;
        rebuild();
    }, Qt::QueuedConnection);
}

// The content is read before the old rows are cleared. Calling this directly from a row's own
// button would remove that button during its click; such changes must go through rebuildSoon.
void UpdateSection::rebuild() {
    using namespace UpdateSectionView;
    const Content shown = content(update_);
    section_->clearRows();

    if (shown.offer) {
        auto* offer = new QWidget;
        auto* column = new QVBoxLayout(offer);
        column->setContentsMargins(0, 2, 0, 2);
        column->setSpacing(6);
        auto* top = new QHBoxLayout;
        auto* title = new QLabel(shown.offer->title, offer);
        title->setTextFormat(Qt::PlainText);
        QFont semibold = title->font();
        semibold.setWeight(QFont::DemiBold);
        title->setFont(semibold);
        auto* fetch = new QPushButton(download, offer);
        fetch->setDefault(true);
        connect(fetch, &QPushButton::clicked, this,
                [this] { opener_.openURL(std::string(UpdateCheck::downloadPage)); });
        top->addWidget(title);
        top->addStretch(1);
        top->addWidget(fetch);
        column->addLayout(top);
        for (const QString& note : shown.offer->notes) column->addWidget(new WrappingNote(note, offer));
        column->addWidget(settingsNote(instruction(bundle_), offer));
        section_->addRow(offer);
    }

    auto* check = new QPushButton(checkNow);
    check->setEnabled(shown.checkEnabled);
    // A check by hand ignores the switch and the day and hour rules.
    connect(check, &QPushButton::clicked, this, [this] { update_.check(clock_.now()); });
    section_->addLabelledRow(shown.status, check);

    auto* notify = new QCheckBox(notifyTitle);
    // Set before the connection is made, so that building the row does not write the setting back.
    notify->setChecked(shown.notify);
    connect(notify, &QCheckBox::toggled, this,
            [this](bool on) { settings_.set(SettingKey::updateCheck, on); });
    section_->addRow(notify);
}

}  // namespace pindle
