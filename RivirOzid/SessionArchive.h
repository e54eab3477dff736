#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "RivirOzid/Agent.h"
#include "RivirOzid/BoundedJson.h"
#include "RivirOzid/Date.h"
#include "RivirOzid/DesktopFilter.h"
#include "RivirOzid/ProcessAncestry.h"

namespace pindle {

// The persisted form of one session card: what the store keeps across launches, for recent
// sessions and for the ones the user removed from the list.
struct ArchivedSession {
    static constexpr std::size_t messageLimit = 500;  // characters kept by the constructor
    static constexpr std::size_t messageBytes = 4 * messageLimit;

    Agent agent = Agent::claude;
    std::string sessionID;
    std::string cwd;
    std::string title;
    std::string state;
    std::string message;
    Date updated;
    std::string transcript;
    std::optional<std::string> desktopID;
    bool hidden = false;
    std::optional<std::string> desktopProject;
    std::optional<AgentLauncher> launcher;
    std::optional<bool> run;
    // A hidden row written when the agent ended the session, not when the user removed it:
    // "ended" in the file, omitted when false.
    bool ended = false;
    // The agent's own process as the session's latest event named it: a question that comes
    // back with the list stands only while that process still runs.
    std::optional<ProcessIdentity> agentProcess;

    ArchivedSession() = default;
    // Keeps `message` bounded to messageLimit characters in messageBytes bytes (Text::bounded).
    ArchivedSession(Agent agent, std::string sessionID, std::string cwd, std::string title,
                    std::string state, std::string message, Date updated, std::string transcript,
                    std::optional<std::string> desktopID, bool hidden,
                    std::optional<std::string> desktopProject = std::nullopt,
                    std::optional<AgentLauncher> launcher = std::nullopt,
                    std::optional<bool> run = std::nullopt);

    // The session key: the agent's raw value, ":" and the session id.
    std::string id() const;

    bool operator==(const ArchivedSession&) const = default;
};

namespace SessionArchive {

// Writes the rows as one JSON array, atomically, the file 0600 from its first byte and new
// folders 0700. Throws std::system_error when a folder or the file cannot be written, and
// std::invalid_argument when a row cannot be encoded (a date that is not a finite number).
void save(const std::vector<ArchivedSession>& rows, const std::filesystem::path& file);

// Rows a list may hold. The store keeps at most 1,000 finished rows; the rest are the cards on
// screen and the sessions the user removed, a few a day. 30,000 is a wide margin over all of
// them (a few megabytes), and reading that many costs a fraction of a second.
inline constexpr std::size_t rowLimit = 30'000;
// What the shape check counts for one row as save() writes it: its object, the commas between
// its 14 members, the launcher's object and comma, the agent process's object and comma, and
// the comma before the next row. An ended row's mark takes the place of members it never has
// (desktopID, launcher, run, agentProcess).
inline constexpr std::size_t elementsPerRow = 19;
// Bytes past which the archive is not read: several times what a full list takes, far below
// what would hurt to parse.
inline constexpr std::size_t fileLimit = 16 * 1024 * 1024;

// What a list may hold and still be read: the app's are rowLimit and fileLimit; tests of what
// gives way at them set smaller ones.
struct Limits {
    std::size_t rows = rowLimit;
    std::size_t bytes = fileLimit;

