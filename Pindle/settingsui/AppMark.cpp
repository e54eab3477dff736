/*
 * Paints the square mark shown beside the app's name and builds the header around it. A mark is
 * either a ready icon or shapes sized as fractions of the side with a pack's thumbnail on top. The
 * header hands its icon, settings and pack source to the mark widget, which takes the icon when it
 * is not null and otherwise redraws whenever the pet setting changes.
 */
#include "settingsui/AppMark.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

#include "settings/AppVersion.h"
#include "mascot/PetThumbnail.h"
#include "settings/Settings.h"
#include "settingsui/SettingsForm.h"

namespace pindle::AppMark {

// An id that matches no pack falls back to the first one: with packs a and b, "b" gives b and "c"
// gives a. The empty check has to come before front(), which is undefined on an empty vector.
std::optional<PackInfo> chosen(const std::vector<PackInfo>& packs, const std::string& pet) {
    for (const PackInfo& pack : packs)
        if (pack.id == pet) return pack;
    if (packs.empty()) return std::nullopt;
    return packs.front();
}

namespace {

// A clear square of `side` points at `scale` to draw a mark on.
QImage canvas(double side, double scale) {
    // Rounding up keeps a fractional size from losing its last pixel: 36 points at 1.1 make 39.6,
    // so 40 pixels. Once the ratio is set, painters on this image work in points.
    const int pixels = static_cast<int>(std::ceil(side * scale));
    QImage mark(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    mark.setDevicePixelRatio(scale);
    // A new QImage starts with uninitialised pixels, and the parts left unpainted must be clear.
    mark.fill(Qt::transparent);
    return mark;
}

void smooth(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
}

}  // namespace

QImage image(double side, double scale, const std::optional<QImage>& character) {
    QImage mark = canvas(side, scale);
    QPainter painter(&mark);
    smooth(painter);
    const double w = side;
    QPainterPath square;
    square.addRoundedRect(QRectF(0, 0, w, w), 0.24 * w, 0.24 * w);
    painter.setClipPath(square);

    QLinearGradient shade(0, 0, 0, w);
    shade.setColorAt(0, QColor::fromRgbF(0.16f, 0.16f, 0.16f));
    shade.setColorAt(1, Qt::black);
    painter.fillPath(square, shade);

    // The notch: square at the top, rounded at the bottom.
    const QRectF notch((w - 0.46 * w) / 2, 0, 0.46 * w, 0.13 * w);
    // Smaller than the notch's height, so a straight piece of each side remains: with a side of
    // 100 the notch is 13 high and the curves take the lower 10.
    const double r = 0.1 * w;
    QPainterPath cut;
    cut.moveTo(notch.topLeft());
    cut.lineTo(notch.topRight());
    cut.lineTo(notch.right(), notch.bottom() - r);
    cut.quadTo(notch.right(), notch.bottom(), notch.right() - r, notch.bottom());
    cut.lineTo(notch.left() + r, notch.bottom());
    cut.quadTo(notch.left(), notch.bottom(), notch.left(), notch.bottom() - r);
    cut.closeSubpath();
    painter.fillPath(cut, Qt::black);

    if (character) {
        // With a side of 100 the character covers 13 to 87 across and 20 to 94 down, so it starts
        // below the notch, which ends at 13.
        const double size = 0.74 * w;
        painter.drawImage(QRectF((w - size) / 2, 0.2 * w, size, size), *character);
    }
    // The outline is centred on the path, so the clip would cut off its outer half around the
    // corners.
    painter.setClipping(false);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.12f), 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(square);
    return mark;
}

QImage imageFor(double side, double scale, const std::vector<PackInfo>& packs, const std::string& pet) {
    const std::optional<PackInfo> pack = chosen(packs, pet);
    return image(side, scale, pack ? PetThumbnail::image(*pack) : std::nullopt);
}

QImage iconImage(const QImage& icon, double side, double overhang, double scale) {
    QImage mark = canvas(side, scale);
    QPainter painter(&mark);
    smooth(painter);
    // With a side of 56 and an overhang of 4, the icon is drawn 64 wide from -4, and its outer 4
    // points fall off the canvas.
    painter.drawImage(QRectF(-overhang, -overhang, side + 2 * overhang, side + 2 * overhang), icon);
    return mark;
}

}  // namespace pindle::AppMark

namespace pindle {

IdentityMark::IdentityMark(double side, double overhang, QImage icon, Settings& settings,
                           std::function<std::vector<PackInfo>()> packs, QWidget* parent)
    : QLabel(parent), side_(side), overhang_(overhang), icon_(std::move(icon)), settings_(settings),
      packs_(std::move(packs)) {
    setFixedSize(static_cast<int>(side), static_cast<int>(side));
    redraw();
    // The icon does not depend on the pet choice, so there is nothing to listen for.
    if (showsIcon()) return;
    connect(&settings_, &Settings::changed, this, [this](const QString& name) {
        if (name == QLatin1String("pet")) redraw();
    });
}

void IdentityMark::redraw() {
    const double scale = devicePixelRatioF();
    if (showsIcon()) {
        setPixmap(QPixmap::fromImage(AppMark::iconImage(icon_, side_, overhang_, scale)));
        return;
    }
    // The packs are fetched again at each redraw rather than kept, and an unset source counts as
    // no packs.
    const std::vector<PackInfo> packs = packs_ ? packs_() : std::vector<PackInfo>{};
    const std::string pet = settings_.text(SettingKey::pet).toStdString();
    const std::optional<PackInfo> pack = AppMark::chosen(packs, pet);
    character_ = pack ? pack->id : std::string();
    setPixmap(QPixmap::fromImage(AppMark::imageFor(side_, scale, packs, pet)));
}

}  // namespace pindle

namespace pindle {

QString IdentityHeader::versionText(Size size) {
    return QString::fromStdString(versionLine(appVersion(), size == Size::about));
}

IdentityHeader::IdentityHeader(Size size, QImage icon, Settings& settings,
                               std::function<std::vector<PackInfo>()> packs, QWidget* parent)
    : QWidget(parent) {
    const bool about = size == Size::about;
    auto* across = new QHBoxLayout(this);
    across->setContentsMargins(about ? QMargins(0, 4, 0, 4) : QMargins(10, 18, 10, 14));
    across->setSpacing(about ? 14 : 10);
    auto* mark = new IdentityMark(about ? 56 : 36, 4, std::move(icon), settings, std::move(packs), this);
    mark->setObjectName(QStringLiteral("identity-mark"));
    across->addWidget(mark);
    auto* names = new QVBoxLayout;
    names->setSpacing(about ? 2 : 0);
    auto* name = plainLabel(QStringLiteral("Pindle"), this);
    QFont strong = name->font();
    strong.setPixelSize(about ? 17 : 13);
    strong.setWeight(QFont::DemiBold);
    name->setFont(strong);
    names->addWidget(name);
    QLabel* version = settingsNote(versionText(size), this);
    version->setWordWrap(false);
    if (!about) {
        QFont small = version->font();
        small.setPixelSize(11);
        version->setFont(small);
    }
    names->addWidget(version);
    if (about) {
        across->addLayout(names);
        across->addStretch(1);
        // Read out as one: name and version.
        setAccessibleName(QStringLiteral("Pindle, ") + versionText(size));
    } else {
        across->addLayout(names, 1);
    }
}

}  // namespace pindle
