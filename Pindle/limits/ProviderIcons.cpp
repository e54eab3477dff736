/*
 * Makes one icon image per provider from the best source at hand: an installed application's icon,
 * then a bundled picture, then a drawn letter. drawing() chooses the source and works out geometry
 * and colours without painting, and render() paints that plan. A null QImage means "not found"
 * throughout and leads on to the next source. icons() ties the steps together once and keeps the
 * results for the life of the process, so the Qt application object must exist before its first
 * call.
 */
#include "limits/ProviderIcons.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>

#include "RivirOzid/AppIdentity.h"
#include "RivirOzid/ProviderApps.h"
#include "ui/SystemColours.h"

namespace pindle::ProviderIcons {

namespace {

// The drawing's units are the image's pixels, so render() paints the rectangles without a
// transform.
const QRectF bounds(0, 0, side, side);
constexpr int pixels = static_cast<int>(side);

}  // namespace

QColor colour(Provider provider) {
    switch (provider) {
        case Provider::claude: return SystemColours::orange();
        case Provider::codex: return QColor::fromRgbF(0.95f, 0.95f, 0.95f);
        case Provider::antigravity: return QColor::fromRgbF(0.36f, 0.60f, 1.0f);
        case Provider::grok: return QColor::fromRgbF(0.66f, 0.40f, 1.0f);
    }
    return Qt::white;
}

// The application image needs no geometry, since render() only scales it; the other two kinds fill
// in just the fields their branch of render() reads.
Drawing drawing(Provider provider, const QImage& application, const QImage& resource) {
    Drawing out;
    if (!application.isNull()) {
        out.kind = Drawing::Kind::application;
        out.image = application;
        return out;
    }
    if (!resource.isNull()) {
        out.kind = Drawing::Kind::resource;
        out.image = resource;
        // With a side of 100 the inset is 8.6, the clip is 82.8 wide and the corner radius 18.63.
        out.clip = bounds.adjusted(side * 0.086, side * 0.086, -side * 0.086, -side * 0.086);
        out.radiusX = out.clip.width() * 0.225;
        out.radiusY = out.clip.height() * 0.225;
        // The picture is laid out half as large again as the clip, so its outer sixth on each side
        // is cut off. With a side of 100 it grows by 20.7 on each side to 124.2 across, around the
        // 82.8 clip.
        const double grow = out.clip.width() * 0.25;
        out.imageRect = out.clip.adjusted(-grow, -out.clip.height() * 0.25, grow, out.clip.height() * 0.25);
        out.edge = QColor::fromRgbF(1, 1, 1, 0.2f);
        out.edgeWidth = 1;
        return out;
    }
    const QColor tint = colour(provider);
    out.kind = Drawing::Kind::monogram;
    out.plate = bounds.adjusted(4, 4, -4, -4);
    out.plateRadius = 13;
    out.fill = QColor::fromRgbF(0.16f, 0.16f, 0.16f);
    out.edge = tint;
    // Only the edge's copy of the tint is made translucent; the letter below keeps it opaque.
    out.edge.setAlphaF(0.55f);
    out.edgeWidth = 2;
    // The byte count is passed along, so the text need not end in a null.
    out.letter = QString::fromUtf8(monogram(provider).data(), static_cast<int>(monogram(provider).size()));
    out.letterColour = tint;
    out.letterSize = 32;
    return out;
}

QImage render(const Drawing& drawing) {
    if (drawing.kind == Drawing::Kind::application)
        return drawing.image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it is cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    if (drawing.kind == Drawing::Kind::resource) {
        QPainterPath rounded;
        rounded.addRoundedRect(drawing.clip, drawing.radiusX, drawing.radiusY);
        painter.save();
        painter.setClipPath(rounded);
        painter.drawImage(drawing.imageRect, drawing.image);
        // The clip has to be gone before the edge is stroked: the pen is centred on the path, and
        // its outer half would otherwise be cut away.
        painter.restore();
        painter.setPen(QPen(drawing.edge, drawing.edgeWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(rounded);
        return image;
    }
    QPainterPath plate;
    plate.addRoundedRect(drawing.plate, drawing.plateRadius, drawing.plateRadius);
    painter.fillPath(plate, drawing.fill);
    painter.setPen(QPen(drawing.edge, drawing.edgeWidth));
    painter.drawPath(plate);
    QFont font;
    font.setBold(true);
    font.setPixelSize(drawing.letterSize);
    painter.setFont(font);
    painter.setPen(drawing.letterColour);
    // Centres the rectangle measured for this letter on the middle of the image.
    const QRectF measured = QFontMetricsF(font).boundingRect(drawing.letter);
    const QRectF centred(bounds.center().x() - measured.width() / 2, bounds.center().y() - measured.height() / 2,
                         measured.width(), measured.height());
    painter.drawText(centred, Qt::AlignCenter, drawing.letter);
    return image;
}

// An Icon value that starts with a slash is a file path; anything else is looked up by name in the
// icon theme.
QImage entryIcon(const std::string& entryPath) {
    const std::optional<std::string> name = AppIdentity::entryValue(entryPath, "Icon");
    if (!name || name->empty()) return {};
    const QString icon = QString::fromStdString(*name);
    const QIcon found = icon.startsWith('/') ? QIcon(icon) : QIcon::fromTheme(icon);
    if (found.isNull()) return {};
    // The pixmap can be smaller than asked for when the icon has no larger size; render() scales
    // it up later.
    return found.pixmap(pixels, pixels).toImage();
}

std::filesystem::path picturesFolder() {
    // applicationDirPath needs the application object. Without it the empty path makes picture()
    // return a null image.
    if (!QCoreApplication::instance()) return {};
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "resources" / "images";
}

QImage picture(std::string_view name, const std::filesystem::path& folder) {
    if (folder.empty()) return {};
    // A file that is missing or cannot be decoded gives a null image, not an error.
    return QImage(QString::fromStdString((folder / std::string(name)).string()));
}

QImage agentIcon(Provider provider, const std::vector<std::string>& folders, const std::filesystem::path& pictures) {
    // In the table's order: the ChatGPT app carries Codex too, and its icon is the one users
    // know. The apps of a provider table row are found through ProviderApps::appLocation.
    for (const AppIdentity::App* app : AppIdentity::apps(provider)) {
        if (app->roles & AppIdentity::providerRow) continue;
        // An entry whose icon cannot be loaded does not end the search; the next app is tried.
        if (auto entry = AppIdentity::desktopEntry(*app, folders))
            if (QImage image = entryIcon(*entry); !image.isNull()) return image;
    }
    // This picture is returned as if it were an application's icon, so drawing() shows it whole,
    // without the rounded clip that bundled pictures get.
    if (provider == Provider::codex) return picture("chatgpt-icon.png", pictures);
    return {};
}

const std::map<Provider, QImage>& icons() {
    // Built by the first caller; C++ makes other threads wait until it is done. An application
    // installed later shows up only after a restart.
    static const std::map<Provider, QImage> table = [] {
        const std::vector<std::string> folders = AppIdentity::applicationFolders();
        std::map<Provider, QImage> built;
        for (Provider provider : allProviders) {
            QImage application = agentIcon(provider, folders);
            // The provider's own app is asked only when agentIcon found nothing, and only a
            // ".desktop" location is used, as entryIcon reads the Icon key from such a file.
            if (application.isNull())
                if (auto entry = ProviderApps::appLocation(provider, folders); entry && entry->ends_with(".desktop"))
                    application = entryIcon(*entry);
            const std::optional<std::string_view> resource = ProviderApps::resourceIcon(provider);
            built[provider] = render(drawing(provider, application, resource ? picture(*resource) : QImage()));
        }
        return built;
    }();
    return table;
}

}  // namespace pindle::ProviderIcons
