// Draws the two pictures the limit views use where an agent's desktop application gives no
// icon, into an output folder:
//
//     pindle_make_pictures OUTPUT_FOLDER
//
// grok-icon.png: a square picture that the provider table shows clipped to a rounded frame (only
// its middle two thirds show): a ringed planet on a deep violet sky. chatgpt-icon.png: a speech
// bubble on a transparent ground, shown as it is. Both are plain shapes drawn here.
#include <cstdio>
#include <filesystem>

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

constexpr int side = 256;

QImage blank() {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage planet() {
    QImage image = blank();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient sky(QPointF(side * 0.35, side * 0.3), side * 0.9);
    sky.setColorAt(0, QColor(92, 52, 168));
    sky.setColorAt(1, QColor(18, 10, 36));
    painter.fillRect(image.rect(), sky);

    const QPointF centre(side / 2.0, side / 2.0);
    const double radius = side * 0.17;
    // The back half of the ring, then the planet over it, then the front half.
    const QRectF ring(centre.x() - radius * 1.8, centre.y() - radius * 0.5, radius * 3.6, radius * 1.0);
    painter.save();
    painter.translate(centre);
    painter.rotate(-18);
    painter.translate(-centre);
    const QPen ringPen(QColor(236, 222, 255), side * 0.028, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(ringPen);
    painter.drawArc(ring, 0, 180 * 16);
    QRadialGradient body(QPointF(centre.x() - radius * 0.4, centre.y() - radius * 0.4), radius * 1.6);
    body.setColorAt(0, QColor(200, 168, 255));
    body.setColorAt(1, QColor(120, 72, 220));
    painter.setPen(Qt::NoPen);
    painter.setBrush(body);
    painter.drawEllipse(centre, radius, radius);
    painter.setPen(ringPen);
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(ring, 180 * 16, 180 * 16);
    painter.restore();

    // A few small stars inside the part that shows.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 200));
    for (const QPointF star : {QPointF(0.32, 0.3), QPointF(0.7, 0.34), QPointF(0.62, 0.7), QPointF(0.36, 0.66)})
        painter.drawEllipse(QPointF(star.x() * side, star.y() * side), side * 0.008, side * 0.008);
    return image;
}

QImage bubble() {
    QImage image = blank();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body(side * 0.1, side * 0.14, side * 0.8, side * 0.56);
    QPainterPath shape;
    shape.addRoundedRect(body, side * 0.16, side * 0.16);
    QPainterPath tail;
    tail.moveTo(side * 0.24, body.bottom() - side * 0.04);
    tail.lineTo(side * 0.16, side * 0.88);
    tail.lineTo(side * 0.44, body.bottom() - side * 0.02);
    tail.closeSubpath();
    shape = shape.united(tail);
    QLinearGradient fill(0, body.top(), 0, side * 0.88);
    fill.setColorAt(0, QColor(246, 246, 246));
    fill.setColorAt(1, QColor(206, 206, 206));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(shape);
    painter.setBrush(QColor(48, 48, 48));
    for (int dot = 0; dot < 3; ++dot)
        painter.drawEllipse(QPointF(side * (0.32 + 0.18 * dot), body.center().y()), side * 0.055, side * 0.055);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pindle_make_pictures OUTPUT_FOLDER\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const auto& [name, image] : {std::pair{"grok-icon.png", planet()}, std::pair{"chatgpt-icon.png", bubble()}}) {
        if (!image.save(QString::fromStdString((folder / name).string()), "PNG", 0)) {
            std::fprintf(stderr, "pindle_make_pictures: cannot write %s\n", name);
            return 1;
        }
    }
    return 0;
}
