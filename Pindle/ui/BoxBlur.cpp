#include "ui/BoxBlur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace pindle {

namespace {

// One box pass along a line of `count` pixels `stride` apart, edges extended. `line` is
// scratch space for the line's copy, padded with its end pixels so the loop needs no checks.
void boxLine(std::uint32_t* pixels, int count, int stride, int radius,
             std::vector<std::uint32_t>& line) {
    if (radius <= 0 || count <= 1) return;
    const std::size_t pad = static_cast<std::size_t>(radius) + 1;
    line.resize(static_cast<std::size_t>(count) + 2 * pad);
    std::fill(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(pad), pixels[0]);
    for (int i = 0; i < count; ++i) line[pad + static_cast<std::size_t>(i)] = pixels[i * stride];
    std::fill(line.begin() + static_cast<std::ptrdiff_t>(pad) + count, line.end(),
              pixels[(count - 1) * stride]);
    // line[pad + i] is pixel i; the window of pixel i is line[pad + i - radius … pad + i + radius].
    std::uint32_t sum[4] = {0, 0, 0, 0};
    for (std::size_t j = pad - static_cast<std::size_t>(radius); j <= pad + static_cast<std::size_t>(radius); ++j)
        for (int c = 0; c < 4; ++c) sum[c] += (line[j] >> (8 * c)) & 0xff;
    // Rounded division by the window, done with a multiply.
    const std::uint32_t scale = (1u << 16) / static_cast<std::uint32_t>(2 * radius + 1);
    const std::uint32_t* leaving = line.data() + pad - static_cast<std::size_t>(radius);
    const std::uint32_t* entering = line.data() + pad + static_cast<std::size_t>(radius) + 1;
    for (int i = 0; i < count; ++i) {
        std::uint32_t out = 0;
        for (int c = 0; c < 4; ++c)
            out |= std::min<std::uint32_t>((sum[c] * scale + (1u << 15)) >> 16, 255) << (8 * c);
        pixels[i * stride] = out;
        const std::uint32_t in = entering[i];
        const std::uint32_t off = leaving[i];
        for (int c = 0; c < 4; ++c) sum[c] += ((in >> (8 * c)) & 0xff) - ((off >> (8 * c)) & 0xff);
    }
}

}  // namespace

BoxRadii boxRadiiForSigma(double sigma) {
    BoxRadii radii;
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
