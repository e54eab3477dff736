#pragma once
#include <cstdint>
#include <vector>

// The two screen warps of the arrival wave, as plain functions over pixels: a picture of the
// screen bent by ripples that leave the notch. Both only write the pixels they bend; outside
// their ripples the picture would equal the screen beneath, so the caller's canvas stays
// transparent there and the live screen shows through. They work row by row over spans, with
// per-frame tables of the ripples' profiles and no allocation per pixel.
namespace pindle {

// Premultiplied 32-bit ARGB pixels (QImage's ARGB32_Premultiplied), rows `stride` pixels
// apart.
struct PixelsIn {
    const std::uint32_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};
struct PixelsOut {
    std::uint32_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// A straight (not premultiplied) colour, components 0…1.
struct WarpTint {
    float red = 1;
    float green = 1;
    float blue = 1;
    float alpha = 1;
};

// What both warps are given. Lengths in points of the output, `scale` output pixels a point;
// the origin is the middle of the notch.
struct WarpArgs {
    float originX = 0;
    float originY = 0;
    float time = 0;  // min(t, duration)
    float bang = 0;
    float duration = 0;
    WarpTint tint;
    float scale = 1;
};

// The live warp of the band under the notch (`width` × `height`). Before the bang the screen is
// drawn in towards the notch; at the bang it lets go in a ring that runs out over the band
// and calms down by `duration`, where the picture is the screen again.
struct NotchWarpArgs : WarpArgs {
    NotchWarpArgs() {
        bang = 0.45f;
        duration = 1.3f;
    }
    float width = 0;
    float height = 0;
};

// The still warp of the whole screen: a lens swells at the glow point until the bang, then two
// rings leave the notch and run over the whole screen, lit in the tint on their crests.
struct AirdropWarpArgs : WarpArgs {
    AirdropWarpArgs() {
        bang = 0.75f;
        duration = 2.4f;
    }
    float glowX = 0;
    float glowY = 0;
};

// How far either warp may reach for a pixel, in points.
inline constexpr float notchWarpReach = 160;
inline constexpr float airdropWarpReach = 220;

// The pixels a warp wrote: runs of columns [x0, x1) of a row, in row order.
struct WarpSpan {
    int row = 0;
    int x0 = 0;
    int x1 = 0;
    bool operator==(const WarpSpan&) const = default;
};
using WarpSpans = std::vector<WarpSpan>;

// Warp `in` into `out` (of the same size or scaled to it); only the pixels in the returned
// spans are written.
WarpSpans notchWarp(PixelsIn in, PixelsOut out, const NotchWarpArgs& args);
WarpSpans airdropWarp(PixelsIn in, PixelsOut out, const AirdropWarpArgs& args);

// An output canvas that keeps only one frame's warp: before each frame the pixels of the
// previous one are cleared to transparent, so the canvas never needs clearing whole.
class WarpCanvas {
public:
    void resize(int width, int height);
    PixelsOut pixels();
    int width() const { return width_; }
    int height() const { return height_; }
    const std::uint32_t* data() const { return pixels_.data(); }
    // Clears what the last frame wrote and remembers what this one writes.
    void clearLast();
    void keep(WarpSpans spans) { last_ = std::move(spans); }
    const WarpSpans& last() const { return last_; }
    // The smallest rectangle holding both the previous and the current frame's spans:
    // x, y, width, height in pixels.
    struct Box {
        int x = 0, y = 0, width = 0, height = 0;
    };
    static Box bounds(const WarpSpans& spans);

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> pixels_;
    WarpSpans last_;
};

}  // namespace pindle
