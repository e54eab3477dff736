#pragma once
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace pindle {

// What the agents' own records say about one session.
struct SessionMetadata {
    std::string title;
    std::optional<std::string> desktopID = std::nullopt;  // the desktop application's own id ("local_…")
    bool archived = false;
    std::optional<std::string> origin = std::nullopt;  // absolute folder the session was started from
    bool projectThread = false;

    bool operator==(const SessionMetadata&) const = default;
};

// Parsed agent files, kept per path and parsed again only when the file's modification time
// or size changes. One instance serves the process; tests make their own.
class MetadataFileCache {
public:
    using Map = std::map<std::string, SessionMetadata>;
    using Parser = std::function<Map(std::string_view bytes)>;

    static MetadataFileCache& shared();

    // The parsed content of the file; an empty map when it cannot be read. The lock is held
    // across the read and the parse, so a file is never parsed twice at once.
    Map lookup(const std::filesystem::path& file, const Parser& parser);

private:
    struct Entry {
        struct timespec modified;
        std::uintmax_t size;
        Map parsed;
    };

    std::mutex lock_;
    std::map<std::string, Entry> files_;
};

namespace TitleResolver {

// The Claude desktop application's record of one session: its Claude Code session id and
// metadata, or nothing when it is not an object with a text "cliSessionId".
std::optional<std::pair<std::string, SessionMetadata>> claude(std::string_view bytes);
// The same for a record already parsed.
std::optional<std::pair<std::string, SessionMetadata>> claudeObject(const nlohmann::json& record);
// Codex's session index: session id to its thread name; the last line of an id wins.
std::map<std::string, SessionMetadata> codex(std::string_view bytes);
// The title of the last "custom-title" line of a Claude Code transcript.
std::optional<std::string> customTitle(std::string_view bytes);
// One line of a transcript (valid UTF-8, no line feed) when it is a "custom-title" line, with
// its title when it carries one as text.
struct CustomTitleLine {
    std::optional<std::string> title;
};
std::optional<CustomTitleLine> customTitleLine(std::string_view line);
// Both agents' records under `home`, keyed "claude:<id>" and "codex:<id>".
std::map<std::string, SessionMetadata> load(const std::filesystem::path& home);
std::map<std::string, SessionMetadata> load(const std::filesystem::path& home,
                                            MetadataFileCache& cache);

// Where the agents keep these records, relative to the home folder.
inline constexpr std::string_view claudeSessionsFolder =
    ".config/Claude/claude-code-sessions";
inline constexpr std::string_view codexIndexFile = ".codex/session_index.jsonl";

// The Claude desktop app's own session ids ("local_…"). An id from any other source (the
// archive among them) must have this form before it goes into a link.
bool isDesktopID(std::string_view id);

// A record file of the Claude folder: "local_…" with the extension exactly "json".
bool isClaudeRecordFile(const std::filesystem::path& file);

}  // namespace TitleResolver

}  // namespace pindle
