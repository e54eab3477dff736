/*
 * Holds a fixed table of desktop apps and answers questions about it: which apps belong to a
 * provider or have a role, where their programs and bundled tools would be, and which desktop
 * entry file represents them. The lookups return pointers and views into that table, which is
 * built once and never changed, so they stay valid while the program runs. Path builders merely
 * join strings; the disk is touched by desktopEntry(), which tests for files, and entryValue(),
 * which reads one.
 */
#include "RivirOzid/AppIdentity.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

#include "RivirOzid/AgentFiles.h"
#include "RivirOzid/ToolLocation.h"

namespace pindle::AppIdentity {

namespace {

// Follows links, so a link to a regular file passes and a dangling one does not.
bool isFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Keeps unset (nothing) apart from set but empty (an empty view). The view points into the
// environment, so a later change to the variable can invalidate it.
std::optional<std::string_view> variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string_view>(value) : std::nullopt;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // A carriage return is cut at the end too, so files with CRLF line ends give clean values.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

// Row order carries meaning: replyApp() takes the first match, and the path lists follow it.
const std::vector<App>& table() {
    // Each app also answers to its bundle identifier as a desktop id, the reverse-domain
    // naming that sandboxed packages use.
    // The Electron apps' packages install under /opt/<Name> or /usr/lib/<package>, with what
    // they carry in its resources folder.
    // A provider's rows are in its order of preference.
    static const std::vector<App> apps{
        {"com.anthropic.claudefordesktop", Provider::claude, hostsSessions | opensSessionLinks,
         {"claude-desktop", "com.anthropic.claudefordesktop"}, {"Claude"},
         {"claude-desktop"}, {"/opt/Claude", "/usr/lib/claude-desktop"}, {}},
        {"com.openai.chat", Provider::codex, hostsSessions, {"chatgpt", "com.openai.chat"}, {"ChatGPT"},
         {"chatgpt"}, {"/opt/ChatGPT", "/usr/lib/chatgpt"}, {"resources/codex-cli/bin/codex"}},
        {"com.openai.codex", Provider::codex, hostsSessions | opensSessionLinks,
         {"codex-desktop", "com.openai.codex"}, {"Codex"}, {"codex-desktop"},
         {"/opt/Codex", "/usr/lib/codex-desktop"}, {"resources/codex"}},
        {"com.google.antigravity", Provider::antigravity, hostsSessions | providerRow,
         {"antigravity", "com.google.antigravity"}, {"Antigravity"},
         {"antigravity"}, {"/opt/Antigravity", "/usr/share/antigravity"}, {}},
        {"ai.x.grok", Provider::grok, providerRow, {"grok-desktop", "ai.x.grok"},
         {"Grok"}, {"grok-desktop"}, {"/opt/Grok", "/usr/lib/grok-desktop"}, {}},
        {"ai.x.GrokApp", Provider::grok, providerRow, {"ai.x.GrokApp"}, {"Grok"},
         {"grok-desktop"}, {"/opt/Grok", "/usr/lib/grok-desktop"}, {}},
        {"com.xai.grok", Provider::grok, providerRow, {"com.xai.grok"}, {"Grok"},
         {"grok-desktop"}, {"/opt/Grok", "/usr/lib/grok-desktop"}, {}},
    };
    return apps;
}

// The match is exact and case-sensitive. The three Grok rows share their folders and differ by
// this identifier, so each is found just by its own spelling.
const App* find(std::string_view bundleID) {
    for (const App& app : table())
        if (app.bundleID == bundleID) return &app;
    return nullptr;
}

std::vector<const App*> apps(Provider provider) {
    std::vector<const App*> found;
    for (const App& app : table())
        if (app.provider == provider) found.push_back(&app);
    return found;
}

// Roles are bits, and a row matches when it shares one with the argument: the Antigravity row is
// found for hostsSessions and for providerRow.
std::vector<const App*> apps(Provider provider, Role role) {
    std::vector<const App*> found;
    for (const App* app : apps(provider))
        if (app->roles & role) found.push_back(app);
    return found;
}

std::vector<std::string_view> bundleIDs(Provider provider) {
    std::vector<std::string_view> ids;
    for (const App* app : apps(provider)) ids.push_back(app->bundleID);
    return ids;
}

std::vector<const App*> withRole(Role role) {
    std::vector<const App*> found;
    for (const App& app : table())
        if (app.roles & role) found.push_back(&app);
    return found;
}

// For codex this is com.openai.codex, as the com.openai.chat row before it lacks
// opensSessionLinks. Grok and Antigravity have no such row and give null.
const App* replyApp(Provider provider) {
    const std::vector<const App*> found = apps(provider, opensSessionLinks);
    return found.empty() ? nullptr : found.front();
}

// Candidate paths, not checked on disk: for com.openai.codex, /opt/Codex/resources/codex and then
// /usr/lib/codex-desktop/resources/codex. An unknown identifier, or an app with no tools, gives an
// empty list.
std::vector<std::string> carriedTools(std::string_view bundleID) {
    std::vector<std::string> paths;
    if (const App* app = find(bundleID))
        for (std::string_view tool : app->tools)
            for (std::string_view folder : app->installFolders)
                paths.push_back(std::string(folder) + "/" + std::string(tool));
    return paths;
}

// Here the folder is the outer loop, unlike in carriedTools(), so everything in the first folder
// comes before the second.
std::vector<std::string> programs(const App& app) {
    std::vector<std::string> paths;
    for (std::string_view folder : app.installFolders)
        for (std::string_view executable : app.executables)
            paths.push_back(std::string(folder) + "/" + std::string(executable));
    return paths;
}

// Codex yields four paths, the two of com.openai.chat first, in table order.
std::vector<std::string> carriedTools(Provider provider) {
    std::vector<std::string> paths;
    for (const App* app : apps(provider))
        for (std::string& path : carriedTools(app->bundleID)) paths.push_back(std::move(path));
    return paths;
}

// Lists the user's folder first, then the system ones, and desktopEntry() searches in that order.
// With home /home/u and both variables unset, the result is /home/u/.local/share/applications,
// /usr/local/share/applications and /usr/share/applications.
std::vector<std::string> applicationFolders(const std::string& home, std::optional<std::string_view> dataHome,
                                            std::optional<std::string_view> dataDirs) {
    std::vector<std::string> folders;
    // A relative or empty value is ignored in favour of the home folder, as the XDG base directory
    // rules ask; with no home either, there is no user folder.
    if (dataHome && dataHome->starts_with('/'))
        folders.push_back(std::string(*dataHome) + "/applications");
    else if (!home.empty())
        folders.push_back(home + "/.local/share/applications");
    // Empty counts as unset here, so the defaults apply.
    const std::string_view dirs = dataDirs && !dataDirs->empty() ? *dataDirs : "/usr/local/share:/usr/share";
    for (const std::string& dir : ToolLocation::splitPath(dirs))
        if (dir.starts_with('/')) folders.push_back(dir + "/applications");
    return folders;
}

std::vector<std::string> applicationFolders() {
    return applicationFolders(ToolLocation::home(), variable("XDG_DATA_HOME"), variable("XDG_DATA_DIRS"));
}

// Folders outrank ids: an entry in the user's folder under an app's second id beats a system entry
// under its first.
std::optional<std::string> desktopEntry(const App& app, const std::vector<std::string>& folders) {
    for (const std::string& folder : folders)
        for (std::string_view id : app.desktopIDs)
            if (std::string path = folder + "/" + std::string(id) + ".desktop"; isFile(path)) return path;
    return std::nullopt;
}

std::optional<std::string> desktopEntry(std::string_view bundleID, const std::vector<std::string>& folders) {
    const App* app = find(bundleID);
    return app ? desktopEntry(*app, folders) : std::nullopt;
}

// An unreadable file and an absent key both give nothing.
std::optional<std::string> entryValue(const std::string& entryPath, std::string_view key) {
    const std::optional<std::string> bytes = AgentFiles::readAll(entryPath);
    return bytes ? entryValueIn(*bytes, key) : std::nullopt;
}

std::optional<std::string> entryValueIn(std::string_view contents, std::string_view key) {
    bool inMainGroup = false;
    while (!contents.empty()) {
        // A last line without a newline makes find() return npos, which the minimum turns into the
        // rest of the text.
        const std::size_t end = std::min(contents.find('\n'), contents.size());
        std::string_view line = trimmed(contents.substr(0, end));
        // Skips the newline as well, but never past the end: for a final "a=1", end + 1 is 4 and
        // is cut to 3.
        contents.remove_prefix(std::min(end + 1, contents.size()));
        if (line.starts_with('[')) {
            // Another group's header switches matching off again, so a Name under an action group
            // is not mistaken for the app's own.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup || line.starts_with('#')) continue;
        const std::size_t equals = line.find('=');
        // The key must match in full, so asking for Name does not return a translated Name[de].
        if (equals == std::string_view::npos || trimmed(line.substr(0, equals)) != key) continue;
        // The first match wins. The split was at the first equals sign, so Exec=env A=1 app gives
        // "env A=1 app". An empty value is returned as an empty string, and escape sequences are
        // left undecoded.
        return std::string(trimmed(line.substr(equals + 1)));
    }
    return std::nullopt;
}

}  // namespace pindle::AppIdentity
