#pragma once
#include <optional>
#include <string>
#include <vector>

#include <QImage>

#include "mascot/CharacterCache.h"

// The app's mark drawn with the chosen character: a dark rounded square with the notch at its
// top and the character's first idle frame below it.
namespace pindle::AppMark {

// The pack the "pet" choice names, else the first one; nothing when there are none.
std::optional<PackInfo> chosen(const std::vector<PackInfo>& packs, const std::string& pet);

// The mark `side` points wide at `scale` device pixels per point; without a character only
// the square and its notch. The character is its pack's thumbnail (PetThumbnail::image).
QImage image(double side, double scale, const std::optional<QImage>& character);
// The mark with the character the "pet" choice names among `packs` (see chosen()).
QImage imageFor(double side, double scale, const std::vector<PackInfo>& packs, const std::string& pet);

}  // namespace pindle::AppMark
