#include "settingsui/AboutPane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "platform/Opener.h"
#include "settingsui/AppMark.h"
#include "settings/AppVersion.h"
#include "settings/Settings.h"
#include "settingsui/SettingsForm.h"
#include "settingsui/UpdateSection.h"

namespace pindle {

namespace {

constexpr double markSide = 56;

// A link that the app opens itself, through the desktop's handler for its scheme.
QLabel* link(const QString& shown, const QString& address, Opener& opener, QWidget* parent) {
    auto* label = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), shown.toHtmlEscaped()),
                             parent);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->setOpenExternalLinks(false);
    QObject::connect(label, &QLabel::linkActivated, label,
                     [&opener](const QString& url) { opener.openURL(url.toStdString()); });
    return label;
}

}  // namespace

QString AboutPane::versionLine(const QString& version) {
    return QStringLiteral("Sürüm ") + version + QStringLiteral(" · ön sürüm");
}

QString AboutPane::privacyText() {
    QString text = QString::fromUtf8(privacyPage);
    text.remove(QStringLiteral("https://"));
    if (text.endsWith('/')) text.chop(1);
    return text;
}

AboutPane::AboutPane(UpdateCheck& update, Settings& settings, Clock& clock, Opener& opener,
                     std::filesystem::path characters, const QImage& icon, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(18);
    auto* identity = new SettingsSection;

    auto* row = new QWidget;
    auto* across = new QHBoxLayout(row);
    across->setContentsMargins(0, 4, 0, 4);
    across->setSpacing(14);
    auto* mark = new IdentityMark(markSide, 4, icon, settings,
                                  [characters] { return CharacterCache::scanPacks(characters); }, row);
    mark->setObjectName(QStringLiteral("identity-mark"));
    across->addWidget(mark);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* name = plainLabel(QStringLiteral("Pindle"), row);
    QFont big = name->font();
    big.setPixelSize(17);
    big.setWeight(QFont::DemiBold);
    name->setFont(big);
    names->addWidget(name);
    QLabel* version = settingsNote(versionLine(QString::fromStdString(appVersion())), row);
    version->setWordWrap(false);
    names->addWidget(version);
    across->addLayout(names);
    across->addStretch(1);
    // Read out as one: name and version.
    row->setAccessibleName(QStringLiteral("Pindle, ") + versionLine(QString::fromStdString(appVersion())));
    identity->addRow(row);
    identity->addLabelledRow(QStringLiteral("Soru ve geri bildirim"),
                             link(QString::fromUtf8(contact), QString::fromUtf8(feedbackAddress), opener, nullptr));
    identity->addLabelledRow(QStringLiteral("Gizlilik"),
                             link(privacyText(), QString::fromUtf8(privacyPage), opener, nullptr));
    layout->addWidget(identity);

    update_ = new UpdateSection(update, settings, clock, opener, this);
    layout->addWidget(update_);
    layout->addStretch(1);
}

}  // namespace pindle
