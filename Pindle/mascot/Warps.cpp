#include "mascot/Warps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pindle {

namespace {

// A ripple's profile is tabulated every half pixel of radius.
constexpr float tableStep = 0.5f;
constexpr float invTableStep = 1 / tableStep;
// Below these a table entry changes nothing one could see: a quarter pixel's move is lost in
// the bilinear read, and light under two levels of 255 in the rounding.
constexpr float quietShift = 0.25f;
constexpr float quietLight = 2.0f / 255;
// How far in from the picture's edges the bending fades out, in points.
constexpr float edgeTaper = 40;
// Gaps in a ripple's active radii shorter than this are worked through rather than skipped.
constexpr float mergeGap = 6;

float smoothstep(float edge0, float edge1, float x) {
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

float easeOut(float p, float power) { return 1 - std::pow(1 - std::clamp(p, 0.0f, 1.0f), power); }

// The lens ring's profile over u (widths from its middle): odd about the middle, largest (1)
// about 0.76 either side, and exactly 0 from 2 on, so the ring bends a band of known width.
float ringShape(float u) {
    if (u <= -2 || u >= 2) return 0;
    const float q = 1 - u * u / 4;
    return 1.73f * u * q * q;
}

// A bump that is 1 at the centre and flat to 0 at radius `radius`, times r: how much a pinch
// or a lens moves the picture at radius r.
float lensShape(float r, float radius) {
    if (r >= radius) return 0;
    const float q = 1 - r / radius;
    return r * q * q;
}

// One centre's ripples: at each tabulated radius r, how far outwards the picture is read as
// a share of r (the move divided by r, so a pixel's move is its offset from the centre times
// it, without a division) and how much tint light is added.
struct RadialField {
    float cx = 0;
    float cy = 0;
    std::vector<float> ratio;
    std::vector<float> light;
    // Radii (pixels) where the field does anything, as [from, to] intervals.
    std::vector<std::pair<float, float>> active;

    int size() const { return static_cast<int>(ratio.size()); }
};

// Tabulates `profile(r) -> {shift, light}` from 0 to `maxRadius` pixels, limits the shift to
// `reach` pixels, and finds where the field is active.
template <typename Profile>
RadialField tabulate(float cx, float cy, float maxRadius, float reach, Profile profile) {
    RadialField field;
    field.cx = cx;
    field.cy = cy;
    const int n = static_cast<int>(std::ceil(std::max(maxRadius, 1.0f) * invTableStep)) + 2;
    field.ratio.resize(static_cast<std::size_t>(n));
    field.light.resize(static_cast<std::size_t>(n));
    std::optional<std::pair<float, float>> run;
    for (int i = 0; i < n; ++i) {
        // Each entry serves the radii from its own up to the next one's; its middle stands
        // for them (and keeps the centre's entry clear of a division by zero).
        const float r = (i + 0.5f) * tableStep;
        const auto [shift, light] = profile(r);
        field.ratio[static_cast<std::size_t>(i)] = std::clamp(shift, -reach, reach) / r;
        field.light[static_cast<std::size_t>(i)] = std::clamp(light, 0.0f, 1.0f);
        if (std::abs(shift) < quietShift && light < quietLight) continue;
        if (run && r - run->second <= mergeGap) {
            run->second = r;
        } else {
            if (run) field.active.push_back(*run);
            run = std::pair<float, float>(r, r);
        }
    }
    if (run) field.active.push_back(*run);
    // Radii beyond the table read its last entry, which moves and lights nothing.
    field.ratio.back() = 0;
    field.light.back() = 0;
    // A pixel's radius may fall up to a table step beyond the entry that made it active.
    for (auto& [from, to] : field.active) {
        from = std::max(0.0f, from - tableStep);
        to += tableStep;
    }
    return field;
}

// The columns of row `y` inside the field's active rings, added to `out`.
void rowSpans(const RadialField& field, int y, int width, std::vector<std::pair<int, int>>& out) {
    const float dy = std::abs(y + 0.5f - field.cy);
    for (const auto& [from, to] : field.active) {
        if (dy > to) continue;
        const float outer = std::sqrt(to * to - dy * dy);
        const float inner = from > dy ? std::sqrt(from * from - dy * dy) : 0;
        auto add = [&](float a, float b) {
            const int x0 = std::clamp(static_cast<int>(std::floor(a - 0.5f)), 0, width);
            const int x1 = std::clamp(static_cast<int>(std::ceil(b + 0.5f)), 0, width);
            if (x1 > x0) out.emplace_back(x0, x1);
        };
        if (inner <= 0) {
            add(field.cx - outer, field.cx + outer);
        } else {
            add(field.cx - outer, field.cx - inner);
            add(field.cx + inner, field.cx + outer);
        }
    }
}

// Blends two premultiplied pixels, two channels at a time; `w` from 0 (a) to 256 (b).
inline std::uint32_t blend(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    const std::uint32_t v = 256 - w;
    const std::uint32_t rb = (((a & 0x00ff00ffu) * v + (b & 0x00ff00ffu) * w) >> 8) & 0x00ff00ffu;
    const std::uint32_t ag = (((a >> 8) & 0x00ff00ffu) * v + ((b >> 8) & 0x00ff00ffu) * w) & 0xff00ff00u;
    return rb | ag;
}

// Two channels of a pixel plus two of light, each lane held at 255 at most.
inline std::uint32_t saturatingAdd(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t sum = a + b;  // lanes of 9 bits in 16
    const std::uint32_t carry = sum & 0x01000100u;
    return (sum | (carry - (carry >> 8))) & 0x00ff00ffu;
}

// Adds light of premultiplied colour `add` (scaled by `amount` 0…256) to a pixel, each
// channel saturating.
inline std::uint32_t lighten(std::uint32_t pixel, std::uint32_t add, std::uint32_t amount) {
    const std::uint32_t rb = ((add & 0x00ff00ffu) * amount >> 8) & 0x00ff00ffu;
    const std::uint32_t ag = (((add >> 8) & 0x00ff00ffu) * amount >> 8) & 0x00ff00ffu;
    return saturatingAdd(pixel & 0x00ff00ffu, rb) | saturatingAdd((pixel >> 8) & 0x00ff00ffu, ag) << 8;
}

std::uint32_t premultipliedTint(const WarpTint& tint) {
    const auto channel = [&](float value) {
        return static_cast<std::uint32_t>(std::lround(std::clamp(value * tint.alpha, 0.0f, 1.0f) * 255));
    };
    return channel(1) << 24 | channel(tint.red) << 16 | channel(tint.green) << 8 | channel(tint.blue);
}

// What every pixel of one warp call shares.
struct Sampler {
    PixelsIn in;
    std::uint32_t tint = 0;  // premultiplied
    float toInX = 1;
    float toInY = 1;
    float maxX = 0;
    float maxY = 0;
    // Near the picture's left, right and bottom edges the bending and the light fade out
    // over this many pixels, so nothing is read from past the picture and the bent part
    // meets the screen beside it without a seam.
    float taper = 1;
    float width = 0;
    float height = 0;
};

// 1 inside, easing to 0 at the left, right and bottom edges.
inline float edgeFactor(const Sampler& s, float px, float py) {
    const float d = std::min({px, s.width - px, s.height - py}) / s.taper;
    const float f = std::clamp(d, 0.0f, 1.0f);
    return f * f * (3 - 2 * f);
}

// One output pixel at (px, py): read from where the fields move it, bilinearly, and lit.
template <int Fields>
std::uint32_t warpPixel(const Sampler& s, const std::array<const RadialField*, Fields>& fields,
                        float px, float py) {
    float mx = 0;
    float my = 0;
    float light = 0;
    for (const RadialField* f : fields) {
        const float dx = px - f->cx;
        const float dy = py - f->cy;
        const float r = std::sqrt(dx * dx + dy * dy);
        const auto i = static_cast<std::size_t>(std::min(r * invTableStep, static_cast<float>(f->size() - 1)));
        light += f->light[i];
        mx += dx * f->ratio[i];
        my += dy * f->ratio[i];
    }
    const float edge = edgeFactor(s, px, py);
    const float sx = px + mx * edge;
    const float sy = py + my * edge;
    light *= edge;
    const float ix = std::clamp(sx * s.toInX - 0.5f, 0.0f, s.maxX);
    const float iy = std::clamp(sy * s.toInY - 0.5f, 0.0f, s.maxY);
    const int ax = static_cast<int>(ix);
    const int ay = static_cast<int>(iy);
    const int bx = std::min(ax + 1, s.in.width - 1);
    const int by = std::min(ay + 1, s.in.height - 1);
    const auto wx = static_cast<std::uint32_t>((ix - ax) * 256);
    const auto wy = static_cast<std::uint32_t>((iy - ay) * 256);
    const std::uint32_t* top = s.in.data + static_cast<std::ptrdiff_t>(ay) * s.in.stride;
    const std::uint32_t* bottom = s.in.data + static_cast<std::ptrdiff_t>(by) * s.in.stride;
    const std::uint32_t pixel = blend(blend(top[ax], top[bx], wx), blend(bottom[ax], bottom[bx], wx), wy);
    if (light <= quietLight) return pixel;
    return lighten(pixel, s.tint, static_cast<std::uint32_t>(std::min(light, 1.0f) * 256));
}

#if defined(__SSE2__)
struct Halves {
    __m128i low;   // pixels 0 and 1
    __m128i high;  // pixels 2 and 3
};

// Four 16-bit weights (one per pixel, for its four channels) of pixels 0–1 and 2–3.
inline Halves perChannel(__m128i weights) {
    const __m128i w16 = _mm_packs_epi32(weights, weights);  // w0 w1 w2 w3 w0 w1 w2 w3
    const __m128i pairs = _mm_unpacklo_epi16(w16, w16);    // w0 w0 w1 w1 w2 w2 w3 w3
    return {_mm_unpacklo_epi32(pairs, pairs), _mm_unpackhi_epi32(pairs, pairs)};
}

// a + (b − a) × w / 128 in 16-bit lanes holding 0…255, w 0…128.
inline __m128i mix(__m128i a, __m128i b, __m128i w) {
    return _mm_add_epi16(a, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(b, a), w), 7));
}

