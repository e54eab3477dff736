#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include <QColor>
#include <QImage>
#include <QSizeF>
#include <QWidget>

#include "mascot/CharacterCache.h"
#include "ui/DisplayList.h"

namespace pindle {

// An 8-bit sRGB copy of `image`, premultiplied, of the same pixel size, whatever colour space
// and layout its file was stored in; nothing for a null image.
std::optional<QImage> redrawnSRGB(const QImage& image);

// The small picture of a character pack: the leftmost square of its idle sheet (as tall as
// the sheet), 128 points square. Loaded anew each time; nothing is cached.
namespace PetThumbnail {

inline constexpr double side = 128;
// The pawprint shown instead of a picture, in points.
inline constexpr double symbolSize = 28;

// Nothing when the pack has no readable "idle.png" or it cannot be cropped or redrawn.
std::optional<QImage> image(const PackInfo& pack);

// What fills a `frame`: the picture scaled into it, or the pawprint in `quiet` centred in it.
std::vector<Layer> layers(const std::optional<QImage>& picture, QSizeF frame, QColor quiet);

}  // namespace PetThumbnail

// Packs' pictures (PetThumbnail::image) for views that ask while painting: each is read once,
// off the main thread; until it is there the view draws its placeholder, and ready() tells it
// to draw again.
class PetPictures : public QObject {
    Q_OBJECT

public:
    struct Picture {
        bool loaded = false;
        std::optional<QImage> image;  // nothing for a pack without a picture
    };

    explicit PetPictures(QObject* parent = nullptr) : QObject(parent) {}
    // The first ask starts the load.
    const Picture& picture(const PackInfo& pack);
    // Some picture asked for is still being read.
    bool loading() const { return loading_ > 0; }

signals:
    void ready();

private:
    std::map<std::filesystem::path, Picture> pictures_;
    int loading_ = 0;
};

// The picture as a view, filling the size its parent gives it.
class PetThumbnailView : public QWidget {
    Q_OBJECT

public:
    explicit PetThumbnailView(PackInfo pack, QWidget* parent = nullptr);
    const PackInfo& pack() const { return pack_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PackInfo pack_;
};

}  // namespace pindle