    // The archive's shape: a list of at most `rows` rows, each an object with one object inside
    // (the launcher), and no more values than such rows hold (one row's worth more for the
    // list itself). A file beyond it is refused before it is parsed, so rows that fail one by
    // one cost no more than a full list.
    constexpr BoundedJson::Limits shape() const { return {8, (rows + 1) * elementsPerRow, rows}; }
    // Bytes of the rows' encodedSize() that fit in `bytes`, with the list's brackets.
    constexpr std::size_t rowBytes() const { return bytes - 1; }
};
inline constexpr Limits standardLimits{};

// The row with every field cut as the hook cuts the same field of an event: names, paths and
// identifiers to HookEvent::fieldLimit bytes, the title as a prompt line's title, the message as
// the constructor bounds it. What save() writes and read() gives back: a field of any size in
// the file costs the panel no more than an event's.
ArchivedSession bounded(ArchivedSession row);
// The row as save() writes it in the list (bounded first). Throws std::invalid_argument as
// save() does.
std::string encodedRow(const ArchivedSession& row);
// Bytes the row takes in the file as save() writes it, with the comma that may follow it.
std::size_t encodedSize(const ArchivedSession& row);
// Writes rows already encoded (encodedRow) as save() writes the list, and throws as it does:
// each row is encoded once, wherever that is done.
void saveEncoded(const std::vector<std::string>& rows, const std::filesystem::path& file);

// Rows left out that reading names; the others are only counted.
inline constexpr std::size_t skippedNamed = 5;

// What reading the archive found.
struct Loaded {
    enum class Status {
        missing,     // no file: nothing to lose
        read,        // the rows, in the file's order (none for an empty file)
        keptAside,   // the file did not decode, or some of its rows did not (the others are in
                     // `rows`); its bytes were copied to `copy` first. Or it could not be read
                     // (beyond fileLimit, a link, a FIFO, a folder, a file without permission,
                     // one another account owns or may write), and was renamed to `copy` unread
        unreadable,  // the folder is not the one a save would write into, or what is there
                     // could not be kept aside: never save over it
    };
    Status status = Status::missing;
    std::vector<ArchivedSession> rows;
    // The first rows left out (at most skippedNamed), as "row <position> (<key at fault>)".
    std::vector<std::string> skipped;
    // How many were left out in all.
    std::size_t skippedCount = 0;
    std::optional<std::filesystem::path> copy;
    // What went wrong, for the log; empty when missing or read.
    std::string problem;
    // The same for the user's text (faultText()), when unreadable.
    std::error_code error;
    // The folder at fault when the folder was refused; the text is then about it.
    std::filesystem::path refusedFolder;

    bool mayBeReplaced() const { return status != Status::unreadable; }
};

// Reads the archive, only from a folder a save would write into (Files::privateFolderRefusal),
// and only a file this user alone could have written (Files::onlyUserMayChange). Each row is
// decoded on its own: a row that breaks a rule (an agent this version does not know, a missing
// or mistyped field, an empty session id) is left out and the others come back. A file with rows
// left out, or that fails to decode as a whole (beyond the limits' shape included), is first copied aside
// (Files::keepAside), so that the next save cannot lose what it held; one that cannot be read is
// moved aside unread (Files::moveAside). A line on standard error says what was left out. A link
// at the name is not followed. A file past `limits` is not read.
Loaded read(const std::filesystem::path& file, const Limits& limits = standardLimits);
// The rows read() keeps.
std::vector<ArchivedSession> load(const std::filesystem::path& file);
// The first name an undecodable archive is copied to.
std::filesystem::path unreadableCopy(const std::filesystem::path& file);

// Rows of sessions active since `since`, from the Claude desktop application's records and
// Codex's index and transcripts under `home`, read only. Codex sessions must pass the
// desktop-session filter, which looks for Grok sessions in `grokSessions` (by default the
// process's own home folder's ".grok/sessions").
std::vector<ArchivedSession> bootstrap(const std::filesystem::path& home, Date since);
std::vector<ArchivedSession> bootstrap(const std::filesystem::path& home, Date since,
                                       const std::filesystem::path& grokSessions);

// One Claude desktop session record as a finished row, or nothing when it is unusable,
// archived or older than `since`.
std::optional<ArchivedSession> claude(std::string_view bytes, Date since);

// A time stamp as the agents write it: seconds or milliseconds since 1970 as a number, or an
// ISO 8601 internet date-time text with or without fractional seconds. Null gives nothing.
std::optional<Date> date(const nlohmann::json& value);

// Bytes of a Codex transcript read for its working folder: the first line names it, and it
// carries the whole of Codex's instructions (over 20 KB), so as much as the desktop-session
// filter reads to judge the same file.
inline constexpr std::size_t codexHeadBytes = DesktopFilter::transcriptPrefixBytes;

}  // namespace SessionArchive

}  // namespace pindle