// Four output pixels from x on in row py: what warpPixel gives, four at a time.
template <int Fields>
void warpFour(const Sampler& s, const std::array<const RadialField*, Fields>& fields, float x,
              float py, std::uint32_t* out) {
    const __m128 px = _mm_add_ps(_mm_set1_ps(x + 0.5f), _mm_set_ps(3, 2, 1, 0));
    __m128 mx = _mm_setzero_ps();
    __m128 my = _mm_setzero_ps();
    __m128 light = _mm_setzero_ps();
    alignas(16) std::int32_t index[4];
    for (const RadialField* f : fields) {
        const __m128 dx = _mm_sub_ps(px, _mm_set1_ps(f->cx));
        const float dyScalar = py - f->cy;
        const __m128 dy = _mm_set1_ps(dyScalar);
        const __m128 r = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_set1_ps(dyScalar * dyScalar)));
        const __m128 at = _mm_min_ps(_mm_mul_ps(r, _mm_set1_ps(invTableStep)),
                                     _mm_set1_ps(static_cast<float>(f->size() - 1)));
        _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_cvttps_epi32(at));
        const float* ratio = f->ratio.data();
        const float* lights = f->light.data();
        const __m128 k = _mm_set_ps(ratio[index[3]], ratio[index[2]], ratio[index[1]], ratio[index[0]]);
        light = _mm_add_ps(light, _mm_set_ps(lights[index[3]], lights[index[2]], lights[index[1]],
                                             lights[index[0]]));
        mx = _mm_add_ps(mx, _mm_mul_ps(dx, k));
        my = _mm_add_ps(my, _mm_mul_ps(dy, k));
    }
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1);
    // The edge factor, as edgeFactor gives it.
    const __m128 near = _mm_min_ps(_mm_min_ps(px, _mm_sub_ps(_mm_set1_ps(s.width), px)),
                                   _mm_set1_ps(s.height - py));
    const __m128 f = _mm_min_ps(_mm_max_ps(_mm_mul_ps(near, _mm_set1_ps(1 / s.taper)), zero), one);
    const __m128 edge = _mm_mul_ps(_mm_mul_ps(f, f), _mm_sub_ps(_mm_set1_ps(3), _mm_add_ps(f, f)));
    const __m128 sx = _mm_add_ps(px, _mm_mul_ps(mx, edge));
    const __m128 sy = _mm_add_ps(_mm_set1_ps(py), _mm_mul_ps(my, edge));
    light = _mm_mul_ps(light, edge);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 ix = _mm_min_ps(_mm_max_ps(_mm_sub_ps(_mm_mul_ps(sx, _mm_set1_ps(s.toInX)), half), zero),
                                 _mm_set1_ps(s.maxX));
    const __m128 iy = _mm_min_ps(_mm_max_ps(_mm_sub_ps(_mm_mul_ps(sy, _mm_set1_ps(s.toInY)), half), zero),
                                 _mm_set1_ps(s.maxY));
    const __m128i ax = _mm_cvttps_epi32(ix);
    const __m128i ay = _mm_cvttps_epi32(iy);
    const __m128 steps = _mm_set1_ps(128);
    const __m128i wx = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(ix, _mm_cvtepi32_ps(ax)), steps));
    const __m128i wy = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(iy, _mm_cvtepi32_ps(ay)), steps));
    alignas(16) std::int32_t xs[4];
    alignas(16) std::int32_t ys[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(xs), ax);
    _mm_store_si128(reinterpret_cast<__m128i*>(ys), ay);
    alignas(16) std::uint32_t tl[4], tr[4], bl[4], br[4];
    for (int j = 0; j < 4; ++j) {
        const int bx = std::min(xs[j] + 1, s.in.width - 1);
        const int by = std::min(ys[j] + 1, s.in.height - 1);
        const std::uint32_t* top = s.in.data + static_cast<std::ptrdiff_t>(ys[j]) * s.in.stride;
        const std::uint32_t* bottom = s.in.data + static_cast<std::ptrdiff_t>(by) * s.in.stride;
        tl[j] = top[xs[j]];
        tr[j] = top[bx];
        bl[j] = bottom[xs[j]];
        br[j] = bottom[bx];
    }
    const __m128i z = _mm_setzero_si128();
    const Halves wxs = perChannel(wx);
    const Halves wys = perChannel(wy);
    const __m128i TL = _mm_load_si128(reinterpret_cast<const __m128i*>(tl));
    const __m128i TR = _mm_load_si128(reinterpret_cast<const __m128i*>(tr));
    const __m128i BL = _mm_load_si128(reinterpret_cast<const __m128i*>(bl));
    const __m128i BR = _mm_load_si128(reinterpret_cast<const __m128i*>(br));
    __m128i low = mix(mix(_mm_unpacklo_epi8(TL, z), _mm_unpacklo_epi8(TR, z), wxs.low),
                      mix(_mm_unpacklo_epi8(BL, z), _mm_unpacklo_epi8(BR, z), wxs.low), wys.low);
    __m128i high = mix(mix(_mm_unpackhi_epi8(TL, z), _mm_unpackhi_epi8(TR, z), wxs.high),
                       mix(_mm_unpackhi_epi8(BL, z), _mm_unpackhi_epi8(BR, z), wxs.high), wys.high);
    // Light: the tint times each pixel's light (0…256), added; packing saturates.
    const __m128i amount = _mm_cvttps_epi32(_mm_mul_ps(_mm_min_ps(light, _mm_set1_ps(1)), _mm_set1_ps(256)));
    const Halves amounts = perChannel(amount);
    const __m128i tint = _mm_slli_epi16(_mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(s.tint)), z), 8);
    low = _mm_add_epi16(low, _mm_mulhi_epu16(tint, amounts.low));
    high = _mm_add_epi16(high, _mm_mulhi_epu16(tint, amounts.high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
}
#endif

// Runs [x0, x1) of one row through the fields given.
template <int Fields>
void warpRun(const Sampler& s, const std::array<const RadialField*, Fields>& fields, int x0, int x1,
             float py, std::uint32_t* row) {
    int x = x0;
#if defined(__SSE2__)
    for (; x + 4 <= x1; x += 4) warpFour<Fields>(s, fields, static_cast<float>(x), py, row + x);
#endif
    for (; x < x1; ++x) row[x] = warpPixel<Fields>(s, fields, x + 0.5f, py);
}

// Reads every output pixel of the fields' spans from where the fields move it, bilinearly,
// and lights it in the tint. Each run of a row is worked with only the fields active there.
template <int Fields>
WarpSpans warpSpans(PixelsIn in, PixelsOut out, const std::array<const RadialField*, Fields>& fields,
                    const WarpTint& tint, float taper) {
    static_assert(Fields == 1 || Fields == 2);
    WarpSpans written;
    if (!in.data || !out.data || in.width <= 0 || in.height <= 0 || out.width <= 0 || out.height <= 0)
        return written;
    const Sampler sampler{in,
                          premultipliedTint(tint),
                          static_cast<float>(in.width) / static_cast<float>(out.width),
                          static_cast<float>(in.height) / static_cast<float>(out.height),
                          static_cast<float>(in.width - 1),
                          static_cast<float>(in.height - 1),
                          std::max(taper, 1.0f),
                          static_cast<float>(out.width),
                          static_cast<float>(out.height)};
    std::array<std::vector<std::pair<int, int>>, Fields> own;
    std::vector<int> cuts;
    for (int y = 0; y < out.height; ++y) {
        bool any = false;
        for (int f = 0; f < Fields; ++f) {
            own[static_cast<std::size_t>(f)].clear();
            rowSpans(*fields[static_cast<std::size_t>(f)], y, out.width, own[static_cast<std::size_t>(f)]);
            any = any || !own[static_cast<std::size_t>(f)].empty();
        }
        if (!any) continue;
        // Where each field is active along the row: cut the row at every edge of a run.
        cuts.clear();
        for (const auto& runs : own)
            for (const auto& [a, b] : runs) {
                cuts.push_back(a);
                cuts.push_back(b);
            }
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        auto covers = [](const std::vector<std::pair<int, int>>& runs, int x) {
            for (const auto& [a, b] : runs)
                if (a <= x && x < b) return true;
            return false;
        };
        const float py = y + 0.5f;
        std::uint32_t* row = out.data + static_cast<std::ptrdiff_t>(y) * out.stride;
        for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
            const int x0 = cuts[c];
            const int x1 = cuts[c + 1];
            const bool first = covers(own[0], x0);
            const bool second = Fields == 2 && covers(own[Fields - 1], x0);
            if (!first && !second) continue;
            if (!written.empty() && written.back().row == y && written.back().x1 == x0)
                written.back().x1 = x1;
            else
                written.push_back({y, x0, x1});
            if (first && second)
                warpRun<Fields>(sampler, fields, x0, x1, py, row);
            else
                warpRun<1>(sampler, {fields[first ? 0 : Fields - 1]}, x0, x1, py, row);
        }
    }
    return written;
}

}  // namespace

