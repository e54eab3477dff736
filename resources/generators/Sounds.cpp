// Synthesises the notification sounds into 16-bit mono WAV files:
//
//     pindle_make_sounds OUTPUT_FOLDER
//
// tap-2 and tap-3: two and three light taps on a glass, the second set quicker and brighter;
// meow-short and meow-long: a small cat's meow, the long one rising higher and lasting longer;
// caffeine-on and caffeine-off: a spoon's clink on a cup and two warm notes, rising when the
// keep-awake switch turns on and falling when it turns off.
// Everything is additive synthesis: the glass is a few inharmonic partials that ring down, the
// meow a voice of harmonics shaped by moving vowel resonances, so nothing is recorded.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int rate = 44100;
constexpr double pi = 3.14159265358979323846;

using Samples = std::vector<double>;

double smoothstep(double a, double b, double x) {
    const double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// --- Glass -------------------------------------------------------------------------------

// One tap: a short click of filtered noise and the partials of a thin glass ringing down,
// the higher ones faster.
void addTap(Samples& out, double at, double pitch, double gain, std::mt19937& noise) {
    struct Partial {
        double ratio, level, decay;
    };
    const Partial partials[] = {
        {1.0, 1.0, 9}, {2.32, 0.55, 14}, {4.25, 0.3, 22}, {6.63, 0.14, 34}, {9.38, 0.06, 48},
    };
    std::normal_distribution<double> white(0, 1);
    const int start = static_cast<int>(at * rate);
    const int length = static_cast<int>(0.45 * rate);
    double low = 0;
    for (int n = 0; n < length && start + n < static_cast<int>(out.size()); ++n) {
        const double t = static_cast<double>(n) / rate;
        const double attack = smoothstep(0, 0.0015, t);
        double v = 0;
        for (const Partial& p : partials)
            if (pitch * p.ratio < 0.4 * rate)  // nothing near the top of the band, which would fold back
                v += p.level * std::exp(-p.decay * t) * std::sin(2 * pi * pitch * p.ratio * t);
        // The knock of the fingertip: a few milliseconds of high noise.
        const double hiss = white(noise);
        low += 0.35 * (hiss - low);
        v += 0.5 * (hiss - low) * std::exp(-t / 0.0025);
        out[static_cast<std::size_t>(start + n)] += gain * attack * v;
    }
}

Samples glass(int taps) {
    std::mt19937 noise(7 + taps);
    const double gap = taps == 2 ? 0.13 : 0.1;
    Samples out(static_cast<std::size_t>((gap * (taps - 1) + 0.45) * rate), 0.0);
    for (int i = 0; i < taps; ++i) {
        const double pitch = 2350 * (1 + 0.035 * i);
        const double gain = (taps == 3 ? 0.34 : 0.3) * (i == taps - 1 ? 1.0 : 0.85);
        addTap(out, i * gap, pitch, gain, noise);
    }
    return out;
}

// --- Meow --------------------------------------------------------------------------------

struct Formant {
    double frequency, width, level;
};

// The vowel resonances of a small cat's "mi-aa-u", along the call (0 … 1).
std::vector<Formant> vowelAt(double x) {
    const auto mix = [](double a, double b, double t) { return a + (b - a) * t; };
    // i → a between 0.1 and 0.45, a → u from 0.6 to the end.
    const double open = smoothstep(0.08, 0.45, x);
    const double close = smoothstep(0.6, 1.0, x);
    const double f1 = mix(mix(420, 1050, open), 600, close);
    const double f2 = mix(mix(2300, 1700, open), 1050, close);
    const double f3 = mix(3300, 2900, open);
    return {{f1, 180, 1.0}, {f2, 260, 0.7}, {f3, 400, 0.35}, {4600, 700, 0.12}};
}

double envelopeAt(const std::vector<Formant>& formants, double frequency) {
    double level = 0;
    for (const Formant& f : formants) {
        const double d = (frequency - f.frequency) / f.width;
        level += f.level / (1 + d * d);
    }
    return level;
}

Samples meow(double seconds, double low, double high, double gain) {
    const std::size_t length = static_cast<std::size_t>(seconds * rate);
    Samples out(length, 0.0);
    std::mt19937 noise(11);
    std::normal_distribution<double> white(0, 1);
    std::vector<double> phases(40, 0.0);
    double breath = 0;
    for (std::size_t n = 0; n < length; ++n) {
        const double t = static_cast<double>(n) / rate;
        const double x = t / seconds;
        // Pitch rises to its peak a third of the way, then falls below the start.
        const double rise = smoothstep(0, 0.32, x);
        const double fall = smoothstep(0.4, 1.0, x);
        const double vibrato = 1 + 0.012 * std::sin(2 * pi * 5.5 * t) * smoothstep(0.2, 0.5, x);
        const double f0 = (low + (high - low) * rise - (high - 0.85 * low) * fall) * vibrato;
        // Mouth: a soft "m" at first, full in the middle, closing at the end.
        const double loudness = smoothstep(0, 0.07, x) * (1 - smoothstep(0.72, 1.0, x)) * (0.55 + 0.45 * smoothstep(0.05, 0.25, x));
        const std::vector<Formant> vowel = vowelAt(x);
        double v = 0;
        for (std::size_t k = 1; k <= phases.size(); ++k) {
            const double f = f0 * static_cast<double>(k);
            if (f > 9000) break;
            phases[k - 1] += 2 * pi * f / rate;
            // A voice source falls with the harmonic number; the vowel shapes it.
            v += envelopeAt(vowel, f) / std::sqrt(static_cast<double>(k)) * std::sin(phases[k - 1]);
        }
        breath += 0.2 * (white(noise) - breath);
        v += 0.06 * breath * envelopeAt(vowel, 2500);
        out[n] = gain * loudness * v;
    }
    return out;
}

// --- Cup ---------------------------------------------------------------------------------

// A soft rounded note: a fundamental with a little of its octave and twelfth, ringing down.
void addNote(Samples& out, double at, double pitch, double gain) {
    const int start = static_cast<int>(at * rate);
    const int length = static_cast<int>(0.5 * rate);
    for (int n = 0; n < length && start + n < static_cast<int>(out.size()); ++n) {
        const double t = static_cast<double>(n) / rate;
        const double v = std::sin(2 * pi * pitch * t) + 0.25 * std::sin(2 * pi * 2 * pitch * t) * std::exp(-6 * t) +
                         0.08 * std::sin(2 * pi * 3 * pitch * t) * std::exp(-10 * t);
        out[static_cast<std::size_t>(start + n)] += gain * smoothstep(0, 0.006, t) * std::exp(-7 * t) * v;
    }
}

Samples cup(bool rising) {
    std::mt19937 noise(23);
    Samples out(static_cast<std::size_t>(0.75 * rate), 0.0);
    // The spoon: a short, lower and duller knock than the glass.
    addTap(out, 0, 1480, 0.22, noise);
    const double low = 587.33, high = 880.0;  // D5 and A5
    addNote(out, 0.07, rising ? low : high, 0.5);
    addNote(out, 0.19, rising ? high : low, 0.5);
    return out;
}

// --- Files -------------------------------------------------------------------------------

void normalise(Samples& samples, double peak) {
    double most = 0;
    for (double s : samples) most = std::max(most, std::fabs(s));
    if (most > 0)
        for (double& s : samples) s *= peak / most;
    // Short fades, so no file starts or ends with a click.
    const std::size_t fade = std::min<std::size_t>(samples.size() / 2, rate / 200);
    for (std::size_t i = 0; i < fade; ++i) {
        const double g = static_cast<double>(i) / static_cast<double>(fade);
        samples[i] *= g;
        samples[samples.size() - 1 - i] *= g;
    }
}

void put16(std::ofstream& out, std::uint16_t v) {
    const char bytes[] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    out.write(bytes, 2);
}

void put32(std::ofstream& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

bool writeWave(const std::filesystem::path& file, const Samples& samples) {
    std::ofstream out(file, std::ios::binary);
    const std::uint32_t bytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    put32(out, 36 + bytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, rate);
    put32(out, rate * 2);
    put16(out, 2);
    put16(out, 16);
    out.write("data", 4);
    put32(out, bytes);
    for (double s : samples)
        put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0, 1.0) * 32767))));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pindle_make_sounds OUTPUT_FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    struct Sound {
        const char* name;
        Samples samples;
        double peak;
    };
    std::vector<Sound> sounds = {
        {"tap-2", glass(2), 0.55},
        {"tap-3", glass(3), 0.7},
        {"meow-short", meow(0.55, 560, 760, 1), 0.5},
        {"meow-long", meow(0.95, 600, 900, 1), 0.62},
        {"caffeine-on", cup(true), 0.5},
        {"caffeine-off", cup(false), 0.45},
    };
    for (Sound& sound : sounds) {
        normalise(sound.samples, sound.peak);
        if (!writeWave(folder / (std::string(sound.name) + ".wav"), sound.samples)) {
            std::fprintf(stderr, "pindle_make_sounds: cannot write %s\n", sound.name);
            return 1;
        }
    }
    std::printf("pindle_make_sounds: %zu sounds in %s\n", sounds.size(), folder.c_str());
    return 0;
}
