/*
 * Matches the desktop names in a colon-separated list and turns a settings page into a command
 * line, kept as a program followed by its arguments. The opener passes the session's own list
 * through that mapping, looks the program up on the PATH and starts it detached. When a lookup
 * finds nothing, the work ends there quietly, with no error for the caller. No state is kept: the
 * environment is read anew at each call.
 */
#include "platform/DesktopSettings.h"

#include <cstdlib>

#include <QProcess>

#include "platform/SessionBus.h"
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace pindle {

// Compares whole entries, case-sensitively, so a name that is only part of an entry does not
// match. With "ubuntu:GNOME" and "GNOME", the colon at 6 gives "ubuntu", then 7 characters are
// dropped and "GNOME" matches. An empty list matches nothing.
bool desktopIs(std::string_view currentDesktop, std::string_view name) {
    while (!currentDesktop.empty()) {
        const std::size_t colon = currentDesktop.find(':');
        if (currentDesktop.substr(0, colon) == name) return true;
        if (colon == std::string_view::npos) break;
        currentDesktop.remove_prefix(colon + 1);
    }
    return false;
}

std::string currentDesktop() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    // A std::string must not be built from a null pointer, which getenv returns for an unset
    // variable.
    return desktop ? desktop : "";
}

std::optional<std::vector<std::string>> settingsCommand(std::string_view currentDesktop,
                                                        SettingsPage page) {
    // GNOME is tested first and returns for each page, so a list naming both desktops never
    // reaches the KDE branch.
    if (desktopIs(currentDesktop, "GNOME")) {
        // GNOME's settings have no page for the programs started at login.
        switch (page) {
            case SettingsPage::accessibility:
                return std::vector<std::string>{"gnome-control-center", "universal-access"};
            case SettingsPage::notifications:
                return std::vector<std::string>{"gnome-control-center", "notifications"};
            case SettingsPage::autostart: return std::nullopt;
        }
    }
    if (desktopIs(currentDesktop, "KDE")) {
        switch (page) {
            case SettingsPage::accessibility: return std::vector<std::string>{"systemsettings", "kcm_access"};
            case SettingsPage::notifications:
                return std::vector<std::string>{"systemsettings", "kcm_notifications"};
            case SettingsPage::autostart: return std::vector<std::string>{"systemsettings", "kcm_autostart"};
        }
    }
    return std::nullopt;
}

void openDesktopSettings(SettingsPage page) {
    const auto command = settingsCommand(currentDesktop(), page);
    if (!command) return;
    const QString program = QStandardPaths::findExecutable(QString::fromStdString(command->front()));
    if (program.isEmpty()) return;
    QStringList arguments;
    // The first element was the program itself, so the arguments start at the second.
    for (auto it = command->begin() + 1; it != command->end(); ++it) arguments << QString::fromStdString(*it);
    SessionBus::startDetached(program, arguments);
}

bool waylandSession() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (type && std::string_view(type) == "wayland") return true;
    // A session type that is missing or says something else does not settle it: a non-empty
    // WAYLAND_DISPLAY still counts as Wayland.
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return display && *display;
}

}  // namespace pindle
