/*
 * Reads the session records that the Claude desktop application and Codex keep on disk and merges
 * them into one map. load() takes the Codex index first, then the Claude record files from oldest
 * to newest, so that a newer record replaces an older one for the same session. Both go through
 * MetadataFileCache, which calls the parser it is given only when a file's time or size differs
 * from the stored entry. The custom title functions work on transcript text and use no cache.
 */
#include "RivirOzid/SessionMetadata.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <sys/stat.h>
#include <vector>

#include "RivirOzid/AgentFiles.h"
#include "RivirOzid/BoundedJson.h"
#include "RivirOzid/Regex.h"
#include "RivirOzid/Text.h"

namespace pindle {

namespace {

nlohmann::json parseJson(std::string_view bytes) { return BoundedJson::parseInput(bytes); }

// The pointer leads into `object`, so it is good only while that object lives unchanged. A value
// that is not an object gives null, which lets callers pass whatever was parsed.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> stringMember(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

MetadataFileCache& MetadataFileCache::shared() {
    static MetadataFileCache cache;
    return cache;
}

// Entries are keyed by path alone, so a path must come with the same parser each time. The caller
// gets its own copy of the map, which stays valid after the lock is released.
MetadataFileCache::Map MetadataFileCache::lookup(const std::filesystem::path& file, const Parser& parser) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return {};
    const std::lock_guard<std::mutex> guard(lock_);
    const auto found = files_.find(file.string());
    if (found != files_.end() && sameTime(found->second.modified, info.st_mtim) &&
        found->second.size == static_cast<std::uintmax_t>(info.st_size))
        return found->second.parsed;
    // The time and size were taken before this read. If the file changes in between, the entry
    // carries the older stamp, so the next lookup sees a difference and parses again. A failed
    // read stores nothing.
    const std::optional<std::string> bytes = AgentFiles::readAll(file);
    if (!bytes) return {};
    Map parsed = parser(*bytes);
    files_[file.string()] = Entry{info.st_mtim, static_cast<std::uintmax_t>(info.st_size), parsed};
    return parsed;
}

namespace TitleResolver {

std::optional<std::pair<std::string, SessionMetadata>> claude(std::string_view bytes) {
    return claudeObject(parseJson(bytes));
}

bool isDesktopID(std::string_view id) {
    static const Regex pattern("^local_[A-Za-z0-9-]{1,64}$");
    return pattern.matchesWhole(id);
}

std::optional<std::pair<std::string, SessionMetadata>> claudeObject(const nlohmann::json& record) {
    if (!record.is_object()) return std::nullopt;
    std::optional<std::string> sessionID = stringMember(record, "cliSessionId");
    if (!sessionID) return std::nullopt;

    SessionMetadata metadata;
    metadata.title = stringMember(record, "title").value_or("");
    // An id of another form is dropped, while the rest of the record is kept.
    if (auto id = stringMember(record, "sessionId"); id && isDesktopID(*id))
        metadata.desktopID = std::move(id);
    if (const nlohmann::json* archived = member(record, "isArchived"); archived && archived->is_boolean())
        metadata.archived = archived->get<bool>();
    if (auto origin = stringMember(record, "originCwd"); origin && origin->starts_with("/"))
        metadata.origin = std::move(origin);
    if (const nlohmann::json* spawn = member(record, "remoteControlSpawn"); spawn && spawn->is_object()) {
        const nlohmann::json* child = member(*spawn, "projectThreadChild");
        metadata.projectThread = child && child->is_boolean() && child->get<bool>();
    }
    return std::pair{std::move(*sessionID), std::move(metadata)};
}

std::map<std::string, SessionMetadata> codex(std::string_view bytes) {
    std::map<std::string, SessionMetadata> result;
    const std::string text = Text::repairUtf8(bytes);
    for (std::string_view line : AgentFiles::lines(text)) {
        const nlohmann::json object = parseJson(line);
        std::optional<std::string> id = stringMember(object, "id");
        std::optional<std::string> name = stringMember(object, "thread_name");
        // A line that lacks either text is passed over, so a name read earlier for the same id
        // stands.
        if (!id || !name) continue;
        result[*id] = SessionMetadata{*name, std::nullopt, false, std::nullopt, false};
    }
    return result;
}

std::optional<CustomTitleLine> customTitleLine(std::string_view line) {
    // Only a line that names the type, or may spell it with escapes, is worth parsing.
    if (line.find("custom-title") == std::string_view::npos && line.find('\\') == std::string_view::npos)
        return std::nullopt;
    const nlohmann::json object = parseJson(line);
    if (stringMember(object, "type") != "custom-title") return std::nullopt;
    return CustomTitleLine{stringMember(object, "customTitle")};
}

std::optional<std::string> customTitle(std::string_view bytes) {
    std::optional<std::string> title;
    const std::string text = Text::repairUtf8(bytes);
    // A later line without a text title clears the one found before: "A" followed by such a line
    // gives nothing.
    for (std::string_view line : AgentFiles::lines(text))
        if (std::optional<CustomTitleLine> found = customTitleLine(line)) title = std::move(found->title);
    return title;
}

bool isClaudeRecordFile(const std::filesystem::path& file) {
    return file.filename().string().starts_with("local_") && file.extension() == ".json";
}

std::map<std::string, SessionMetadata> load(const std::filesystem::path& home) {
    return load(home, MetadataFileCache::shared());
}

std::map<std::string, SessionMetadata> load(const std::filesystem::path& home, MetadataFileCache& cache) {
    std::map<std::string, SessionMetadata> result;
    for (auto& [id, metadata] : cache.lookup(home / codexIndexFile, codex))
        result["codex:" + id] = metadata;

    struct Item {
        std::filesystem::path file;
        std::optional<struct timespec> modified;  // absent: the most distant past
    };
    std::vector<Item> items;
    for (std::filesystem::path& file : AgentFiles::files(home / claudeSessionsFolder)) {
        if (!isClaudeRecordFile(file)) continue;
        struct stat info {};
        std::optional<struct timespec> modified;
        // A file whose stat fails keeps no time and sorts first, so any dated record of the same
        // session overrides it.
        if (::stat(file.c_str(), &info) == 0) modified = info.st_mtim;
        items.push_back(Item{std::move(file), modified});
    }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (!b.modified) return false;
        if (!a.modified) return true;
        if (a.modified->tv_sec != b.modified->tv_sec) return a.modified->tv_sec < b.modified->tv_sec;
        return a.modified->tv_nsec < b.modified->tv_nsec;
    });
    // Wraps the single record in a map so that it fits the cache. An unusable record gives an
    // empty map, which is cached too and not parsed again until the file changes.
    const MetadataFileCache::Parser parseRecord = [](std::string_view bytes) {
        MetadataFileCache::Map map;
        if (auto entry = claude(bytes)) map.emplace(std::move(entry->first), std::move(entry->second));
        return map;
    };
    for (const Item& item : items)
        for (auto& [id, metadata] : cache.lookup(item.file, parseRecord)) result["claude:" + id] = metadata;
    return result;
}

}  // namespace TitleResolver

}  // namespace pindle
