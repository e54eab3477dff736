/*
 * Turns the stored settings, the installed providers and their activity times into the lists to
 * display. Stored text goes through decode into shown, whose result strip narrows to the few that
 * fit beside the notch. toggle produces the new picks after a choice, and encode turns a list back
 * into text for storing. No state is kept between calls; each result depends on the arguments
 * alone.
 */
#include "RivirOzid/LimitSelection.h"

#include <algorithm>

#include <utf8proc.h>

namespace pindle::LimitSelection {

namespace {

bool contains(const std::vector<Provider>& list, Provider provider) {
    return std::find(list.begin(), list.end(), provider) != list.end();
}

// White space that is not a line break: space separators and the tab.
bool isBlank(utf8proc_int32_t cp) {
    return cp == '\t' || utf8proc_category(cp) == UTF8PROC_CATEGORY_ZS;
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty()) {
        utf8proc_int32_t cp = 0;
        auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                  static_cast<utf8proc_ssize_t>(text.size()), &cp);
        // Empty or malformed text stops the trimming, and so does a line break, which therefore
        // stays part of the name and keeps it from being a plain match.
        if (n <= 0 || !isBlank(cp)) break;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    while (!text.empty()) {
        // Steps back over continuation bytes to the start of the last code point. A no-break space
        // is C2 A0: A0 is a continuation byte, so start moves to C2 and both bytes are removed
        // together.
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::string_view last = text.substr(start);
        utf8proc_int32_t cp = 0;
        auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(last.data()),
                                  static_cast<utf8proc_ssize_t>(last.size()), &cp);
        // The decoded length must cover the whole tail; otherwise the end is malformed and is left
        // as it is.
        if (n != static_cast<utf8proc_ssize_t>(last.size()) || !isBlank(cp)) break;
        text.remove_suffix(last.size());
    }
    return text;
}

}  // namespace

std::string encode(const std::vector<Provider>& providers) {
    std::string text;
    for (Provider provider : providers) {
        if (!text.empty()) text += ',';
        text += rawValue(provider);
    }
    return text;
}

std::vector<Provider> decode(std::optional<std::string_view> stored) {
    std::vector<Provider> result;
    std::string_view rest = stored.value_or(std::string_view{});
    while (!rest.empty()) {
        auto comma = rest.find(',');
        // Without a comma the piece is all that remains, and rest becomes empty, which ends the
        // loop.
        std::string_view piece = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        auto provider = providerFromRaw(trimBlanks(piece));
        if (provider && !contains(result, *provider)) result.push_back(*provider);
    }
    return result;
}

std::vector<Provider> shown(std::optional<std::string_view> stored,
                            const std::set<Provider>& installed) {
    // Stored but empty text is a choice of no providers and shows none; only a missing setting
    // brings in the defaults.
    const std::vector<Provider> wanted =
        stored ? decode(stored) : std::vector<Provider>(defaultShown.begin(), defaultShown.end());
    std::vector<Provider> result;
    for (Provider provider : allProviders)
        if (contains(wanted, provider) && installed.count(provider)) result.push_back(provider);
    return result;
}

std::vector<Provider> strip(bool automatic, const std::vector<Provider>& picks,
                            const std::vector<Provider>& shown, int count,
                            const std::map<Provider, double>& lastActivity) {
    if (count < 1) return {};
    // count is at least 1 here, so the cast cannot wrap a negative number into a huge one.
    const std::size_t n = static_cast<std::size_t>(std::min(count, maxStrip));

    if (automatic) {
        std::vector<Provider> byTime = shown;
        auto when = [&](Provider p) -> std::optional<double> {
            auto it = lastActivity.find(p);
            if (it == lastActivity.end()) return std::nullopt;
            return it->second;
        };
        // Never-active providers count as the distant past; ties keep the shown order.
        std::stable_sort(byTime.begin(), byTime.end(), [&](Provider a, Provider b) {
            // Two providers without a time compare as equal both ways, which the sort needs for a
            // consistent order.
            auto ta = when(a), tb = when(b);
            if (!tb) return ta.has_value();
            return ta && *ta > *tb;
        });
        // The sort only decides who stays; the loop below restores the shown order. With times 10,
        // none and 30 and n = 2, the third and first are kept and returned as first, third.
        byTime.resize(std::min(n, byTime.size()));
        std::vector<Provider> result;
        for (Provider provider : shown)
            if (contains(byTime, provider) && !contains(result, provider))
                result.push_back(provider);
        return result;
    }

    std::vector<Provider> result;
    for (Provider provider : picks)
        if (contains(shown, provider)) result.push_back(provider);
    // When none of the picks is shown any more, the strip falls back to the first shown providers
    // instead of staying empty.
    if (result.empty()) result = shown;
    result.resize(std::min(n, result.size()));
    return result;
}

bool canPick(Provider provider, const std::vector<Provider>& picks, int count) {
    // A provider already picked can always be chosen again, to remove it. The signed cast makes a
    // negative count compare as less than any size.
    return contains(picks, provider) || static_cast<std::int64_t>(picks.size()) < count;
}

std::vector<Provider> toggle(Provider provider, const std::vector<Provider>& picks, int count) {
    if (contains(picks, provider)) {
        std::vector<Provider> rest;
        for (Provider p : picks)
            if (p != provider) rest.push_back(p);
        return rest;
    }
    // With room for one, a new choice replaces the old pick instead of being refused.
    if (count == 1) return {provider};
    if (static_cast<std::int64_t>(picks.size()) < count) {
        std::vector<Provider> more = picks;
        more.push_back(provider);
        return more;
    }
    // The picks are full, so the choice changes nothing.
    return picks;
}

int defaultStripCount(double screenWidth) { return screenWidth >= wideScreenWidth ? 2 : 1; }

int stripCount(std::optional<std::int64_t> stored, double screenWidth) {
    if (!stored) return defaultStripCount(screenWidth);
    // Clamped while still 64 bits wide, so a huge stored number cannot wrap when narrowed: 5 gives
    // 2 and -3 gives 0, which leaves the strip empty.
    return static_cast<int>(std::clamp<std::int64_t>(*stored, 0, maxStrip));
}

double display(double percentage, bool remaining) {
    if (!remaining) return percentage;
    // A use of 130 percent reads as 0 remaining, not -30; the used reading above is passed on
    // unclamped.
    return std::max(100 - percentage, 0.0);
}

std::optional<double> pace(std::optional<double> fraction, bool remaining) {
    if (!fraction || !remaining) return fraction;
    // Mirrors the fraction to match a remaining reading: 0.25 becomes 0.75. A missing fraction
    // stays missing.
    return 1 - *fraction;
}

}  // namespace pindle::LimitSelection
