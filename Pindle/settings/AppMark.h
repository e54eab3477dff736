#pragma once
#include <optional>
#include <vector>

#include <QImage>

#include "mascot/CharacterCache.h"

// The app's mark drawn with the chosen character: a dark rounded square with the notch at its
// top and the character's first idle frame below it.
namespace pindle::AppMark {

// The character's picture: the square at the left of its idle sheet (as tall as the sheet),
// in 8-bit sRGB; nothing when the sheet cannot be read.
std::optional<QImage> thumbnail(const PackInfo& pack);
// The pack the "pet" choice names, else the first one; nothing when there are none.
std::optional<PackInfo> chosen(const std::vector<PackInfo>& packs, const std::string& pet);

// The mark `side` points wide at `scale` device pixels per point; without a character only
// the square and its notch.
QImage image(double side, double scale, const std::optional<QImage>& character);

}  // namespace pindle::AppMark
