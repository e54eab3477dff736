/*
 * Holds the table of settings panes and the state of the settings window: its pane, whether it is
 * open and whether it is visible. Each setter ignores a value already held, and otherwise stores
 * the new one before it emits, so a slot that reads the route sees the new state.
 */
#include "settingsui/SettingsRoute.h"

#include "ui/SystemColours.h"
#include "settings/Settings.h"

namespace pindle {

namespace SettingsPanes {

const std::vector<Info>& all() {
    // The order must match the enum, because info() uses a pane's number as its index: pet is 3
    // and so the fourth entry.
    static const std::vector<Info> panes = {
        {SettingsPane::general, "general", QStringLiteral("Genel"), SystemColours::gray()},
        {SettingsPane::notifications, "notifications", QStringLiteral("Bildirimler"), SystemColours::red()},
        {SettingsPane::appearance, "appearance", QStringLiteral("Görünüm"), SystemColours::indigo()},
        {SettingsPane::pet, "pet", QStringLiteral("Maskot"), SystemColours::orange()},
        {SettingsPane::limits, "limits", QStringLiteral("Limitler"), SystemColours::green()},
        {SettingsPane::agents, "agents", QStringLiteral("Ajanlar ve izinler"), SystemColours::accent()},
        {SettingsPane::about, "about", QStringLiteral("Hakkında"), SystemColours::gray()},
    };
    return panes;
}

const Info& info(SettingsPane pane) { return all().at(static_cast<std::size_t>(pane)); }

// The match is exact and respects case, so an empty text names no pane.
std::optional<SettingsPane> parse(const QString& raw) {
    for (const Info& entry : all())
        if (raw == QLatin1String(entry.raw)) return entry.pane;
    return std::nullopt;
}

}  // namespace SettingsPanes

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
    // open_ starts out true, so openChanged(true) comes only after a windowClosed.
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
