#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Every file and folder of ours, named in one place and read from the environment on each
// call (tests change it). The XDG base folders hold them: data for what the app keeps, state
// for its logs, config for its settings. A relative or empty XDG variable is ignored, as the
// XDG rules ask. Each path is nothing when no home folder is known and the XDG variable does
// not name the folder either: nothing of ours is ever written relative to the current folder.
namespace pindle::Places {

// HOME when it is an absolute path, else the password database's entry for this user.
std::optional<std::filesystem::path> home();

// HOME when it is an absolute path, else this user's entry in the password file, read as a
// plain file: never through the system's account services, which a statically linked program
// cannot load (a home folder from a directory service is then unknown).
std::optional<std::filesystem::path> homeWithoutAccountServices();
// The absolute home folder of the first entry for `uid` in a file of the password file's form
// ("name:password:uid:gid:comment:home:shell" lines).
std::optional<std::filesystem::path> homeInPasswordFile(unsigned uid,
                                                        const std::filesystem::path& file);

// $XDG_DATA_HOME/Pindle, by default ~/.local/share/Pindle.
std::optional<std::filesystem::path> supportFolder();
// $XDG_STATE_HOME/Pindle, by default ~/.local/state/Pindle.
std::optional<std::filesystem::path> logFolder();
// $XDG_CONFIG_HOME/Pindle, by default ~/.config/Pindle.
std::optional<std::filesystem::path> configFolder();

// $XDG_CONFIG_HOME itself, by default ~/.config: where the desktop and its programs keep their
// settings.
std::optional<std::filesystem::path> configHome();

// The system's temporary folder: TMPDIR when it names an existing folder by an absolute path,
// else /tmp. Unlike std::filesystem::temp_directory_path() it never throws: a TMPDIR naming a
// missing folder must not stop a probe or the tools' confinement.
std::filesystem::path temporaryFolder();

// In the support folder. PINDLE_SOCKET, when set, names the socket as it is (even empty, which
// then has no address).
std::optional<std::filesystem::path> socketPath();
// The same with the home folder of homeWithoutAccountServices(), looked for only when neither
// PINDLE_SOCKET nor XDG_DATA_HOME names the way.
std::optional<std::filesystem::path> socketPathWithoutAccountServices();
std::optional<std::filesystem::path> sessionsFile();
std::optional<std::filesystem::path> decisionsFile();
std::optional<std::filesystem::path> limitsFile();
std::optional<std::filesystem::path> installedHook();
std::optional<std::filesystem::path> usageProbeFolder();
std::optional<std::filesystem::path> terminalFolder();

// In the config folder.
std::optional<std::filesystem::path> settingsFile();

// In the log folder.
std::optional<std::filesystem::path> autoOpenLog();
std::optional<std::filesystem::path> limitsLog();
std::optional<std::filesystem::path> claudeUsageDump();
std::optional<std::filesystem::path> waveLog();
std::optional<std::filesystem::path> realMessageLog();

// A path as the user is told it: "~/…" under the home folder, else whole; `fallback` (a bare
// file name) when there is no path at all.
std::string shown(const std::optional<std::filesystem::path>& path, std::string_view fallback);

// $XDG_CONFIG_HOME/autostart/Pindle.desktop: the desktop starts the app at login from it.
std::optional<std::filesystem::path> autostartEntry();
// $XDG_DATA_HOME/applications/Pindle.desktop: the desktop's menus list the app from it.
std::optional<std::filesystem::path> applicationEntry();

}  // namespace pindle::Places
