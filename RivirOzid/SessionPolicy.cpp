/*
 * Decides timing and limits from the arguments alone: the caller passes in the current time and
 * the stored settings, and nothing here reads a clock or a file. ContinuationCounter is the one
 * part with state; callers ask allows() before a continuation, report it with sent(), and reset
 * the count with userPrompt().
 */
#include "RivirOzid/SessionPolicy.h"

#include "RivirOzid/BridgeProtocol.h"

#include <algorithm>
#include <cmath>

namespace pindle {

namespace SessionPolicy {

double replyWindow(std::optional<double> stored, bool migrated) {
    constexpr double fallback = Bridge::stopHold.fallback;
    if (!stored || !std::isfinite(*stored)) return fallback;
    // 120 was the old default; before the migration it means "never chosen".
    if (*stored == 120 && !migrated) return fallback;
    return Bridge::stopHold.clamp(*stored);
}

bool shouldDemote(std::optional<Date> expiredAt, Date now, bool hasDraft, bool focused) {
    if (!expiredAt) return false;
    return now - *expiredAt >= 60 && !hasDraft && !focused;
}

int retentionHours(int hours) {
    return hours == 1 || hours == 6 || hours == 12 ? hours : 3;
}

// A stored value counts only if it is one of the choices: 45 with 6 legacy hours gives 360, and 45
// alone gives 180.
int retentionMinutes(std::optional<int> stored, std::optional<int> legacyHours) {
    if (stored && std::find(retentionChoices.begin(), retentionChoices.end(), *stored) !=
                      retentionChoices.end())
        return *stored;
    if (!legacyHours || *legacyHours <= 0) return 180;
    switch (*legacyHours) {
        case 1: return 60;
        case 6: return 360;
        case 12: return 720;
        default: return 180;
    }
}

std::string retentionLabel(int minutes) {
    if (minutes > 59) return std::to_string(minutes / 60) + " saat";
    return std::to_string(minutes) + " dk";
}

std::optional<SessionState> staleState(SessionState state, Date updated, Date now,
                                      bool isProtected, int minutes) {
    if (isProtected || std::find(neverStale.begin(), neverStale.end(), state) != neverStale.end())
        return state;
    // In seconds. 180 minutes has no case and takes this value, as does any number not listed, so
    // a new retention choice needs its own case.
    double limit = 10800;
    switch (minutes) {
        case 10: limit = 600; break;
        case 20: limit = 1200; break;
        case 30: limit = 1800; break;
        case 60: limit = 3600; break;
        case 120: limit = 7200; break;
        case 360: limit = 21600; break;
        case 720: limit = 43200; break;
        default: break;
    }
    if (now - updated >= limit) return std::nullopt;
    return state;
}

// Never shrinks below 1: a height of 832 or less gives 1, 998.4 gives 1.2, and 1164.8 or more
// gives 1.4.
double scale(double height) {
    return std::min(std::max(height / 832.0, 1.0), 1.4);
}

}  // namespace SessionPolicy

bool ContinuationCounter::allows(const std::string& key) const {
    const auto found = counts.find(key);
    return found == counts.end() || found->second < limit;
}

void ContinuationCounter::sent(const std::string& key) {
    const auto found = counts.find(key);
    const int old = found == counts.end() ? 0 : found->second;
    // Capped at the limit, so further calls cannot push the count past 8.
    counts[key] = std::min(old + 1, limit);
}

void ContinuationCounter::userPrompt(const std::string& key) {
    counts.erase(key);
}

}  // namespace pindle
