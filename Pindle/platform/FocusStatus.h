#pragma once
#include <memory>
#include <string_view>

class QDBusConnection;

namespace pindle {

// The desktop's Do Not Disturb, as far as the app can read it.
enum class FocusState { unknown, off, on };

class FocusStatus {
public:
    virtual ~FocusStatus() = default;
    virtual FocusState state() const = 0;
};

// GNOME: the notifications setting "show-banners" (false means Do Not Disturb); unknown when
// its schema is not installed.
std::unique_ptr<FocusStatus> gnomeFocusStatus();
// KDE Plasma: the notification server's "Inhibited" property on `bus`, read at once and then
// followed through its change signals; unknown until the first answer and when the server
// does not offer it.
std::unique_ptr<FocusStatus> kdeFocusStatus(const QDBusConnection& bus);
// The status on this desktop (XDG_CURRENT_DESKTOP names it); known and off on desktops
// without a readable Do Not Disturb.
std::unique_ptr<FocusStatus> systemFocusStatus(std::string_view currentDesktop);

class FixedFocusStatus final : public FocusStatus {
public:
    explicit FixedFocusStatus(FocusState value = FocusState::off) : value(value) {}
    FocusState state() const override { return value; }
    FocusState value;
};

}  // namespace pindle
