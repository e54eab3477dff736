/*
 * Holds the settings window's current pane and its open and visible flags, and describes the panes
 * in one table. The lookups by pane and by stored name both read that table. Each change is stored
 * first and then signalled, and a repeated value is ignored, so listeners hear only real changes.
 */
#include "settings/SettingsRoute.h"

#include "settings/Settings.h"

namespace pindle {

namespace SettingsPanes {

// Keep the rows in the order of the enum's values: `info` uses the value as an index.
const std::vector<Info>& all() {
    static const std::vector<Info> panes = {
        {SettingsPane::general, "general", QStringLiteral("Genel"), QColor(142, 142, 147)},
        {SettingsPane::notifications, "notifications", QStringLiteral("Bildirimler"), QColor(255, 69, 58)},
        {SettingsPane::appearance, "appearance", QStringLiteral("Görünüm"), QColor(94, 92, 230)},
        {SettingsPane::pet, "pet", QStringLiteral("Maskot"), QColor(255, 159, 10)},
        {SettingsPane::limits, "limits", QStringLiteral("Limitler"), QColor(48, 209, 88)},
        {SettingsPane::agents, "agents", QStringLiteral("Ajanlar ve izinler"), QColor(10, 132, 255)},
        {SettingsPane::about, "about", QStringLiteral("Hakkında"), QColor(142, 142, 147)},
    };
    return panes;
}

// `at` throws std::out_of_range for a pane beyond the table.
const Info& info(SettingsPane pane) { return all().at(static_cast<std::size_t>(pane)); }

// The match is exact and case-sensitive: "pet" is found, "Pet" is not.
std::optional<SettingsPane> parse(const QString& raw) {
    for (const Info& entry : all())
        if (raw == QLatin1String(entry.raw)) return entry.pane;
    return std::nullopt;
}

}  // namespace SettingsPanes

// The setting is read once here; no signal is connected, so later changes to it do not move the
// pane.
SettingsRoute::SettingsRoute(const Settings& settings, QObject* parent) : QObject(parent) {
    // The raw object: a stored text that names no pane starts on General.
    pane_ = SettingsPanes::parse(settings.object("settingsPane").toString())
                .value_or(SettingsPane::general);
}

void SettingsRoute::setPane(SettingsPane pane) {
    if (pane == pane_) return;
    pane_ = pane;
    emit paneChanged(pane);
}

void SettingsRoute::windowBecameKey() {
    if (open_) return;
    open_ = true;
    emit openChanged(true);
}

void SettingsRoute::windowClosed() {
    if (!open_) return;
    open_ = false;
    emit openChanged(false);
}

void SettingsRoute::occlusionChanged(bool nowVisible) {
    if (nowVisible == visible_) return;
    visible_ = nowVisible;
    emit visibleChanged(nowVisible);
}

}  // namespace pindle
