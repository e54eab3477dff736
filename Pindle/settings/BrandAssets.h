#pragma once
#include <filesystem>

#include <QColor>
#include <QSize>
#include <QIcon>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QStringList>

#include "ui/DisplayList.h"

class QWidget;

// The brand's pictures and colour: the logo, the backdrop, the app's icon and the tray's
// icon, read from one brand folder ("--brand" names another). Missing pictures fall back to
// drawn ones: the word mark in heavy type, three glows, no icon, two sparkles.
namespace pindle::BrandAssets {

// The brand folder: the path after the first "--brand" when one follows it; else
// resources/brand beside the executable, except that a "--render-" launch whose executable has
// no brand folder beside it reads Assets/brand under `currentFolder`.
std::filesystem::path directory(const QStringList& arguments,
                                const std::filesystem::path& executableFolder,
                                const std::filesystem::path& currentFolder);
// This process's brand folder, found once.
const std::filesystem::path& directory();

// The picture `name` in `folder`; null when it is missing or cannot be read.
QImage image(const std::filesystem::path& folder, const std::string& name);
// This process's logo and backdrop, read once from its brand folder.
const QImage& logoImage();
const QImage& backdropImage();
// The app's icon: AppIcon.png among the executable's resources, else icon.png of the brand
// folder; null when neither reads.
QImage icon(const std::filesystem::path& resources, const std::filesystem::path& brand);
const QImage& icon();

// The tray's icon: menubar.svg of the brand folder drawn at the tray's sizes (22 × 16 points),
// else two drawn sparkles. Read anew at each call.
QIcon menuBarImage(const std::filesystem::path& folder = directory());

// The brand's near-black background.
QColor background();

// Dresses one of the app's own fixed-size windows: titled "Pindle", `size` points, on the
// brand's background, tracking the pointer, taking focus, centred on the primary screen.
void dressWindow(QWidget& window, QSize size);

// The brand's backdrop filling `frame`: the backdrop picture, filling it and centred, over the
// background colour, or three coloured glows without one.
Layer backdrop(const QRectF& frame, const QImage& picture = backdropImage());
// The logo, `width` points wide, its top centre at `topCentre`: the picture, or the word mark
// "pindle" at a quarter of the width without one; how tall it is.
Layer logo(double width, QPointF topCentre, const QImage& picture = logoImage());
double logoHeight(double width, const QImage& picture = logoImage());

}  // namespace pindle::BrandAssets
