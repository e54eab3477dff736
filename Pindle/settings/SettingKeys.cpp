/*
 * Builds the one table that gives each setting its stored name, type, default and check. The table
 * is made on first use and then shared: settingSpec() finds a row by its position, settingKey() by
 * its name. A check takes a value that already has the right type and returns it, perhaps
 * adjusted, or an invalid QVariant when it cannot be used. Settings::value() then tries the
 * registered default, and after that the row's fallback.
 */
#include "settings/SettingKeys.h"

#include <cmath>
#include <initializer_list>

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "RivirOzid/BridgeProtocol.h"
#include "RivirOzid/LimitSelection.h"
#include "RivirOzid/SessionPolicy.h"

namespace pindle {

namespace {

using Check = std::function<QVariant(const QVariant&)>;

// Text keys whose readers treat any other text as the default.
Check oneOf(std::initializer_list<const char*> allowed) {
    // The texts are copied into a list the check owns, since the array behind an initializer_list
    // ends with the call.
    QStringList list;
    for (const char* text : allowed) list << QString::fromUtf8(text);
    return [list](const QVariant& value) {
        return list.contains(value.toString()) ? value : QVariant();
    };
}

// Real keys: not finite is unusable, anything else is clamped.
Check clamped(double low, double high) {
    return [low, high](const QVariant& value) {
        const double number = value.toDouble();
        // Tested before the clamping, because fmax() passes over a NaN and would return the low
        // end as if it had been stored. With a range of 0 to 0.9, 1.5 becomes 0.9 and -1 becomes
        // 0.
        if (!std::isfinite(number)) return QVariant();
        return QVariant(std::fmin(std::fmax(number, low), high));
    };
}

QVariant finite(const QVariant& value) {
    return std::isfinite(value.toDouble()) ? value : QVariant();
}

// Both ends are included. A number outside is unusable rather than moved to the nearest end: with
// 0 to 4, a 5 reads as if nothing were stored.
Check integerRange(qint64 low, qint64 high) {
    return [low, high](const QVariant& value) {
        const qint64 number = value.toLongLong();
        return number >= low && number <= high ? value : QVariant();
    };
}

// A number that is not among the choices is not rounded to one; the invalid result makes
// Settings::value() work out the minutes from the hours setting.
QVariant retentionChoice(const QVariant& value) {
    for (int choice : SessionPolicy::retentionChoices)
        if (value.toLongLong() == choice) return value;
    return {};
}

// One wrong entry makes the whole map unusable: a 3 beside a 2.5 is refused. The type is compared,
// not the value, so even 3.0 held as a double fails. An empty map passes.
QVariant integersOnly(const QVariant& value) {
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (it.value().typeId() != QMetaType::LongLong) return {};
    return value;
}

// Whole and fractional numbers may be mixed. Text that looks like a number still refuses the map,
// as nothing is converted.
QVariant numbersOnly(const QVariant& value) {
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const int type = it.value().typeId();
        if (type != QMetaType::LongLong && type != QMetaType::Double) return {};
    }
    return value;
}

QVariant text(const char* value) { return QVariant(QString::fromUtf8(value)); }
// Taking qint64 makes the variant a LongLong, the one type Settings::holds() accepts for an
// integer key; a bare int would give another type.
QVariant integer(qint64 value) { return QVariant(value); }
QVariant real(double value) { return QVariant(value); }

// The rows must stand in the order of SettingKey, because settingSpec() uses the key as an index:
// a new key needs its row at the same place. QVariant() as the fallback means the key has no
// default, and {} as the check lets through any value of the type.
std::vector<SettingSpec> makeSpecs() {
    using T = SettingType;
    using K = SettingKey;
    const QString shownDefault = QString::fromStdString(LimitSelection::encode(
        {LimitSelection::defaultShown.begin(), LimitSelection::defaultShown.end()}));
    return {
        {K::activity, "activity", T::text, text("normal"), oneOf({"calm", "normal", "lively"})},
        {K::arrivalWave, "arrivalWave", T::text, text("auto"),
         oneOf({"auto", "notch", "glass", "light", "off"})},
        // 0 or less turns the automatic closing off, so any finite number is usable.
        {K::autoCollapse, "autoCollapse", T::real, real(20), finite},
        {K::claudeContinuations, "claudeContinuations", T::dictionary, QVariantMap(),
         integersOnly},
        {K::claudeRealMessage, "claudeRealMessage", T::boolean, false, {}},
        {K::claudeReplyMode, "claudeReplyMode", T::text, text("context"),
         oneOf({"context", "block"})},
        {K::debugHover, "debugHover", T::boolean, false, {}},
        {K::debugLimitCard, "debugLimitCard", T::text, QVariant(),
         oneOf({"claude", "codex", "antigravity", "grok"})},
        {K::decisionWindow, "decisionWindow", T::real, real(Bridge::decisionHold.fallback),
         clamped(Bridge::decisionHold.minimum, Bridge::decisionHold.maximum)},
        {K::glassTint, "glassTint", T::real, real(0.4), clamped(0, 0.9)},
        {K::heardAgents, "heardAgents", T::dictionary, QVariantMap(), numbersOnly},
        {K::limitProviders, "limitProviders", T::text, shownDefault, {}},
        {K::limitShowRemaining, "limitShowRemaining", T::boolean, false, {}},
        {K::limitShowTokens, "limitShowTokens", T::boolean, false, {}},
        // Automatic when missing; its readers clamp stored numbers each in their own way.
        {K::limitStripCount, "limitStripCount", T::integer, QVariant(), {}},
        {K::limitStripMode, "limitStripMode", T::text, text("manual"), oneOf({"auto", "manual"})},
        {K::limitStripPicks, "limitStripPicks", T::text, text(""), {}},
        {K::notifySound, "notifySound", T::text, text("meow"), oneOf({"glass", "meow"})},
        {K::onboardingDone, "onboardingDone", T::integer, integer(0), {}},
        {K::onboardingStep, "onboardingStep", T::integer, QVariant(), integerRange(0, 4)},
        {K::onboardingWantsReply, "onboardingWantsReply", T::boolean, false, {}},
        {K::pet, "pet", T::text, text("tov"), {}},
        {K::placementSkipped, "placementSkipped", T::text, QVariant(), {}},
        {K::replyWindow, "replyWindow", T::real, real(Bridge::stopHold.fallback),
         clamped(Bridge::stopHold.minimum, Bridge::stopHold.maximum)},
        {K::retentionHours, "retentionHours", T::integer, integer(3), {}},
        // Without a usable choice the old hours setting decides (see Settings::value).
        {K::retentionMinutes, "retentionMinutes", T::integer, QVariant(), retentionChoice},
        {K::screens, "screens", T::text, text("all"), oneOf({"all", "main", "internal"})},
        {K::settingsPane, "settingsPane", T::text, text("general"),
         oneOf({"general", "notifications", "appearance", "pet", "limits", "agents", "about"})},
        {K::showLimits, "showLimits", T::boolean, true, {}},
        {K::tapEnabled, "tapEnabled", T::boolean, true, {}},
        {K::tapVolume, "tapVolume", T::real, real(0.65), clamped(0, 1)},
        {K::updateCheck, "updateCheck", T::boolean, true, {}},
        {K::updateChecked, "updateChecked", T::date, QVariant(), {}},
        {K::updateFound, "updateFound", T::data, QVariant(), {}},
        {K::updatePassed, "updatePassed", T::integer, integer(0), {}},
        {K::v11Migrated, "v11Migrated", T::boolean, false, {}},
        {K::widenWhileWorking, "widenWhileWorking", T::boolean, true, {}},
    };
}

}  // namespace

