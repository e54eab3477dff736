/*
 * Crops the first square of a pack's idle sheet, redraws it in sRGB and lays it out as a single
 * layer, with a pawprint where no picture came out. PetPictures runs the crop off the main thread
 * and keeps the outcome by pack url, while PetThumbnailView repeats it inside every paint.
 */
#include "mascot/PetThumbnail.h"

#include <QColorSpace>
#include <QPainter>

#include "platform/OffMainThread.h"
#include "ui/Symbols.h"

namespace pindle {

std::optional<QImage> redrawnSRGB(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    QImage copy = image;
    if (copy.colorSpace().isValid() && copy.colorSpace() != QColorSpace::SRgb)
        copy.convertToColorSpace(QColorSpace::SRgb);
    copy = copy.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (copy.isNull()) return std::nullopt;
    // Pixels without a valid colour space skipped the conversion, so this tag declares their
    // numbers to be sRGB as they stand.
    copy.setColorSpace(QColorSpace::SRgb);
    return copy;
}

namespace PetThumbnail {

std::optional<QImage> image(const PackInfo& pack) {
    // A pack's own file: read by the packs' rules, never straight from the path.
    const QImage sheet = CharacterCache::sheet(pack.url, "idle.png");
    if (sheet.isNull()) return std::nullopt;
    // The first frame is the square as tall as the sheet; a sheet narrower than it gives
    // what there is.
    const QRect square = QRect(0, 0, sheet.height(), sheet.height()).intersected(sheet.rect());
    if (square.isEmpty()) return std::nullopt;
    std::optional<QImage> picture = redrawnSRGB(sheet.copy(square));
    if (!picture) return std::nullopt;
    // Makes the picture 128 points tall: a 256-pixel square gets ratio 2.
    picture->setDevicePixelRatio(square.height() / side);
    return picture;
}

std::vector<Layer> layers(const std::optional<QImage>& picture, QSizeF frame, QColor quiet) {
    PaintOp op;
    if (picture) {
        op.kind = PaintOp::Kind::image;
        op.image = *picture;
        op.rect = QRectF(QPointF(0, 0), frame);
    } else {
        const double size = symbolSize;
        op.path = Symbols::path(
            "pawprint.fill",
            QRectF((frame.width() - size) / 2, (frame.height() - size) / 2, size, size));
        op.brush = quiet;
    }
    return {Layer("thumbnail", 1, {}, {op})};
}

}  // namespace PetThumbnail

const PetPictures::Picture& PetPictures::picture(const PackInfo& pack) {
    // The entry goes in before the load starts, so asking again meanwhile finds it and starts no
    // second read. Map elements stay put, so a returned reference remains valid as other packs are
    // added.
    const auto [it, added] = pictures_.try_emplace(pack.url);
    if (added) {
        ++loading_;
        offMainThread(
            this, [pack] { return PetThumbnail::image(pack); },
            [url = pack.url](PetPictures& self, std::optional<QImage> image) {
                self.pictures_[url] = {true, std::move(image)};
                // Counted down before the signal, so a slot that asks loading() no longer finds
                // this picture counted.
                --self.loading_;
                emit self.ready();
            },
            [](const std::string&) { return std::optional<QImage>(); });
    }
    return it->second;
}

PetThumbnailView::PetThumbnailView(PackInfo pack, QWidget* parent)
    : QWidget(parent), pack_(std::move(pack)) {
    setAccessibleName(QString::fromStdString(pack_.name));
}

void PetThumbnailView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    DisplayList list;
    list.layers = PetThumbnail::layers(PetThumbnail::image(pack_), size(),
                                       palette().color(QPalette::PlaceholderText));
    paintDisplayList(painter, list);
}

}  // namespace pindle
