/*
 * Assembles the about pane from an identity section and the update section below it. The pane
 * holds no data of its own: the services are passed on to the child widgets, and its links go
 * through the shared Opener. Those services are kept by reference in the link handlers, so they
 * must outlive the pane.
 */
#include "settingsui/AboutPane.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "platform/Opener.h"
#include "settingsui/AppMark.h"
#include "settings/Settings.h"
#include "settingsui/SettingsForm.h"
#include "settingsui/UpdateSection.h"

namespace pindle {

namespace {

// A link that the app opens itself, through the desktop's handler for its scheme.
QLabel* link(const QString& shown, const QString& address, Opener& opener, QWidget* parent) {
    // Both parts are escaped, as an ampersand or quote in the address would otherwise break the
    // rich text.
    auto* label = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), shown.toHtmlEscaped()),
                             parent);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With external links off, Qt emits linkActivated instead of opening the address itself, so
    // the handler below runs.
    label->setOpenExternalLinks(false);
    QObject::connect(label, &QLabel::linkActivated, label,
                     [&opener](const QString& url) { opener.openURL(url.toStdString()); });
    return label;
}

}  // namespace

// Derived from the address constant, so the shown text follows when that changes.
QString AboutPane::privacyText() {
    QString text = QString::fromUtf8(privacyPage);
    text.remove(QStringLiteral("https://"));
    if (text.endsWith('/')) text.chop(1);
    return text;
}

AboutPane::AboutPane(UpdateCheck& update, Settings& settings, Clock& clock, Opener& opener,
                     std::filesystem::path characters, std::filesystem::path bundle, const QImage& icon,
                     QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(18);
    auto* identity = new SettingsSection;

    // The folder is captured by copy, so the header can still scan it after this constructor has
    // returned.
    auto* row = new IdentityHeader(IdentityHeader::Size::about, icon, settings,
                                   [characters] { return CharacterCache::scanPacks(characters); });
    identity->addRow(row);
    identity->addLabelledRow(QStringLiteral("Soru ve geri bildirim"),
                             link(QString::fromUtf8(contact), QString::fromUtf8(feedbackAddress), opener, nullptr));
    identity->addLabelledRow(QStringLiteral("Gizlilik"),
                             link(privacyText(), QString::fromUtf8(privacyPage), opener, nullptr));
    layout->addWidget(identity);

    update_ = new UpdateSection(update, settings, clock, opener, std::move(bundle), this);
    layout->addWidget(update_);
    layout->addStretch(1);
}

}  // namespace pindle
