/*
 * Approximates a Gaussian blur with three box blurs, whose cost per pixel does not grow with the
 * blur's width. boxBlur turns sigma into three radii, then for each radius runs boxLine over every
 * row and every column, in place, with one scratch line shared by all the calls.
 */
#include "panel/BoxBlur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace pindle {

namespace {

// One box pass along a line of `count` pixels `stride` apart, edges extended. `line` is
// scratch space for one line's copy.
void boxLine(std::uint32_t* pixels, int count, int stride, int radius,
             std::vector<std::uint32_t>& line) {
    if (radius <= 0 || count <= 1) return;
    line.resize(static_cast<std::size_t>(count));
    // The pass writes over the pixels it still has to read, so it reads from this copy.
    for (int i = 0; i < count; ++i) line[static_cast<std::size_t>(i)] = pixels[i * stride];
    const auto at = [&](int i) { return line[static_cast<std::size_t>(std::clamp(i, 0, count - 1))]; };
    const int window = 2 * radius + 1;
    std::uint32_t sum[4] = {0, 0, 0, 0};
    for (int i = -radius; i <= radius; ++i) {
        const std::uint32_t p = at(i);
        for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xff;
    }
    // Rounded division by the window, done with a multiply.
    const std::uint32_t scale = (1u << 16) / static_cast<std::uint32_t>(window);
    for (int i = 0; i < count; ++i) {
        std::uint32_t out = 0;
        for (int c = 0; c < 4; ++c) {
            const std::uint32_t v = std::min<std::uint32_t>((sum[c] * scale + (1u << 15)) >> 16, 255);
            out |= v << (8 * c);
        }
        pixels[i * stride] = out;
        const std::uint32_t leaving = at(i - radius);
        const std::uint32_t entering = at(i + radius + 1);
        // Slides the window one pixel on. The unsigned difference may wrap, but the sum comes out
        // right modulo 2^32.
        for (int c = 0; c < 4; ++c)
            sum[c] += ((entering >> (8 * c)) & 0xff) - ((leaving >> (8 * c)) & 0xff);
    }
}

}  // namespace

// Picks odd widths whose combined variance comes near sigma squared. For sigma 2, ideal is about
// 4.12, so lower is 3 and upper 5; mIdeal is 1.5, m is 2, and the radii are 1, 1, 2.
BoxRadii boxRadiiForSigma(double sigma) {
    BoxRadii radii;
    // Written negated so that NaN is turned away too.
    if (!(sigma > 0)) return radii;
    constexpr int passes = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / passes + 1);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double mIdeal = (12 * sigma * sigma - passes * lower * lower - 4 * passes * lower -
                           3 * passes) /
                          (-4.0 * lower - 4);
    const int m = static_cast<int>(std::lround(mIdeal));
    for (int i = 0; i < passes; ++i) radii.r[i] = ((i < m ? lower : upper) - 1) / 2;
    return radii;
}

void boxBlur(QImage& image, double sigma) {
    if (image.isNull() || !(sigma > 0)) return;
    // Channels are averaged apart from each other, which needs premultiplied colour: otherwise
    // transparent pixels would tint their neighbours.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const BoxRadii radii = boxRadiiForSigma(sigma);
    const int width = image.width();
    const int height = image.height();
    const int stride = static_cast<int>(image.bytesPerLine() / 4);
    auto* base = reinterpret_cast<std::uint32_t*>(image.bits());
    std::vector<std::uint32_t> line;
    for (int radius : radii.r) {
        for (int y = 0; y < height; ++y) boxLine(base + y * stride, width, 1, radius, line);
        for (int x = 0; x < width; ++x) boxLine(base + x, height, stride, radius, line);
    }
}

}  // namespace pindle
