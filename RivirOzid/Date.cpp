/*
 * Converts between internet date-time text and Date, keeping no state between calls. The strict
 * reader walks the text once from left to right with a single position, checks the ranges and the
 * calendar only after the whole text has matched, and then works out the seconds. The lenient
 * reader tries the strict one first and falls back on it with the fractions cut out. The writer
 * goes the other way, in whole seconds and UTC.
 */
#include "RivirOzid/Date.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

namespace pindle {

namespace {

// Days since 1970-01-01 of a civil date, or nothing for a date that does not exist.
std::optional<long> civilDays(int year, unsigned month, unsigned day) {
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                                           std::chrono::day{day}};
    // Without this check sys_days would quietly roll over: 2023-02-29 would come out as 1 March.
    if (!date.ok()) return std::nullopt;
    return std::chrono::sys_days{date}.time_since_epoch().count();
}

}  // namespace

std::optional<Date> internetDateTime(std::string_view text) {
    std::size_t i = 0;
    auto digits = [&](std::size_t count) -> std::optional<int> {
        // Moves the position only once all the digits are there. Signs and spaces fail here, which
        // std::stoi would let through.
        if (i + count > text.size()) return std::nullopt;
        int value = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const char c = text[i + k];
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        i += count;
        return value;
    };
    auto expect = [&](char c) {
        if (i >= text.size() || text[i] != c) return false;
        ++i;
        return true;
    };
    const auto year = digits(4);
    if (!year || !expect('-')) return std::nullopt;
    const auto month = digits(2);
    if (!month || !expect('-')) return std::nullopt;
    const auto day = digits(2);
    if (!day || !expect('T')) return std::nullopt;
    const auto hour = digits(2);
    if (!hour || !expect(':')) return std::nullopt;
    const auto minute = digits(2);
    if (!minute || !expect(':')) return std::nullopt;
    const auto second = digits(2);
    if (!second) return std::nullopt;
    double fraction = 0;
    if (expect('.')) {
        double scale = 0.1;
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            fraction += (text[i] - '0') * scale;
            scale /= 10;
            ++i;
        }
        // A point needs at least one digit after it, so "10:20:30.Z" is refused.
        if (i == start) return std::nullopt;
    }
    int offset = 0;
    if (expect('Z')) {
    } else if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        const int sign = text[i] == '-' ? -1 : 1;
        ++i;
        const auto offsetHours = digits(2);
        if (!offsetHours || !expect(':')) return std::nullopt;
        const auto offsetMinutes = digits(2);
        if (!offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59) return std::nullopt;
        // The offset is local time minus UTC, hence subtracted below: 12:00:00+02:00 gives 7200
        // and becomes 10:00:00 UTC.
        offset = sign * (*offsetHours * 3600 + *offsetMinutes * 60);
    } else {
        return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    // A leap second written as 60 is refused too.
    if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    const auto days = civilDays(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
    if (!days) return std::nullopt;
    const double whole = static_cast<double>(*days) * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
    // The whole seconds are exact in a double, so the fraction goes on last, when the number is
    // smallest, and loses the least. For 2001-01-01T00:00:01.5Z, 11323 days and 1 s make
    // 978307201, less the offset 1, and with the fraction 1.5.
    return Date{whole - Date::unixOffset + fraction};
}

// Some writers put a fraction where a reader does not expect one (a second fraction, a
// fraction before the zone in an odd place): without any fraction the rest may still read.
std::optional<Date> parseISODate(std::string_view text) {
    if (std::optional<Date> date = internetDateTime(text)) return date;
    std::string whole;
    whole.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // A point with no digit after it stays in, so the second reading still fails on it.
        if (text[i] == '.' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
            ++i;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
            continue;
        }
        whole.push_back(text[i++]);
    }
    // Nothing was cut out, so a second reading would fail just as the first did.
    if (whole.size() == text.size()) return std::nullopt;
    return internetDateTime(whole);
}

std::string internetTimestamp(Date date) {
    // Rounds down, where a bare cast would round towards zero: half a second before 1970 must read
    // 23:59:59 on 31 December 1969, not midnight.
    const std::time_t whole = static_cast<std::time_t>(std::floor(date.unixSeconds()));
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return buffer;
}

}  // namespace pindle
