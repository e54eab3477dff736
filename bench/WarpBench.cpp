// The arrival wave's two screen warps, one frame at a time on one core, over a band of
// 1200 × 200 pixels at scale 2 (600 × 100 points), and over one twice as wide and high (the
// live warp's widest band is 1520 × 600 pixels), of a busy picture: each effect's frames at
// every 1/60 s of its run. A frame's time is the thread's own CPU time, the best of its repeats
// (what it costs on a core the machine leaves alone); the figures are the mean over the run
// and the slowest moment. Plain program: bench_warp [repeats]
#include <algorithm>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "mascot/Warps.h"

namespace {

using namespace pindle;
// Milliseconds of CPU time this thread has used.
double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

constexpr float scale = 2;

// Stripes and checks in many colours, opaque, so every read pixel differs from its neighbours.
std::vector<std::uint32_t> picture(int width, int height) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t r = static_cast<std::uint32_t>((x * 7 + y * 3) & 0xff);
            const std::uint32_t g = static_cast<std::uint32_t>(((x / 24 + y / 24) % 2) ? 220 : 40);
            const std::uint32_t b = static_cast<std::uint32_t>((y * 5) & 0xff);
            pixels[static_cast<std::size_t>(y) * width + x] = 0xff000000u | r << 16 | g << 8 | b;
        }
    return pixels;
}

struct Figures {
    double mean = 0;
    double slowest = 0;
    float slowestAt = 0;
    std::size_t pixels = 0;  // written in the slowest frame
};

Figures run(const char* name, float duration, int repeats,
            const std::function<WarpSpans(float)>& frame) {
    std::vector<float> moments;
    for (int i = 0; i / 60.0f <= duration + 1e-4f; ++i) moments.push_back(i / 60.0f);
    std::vector<double> best(moments.size(), 1e9);
    std::vector<std::size_t> bent(moments.size(), 0);
    for (int r = 0; r < repeats; ++r) {
        for (std::size_t m = 0; m < moments.size(); ++m) {
            const double start = threadMilliseconds();
            const WarpSpans spans = frame(moments[m]);
            const double ms = threadMilliseconds() - start;
            best[m] = std::min(best[m], ms);
            bent[m] = 0;
            for (const WarpSpan& s : spans) bent[m] += static_cast<std::size_t>(s.x1 - s.x0);
        }
    }
    Figures f;
    for (std::size_t m = 0; m < moments.size(); ++m) {
        f.mean += best[m] / static_cast<double>(moments.size());
        if (best[m] > f.slowest) {
            f.slowest = best[m];
            f.slowestAt = moments[m];
            f.pixels = bent[m];
        }
    }
    std::printf("%-12s %3zu moments  mean %6.3f ms  slowest %6.3f ms (t = %.3f s, %zu pixels bent)\n", name,
                moments.size(), f.mean, f.slowest, f.slowestAt, f.pixels);
    return f;
}

void measure(int width, int height, int repeats) {
    const std::vector<std::uint32_t> source = picture(width, height);
    std::vector<std::uint32_t> target(source.size());
    const PixelsIn in{source.data(), width, height, width};
    const PixelsOut out{target.data(), width, height, width};
    const WarpTint tint{1.0f, 0.58f, 0.0f, 1.0f};
    const float w = width / scale;
    const float h = height / scale;
    std::printf("band %d x %d pixels (%.0f x %.0f points at scale %.0f), best of %d runs\n", width, height,
                w, h, scale, repeats);
    run("notchWarp", 1.3f, repeats, [&](float t) {
        NotchWarpArgs args;
        args.originX = w / 2;
        args.originY = 16;
        args.width = w;
        args.height = h;
        args.time = t;
        args.tint = tint;
        args.scale = scale;
        return notchWarp(in, out, args);
    });
    run("airdropWarp", 2.4f, repeats, [&](float t) {
        AirdropWarpArgs args;
        args.originX = w / 2;
        args.originY = 16;
        args.glowX = w / 2;
        args.glowY = 38;
        args.time = t;
        args.tint = tint;
        args.scale = scale;
        return airdropWarp(in, out, args);
    });
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    measure(1200, 200, repeats);
    measure(2400, 400, repeats);
    return 0;
}
