#pragma once
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <QVariant>

namespace pindle {

// The kinds of value a setting holds; a stored value keeps its kind.
enum class SettingType { boolean, integer, real, text, date, data, dictionary };

// Every setting of the app.
enum class SettingKey {
    activity,
    arrivalWave,
    autoCollapse,
    claudeContinuations,
    claudeRealMessage,
    claudeReplyMode,
    debugHover,
    debugLimitCard,
    decisionWindow,
    glassTint,
    heardAgents,
    limitProviders,
    limitShowRemaining,
    limitShowTokens,
    limitStripCount,
    limitStripMode,
    limitStripPicks,
    notifySound,
    onboardingDone,
    onboardingStep,
    onboardingWantsReply,
    pet,
    placementSkipped,
    replyWindow,
    retentionHours,
    retentionMinutes,
    screens,
    settingsPane,
    showLimits,
    tapEnabled,
    tapVolume,
    updateCheck,
    updateChecked,
    updateFound,
    updatePassed,
    v11Migrated,
    widenWhileWorking,
};

struct SettingSpec {
    SettingKey key;
    std::string_view name;
    SettingType type;
    // What readers get while the key is missing or its value is unusable; invalid when the
    // key has no default (readers then see "none").
    QVariant fallback;
    // Brings a stored value of the right type into the key's range; an invalid result makes
    // the stored value unusable. Empty: every value of the type is usable.
    std::function<QVariant(const QVariant&)> check;
};

// The table of every key, in SettingKey order.
const std::vector<SettingSpec>& settingSpecs();
const SettingSpec& settingSpec(SettingKey key);
std::optional<SettingKey> settingKey(std::string_view name);
// The defaults the app registers at launch, in the order it registers them.
const std::vector<SettingKey>& launchDefaults();

}  // namespace pindle
