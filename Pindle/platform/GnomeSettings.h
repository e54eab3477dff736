#pragma once
#include <optional>

// GNOME's desktop switches through GSettings, read where the schema is installed. Kept apart
// from Qt's headers, which clash with GLib's.
namespace pindle {

// org.gnome.desktop.interface enable-animations; nothing without the schema.
std::optional<bool> gnomeAnimationsEnabled();
// org.gnome.desktop.notifications show-banners (false is Do Not Disturb); nothing without the
// schema.
std::optional<bool> gnomeShowBanners();

}  // namespace pindle
