/*
 * Finds the brand folder, loads pictures from it and hands them on as images, tray pixmaps or
 * display-list layers, with drawn substitutes for the logo, backdrop and tray icon. The overloads
 * that take paths do the work; those without arguments call them once with this process's own
 * paths and keep the result. A picture that does not load is a null QImage, and that null is what
 * makes backdrop(), logo() and logoHeight() draw shapes or text instead. The application object
 * must exist before the first cached call, because the paths are not looked up again.
 */
#include "settings/BrandAssets.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSvgRenderer>

#include "ui/PaintOps.h"
#include "ui/TextStyle.h"
#include "settings/BrandSparkle.h"

namespace pindle::BrandAssets {

namespace {

QPixmap drawn(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    // Places and radii are fractions of the side, chosen so the tips stay inside the pixmap: the
    // large star spans 0.04 to 0.80 across and the small one 0.61 to 0.95. At 16 pixels that
    // leaves 0.64 pixel to the left of the large star.
    QPainterPath shape = brandSparkle({s * 0.42, s * 0.56}, s * 0.38);
    shape.addPath(brandSparkle({s * 0.78, s * 0.22}, s * 0.17));
    // White for the usual dark tray, with a dark rim so it still reads on a light one.
    painter.setPen(QPen(QColor(0, 0, 0, 150), std::max(1.0, s / 24)));
    painter.setBrush(Qt::white);
    painter.drawPath(shape);
    return pixmap;
}


// The SVG drawn at `height` pixels high, as wide as its proportions say.
QPixmap rendered(QSvgRenderer& svg, int height) {
    // Rounded to whole pixels, so 16 high gives 22 wide, and 22 high gives 30 (from 30.25).
    const int width = static_cast<int>(std::lround(height * 22.0 / 16.0));
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    svg.render(&painter, QRectF(0, 0, width, height));
    return pixmap;
}

}  // namespace

std::filesystem::path directory(const QStringList& arguments, const std::filesystem::path& executableFolder,
                                const std::filesystem::path& currentFolder) {
    const qsizetype brand = arguments.indexOf(QStringLiteral("--brand"));
    // A "--brand" that ends the list has no path after it, so it is ignored and the bundled folder
    // is considered as usual.
    if (brand >= 0 && brand + 1 < arguments.size()) return arguments[brand + 1].toStdString();
    const std::filesystem::path bundled = executableFolder / "resources" / "brand";
    const bool rendering = std::any_of(arguments.begin(), arguments.end(),
                                       [](const QString& a) { return a.startsWith(QStringLiteral("--render-")); });
    // With an error code, exists() answers false instead of throwing, so a folder that cannot be
    // examined counts as absent for a "--render-" launch. Other launches get the bundled path
    // without a check, and their pictures then simply load as null.
    std::error_code missing;
    if (rendering && !std::filesystem::exists(bundled, missing)) return currentFolder / "Assets" / "brand";
    return bundled;
}

const std::filesystem::path& directory() {
    static const std::filesystem::path folder = [] {
        // A failure leaves the current folder empty instead of throwing during this one-time
        // initialisation.
        std::error_code unknown;
        return directory(QCoreApplication::arguments(), QCoreApplication::applicationDirPath().toStdString(),
                         std::filesystem::current_path(unknown));
    }();
    return folder;
}

QImage image(const std::filesystem::path& folder, const std::string& name) {
    return QImage(QString::fromStdString((folder / name).string()));
}

const QImage& logoImage() {
    // A failed load is kept too: the logo then stays null until the process ends.
    static const QImage picture = image(directory(), "logo.png");
    return picture;
}

const QImage& backdropImage() {
    static const QImage picture = image(directory(), "backdrop.png");
    return picture;
}

QImage icon(const std::filesystem::path& resources, const std::filesystem::path& brand) {
    const QImage bundled = image(resources, "AppIcon.png");
    return bundled.isNull() ? image(brand, "icon.png") : bundled;
}

const QImage& icon() {
    static const QImage picture =
        icon(std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "resources", directory());
    return picture;
}

QIcon menuBarImage(const std::filesystem::path& folder) {
    QSvgRenderer svg(QString::fromStdString((folder / "menubar.svg").string()));
    QIcon icon;
    // Not valid when the file is missing or cannot be parsed as SVG; the square sparkle pixmaps
    // then take the place of the 22 by 16 ones.
    if (svg.isValid()) {
        for (int height : {16, 22, 24, 32, 48, 64}) icon.addPixmap(rendered(svg, height));
        return icon;
    }
    for (int size : {16, 22, 24, 32, 48, 64}) icon.addPixmap(drawn(size));
    return icon;
}


QColor background() { return QColor::fromRgbF(0.02f, 0.005f, 0.06f); }

void dressWindow(QWidget& window, QSize size) {
    window.setWindowTitle(QStringLiteral("Pindle"));
    window.setFixedSize(size);
    // Without tracking, Qt reports pointer moves only while a button is held.
    window.setMouseTracking(true);
    window.setFocusPolicy(Qt::StrongFocus);
    QPalette dark = window.palette();
    dark.setColor(QPalette::Window, background());
    window.setPalette(dark);
    window.setAutoFillBackground(true);
    // Without a screen the position is left as it was. The available geometry leaves out desktop
    // panels, so the window is centred in the space that is free.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size);
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
}

Layer backdrop(const QRectF& frame, const QImage& picture) {
    Layer layer("brand-backdrop", 1, {}, {});
    const QPainterPath whole = [&] {
        QPainterPath p;
        p.addRect(frame);
        return p;
    }();
    // Laid down first in both cases, so it shows through transparent parts of the picture and
    // under the glows.
    layer.ops.push_back(PaintOps::fill(whole, background()));
    if (!picture.isNull()) {
        // Filling the frame with the picture's proportions kept; what spills over is the
        // caller's to clip.
        QSizeF size = picture.size();
        // A 1600 × 900 picture in an 800 × 600 frame becomes about 1067 × 600, and centring it
        // leaves some 133 points over on the left and on the right.
        size.scale(frame.size(), Qt::KeepAspectRatioByExpanding);
        PaintOp op;
        op.kind = PaintOp::Kind::image;
        op.image = picture;
        op.rect = QRectF(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2,
                         size.width(), size.height());
        layer.ops.push_back(op);
        return layer;
    }
    const struct {
        QColor colour;
        QPointF at;  // in the frame's unit square
        double radius;
    } glows[] = {
        {QColor::fromRgbF(1.0f, 0.4f, 0.0f, 0.9f), {0, 1}, 420},
        {QColor::fromRgbF(0.6f, 0.0f, 0.5f, 0.8f), {0.6, 1.05}, 440},
        {QColor::fromRgbF(0.38f, 0.0f, 0.65f, 0.9f), {1.0, 0.1}, 420},
    };
    for (const auto& glow : glows) {
        RadialGradient gradient;
        gradient.centre = {frame.left() + frame.width() * glow.at.x(),
                           frame.top() + frame.height() * glow.at.y()};
        // The centre follows the frame's size but the radius does not, so a larger frame shows
        // more bare background between the glows.
        gradient.r1 = glow.radius;
        // The end stop keeps the glow's own colour at zero alpha, so that it fades out without
        // shifting towards another hue.
        QColor clear = glow.colour;
        clear.setAlphaF(0);
        gradient.stops = {{0, glow.colour}, {1, clear}};
        layer.ops.push_back(PaintOps::fill(whole, gradient));
    }
    return layer;
}

namespace {

constexpr int logoWeight = 900;
double logoSize(double width) { return width * 0.24; }
const QString logoText = QStringLiteral("pindle");

}  // namespace

double logoHeight(double width, const QImage& picture) {
    // Scales the height with the width: an 800 × 200 picture shown 240 wide is 60 high. The width
    // test also guards the division.
    if (!picture.isNull() && picture.width() > 0) return width * picture.height() / picture.width();
    return TextStyle::metrics(logoSize(width), logoWeight).lineHeight;
}

Layer logo(double width, QPointF topCentre, const QImage& picture) {
    if (!picture.isNull()) {
        PaintOp op;
        op.kind = PaintOp::Kind::image;
        op.image = picture;
        op.rect = QRectF(topCentre.x() - width / 2, topCentre.y(), width, logoHeight(width, picture));
        return Layer("brand-logo", 1, {}, {op});
    }
    const double size = logoSize(width);
    const TextStyle::Metrics m = TextStyle::metrics(size, logoWeight);
    // The text is centred by its measured width, which depends on the font and need not equal
    // `width`.
    const double textWidth = TextStyle::width(logoText, size, logoWeight);
    // Text is placed by its baseline, so the ascent is added to make the top of the line, like the
    // top of the picture, fall at `topCentre`.
    return Layer("brand-logo", 1, {},
                 {TextStyle::line({TextStyle::run(logoText, size, logoWeight, Qt::white)},
                                  {topCentre.x() - textWidth / 2, topCentre.y() + m.ascent})});
}

}  // namespace pindle::BrandAssets
