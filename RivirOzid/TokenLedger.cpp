#include "RivirOzid/TokenLedger.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include "RivirOzid/AgentLogs.h"
#include "RivirOzid/AntigravityConversation.h"
#include "RivirOzid/Files.h"
#include "RivirOzid/Places.h"

namespace pindle {

static_assert(LineReader::padding >= AgentLogs::LineParser::padding);

namespace {

// Without a home folder the roots are empty paths, under which nothing is ever found.
std::filesystem::path homeFolder() { return Places::home().value_or(std::filesystem::path()); }

// A root without a trailing separator, so "<root>/" is the prefix of everything under it.
std::filesystem::path withoutTrailingSeparator(std::filesystem::path root) {
    return root.has_filename() || !root.has_parent_path() || root == root.root_path() ? root : root.parent_path();
}

double unixModification(const struct stat& status) {
    return static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
}

void addByWindow(const TokenEvent& event, Date sessionStart, Date weekStart, TokenTotals& totals) {
    if (event.time >= sessionStart) *totals.session += event.count;
    if (event.time >= weekStart) *totals.week += event.count;
}

TokenTotals emptyTotals(Date now) {
    TokenTotals totals;
    totals.session = TokenCount{};
    totals.week = TokenCount{};
    totals.asOf = now;
    return totals;
}

// A Grok usage file, whole; empty when it cannot be read. The file is an agent's: one swapped
// for a FIFO after the listing must not hold the ledger's lock, and one of absurd size is
// refused rather than read.
std::string wholeFile(const std::string& path) {
    Files::Contents contents = Files::read(path, TokenLedger::usageFileLimit, Files::Links::follow);
    if (contents.tooLarge) Files::logRefusal(path, contents.problem);
    return contents.status == Files::Contents::Status::read ? std::move(contents.bytes) : std::string();
}

// The name's extension as file names have it: from its last dot, unless that dot starts the
// name (".jsonl" is a hidden file without one).
bool hasExtension(std::string_view name, std::string_view extension) {
    const std::size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot != 0 && name.substr(dot) == extension;
}

}  // namespace

TokenLedger::Roots TokenLedger::Roots::under(const std::filesystem::path& home,
                                             const std::filesystem::path& codexHome) {
    return Roots{home / ".claude/projects", codexHome / "sessions", home / ".grok/sessions",
                 {home / ".gemini/antigravity/conversations", home / ".gemini/antigravity-cli/conversations"}};
}

TokenLedger::TokenLedger(Roots roots)
    : roots_{withoutTrailingSeparator(roots.claude), withoutTrailingSeparator(roots.codex),
             withoutTrailingSeparator(roots.grok),
             {withoutTrailingSeparator(roots.antigravity[0]), withoutTrailingSeparator(roots.antigravity[1])}} {}

TokenLedger& TokenLedger::shared() {
    static TokenLedger ledger(Roots::under(homeFolder(), codexHome()));
    return ledger;
}

std::filesystem::path TokenLedger::codexHome() {
    if (const char* home = std::getenv("CODEX_HOME"); home && *home) return std::filesystem::absolute(home);
    const std::filesystem::path home = homeFolder();
    return home.empty() ? home : home / ".codex";
}

TokenTotals TokenLedger::totals(Agent agent, Date sessionStart, Date weekStart, Date now) {
    const std::lock_guard<std::mutex> held(lock_);
    switch (agent) {
    case Agent::claude:
    case Agent::codex:
        return countTranscripts(agent, sessionStart, weekStart, now);
    case Agent::grok:
    case Agent::antigravity: {
        const auto [events, files] = agent == Agent::grok ? grokEvents(now) : antigravityEvents(now);
        TokenTotals totals = emptyTotals(now);
        for (const TokenEvent& event : events) addByWindow(event, sessionStart, weekStart, totals);
        totals.files = files;
        totals.approximate = agent == Agent::antigravity;
        return totals;
    }
    }
    return emptyTotals(now);
}

TokenTotals TokenLedger::countTranscripts(Agent agent, Date sessionStart, Date weekStart, Date now) {
    const std::filesystem::path& root = agent == Agent::claude ? roots_.claude : roots_.codex;
    const Listing found = discover(root, [](std::string_view name) { return hasExtension(name, ".jsonl"); }, now);
    const Paths& paths = found.paths;
    readTranscripts(agent, found);
    forget(root, paths);
    // The count's parser and buffer are gone; hand what they used back to the system rather
    // than keep it for the next count, maybe minutes away.
    ::malloc_trim(0);
    TokenTotals totals = agent == Agent::claude ? claudeTotals(sessionStart, weekStart, now)
                                                : codexTotals(paths, sessionStart, weekStart);
    totals.asOf = now;
    totals.files = static_cast<std::int64_t>(paths.size());
    return totals;
}

void TokenLedger::readTranscripts(Agent agent, const Listing& found) {
    LineReader::Buffer buffer;
    if (!buffer.usable()) return;
    AgentLogs::LineParser parser;
    const bool claude = agent == Agent::claude;
    const LineReader::Needles needles{
        claude ? std::span<const std::string_view>(AgentLogs::claudeNeedles)
               : std::span<const std::string_view>(AgentLogs::codexNeedles),
        AgentLogs::minimumLineLength};
    for (std::size_t index = 0; index < found.paths.size(); ++index) {
        const std::string& path = found.paths[index];
        const auto known = files_.find(path);
        // A file whose size is where its reading stopped has nothing new: the reader would
        // open it only to find that out.
        if (known != files_.end() && known->second.offset == found.sizes[index]) continue;
        FileState state = known != files_.end() ? std::move(known->second) : FileState{};
        const std::size_t eventsBefore = state.events.size();
        bool appended = false;
        const auto onLine = [&](std::string_view line) {
            if (claude) {
                if (const auto record = parser.claude(line, true))
                    claudeMessages_.put(AgentLogs::messageKey(record->id), TokenEvent{record->time, record->count});
            } else if (auto event = parser.codex(line, true)) {
                state.events.push_back(*event);
                appended = true;
            }
        };
        const bool opened = LineReader::readNewLines(path.c_str(), state, needles, buffer, onLine);
        if (appended || state.events.size() < eventsBefore) {
            std::stable_sort(state.events.begin(), state.events.end(),
                             [](const TokenEvent& a, const TokenEvent& b) { return a.time < b.time; });
        }
        if (opened || known != files_.end()) files_[path] = std::move(state);
    }
}

TokenTotals TokenLedger::claudeTotals(Date sessionStart, Date weekStart, Date now) {
    claudeMessages_.removeIf([&](const TokenEvent& event) { return now - event.time >= memory; });
    TokenTotals totals = emptyTotals(now);
    for (const MessageTable::Entry& entry : claudeMessages_.entries()) addByWindow(entry.event, sessionStart, weekStart, totals);
    return totals;
}

// Codex writes running totals, so a file spends, per window, its newest totals less the last
// totals it had before the window began.
TokenTotals TokenLedger::codexTotals(const Paths& paths, Date sessionStart, Date weekStart) {
    TokenTotals totals = emptyTotals(Date{});
    for (const std::string& path : paths) {
        const auto state = files_.find(path);
        if (state == files_.end() || state->second.events.empty()) continue;
        const std::vector<TokenEvent>& events = state->second.events;
        const TokenEvent& last = events.back();
        const auto spentSince = [&](Date start) {
            if (last.time < start) return TokenCount{};
            const auto inside = std::partition_point(events.begin(), events.end(),
                                                     [&](const TokenEvent& event) { return event.time < start; });
            return last.count.excessOver(inside == events.begin() ? TokenCount{} : std::prev(inside)->count);
        };
        *totals.session += spentSince(sessionStart);
        *totals.week += spentSince(weekStart);
    }
    return totals;
}

std::pair<std::vector<TokenEvent>, std::int64_t> TokenLedger::grokEvents(Date now) {
    const Paths paths =
        discover(roots_.grok, [](std::string_view name) { return name == "usage.json"; }, now).paths;
    forget(roots_.grok, paths);
    std::vector<TokenEvent> events;
    for (const std::string& path : paths) {
        const auto& turns = snapshot(path, [&] { return AgentLogs::grokTurns(wholeFile(path)); });
        events.insert(events.end(), turns.begin(), turns.end());
    }
    return {events, static_cast<std::int64_t>(paths.size())};
}

std::pair<std::vector<TokenEvent>, std::int64_t> TokenLedger::antigravityEvents(Date now) {
    Paths paths;
    for (const std::filesystem::path& root : roots_.antigravity) {
        const Paths found = discover(root, [](std::string_view name) { return hasExtension(name, ".db"); }, now).paths;
        paths.insert(paths.end(), found.begin(), found.end());
    }
    for (const std::filesystem::path& root : roots_.antigravity) forget(root, paths);
    std::vector<TokenEvent> events;
    for (const std::string& path : paths) {
        const auto& generations = snapshot(path, [&] { return AntigravityConversation::read(path); });
        events.insert(events.end(), generations.begin(), generations.end());
    }
    return {events, static_cast<std::int64_t>(paths.size())};
}

// A database's changes may sit in its write-ahead log alone, so the log's stamp is part of the
// signature; for a file without one it is the stamp of a missing file.
const std::vector<TokenEvent>& TokenLedger::snapshot(const std::string& path,
                                                     const std::function<std::vector<TokenEvent>()>& parse) {
    std::string signature = fileStamp(path) + "|" + fileStamp(path + "-wal");
    Snapshot& held = snapshots_[path];
    if (held.signature != signature) held = Snapshot{std::move(signature), parse()};
    return held.events;
}

void TokenLedger::forget(const std::filesystem::path& root, const Paths& keeping) {
    const std::string prefix = root.string() + "/";
    std::vector<std::string_view> kept(keeping.begin(), keeping.end());
    std::sort(kept.begin(), kept.end());
    const auto gone = [&](const auto& entry) {
        return entry.first.starts_with(prefix) && !std::binary_search(kept.begin(), kept.end(), std::string_view(entry.first));
    };
    std::erase_if(files_, gone);
    std::erase_if(snapshots_, gone);
}

namespace {

// Depth first, in the order the folders list their entries, without following links to
// folders; a folder that cannot be opened is passed over. Files are looked at relative to
// their open folder, so each costs one lookup rather than a walk of its whole path.
void walk(const std::string& folder, const std::function<bool(std::string_view)>& keep,
          const std::function<void(std::string path, const struct stat&)>& found) {
    DIR* const dir = ::opendir(folder.c_str());
    if (!dir) return;
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat status {};
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN)
            isFolder = ::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
        if (isFolder) {
            walk(folder + "/" + entry->d_name, keep, found);
            continue;
        }
        if (!keep(name) || ::fstatat(fd, entry->d_name, &status, 0) != 0 || !S_ISREG(status.st_mode)) continue;
        found(folder + "/" + entry->d_name, status);
    }
    ::closedir(dir);
}

}  // namespace

// Every regular file under `root` (hidden ones included) that passes `keep` and was modified
// less than eight days before `now` (or after it).
TokenLedger::Listing TokenLedger::discover(const std::filesystem::path& root, const NameTest& keep, Date now) {
    Listing found;
    // A root that is not absolute came from a missing home folder: the current folder is no
    // agent's.
    if (!root.is_absolute()) return found;
    walk(root.string(), keep, [&](std::string path, const struct stat& status) {
        if (now - Date::fromUnixSeconds(unixModification(status)) >= memory) return;
        found.paths.push_back(std::move(path));
        found.sizes.push_back(status.st_size < 0 ? 0 : static_cast<std::uint64_t>(status.st_size));
    });
    return found;
}

std::string fileStamp(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return "0.0/-1";
    char time[64];
    const auto written = std::to_chars(time, time + sizeof time, unixModification(status));
    std::string stamp(time, written.ptr);
    if (stamp.find_first_of(".en") == std::string::npos) stamp += ".0";
    return stamp + "/" + std::to_string(status.st_size);
}

}  // namespace pindle