WarpSpans notchWarp(PixelsIn in, PixelsOut out, const NotchWarpArgs& a) {
    const float s = a.scale;
    const float t = std::clamp(a.time, 0.0f, a.duration);
    const float b = a.bang;
    // Gathering: the band is drawn in towards the notch until the bang, and lets go at once.
    const float pinchRadius = 150 * s;
    const float pinch = 0.85f * std::pow(smoothstep(0, b, t), 2.0f) * (1 - smoothstep(b, b + 0.16f, t));
    // The ring that leaves the notch at the bang and calms down by the end.
    const float reach = std::hypot(std::max(a.originX, a.width - a.originX), a.height - a.originY);
    const float p = t > b ? (t - b) / std::max(a.duration - b, 1e-3f) : -1;
    const float ringRadius = p < 0 ? 0 : (24 + (reach + 60 - 24) * easeOut(p, 2)) * s;
    const float ringWidth = (34 + 24 * std::max(p, 0.0f)) * s;
    const float ringHeight = p < 0 ? 0 : 24 * s * std::pow(1 - p, 1.6f) * std::min(1.0f, (t - b) / 0.06f);
    const float crest = p < 0 ? 0 : 0.55f * std::pow(1 - p, 1.2f);
    // A flash of the tint around the notch at the bang.
    const float flash = std::max(0.0f, t < b ? (t - (b - 0.2f)) / 0.2f : 1 - (t - b) / 0.3f);
    const float flashRadius = 70 * s;

    const float maxRadius = std::max({pinchRadius, ringRadius + 2 * ringWidth, 3 * flashRadius});
    const RadialField field = tabulate(a.originX * s, a.originY * s, maxRadius, notchWarpReach * s,
                                       [&](float r) -> std::pair<float, float> {
                                           float shift = pinch * lensShape(r, pinchRadius);
                                           float light = 0.6f * flash * std::exp(-(r * r) / (flashRadius * flashRadius));
                                           if (ringHeight > 0) {
                                               const float u = (r - ringRadius) / ringWidth;
                                               shift += ringHeight * ringShape(u);
                                               light += crest * std::exp(-2 * (u + 0.3f) * (u + 0.3f));
                                           }
                                           return {shift, light};
                                       });
    return warpSpans<1>(in, out, {&field}, a.tint, edgeTaper * s);
}

