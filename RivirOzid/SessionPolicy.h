#pragma once
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "RivirOzid/Date.h"
#include "RivirOzid/SessionState.h"

namespace pindle {

// The store's rules for the reply window, demotion, retention, stale states and panel scale.
namespace SessionPolicy {

// Retention choices in minutes, in the order the settings show them.
inline constexpr std::array<int, 8> retentionChoices{10, 20, 30, 60, 120, 180, 360, 720};
inline constexpr std::string_view retentionKey = "retentionMinutes";
// States of a session that is still doing something: they never go stale.
inline constexpr std::array<SessionState, 3> neverStale{SessionState::working, SessionState::waiting,
                                                      SessionState::sending};

// The reply window in seconds from the stored setting: 40 when unusable or still the value
// of the old default, else clamped to 15...120.
double replyWindow(std::optional<double> stored, bool migrated);
bool shouldDemote(std::optional<Date> expiredAt, Date now, bool hasDraft, bool focused);
// Old hours setting: 1, 6 and 12 are kept, anything else reads as 3.
int retentionHours(int hours);
int retentionMinutes(std::optional<int> stored, std::optional<int> legacyHours);
std::string retentionLabel(int minutes);
// The state, or nothing once it has gone stale under the retention of `minutes`.
std::optional<SessionState> staleState(SessionState state, Date updated, Date now,
                                      bool isProtected, int minutes);
// The panel's scale for a screen height in points.
double scale(double height);

}  // namespace SessionPolicy

// Automatic continuations of a session through its stop hook, at most `limit` until the user
// types again. Keyed by session id.
struct ContinuationCounter {
    static constexpr int limit = 8;

    std::map<std::string, int> counts;

    bool allows(const std::string& key) const;
    void sent(const std::string& key);
    void userPrompt(const std::string& key);

    bool operator==(const ContinuationCounter&) const = default;
};

}  // namespace pindle
