#pragma once
#include <chrono>
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace pindle {

// A point in time as seconds (with fraction) since 2001-01-01 00:00:00 UTC. Every date the
// system stores has this form, so it is kept as the number itself: a round trip through a
// stored file gives back the exact same value.
struct Date {
    double seconds = 0;

    // Seconds from 1970-01-01 to 2001-01-01, both UTC.
    static constexpr double unixOffset = 978307200.0;

    static constexpr Date fromUnixSeconds(double unix) { return Date{unix - unixOffset}; }
    constexpr double unixSeconds() const { return seconds + unixOffset; }

    static Date fromTimePoint(std::chrono::system_clock::time_point point) {
        using Seconds = std::chrono::duration<double>;
        return fromUnixSeconds(std::chrono::duration_cast<Seconds>(point.time_since_epoch()).count());
    }
    static Date now() { return fromTimePoint(std::chrono::system_clock::now()); }

    constexpr Date operator+(double delta) const { return Date{seconds + delta}; }
    constexpr Date operator-(double delta) const { return Date{seconds - delta}; }
    // Seconds from `earlier` to this date.
    constexpr double operator-(Date earlier) const { return seconds - earlier.seconds; }

    constexpr bool operator==(const Date&) const = default;
    constexpr std::partial_ordering operator<=>(const Date&) const = default;
};

// "YYYY-MM-DDTHH:MM:SS", optionally ".fraction" of any length, then "Z" or "+HH:MM" / "-HH:MM";
// nothing for any other text or a day that does not exist.
std::optional<Date> internetDateTime(std::string_view text);

// "2026-05-01T10:20:30Z": the date in UTC, at whole seconds (the fraction dropped).
std::string internetTimestamp(Date date);

// The agents' time stamps: an internet date-time, or failing that the same text with every
// "." and the digits after it removed, read at whole seconds.
std::optional<Date> parseISODate(std::string_view text);

}  // namespace pindle
