/*
 * Adds, compares and totals token counts without wrapping, and renders a single count as a short
 * Turkish figure. The TokenCount operations go through Saturating::add and Saturating::subtract,
 * so a result past either end of the 64-bit range sticks at that end. compactCount() picks the
 * scale and precision and turkishDecimal() has ICU write the digits; if that fails, a plain
 * to_chars form takes its place.
 */
#include "RivirOzid/TokenCount.h"

#include <charconv>
#include <limits>

#include <unicode/numberformatter.h>

namespace pindle {

namespace Saturating {

std::int64_t add(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (!__builtin_add_overflow(a, b, &result)) return result;
    // A sum overflows only when both operands have the same sign, so `b` alone tells which end was
    // passed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t subtract(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (!__builtin_sub_overflow(a, b, &result)) return result;
    // A difference overflows only when the signs differ: 0 minus the lowest value passes the top,
    // so a negative `b` means the maximum.
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace Saturating

TokenCount& TokenCount::operator+=(const TokenCount& other) {
    input = Saturating::add(input, other.input);
    cacheRead = Saturating::add(cacheRead, other.cacheRead);
    cacheWrite = Saturating::add(cacheWrite, other.cacheWrite);
    output = Saturating::add(output, other.output);
    return *this;
}

TokenCount TokenCount::excessOver(const TokenCount& base) const {
    auto above = [](std::int64_t value, std::int64_t floor) {
        // Each field is clamped alone: 5 over a base of 8 gives 0, and the shortfall is not set
        // against another field.
        const std::int64_t difference = Saturating::subtract(value, floor);
        return difference > 0 ? difference : 0;
    };
    return {above(input, base.input), above(cacheRead, base.cacheRead),
            above(cacheWrite, base.cacheWrite), above(output, base.output)};
}

std::int64_t TokenCount::sum() const {
    return Saturating::add(Saturating::add(input, cacheRead), Saturating::add(cacheWrite, output));
}

namespace {

// `value` in the Turkish form with up to `maxFraction` fraction digits, half to even, no
// grouping; nothing when the formatter fails.
std::optional<std::string> turkishDecimal(double value, int maxFraction) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text =
        icu::number::NumberFormatter::withLocale(icu::Locale("tr", "TR"))
            .precision(icu::number::Precision::minMaxFraction(0, maxFraction))
            .roundingMode(UNUM_ROUND_HALFEVEN)
            .grouping(UNUM_GROUPING_OFF)
            .formatDouble(value, status)
            .toString(status);
    if (U_FAILURE(status) || text.isEmpty()) return std::nullopt;
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

}  // namespace

std::string compactCount(std::int64_t count) {
    double scaled = 0;
    const char* suffix = "";
    if (count >= 1'000'000'000) {
        scaled = static_cast<double>(count) / 1e9;
        suffix = " Mr";
    } else if (count >= 1'000'000) {
        scaled = static_cast<double>(count) / 1e6;
        suffix = "M";
    } else if (count >= 1'000) {
        scaled = static_cast<double>(count) / 1e3;
        suffix = "K";
    } else {
        // Negative counts of any size end here too, written in full.
        return std::to_string(count);
    }
    // This is a cap, not a fixed width: 1500 scales to 1.5 and reads "1,5K", without a padding
    // zero.
    const int maxFraction = scaled < 10 ? 2 : scaled < 100 ? 1 : 0;
    if (std::optional<std::string> digits = turkishDecimal(scaled, maxFraction)) return *digits + suffix;
    char plain[32];
    // The fallback writes the shortest digits that read back as the same double, with a point and
    // unrounded: 1234 gives "1.234K". Such a form fits well within 32 characters.
    const auto written = std::to_chars(plain, plain + sizeof plain, scaled);
    return std::string(plain, written.ptr) + suffix;
}

}  // namespace pindle
