#include "platform/GnomeSettings.h"

#include <gio/gio.h>

namespace pindle {

namespace {

constexpr const char* interfaceSchema = "org.gnome.desktop.interface";
constexpr const char* animationsKey = "enable-animations";

// Made once; GSettings aborts on a missing schema or key, so both are looked up first.
GSettings* interfaceSettings() {
    static GSettings* settings = []() -> GSettings* {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        if (!source) return nullptr;
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, interfaceSchema, TRUE);
        if (!schema) return nullptr;
        const bool hasKey = g_settings_schema_has_key(schema, animationsKey);
        g_settings_schema_unref(schema);
        return hasKey ? g_settings_new(interfaceSchema) : nullptr;
    }();
    return settings;
}

}  // namespace

std::optional<bool> gnomeAnimationsEnabled() {
    GSettings* settings = interfaceSettings();
    if (!settings) return std::nullopt;
    return g_settings_get_boolean(settings, animationsKey) != FALSE;
}

}  // namespace pindle
