// GLib's headers come before anything of Qt's: Qt's "signals" keyword would rename a field of
// theirs.
#include <gio/gio.h>

#include "platform/FocusStatus.h"

namespace pindle {

namespace {

constexpr const char* schemaID = "org.gnome.desktop.notifications";
constexpr const char* bannersKey = "show-banners";

class GnomeFocusStatus final : public FocusStatus {
public:
    GnomeFocusStatus() {
        // g_settings_new aborts on a schema that is not installed, so look it up first.
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        if (!source) return;
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaID, TRUE);
        if (!schema) return;
        if (g_settings_schema_has_key(schema, bannersKey))
            settings_ = g_settings_new_full(schema, nullptr, nullptr);
        g_settings_schema_unref(schema);
    }
    ~GnomeFocusStatus() override {
        if (settings_) g_object_unref(settings_);
    }
    GnomeFocusStatus(const GnomeFocusStatus&) = delete;
    GnomeFocusStatus& operator=(const GnomeFocusStatus&) = delete;

    // Each read asks the settings backend, which always answers with the current value.
    FocusState state() const override {
        if (!settings_) return FocusState::unknown;
        return g_settings_get_boolean(settings_, bannersKey) ? FocusState::off : FocusState::on;
    }

private:
    GSettings* settings_ = nullptr;
};

}  // namespace

std::unique_ptr<FocusStatus> gnomeFocusStatus() { return std::make_unique<GnomeFocusStatus>(); }

}  // namespace pindle