const std::vector<SettingSpec>& settingSpecs() {
    // Built once, on the first call, even when several threads ask together. It is not changed
    // afterwards, so references to its rows stay valid.
    static const std::vector<SettingSpec> specs = makeSpecs();
    return specs;
}

const SettingSpec& settingSpec(SettingKey key) {
    // at() throws if the key's number lies past the end of the table.
    return settingSpecs().at(static_cast<std::size_t>(key));
}

std::optional<SettingKey> settingKey(std::string_view name) {
    // Names are compared exactly, including case, and an unknown one gives none.
    for (const SettingSpec& entry : settingSpecs())
        if (entry.name == name) return entry.key;
    return std::nullopt;
}

const std::vector<SettingKey>& launchDefaults() {
    using K = SettingKey;
    // Settings::prepareForLaunch() pairs each key with its fallback from the table, so the default
    // values are written in one place. Registering retentionHours has a further effect: with
    // nothing stored, its 3 hours are what Settings::value() passes on when it works out
    // retentionMinutes.
    static const std::vector<SettingKey> keys{
        K::autoCollapse, K::tapEnabled, K::tapVolume,      K::claudeReplyMode,
        K::retentionHours, K::screens,  K::activity,       K::decisionWindow,
        K::widenWhileWorking};
    return keys;
}

}  // namespace pindle
