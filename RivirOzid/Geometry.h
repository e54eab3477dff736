#pragma once

// Plain value geometry for the layout arithmetic the hook side and the app share. Lengths are
// doubles (screen points or the open panel's units, as each caller says); no axis direction is
// implied, a rectangle is its origin and its size.
namespace pindle {

struct Size {
    double width = 0;
    double height = 0;

    bool operator==(const Size&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width * 0.5; }
    double midY() const { return y + height * 0.5; }

    bool operator==(const Rect&) const = default;
};

}  // namespace pindle
