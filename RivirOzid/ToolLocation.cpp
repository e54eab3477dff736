/*
 * Builds ordered lists of candidate paths for the agents' tools and returns the first one that
 * passes isExecutable. The claude and codex lookups try a short list of fixed places first, then
 * hand over to findExecutable, which goes through the folders from searchDirectories. Version
 * folders and download names are ordered by numericCompare, so the newest build is tried before
 * older ones. Overloads that take no home or path read both from the process and forward to the
 * explicit ones. Nothing is shared between calls, and a folder that cannot be listed merely adds
 * no candidates.
 */
#include "RivirOzid/ToolLocation.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "RivirOzid/AppIdentity.h"
#include "RivirOzid/Places.h"
#include "RivirOzid/Text.h"

namespace pindle::ToolLocation {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The digit run starting at `i`, without its leading zeros; `i` moves past the run.
std::string_view digitRun(std::string_view text, std::size_t& i) {
    // Taken before the loop moves `i`, since the run is cut from the text between the two
    // positions.
    const std::size_t start = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    // At least one digit stays, so "000" becomes "0" and equals "0", while "007" becomes "7".
    std::string_view run = text.substr(start, i - start);
    while (run.size() > 1 && run.front() == '0') run.remove_prefix(1);
    return run;
}

std::optional<std::string> firstExecutable(const std::vector<std::string>& candidates) {
    for (const std::string& candidate : candidates)
        if (isExecutable(candidate)) return candidate;
    return std::nullopt;
}

}  // namespace

std::string home() {
    const std::optional<std::filesystem::path> folder = Places::home();
    return folder ? folder->string() : std::string();
}

std::vector<std::string> splitPath(std::string_view list) { return Text::nonEmptyPieces(list, ':'); }

// A PATH that is set but empty comes back as an empty string, not as nothing; splitPath then
// yields no folders from it.
std::optional<std::string> pathVariable() {
    if (const char* value = std::getenv("PATH")) return std::string(value);
    return std::nullopt;
}

int numericCompare(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Both calls move their index past the whole run, so the next round starts at the
            // first character after the number.
            const std::string_view x = digitRun(a, i), y = digitRun(b, j);
            // With leading zeros gone, the longer run is the larger number: "10" beats "9" by
            // length alone. Runs are never converted to integers, so no length of digits can
            // overflow.
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            // Equal lengths make text order the same as numeric order, as with "22" against "20".
            if (const int order = x.compare(y); order != 0) return order < 0 ? -1 : 1;
            continue;
        }
        // Compared as unsigned, so bytes above 127 sort after ASCII whether or not plain char is
        // signed. A digit facing a non-digit is also decided here.
        const auto x = static_cast<unsigned char>(a[i++]), y = static_cast<unsigned char>(b[j++]);
        if (x != y) return x < y ? -1 : 1;
    }
    // One name ran out with everything equal so far, so the longer one is greater: "1.2.0" sorts
    // above "1.2".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

void sortNumericDescending(std::vector<std::string>& names) {
    // Different spellings can compare equal, such as "1.02" and "1.2"; the stable sort leaves
    // those in listing order.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return numericCompare(a, b) > 0;
    });
}

std::vector<std::string> entryNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code forms keep a missing or unreadable folder from throwing. An error midway ends
    // the loop, and the names gathered until then are returned.
    std::filesystem::directory_iterator it(folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error))
        names.push_back(it->path().filename().string());
    return names;
}

