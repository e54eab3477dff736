/*
 * Works out where the program's files lie, reading the environment anew on each call, so a changed
 * variable takes effect at the next one. A base folder comes from its XDG variable or from the
 * home folder, and names are then appended step by step; an absent folder passes through every
 * step as an absent path. The home folder can be found in two ways, through getpwuid or by reading
 * the password file as text, and the socket path can be had with either. PINDLE_SOCKET is the
 * exception to the absolute-path rule: its value is taken as it stands.
 */
#include "RivirOzid/Places.h"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <system_error>

#include "RivirOzid/Files.h"
#include "RivirOzid/LogFile.h"

namespace pindle::Places {

namespace {

namespace fs = std::filesystem;
using Path = std::optional<fs::path>;

// An empty string fails here too, since its first character is the closing NUL; unset, empty and
// relative values thus all send the caller to its default.
Path absolute(const char* text) {
    if (!text || *text != '/') return std::nullopt;
    return fs::path(text);
}

// The XDG base folder named by `variable`, else `fallback` under the home folder, which is
// looked for only then.
Path baseFolder(const char* variable, const char* fallback, Path (*findHome)() = home) {
    if (Path set = absolute(std::getenv(variable))) return set;
    if (Path folder = findHome()) return *folder / fallback;
    return std::nullopt;
}

// Passing an absent folder on lets calls be nested without a check at each level. The name must be
// relative: with an absolute one, the path's / operator would drop the folder.
Path inside(const Path& folder, std::string_view name) {
    if (!folder) return std::nullopt;
    return *folder / name;
}

constexpr const char* appName = "Pindle";

// Far above any real password file; a hostile one costs little.
constexpr std::size_t passwordFileLimit = 16 * 1024 * 1024;

// The `index`th of the line's colon-separated fields, when the line has that many.
std::optional<std::string_view> field(std::string_view line, std::size_t index) {
    // Each pass cuts off one field with its colon. In "a:x:7:7::/h:/s" index 2 leaves "7:7::/h:/s"
    // and gives "7", while index 5 gives "/h"; empty fields count.
    for (std::size_t i = 0; i < index; ++i) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        line.remove_prefix(colon + 1);
    }
    return line.substr(0, line.find(':'));
}

bool isUid(std::string_view text, unsigned uid) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character that is no digit, so the end is compared as
    // well: "7x" must not pass for user 7.
    return !text.empty() && error == std::errc() && end == text.data() + text.size() && value == uid;
}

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
    // The entry lies in storage that a later account lookup may overwrite, so its folder is copied
    // into a path at once.
    if (const passwd* entry = ::getpwuid(::getuid()); entry) return absolute(entry->pw_dir);
    return std::nullopt;
}

Path homeInPasswordFile(unsigned uid, const fs::path& file) {
    const Files::Contents contents = Files::read(file, passwordFileLimit, Files::Links::follow);
    if (contents.status != Files::Contents::Status::read) return std::nullopt;
    // The lines and fields below are views into contents.bytes, which must stay unchanged while
    // they are in use.
    std::string_view rest = contents.bytes;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // A last line without a newline gives npos, and npos + 1 would wrap to 0: nothing would be
        // removed and the loop would not end.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        const std::optional<std::string_view> id = field(line, 2);
        if (!id || !isUid(*id, uid)) continue;
        const std::optional<std::string_view> folder = field(line, 5);
        // The first line with this uid decides. If its folder is missing or relative the search
        // ends, even if a later line repeats the uid.
        if (!folder || !folder->starts_with('/')) return std::nullopt;
        return fs::path(*folder);
    }
    return std::nullopt;
}

Path homeWithoutAccountServices() {
    if (Path set = absolute(std::getenv("HOME"))) return set;
    return homeInPasswordFile(::getuid(), "/etc/passwd");
}

Path supportFolder() { return inside(baseFolder("XDG_DATA_HOME", ".local/share"), appName); }
Path logFolder() { return inside(baseFolder("XDG_STATE_HOME", ".local/state"), appName); }
Path configFolder() { return inside(configHome(), appName); }
Path configHome() { return baseFolder("XDG_CONFIG_HOME", ".config"); }

Path socketPath() {
    if (const char* set = std::getenv("PINDLE_SOCKET")) return fs::path(set);
    return inside(supportFolder(), "bridge.sock");
}

Path socketPathWithoutAccountServices() {
    if (const char* set = std::getenv("PINDLE_SOCKET")) return fs::path(set);
    // Repeats the steps of supportFolder(), which is tied to home(). A change of folder or name
    // there must be made here too, or the two socket paths part.
    const Path data = baseFolder("XDG_DATA_HOME", ".local/share", homeWithoutAccountServices);
    return inside(inside(data, appName), "bridge.sock");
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
    // Normalising works on the text alone and follows no links, so a path that reaches the home
    // folder through a link is shown whole.
    const std::string whole = path->lexically_normal().string();
    if (const Path folder = home()) {
        std::string base = folder->lexically_normal().string();
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        // With the home folder /home/a, "/home/a/x" becomes "~/x". "/home/ab/x" stays whole
        // because no slash follows the base, and so does the home folder itself, being no longer
        // than the base.
        if (base != "/" && whole.size() > base.size() && whole.starts_with(base) && whole[base.size()] == '/')
            return "~" + whole.substr(base.size());
    }
    return whole;
}

Path autostartEntry() {
    return inside(inside(configHome(), "autostart"), "Pindle.desktop");
}

// Starts from the base folder and not from supportFolder(), which would put our own folder into
// the path.
Path applicationEntry() {
    return inside(inside(baseFolder("XDG_DATA_HOME", ".local/share"), "applications"),
                  "Pindle.desktop");
}

}  // namespace pindle::Places