WarpSpans airdropWarp(PixelsIn in, PixelsOut out, const AirdropWarpArgs& a) {
    const float s = a.scale;
    const float t = std::clamp(a.time, 0.0f, a.duration);
    const float b = a.bang;
    // The lens at the glow point swells until the bang, lit from inside, and goes.
    const float lensRadius = 120 * s;
    const float lens = 0.5f * smoothstep(0, b, t) * (1 - smoothstep(b, b + 0.25f, t));
    const float orb = 0.7f * std::pow(smoothstep(0.1f, b, t), 1.5f) * (1 - smoothstep(b, b + 0.45f, t));
    const float orbRadius = 46 * s;
    const RadialField glow = tabulate(a.glowX * s, a.glowY * s, std::max(lensRadius, 3 * orbRadius),
                                      airdropWarpReach * s, [&](float r) -> std::pair<float, float> {
                                          return {-lens * lensShape(r, lensRadius),
                                                  orb * std::exp(-(r * r) / (orbRadius * orbRadius))};
                                      });

    // Two rings leave the notch at the bang and cross the whole screen.
    const float width = out.width / std::max(s, 1e-3f);
    const float height = out.height / std::max(s, 1e-3f);
    const float reach = std::hypot(std::max(a.originX, width - a.originX), height - a.originY);
    const float p = t > b ? (t - b) / std::max(a.duration - b, 1e-3f) : -1;
    const float main = p < 0 ? 0 : (30 + (reach + 120 - 30) * easeOut(p, 3)) * s;
    const float mainWidth = (44 + 36 * std::max(p, 0.0f)) * s;
    const float height1 = p < 0 ? 0 : 34 * s * std::pow(1 - p, 1.4f) * std::min(1.0f, (t - b) / 0.08f);
    const float echo = 0.6f * main;
    const float echoWidth = 0.8f * mainWidth;
    const float height2 = echo > 20 * s ? 0.45f * height1 : 0;
    const float crest = p < 0 ? 0 : 0.45f * std::pow(1 - p, 1.3f);
    const RadialField rings = tabulate(
        a.originX * s, a.originY * s, main + 2 * mainWidth, airdropWarpReach * s,
        [&](float r) -> std::pair<float, float> {
            if (height1 <= 0) return {0, 0};
            const float u1 = (r - main) / mainWidth;
            const float u2 = (r - echo) / echoWidth;
            const float shift = height1 * ringShape(u1) + height2 * ringShape(u2);
            const float light = crest * std::exp(-2 * (u1 + 0.3f) * (u1 + 0.3f)) +
                                0.45f * crest * std::exp(-2 * (u2 + 0.3f) * (u2 + 0.3f));
            return {shift, light};
        });
    return warpSpans<2>(in, out, {&rings, &glow}, a.tint, edgeTaper * s);
}

void WarpCanvas::resize(int width, int height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
    last_.clear();
}

PixelsOut WarpCanvas::pixels() { return {pixels_.data(), width_, height_, width_}; }

void WarpCanvas::clearLast() {
    for (const WarpSpan& span : last_)
        std::memset(pixels_.data() + static_cast<std::ptrdiff_t>(span.row) * width_ + span.x0, 0,
                    static_cast<std::size_t>(span.x1 - span.x0) * sizeof(std::uint32_t));
    last_.clear();
}

WarpCanvas::Box WarpCanvas::bounds(const WarpSpans& spans) {
    if (spans.empty()) return {};
    int left = spans.front().x0, right = spans.front().x1;
    for (const WarpSpan& span : spans) {
        left = std::min(left, span.x0);
        right = std::max(right, span.x1);
    }
    return {left, spans.front().row, right - left, spans.back().row + 1 - spans.front().row};
}

}  // namespace pindle
