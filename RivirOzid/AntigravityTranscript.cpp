#include "RivirOzid/AntigravityTranscript.h"

#include <cstdlib>

#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "RivirOzid/AntigravityConversation.h"
#include "RivirOzid/BoundedJson.h"
#include "RivirOzid/Files.h"
#include "RivirOzid/Places.h"
#include "RivirOzid/Text.h"

namespace pindle::AntigravityTranscript {
namespace {

constexpr off_t tailBytes = 1'000'000;
constexpr std::size_t headBytes = 2'000'000;
constexpr std::size_t replyCharacters = 8'000;

// An answer line that carries only tool calls is no reply.
std::optional<std::string> replyOf(const nlohmann::json& line) {
    if (!line.is_object()) return std::nullopt;
    auto type = line.find("type");
    if (type == line.end() || !type->is_string() || *type != "PLANNER_RESPONSE")
        return std::nullopt;
    auto calls = line.find("tool_calls");
    if (calls != line.end() && calls->is_array() && !calls->empty()) return std::nullopt;
    auto content = line.find("content");
    if (content == line.end() || !content->is_string()) return std::nullopt;
    const auto& text = content->get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;
    return text;
}

// Finalises and closes on every path.
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

// Some metadata blob of the database names a parent conversation or a sub-agent type; nothing
// when the database cannot be read or queried. The file is read as it is on the disk, without
// its write-ahead log.
std::optional<bool> marksSubagent(const std::filesystem::path& database) {
    const AntigravityConversation::Snapshot snapshot(database, AntigravityConversation::Snapshot::Log::ignore);
    if (!snapshot.db()) return std::nullopt;
    Statement query;
    const int rc = sqlite3_prepare_v2(snapshot.db(),
                            "SELECT 1 FROM gen_metadata WHERE instr(data, CAST('parent_cascade_id' "
                            "AS BLOB)) > 0 OR instr(data, CAST('subagent_type' AS BLOB)) > 0 "
                            "LIMIT 1",
                            -1, &query.stmt, nullptr);
    if (rc != SQLITE_OK || !query.stmt) return std::nullopt;
    return sqlite3_step(query.stmt) == SQLITE_ROW;
}

}  // namespace

std::optional<std::string> lastReply(std::string_view path) {
    if (path.empty()) return std::nullopt;
    // Only a regular file, opened without waiting, and only its last part: the transcript may
    // grow while it is read, so reading stops at the tail's length whatever comes after.
    const Files::Input file(std::filesystem::path(path), Files::Links::follow);
    if (!file.isOpen()) return std::nullopt;
    const auto length = static_cast<off_t>(file.size());
    if (::lseek(file.fd(), length < tailBytes ? 0 : length - tailBytes, SEEK_SET) < 0)
        return std::nullopt;
    std::string bytes;
    if (!file.readUpTo(static_cast<std::size_t>(tailBytes), bytes) || bytes.empty()) return std::nullopt;
    std::string text = Text::repairUtf8(bytes);

    // Lines from the last one back; a partial first line fails to parse and is skipped.
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = text.rfind('\n', end - 1);
        std::size_t from = start == std::string::npos ? 0 : start + 1;
        if (end > from) {
            auto line = BoundedJson::parseInput(std::string_view(text).substr(from, end - from));
            if (auto reply = replyOf(line)) return Text::prefixCharacters(*reply, replyCharacters);
        }
        if (start == std::string::npos) break;
        end = start;
    }
    return std::nullopt;
}

std::optional<bool> typedInput(std::string_view path) {
    if (path.empty()) return std::nullopt;
    const Files::Input file(std::filesystem::path(path), Files::Links::follow);
    if (!file.isOpen()) return std::nullopt;
    std::string bytes;
    if (!file.readUpTo(headBytes, bytes) || bytes.empty()) return std::nullopt;
    // A plain search: the word counts wherever it stands as a complete JSON string. Repairing
    // invalid UTF-8 first could not create or remove these ASCII bytes.
    return bytes.find("\"USER_INPUT\"") != std::string::npos;
}

bool isSubagent(std::string_view path) { return typedInput(path) == false; }

const std::vector<std::filesystem::path>& conversationRoots() {
    static const std::vector<std::filesystem::path> roots = [] {
        const std::optional<std::filesystem::path> home = Places::home();
        if (!home) return std::vector<std::filesystem::path>{};
        return std::vector<std::filesystem::path>{
            *home / ".gemini/antigravity/conversations",
            *home / ".gemini/antigravity-cli/conversations",
        };
    }();
    return roots;
}

bool isSubagentConversation(std::string_view id, const std::vector<std::filesystem::path>& roots) {
    // No path can be built from an id that could leave the folder or be cut short.
    if (id.empty() || id.find('/') != std::string_view::npos ||
        id.find('\0') != std::string_view::npos)
        return false;
    std::string name = std::string(id) + ".db";
    for (const auto& root : roots) {
        std::filesystem::path database = root / name;
        std::error_code ec;
        if (!std::filesystem::exists(database, ec)) continue;
        // The first usable database decides alone.
        if (auto answer = marksSubagent(database)) return *answer;
    }
    return false;
}

}  // namespace pindle::AntigravityTranscript
