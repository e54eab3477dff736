#pragma once
#include <vector>

#include "RivirOzid/Geometry.h"
#include "RivirOzid/PetBox.h"

// Placement of the limit tiles in the open panel's header and of the detail card under a
// tile, in the header's units (the tiles end at 504 of its 520).
namespace pindle::LimitHeader {

inline constexpr double rightInset = 16;
inline constexpr double ring = 40;
inline constexpr double richWidth = 128;
inline constexpr double richSpacing = 14;
inline constexpr double compactRing = 34;
inline constexpr double compactText = 36;
inline constexpr double compactWidth = 74;
inline constexpr double compactSpacing = 12;
inline constexpr double compactMinSpacing = 8;
inline constexpr double petGap = 8;
inline constexpr double cardWidth = 268;
inline constexpr double cardInset = 12;
inline constexpr int maxProviders = 4;

enum class Style { rich, compact };

struct Fit {
    Style style = Style::rich;
    double tileWidth = richWidth;
    double spacing = richSpacing;
    std::vector<Rect> tiles;  // left to right
    bool clearOfWalk = true;  // the first tile starts past the pet's walk and the gap

    double width() const { return tiles.empty() ? 0 : tiles.back().maxX() - tiles.front().minX(); }

    bool operator==(const Fit&) const = default;
};

Style style(int count);
// Right edge of the open box, and the end of the pet's walk, in units.
double petRight(const PetBox::Layout& layout);
double walkEnd(const PetBox::Layout& layout);
Fit fit(const PetBox::Layout& layout, int count);
double cardX(const Rect& tile);

}  // namespace pindle::LimitHeader
