#include "platform/GnomeSettings.h"

#include <gio/gio.h>

namespace pindle {

namespace {

constexpr const char* interfaceSchema = "org.gnome.desktop.interface";
constexpr const char* animationsKey = "enable-animations";
constexpr const char* notificationsSchema = "org.gnome.desktop.notifications";
constexpr const char* bannersKey = "show-banners";

// The settings of a schema that has `key`, or null. GSettings aborts on a missing schema or
// key, so both are looked up first.
GSettings* settingsWith(const char* schemaID, const char* key) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return nullptr;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaID, TRUE);
    if (!schema) return nullptr;
    const bool hasKey = g_settings_schema_has_key(schema, key);
    g_settings_schema_unref(schema);
    return hasKey ? g_settings_new(schemaID) : nullptr;
}

// Each read asks the settings backend, which answers with the current value.
std::optional<bool> flag(GSettings* settings, const char* key) {
    if (!settings) return std::nullopt;
    return g_settings_get_boolean(settings, key) != FALSE;
}

}  // namespace

std::optional<bool> gnomeAnimationsEnabled() {
    // Made once, kept for the run.
    static GSettings* settings = settingsWith(interfaceSchema, animationsKey);
    return flag(settings, animationsKey);
}

std::optional<bool> gnomeShowBanners() {
    static GSettings* settings = settingsWith(notificationsSchema, bannersKey);
    return flag(settings, bannersKey);
}

}  // namespace pindle
