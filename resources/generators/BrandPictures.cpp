// Draws the brand's pictures into an output folder:
//
//     pindle_make_brand OUTPUT_FOLDER
//
// logo.png: the word "pindle" in heavy rounded letters with a small four-pointed spark over its
// "i", white on a transparent ground. backdrop.png: three coloured glows (orange at the lower
// left, magenta along the bottom, violet at the upper right) on the brand's near-black.
// icon.png: the app's icon, a dark rounded square with a glowing capsule (the panel at the top
// of the screen) and the spark. menubar.svg: the spark twice, white with a dark rim, so it reads
// on light and dark panels alike. All of it is drawn here from plain shapes.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "settings/BrandSparkle.h"

namespace {

using pindle::brandSparkle;

const QColor background = QColor::fromRgbF(0.02f, 0.005f, 0.06f);

QImage blank(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage logo() {
    // 760 × 240 pixels: shown 190 points wide at twice the density.
    QImage image = blank(760, 240);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font;
    font.setPixelSize(170);
    font.setWeight(QFont::Black);
    font.setLetterSpacing(QFont::PercentageSpacing, 96);
    QPainterPath word;
    word.addText(0, 0, font, QStringLiteral("pındle"));
    const QRectF box = word.boundingRect();
    word.translate((image.width() - box.width()) / 2 - box.left(), (image.height() - box.height()) / 2 - box.top() + 10);
    // Rounded ends: the letters' outline stroked a little wider in the same white.
    painter.setPen(QPen(Qt::white, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::white);
    painter.drawPath(word);
    // The dotless "ı" gets a spark in place of its dot, in the brand's orange.
    const QRectF letters = word.boundingRect();
    const double iCentre = letters.left() + letters.width() * 0.235;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1.0f, 0.541f, 0.239f));
    painter.drawPath(brandSparkle(QPointF(iCentre, letters.top() + 4), 27));
    return image;
}

void glows(QPainter& painter, const QRectF& frame, double scale) {
    const struct {
        QColor colour;
        QPointF at;
        double radius;
    } list[] = {
        {QColor::fromRgbF(1.0f, 0.4f, 0.0f, 0.9f), {0, 1}, 420},
        {QColor::fromRgbF(0.6f, 0.0f, 0.5f, 0.8f), {0.6, 1.05}, 440},
        {QColor::fromRgbF(0.38f, 0.0f, 0.65f, 0.9f), {1.0, 0.1}, 420},
    };
    for (const auto& glow : list) {
        QRadialGradient gradient(QPointF(frame.left() + frame.width() * glow.at.x(), frame.top() + frame.height() * glow.at.y()),
                                 glow.radius * scale);
        QColor clear = glow.colour;
        clear.setAlphaF(0);
        gradient.setColorAt(0, glow.colour);
        gradient.setColorAt(1, clear);
        painter.fillRect(frame, gradient);
    }
}

QImage backdrop() {
    QImage image(2040, 1360, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    glows(painter, QRectF(image.rect()), 2);
    return image;
}

QImage icon() {
    const int side = 512;
    QImage image = blank(side, side);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(32, 32, side - 64, side - 64);
    QPainterPath shape;
    shape.addRoundedRect(square, 100, 100);
    painter.setClipPath(shape);
    painter.fillRect(square, background);
    glows(painter, square, 0.55);
    painter.setClipping(false);
    painter.setPen(QPen(QColor(255, 255, 255, 40), 4));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    // The panel: a black capsule hanging from the top edge, lit along its rim.
    const QRectF panel(side * 0.22, square.top() + 60, side * 0.56, 92);
    painter.setPen(QPen(QColor::fromRgbF(1.0f, 0.541f, 0.239f), 6));
    painter.setBrush(QColor(8, 4, 14));
    painter.drawRoundedRect(panel, 46, 46);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(brandSparkle(QPointF(side * 0.5, side * 0.62), 92));
    painter.drawPath(brandSparkle(QPointF(side * 0.68, side * 0.48), 34));
    return image;
}

// The spark path as SVG, in a 22 × 16 box.
std::string menubar() {
    auto sparkPath = [](double cx, double cy, double r) {
        const double w = r * 0.18;
        char buffer[512];
        std::snprintf(buffer, sizeof buffer,
                      "M%.2f %.2f Q%.2f %.2f %.2f %.2f Q%.2f %.2f %.2f %.2f Q%.2f %.2f %.2f %.2f Q%.2f %.2f %.2f %.2f Z",
                      cx, cy - r, cx + w, cy - w, cx + r, cy, cx + w, cy + w, cx, cy + r, cx - w, cy + w, cx - r, cy,
                      cx - w, cy - w, cx, cy - r);
        return std::string(buffer);
    };
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"22\" height=\"16\" viewBox=\"0 0 22 16\">\n"
           "  <path d=\"" + sparkPath(9, 8.6, 6.8) + " " + sparkPath(17.2, 3.6, 3.0) +
           "\" fill=\"#ffffff\" stroke=\"#000000\" stroke-opacity=\"0.6\" stroke-width=\"0.8\" stroke-linejoin=\"round\"/>\n"
           "</svg>\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pindle_make_brand OUTPUT_FOLDER\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    bool ok = logo().save(QString::fromStdString((out / "logo.png").string())) &&
              backdrop().save(QString::fromStdString((out / "backdrop.png").string())) &&
              icon().save(QString::fromStdString((out / "icon.png").string()));
    std::ofstream svg(out / "menubar.svg", std::ios::binary | std::ios::trunc);
    svg << menubar();
    ok = ok && svg.good();
    if (!ok) std::fprintf(stderr, "pindle_make_brand: could not write into %s\n", out.c_str());
    return ok ? 0 : 1;
}