bool isExecutable(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link to a tool counts and a dangling one does not. Folders are
    // ruled out here because their execute bit means permission to enter, which access would
    // accept.
    if (path.empty() || stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
    return access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> searchDirectories(const std::string& home,
                                           std::optional<std::string_view> path) {
    std::vector<std::string> folders{home + "/.local/bin",       "/opt/homebrew/bin",
                                     "/usr/local/bin",           home + "/.grok/bin",
                                     home + "/.antigravity/bin", home + "/bin",
                                     home + "/.npm-global/bin",  home + "/.bun/bin",
                                     home + "/.volta/bin",       "/opt/local/bin"};
    const std::string nodeVersions = home + "/.nvm/versions/node";
    // When the folder does not exist this list is empty and the search goes straight on to the
    // PATH entries.
    std::vector<std::string> versions = entryNames(nodeVersions);
    sortNumericDescending(versions);
    for (const std::string& version : versions) folders.push_back(nodeVersions + "/" + version + "/bin");
    if (path)
        for (std::string& entry : splitPath(*path)) folders.push_back(std::move(entry));

    std::vector<std::string> unique;
    std::set<std::string> seen;
    // The insert copies the text into `seen` before the move empties it. Repeats are found by
    // exact text, so "/usr/local/bin" and "/usr/local/bin/" both stay.
    for (std::string& folder : folders)
        if (!folder.empty() && seen.insert(folder).second) unique.push_back(std::move(folder));
    return unique;
}

std::optional<std::string> findExecutable(const std::vector<std::string_view>& names,
                                          const std::string& home,
                                          std::optional<std::string_view> path) {
    const std::vector<std::string> folders = searchDirectories(home, path);
    for (std::string_view name : names)
        for (const std::string& folder : folders)
            if (std::string candidate = folder + "/" + std::string(name); isExecutable(candidate))
                return candidate;
    return std::nullopt;
}

std::optional<std::string> findExecutable(const std::vector<std::string_view>& names) {
    // Must outlive the call below, which receives only a view of this string.
    const std::optional<std::string> path = pathVariable();
    return findExecutable(names, home(), path ? std::optional<std::string_view>(*path) : std::nullopt);
}

std::string claudeDesktopCopies(const std::string& home) {
    return home + "/.config/Claude/claude-code";
}

std::optional<std::string> claudeExecutable(const std::string& home,
                                            std::optional<std::string_view> path) {
    std::vector<std::string> candidates{home + "/.local/bin/claude", "/opt/homebrew/bin/claude",
                                        "/usr/local/bin/claude", home + "/.claude/local/claude"};
    const std::string base = claudeDesktopCopies(home);
    // Sorted so that a folder "2.0.10" is tried before "2.0.9"; plain text order would reverse
    // them.
    std::vector<std::string> versions = entryNames(base);
    sortNumericDescending(versions);
    // A plain file among the versions cannot be listed, so it gives no candidates. Inside a
    // version the copies are tried in listing order.
    for (const std::string& version : versions)
        for (const std::string& entry : entryNames(base + "/" + version))
            candidates.push_back(base + "/" + version + "/" + entry + "/claude");
    if (auto found = firstExecutable(candidates)) return found;
    // Reached only when no fixed place or desktop copy can be run; this adds the Node version
    // folders and PATH.
    return findExecutable({"claude"}, home, path);
}

std::optional<std::string> claudeExecutable() {
    const std::optional<std::string> path = pathVariable();
    return claudeExecutable(home(), path ? std::optional<std::string_view>(*path) : std::nullopt);
}

std::optional<std::string> codexExecutable(const std::string& home,
                                           std::optional<std::string_view> path) {
    // The copies the desktop apps carry come first, as their own tools stay in step with them.
    std::vector<std::string> candidates = AppIdentity::carriedTools(Provider::codex);
    // Appended after the carried copies, so an installed codex is used only if none of those can
    // be run.
    candidates.push_back(home + "/.local/bin/codex");
    candidates.push_back("/opt/homebrew/bin/codex");
    candidates.push_back("/usr/local/bin/codex");
    if (auto found = firstExecutable(candidates)) return found;
    return findExecutable({"codex"}, home, path);
}

std::optional<std::string> codexExecutable() {
    const std::optional<std::string> path = pathVariable();
    return codexExecutable(home(), path ? std::optional<std::string_view>(*path) : std::nullopt);
}

std::vector<std::string> grokDownloads(const std::string& folder) {
    std::vector<std::string> names;
    for (std::string& name : entryNames(folder))
        if (name.starts_with("grok-1.")) names.push_back(std::move(name));
    sortNumericDescending(names);
    // Drops one trailing slash, so "/a/b/" gives "/a/b/name" rather than "/a/b//name". The size
    // test keeps the root folder "/" from becoming empty.
    const std::string base = folder.size() > 1 && folder.ends_with('/') ? folder.substr(0, folder.size() - 1) : folder;
    std::vector<std::string> paths;
    for (const std::string& name : names)
        if (std::string path = base + "/" + name; isExecutable(path)) paths.push_back(std::move(path));
    return paths;
}

}  // namespace pindle::ToolLocation
