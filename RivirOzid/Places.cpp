#include "RivirOzid/Places.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "RivirOzid/LogFile.h"

namespace pindle::Places {

namespace {

namespace fs = std::filesystem;
using Path = std::optional<fs::path>;

Path absolute(const char* text) {
    if (!text || *text != '/') return std::nullopt;
    return fs::path(text);
}

// The XDG base folder named by `variable`, else `fallback` under the home folder.
Path baseFolder(const char* variable, const char* fallback) {
    if (Path set = absolute(std::getenv(variable))) return set;
    if (Path folder = home()) return *folder / fallback;
    return std::nullopt;
}

Path inside(const Path& folder, std::string_view name) {
    if (!folder) return std::nullopt;
    return *folder / name;
}

constexpr const char* appName = "Pindle";

}  // namespace

fs::path temporaryFolder() {
    if (Path set = absolute(std::getenv("TMPDIR"))) {
        std::error_code error;
        if (fs::is_directory(*set, error)) return *set;
    }
    return "/tmp";
}

Path home() {
    if (Path set = absolute(std::getenv("HOME"))) return set;
    if (const passwd* entry = ::getpwuid(::getuid()); entry) return absolute(entry->pw_dir);
    return std::nullopt;
}

Path supportFolder() { return inside(baseFolder("XDG_DATA_HOME", ".local/share"), appName); }
Path logFolder() { return inside(baseFolder("XDG_STATE_HOME", ".local/state"), appName); }
Path configFolder() { return inside(configHome(), appName); }
Path configHome() { return baseFolder("XDG_CONFIG_HOME", ".config"); }

Path socketPath() {
    if (const char* set = std::getenv("PINDLE_SOCKET")) return fs::path(set);
    return inside(supportFolder(), "bridge.sock");
}

Path sessionsFile() { return inside(supportFolder(), "sessions.json"); }
Path decisionsFile() { return inside(supportFolder(), Logs::decisions.name); }
Path limitsFile() { return inside(supportFolder(), "limits.json"); }
Path installedHook() { return inside(inside(supportFolder(), "bin"), "pindle-hook"); }
Path usageProbeFolder() { return inside(supportFolder(), "usage-probe"); }
Path terminalFolder() { return inside(supportFolder(), "terminal"); }

Path settingsFile() { return inside(configFolder(), "settings.json"); }

Path autoOpenLog() { return inside(logFolder(), Logs::autoOpen.name); }
Path limitsLog() { return inside(logFolder(), Logs::limits.name); }
Path claudeUsageDump() { return inside(logFolder(), "claude-usage.txt"); }
Path waveLog() { return inside(logFolder(), Logs::wave.name); }
Path realMessageLog() { return inside(logFolder(), Logs::realMessage.name); }

std::string shown(const Path& path, std::string_view fallback) {
    if (!path) return std::string(fallback);
    const std::string whole = path->lexically_normal().string();
    if (const Path folder = home()) {
        std::string base = folder->lexically_normal().string();
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        if (base != "/" && whole.size() > base.size() && whole.starts_with(base) && whole[base.size()] == '/')
            return "~" + whole.substr(base.size());
    }
    return whole;
}

Path autostartEntry() {
    return inside(inside(configHome(), "autostart"), "Pindle.desktop");
}

Path applicationEntry() {
    return inside(inside(baseFolder("XDG_DATA_HOME", ".local/share"), "applications"),
                  "Pindle.desktop");
}

}  // namespace pindle::Places
