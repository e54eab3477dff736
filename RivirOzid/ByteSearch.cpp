#include "RivirOzid/ByteSearch.h"

#include <cstdint>
#include <cstring>

namespace pindle::ByteSearch {

namespace {

// 32 bytes handled as one value; the compiler maps it onto whatever vector registers the
// processor has (two SSE2 registers at the least, one AVX2 register in the clone below).
using Bytes = char __attribute__((vector_size(32), aligned(1)));
using Words = std::uint64_t __attribute__((vector_size(32), aligned(1)));
constexpr std::size_t width = sizeof(Bytes);

// The two needle bytes that are tested first. Needles here are quoted JSON keys, whose first
// and last bytes (the quotes) are everywhere in a JSON line; the letters just inside them are
// far rarer.
struct Probe {
    std::size_t first;
    std::size_t last;
};

Probe probeFor(std::string_view needle) {
    if (needle.size() >= 4 && needle.front() == '"' && needle.back() == '"') return {1, needle.size() - 2};
    return {0, needle.size() - 1};
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define PINDLE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define PINDLE_VECTOR_CLONES
#endif

PINDLE_VECTOR_CLONES std::size_t findVector(std::string_view haystack, std::string_view needle) {
    const Probe probe = probeFor(needle);
    const Bytes firstByte = Bytes{} + needle[probe.first];
    const Bytes lastByte = Bytes{} + needle[probe.last];
    const char* data = haystack.data();
    const std::size_t n = needle.size();
    std::size_t position = 0;
    // Each pass tests the needle at positions [position, position + width); its loads end at
    // position + probe.last + width <= position + n - 1 + width, inside the haystack.
    for (; position + n - 1 + width <= haystack.size(); position += width) {
        Bytes first;
        Bytes last;
        std::memcpy(&first, data + position + probe.first, width);
        std::memcpy(&last, data + position + probe.last, width);
        const Bytes both = (first == firstByte) & (last == lastByte);
        Words words;
        std::memcpy(&words, &both, width);
        if ((words[0] | words[1] | words[2] | words[3]) == 0) continue;
        for (std::size_t word = 0; word < width / 8; ++word) {
            std::uint64_t bits = words[word];
            while (bits != 0) {
                const std::size_t candidate = position + word * 8 + static_cast<std::size_t>(__builtin_ctzll(bits)) / 8;
                if (std::memcmp(data + candidate, needle.data(), n) == 0) return candidate;
                bits &= ~(std::uint64_t{0xff} << (__builtin_ctzll(bits) / 8 * 8));
            }
        }
    }
    return haystack.find(needle, position);
}

}  // namespace

std::size_t find(std::string_view haystack, std::string_view needle) {
    if (needle.size() < 2 || haystack.size() < needle.size()) return haystack.find(needle);
    return findVector(haystack, needle);
}

}  // namespace pindle::ByteSearch
