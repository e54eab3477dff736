/*
 * Keeps the list of agent sessions as a JSON array on disk, and builds a first list from the
 * agents' own files. Saving bounds and encodes each row, then joins the texts into one atomic
 * write. Reading checks who may change the folder and the file, parses within limits and decodes
 * row by row, so a bad row costs only itself. Content that cannot be fully used is put aside where
 * possible, because a later save replaces the file. bootstrap fills the same row type from
 * Claude's records and from Codex's index and session files.
 */
#include "RivirOzid/SessionArchive.h"

#include "RivirOzid/InstallerError.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "RivirOzid/AgentFiles.h"
#include "RivirOzid/BoundedJson.h"
#include "RivirOzid/DesktopFilter.h"
#include "RivirOzid/Files.h"
#include "RivirOzid/FolderTrust.h"
#include "RivirOzid/HookEvent.h"
#include "RivirOzid/Places.h"
#include "RivirOzid/SessionMetadata.h"
#include "RivirOzid/Text.h"

namespace pindle {

// Only the message is shortened here; the other texts are stored as given until bounded() cuts
// them on the way to or from the file. The process identity and the ended mark are no parameters
// and have to be set afterwards.
ArchivedSession::ArchivedSession(Agent agent, std::string sessionID, std::string cwd,
                                 std::string title, std::string state, std::string message,
                                 Date updated, std::string transcript,
                                 std::optional<std::string> desktopID, bool hidden,
                                 std::optional<std::string> desktopProject,
                                 std::optional<AgentLauncher> launcher, std::optional<bool> run)
    : agent(agent),
      sessionID(std::move(sessionID)),
      cwd(std::move(cwd)),
      title(std::move(title)),
      state(std::move(state)),
      message(Text::bounded(message, {messageLimit, messageBytes})),
      updated(updated),
      transcript(std::move(transcript)),
      desktopID(std::move(desktopID)),
      hidden(hidden),
      desktopProject(std::move(desktopProject)),
      launcher(std::move(launcher)),
      run(run) {}

// The agent is part of the id, so equal session ids from two agents stay two rows. bootstrap uses
// this text as its map key.
std::string ArchivedSession::id() const {
    return std::string(rawValue(agent)) + ":" + sessionID;
}

namespace SessionArchive {

namespace {

using OrderedJson = nlohmann::ordered_json;

// Only the length of the prefix is taken, and the string then shrinks in place; a text already
// within the limit keeps its size.
void cut(std::string& text, std::size_t bytes = HookEvent::fieldLimit) {
    text.resize(Text::prefixBytes(text, bytes).size());
}

void cut(std::optional<std::string>& text) {
    if (text) cut(*text);
}

// Invalid UTF-8 in a text (a title cut from an agent's file) must not make every save fail; it
// is written as U+FFFD.
std::string dumped(const OrderedJson& json) { return json.dump(-1, ' ', false, OrderedJson::error_handler_t::replace); }

// Works on a bounded copy, so the caller's row is left alone. Absent optionals are left out
// instead of written as null, and `ended` is written only when true; decodeWhole accepts all of
// these as missing.
OrderedJson encode(const ArchivedSession& whole) {
    const ArchivedSession row = bounded(whole);
    // JSON has no NaN or infinity: the library would write null, and decodeWhole would then refuse
    // the row for its `updated`. Throwing here stops the save before such a row reaches the file.
    if (!std::isfinite(row.updated.seconds))
        throw std::invalid_argument("session " + row.id() + " has a date that is not a finite number");
    OrderedJson object = OrderedJson::object();
    object["agent"] = std::string(rawValue(row.agent));
    object["sessionID"] = row.sessionID;
    object["cwd"] = row.cwd;
    object["title"] = row.title;
    object["state"] = row.state;
    object["message"] = row.message;
    object["updated"] = row.updated.seconds;
    object["transcript"] = row.transcript;
    if (row.desktopID) object["desktopID"] = *row.desktopID;
    object["hidden"] = row.hidden;
    if (row.desktopProject) object["desktopProject"] = *row.desktopProject;
    if (row.launcher) object["launcher"] = OrderedJson(toJson(*row.launcher));
    if (row.run) object["run"] = *row.run;
    if (row.agentProcess) object["agentProcess"] = OrderedJson(toJson(*row.agentProcess));
    if (row.ended) object["ended"] = true;
    return object;
}

// One element that breaks a rule; `key` names what was wrong, for the log.
struct DecodeError {
    // Not owned: the keys thrown are string literals, which outlive the exception.
    const char* key;
};

// The result refers into `object` and is valid only as long as that is. A null member is found
// here like any other and fails at the caller's type check.
const nlohmann::json& required(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) throw DecodeError{key};
    return *found;
}

std::string requiredString(const nlohmann::json& object, const char* key) {
    const nlohmann::json& value = required(object, key);
    if (!value.is_string()) throw DecodeError{key};
    return value.get<std::string>();
}

// Absent and null both read as nothing; any other type fails.
const nlohmann::json* optionalValue(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

std::optional<std::string> optionalString(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = optionalValue(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) throw DecodeError{key};
    return value->get<std::string>();
}

Agent decodeAgent(const nlohmann::json& value, const char* key) {
    if (!value.is_string()) throw DecodeError{key};
    const std::optional<Agent> agent = agentFromRaw(value.get<std::string>());
    if (!agent) throw DecodeError{key};
    return *agent;
}

// Checks the members in a fixed order and throws at the first that breaks a rule, so a row with
// several faults is logged under one key. Members it does not know are ignored.
ArchivedSession decodeWhole(const nlohmann::json& object) {
    if (!object.is_object()) throw DecodeError{"object"};
    ArchivedSession row;
    row.agent = decodeAgent(required(object, "agent"), "agent");
    row.sessionID = requiredString(object, "sessionID");
    // No session has an empty id: such a row names nothing to come back to.
    if (row.sessionID.empty()) throw DecodeError{"sessionID"};
    row.cwd = requiredString(object, "cwd");
    row.title = requiredString(object, "title");
    row.state = requiredString(object, "state");
    row.message = requiredString(object, "message");
    const nlohmann::json& updated = required(object, "updated");
    // Whole numbers pass as well as fractions, since both convert to double. The type has to be
    // checked first, because get<double>() throws the library's own exception on a text.
    if (!updated.is_number() || !std::isfinite(updated.get<double>())) throw DecodeError{"updated"};
    row.updated = Date{updated.get<double>()};
    row.transcript = requiredString(object, "transcript");
    row.desktopID = optionalString(object, "desktopID");
    const nlohmann::json& hidden = required(object, "hidden");
    if (!hidden.is_boolean()) throw DecodeError{"hidden"};
    row.hidden = hidden.get<bool>();
    row.desktopProject = optionalString(object, "desktopProject");
    if (const nlohmann::json* launcher = optionalValue(object, "launcher")) {
        try {
            // The key is null here but never gets out: the catch below replaces it, and any key
            // from the launcher's own members, with "launcher". That also keeps the launcher's
            // "agent" from being logged as the row's.
            if (!launcher->is_object()) throw DecodeError{};
            row.launcher = AgentLauncher{decodeAgent(required(*launcher, "agent"), "agent"),
                                         optionalString(*launcher, "sessionID")};
        } catch (const DecodeError&) {
            throw DecodeError{"launcher"};
        }
    }
    // Absent stays absent, so `run` has three readings: unknown, true and false.
    if (const nlohmann::json* run = optionalValue(object, "run")) {
        if (!run->is_boolean()) throw DecodeError{"run"};
        row.run = run->get<bool>();
    }
    // A process that is present but does not read refuses the whole row; it is not quietly dropped
    // from it.
    if (const nlohmann::json* process = optionalValue(object, "agentProcess")) {
        row.agentProcess = processIdentityFromJson(*process);
        if (!row.agentProcess) throw DecodeError{"agentProcess"};
    }
    if (const nlohmann::json* ended = optionalValue(object, "ended")) {
        if (!ended->is_boolean()) throw DecodeError{"ended"};
        row.ended = ended->get<bool>();
    }
    return row;
}

// Bounded again after reading, because the file may hold longer texts than a save would write.
ArchivedSession decode(const nlohmann::json& object) { return bounded(decodeWhole(object)); }

// Gives a shared null for a missing member or a value that is no object, so lookups can be chained
// without checks. The null is static because a reference to it is returned; otherwise the result
// refers into `object`, which must stay alive.
const nlohmann::json& memberOrNull(const nlohmann::json& object, const char* key) {
    static const nlohmann::json null;
    if (!object.is_object()) return null;
    const auto found = object.find(key);
    return found == object.end() ? null : *found;
}

// An id from an agent's index that can be looked for in file names: not empty (which every
// name contains), not "." or "..", and without "/".
bool usableAsNamePart(std::string_view id) {
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos;
}

struct IndexEntry {
    std::string title;
    Date updated;
};

// Maps session ids to the title and date of their index lines dated `since` or later. Lines that
// are no object, or lack a usable id or date, are passed over, while a missing name only leaves
// the title empty.
std::map<std::string, IndexEntry> codexIndex(const std::filesystem::path& home, Date since) {
    std::map<std::string, IndexEntry> index;
    const std::optional<std::string> bytes = AgentFiles::readAll(home / TitleResolver::codexIndexFile);
    if (!bytes) return index;
    // The lines are views into this text, so it needs a name and must last through the loop.
    const std::string text = Text::repairUtf8(*bytes);
    for (std::string_view line : AgentFiles::lines(text)) {
        const nlohmann::json object = BoundedJson::parseInput(line);
        if (!object.is_object()) continue;
        const nlohmann::json& id = memberOrNull(object, "id");
        if (!id.is_string() || !usableAsNamePart(id.get_ref<const std::string&>())) continue;
        const std::optional<Date> updated = date(memberOrNull(object, "updated_at"));
        if (!updated || *updated < since) continue;
        const nlohmann::json& name = memberOrNull(object, "thread_name");
        // When an id occurs on several accepted lines, the last one in the file wins, whatever
        // their dates.
        index[id.get<std::string>()] = IndexEntry{name.is_string() ? name.get<std::string>() : "", *updated};
    }
    return index;
}

// Looks only at the first line of the file's head, for `payload.cwd`. An empty head, or a first
// line without that text, gives an empty folder and not a failure.
std::string codexWorkingFolder(const std::string& head) {
    const std::string text = Text::repairUtf8(head);
    const std::vector<std::string_view> found = AgentFiles::lines(text);
    const nlohmann::json first = BoundedJson::parseInput(found.empty() ? std::string_view() : found.front());
    const nlohmann::json& cwd = memberOrNull(memberOrNull(first, "payload"), "cwd");
    return cwd.is_string() ? cwd.get<std::string>() : "";
}

}  // namespace

// Title and message are limited in both characters and bytes, the remaining texts in bytes alone.
// Both encode and decode pass through here, so a new text field of the row needs its cut added in
// this place.
ArchivedSession bounded(ArchivedSession row) {
    row.title = Text::bounded(row.title, {HookEvent::titleLimit, HookEvent::titleBytes});
    row.message = Text::bounded(row.message, {ArchivedSession::messageLimit, ArchivedSession::messageBytes});
    for (std::string* text : {&row.sessionID, &row.cwd, &row.state, &row.transcript}) cut(*text);
    cut(row.desktopID);
    cut(row.desktopProject);
    if (row.launcher) cut(row.launcher->sessionID);
    return row;
}

std::string encodedRow(const ArchivedSession& row) { return dumped(encode(row)); }

// The extra byte stands for the comma that separates rows, so the sizes of a list's rows can be
// added up.
std::size_t encodedSize(const ArchivedSession& row) { return encodedRow(row).size() + 1; }

// Takes rows already encoded by encodedRow and joins them unchecked; a malformed one would spoil
// the whole array. The folder is made private first, because read refuses a list whose folder
// fails the privacy check.
void saveEncoded(const std::vector<std::string>& rows, const std::filesystem::path& file) {
    if (file.has_parent_path())
        Files::check(Files::makePrivateFolder(file.parent_path()), FaultObject::folder);
    // Room for both brackets and a comma per row, one more than needed: rows of 10 and 20 bytes
    // reserve 2 + 11 + 21 = 34 and fill 33.
    std::size_t size = 2;
    for (const std::string& row : rows) size += row.size() + 1;
    std::string bytes;
    bytes.reserve(size);
    bytes += '[';
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i) bytes += ',';
        bytes += rows[i];
    }
    bytes += ']';
    Files::check(Files::writeAtomically(file, bytes), FaultObject::list);
}

// All rows are encoded before the file is touched, so a row that throws leaves the earlier list as
// it was.
void save(const std::vector<ArchivedSession>& rows, const std::filesystem::path& file) {
    std::vector<std::string> encoded;
    encoded.reserve(rows.size());
    for (const ArchivedSession& row : rows) encoded.push_back(encodedRow(row));
    saveEncoded(encoded, file);
}

// Appends to the file name and does not replace its extension: "list.json" gives
// "list.json.unreadable" in the same folder.
std::filesystem::path unreadableCopy(const std::filesystem::path& file) {
    std::filesystem::path copy = file;
    copy += ".unreadable";
    return copy;
}

namespace {

// "row 3 (agent), row 9 (title)": the rows named, and how many more.
std::string skippedSummary(const Loaded& loaded) {
    std::string text;
    for (std::size_t i = 0; i < loaded.skipped.size(); ++i) text += (i ? ", " : "") + loaded.skipped[i];
    if (loaded.skippedCount > loaded.skipped.size())
        text += " and " + std::to_string(loaded.skippedCount - loaded.skipped.size()) + " more";
    return text;
}

// The count rises on every call, even when the row is no longer named, so skippedSummary can tell
// how many were left out: 12 skipped with 10 named ends in "and 2 more".
void skip(Loaded& loaded, std::size_t position, const std::string& key) {
    if (loaded.skippedCount++ >= skippedNamed) return;
    loaded.skipped.push_back("row " + std::to_string(position) + (key.empty() ? "" : " (" + key + ")"));
}

}  // namespace

// Reports through the result: a missing file leaves it as constructed, and an empty one is a list
// that was read with no rows. Where single rows fail, the good ones are still returned although
// the status is keptAside or unreadable, so callers must not take those to mean an empty list.
Loaded read(const std::filesystem::path& file, const Limits& limits) {
    Loaded result;
    // Read from where a save would write, or not at all: a list in a folder that is not the
    // user's own may be anyone's.
    if (file.has_parent_path())
        if (std::optional<Files::Error> refused = Files::privateFolderRefusal(file.parent_path())) {
            // Returns before the file is opened or moved; `refusedFolder` tells this case from an
            // unreadable file.
            result.status = Loaded::Status::unreadable;
            result.problem = refused->message();
            result.error = refused->reason();
            result.refusedFolder = refused->path;
            Files::logRefusal(file, result.problem);
            return result;
        }
    Files::Contents contents = Files::read(file, limits.bytes);
    if (contents.status == Files::Contents::Status::missing) return result;
    // Judged by what the read itself reported about the file. Changing the status sends it down
    // the same path as a failed read, so its bytes are never parsed.
    if (contents.status == Files::Contents::Status::read && !Files::onlyUserMayChange(file, contents)) {
        // Another account could have written it: not the user's list.
        contents.status = Files::Contents::Status::unreadable;
        contents.problem = contents.owner != ::getuid() ? "owned by another account" : "others may write it";
        contents.error = make_error_code(InstallerError::unsafePath);
    }
    if (contents.status == Files::Contents::Status::unreadable) {
        result.status = Loaded::Status::unreadable;
        result.problem = std::move(contents.problem);
        result.error = contents.error;
        // Moved aside whole, what cannot be read is kept for the user and stops no later save.
        result.copy = Files::moveAside(file);
        if (result.copy) result.status = Loaded::Status::keptAside;
        result.problem += result.copy ? "; moved to " + result.copy->filename().string() : "; could not be moved aside";
        Files::logRefusal(file, result.problem);
        return result;
    }
    result.status = Loaded::Status::read;
    if (contents.bytes.empty()) return result;
    std::string problem;
    const std::optional<nlohmann::json> array = BoundedJson::parse(contents.bytes, limits.shape(), &problem);
    if (array && !array->is_array()) problem = "not a list";
    if (array && array->is_array()) {
        result.rows.reserve(array->size());
        std::size_t position = 0;
        for (const nlohmann::json& element : *array) {
            // Counted before decoding, so positions start at 1 and include the skipped rows: they
            // match the order in the file.
            ++position;
            try {
                result.rows.push_back(decode(element));
            } catch (const DecodeError& error) {
                skip(result, position, error.key);
            } catch (const nlohmann::json::exception&) {
                // The library's exceptions carry no key of ours, so the row is named by its
                // position alone.
                skip(result, position, "");
            }
        }
        if (result.skippedCount == 0) return result;
        problem = std::to_string(result.skippedCount) + " rows skipped: " + skippedSummary(result);
    } else {
        problem = "did not decode (" + problem + ")";
    }
    // The store will save over this file soon; keep what it held for the user to recover.
    result.copy = Files::keepAside(file, contents.bytes);
    result.status = result.copy ? Loaded::Status::keptAside : Loaded::Status::unreadable;
    // Set only when no copy could be made; with a copy, the status and the problem text tell the
    // whole story.
    if (!result.copy) result.error = InstallerError::invalidConfig;
    result.problem = problem + (result.copy ? "; kept as " + result.copy->filename().string()
                                            : "; could not be kept aside");
    Files::logRefusal(file, result.problem);
    return result;
}

// Drops the status and the problem, so a caller cannot tell a missing list from a refused one.
std::vector<ArchivedSession> load(const std::filesystem::path& file) { return read(file).rows; }

std::optional<Date> date(const nlohmann::json& value) {
    if (value.is_number()) {
        double x = value.get<double>();
        if (!std::isfinite(x)) return std::nullopt;
        // Seconds reach this bound only in the year 2286, so larger numbers are taken as
        // milliseconds: 1,700,000,000,000 becomes 1,700,000,000, which itself would pass
        // unchanged.
        if (x > 10'000'000'000.0) x /= 1000;  // milliseconds
        return Date::fromUnixSeconds(x);
    }
    if (value.is_string()) return internetDateTime(value.get_ref<const std::string&>());
    return std::nullopt;
}

// Gives nothing for an archived record, and for one without a readable last activity or with one
// before `since`; activity exactly at `since` counts.
std::optional<ArchivedSession> claude(std::string_view bytes, Date since) {
    const nlohmann::json object = BoundedJson::parseInput(bytes);
    if (!object.is_object()) return std::nullopt;
    auto record = TitleResolver::claudeObject(object);
    if (!record || record->second.archived) return std::nullopt;
    const std::optional<Date> lastActivity = date(memberOrNull(object, "lastActivityAt"));
    if (!lastActivity || *lastActivity < since) return std::nullopt;
    std::string cwd;
    // `workingDirectory` is asked only when `cwd` is not a text; an empty `cwd` still wins over
    // it.
    if (const nlohmann::json& value = memberOrNull(object, "cwd"); value.is_string())
        cwd = value.get<std::string>();
    else if (const nlohmann::json& folder = memberOrNull(object, "workingDirectory"); folder.is_string())
        cwd = folder.get<std::string>();
    return ArchivedSession(Agent::claude, std::move(record->first), std::move(cwd),
                           std::move(record->second.title), "Bitti", "", *lastActivity, "",
                           std::move(record->second.desktopID), false);
}

// The Grok folder comes from the user's own home and not from the `home` passed in, which serves
// only when the former is unknown. Callers working on another folder should use the overload
// below.
std::vector<ArchivedSession> bootstrap(const std::filesystem::path& home, Date since) {
    return bootstrap(home, since, Places::home().value_or(home) / ".grok/sessions");
}

std::vector<ArchivedSession> bootstrap(const std::filesystem::path& home, Date since,
                                       const std::filesystem::path& grokSessions) {
    // Keyed by row id, so a session found twice gives one row.
    std::map<std::string, ArchivedSession> rows;

    for (const std::filesystem::path& file : AgentFiles::files(home / TitleResolver::claudeSessionsFolder)) {
        if (!TitleResolver::isClaudeRecordFile(file)) continue;
        const std::optional<std::string> bytes = AgentFiles::readAll(file);
        if (!bytes) continue;
        // A later file with the same id replaces the earlier row without comparing dates.
        if (std::optional<ArchivedSession> row = claude(*bytes, since)) rows[row->id()] = std::move(*row);
    }

    const std::map<std::string, IndexEntry> index = codexIndex(home, since);
    // Without index entries no session file could match, so the folder is not walked at all.
    if (!index.empty()) {
        for (const std::filesystem::path& file : AgentFiles::files(home / ".codex/sessions")) {
            if (file.extension() != ".jsonl") continue;
            const std::string name = file.filename().string();
            // Finds the first id, in map order, that occurs anywhere in the file name. An empty id
            // would match every file, which is why codexIndex lets none through.
            const auto hit = std::find_if(index.begin(), index.end(), [&](const auto& entry) {
                return name.find(entry.first) != std::string::npos;
            });
            if (hit == index.end()) continue;
            const std::string& id = hit->first;
            // Dresses the file up as a session start, because the desktop filter judges hook
            // events and not files.
            const HookEvent event = HookEvent::fromInput(
                Agent::codex, "SessionStart",
                nlohmann::json{{"session_id", id}, {"transcript_path", file.string()}});
            if (!DesktopFilter::accepts(event, grokSessions)) continue;
            // Only the beginning is read, since the working folder stands on the first line; title
            // and date come from the index.
            const std::optional<AgentFiles::Head> head = AgentFiles::readHead(file, codexHeadBytes);
            if (!head) continue;
            ArchivedSession row(Agent::codex, id, codexWorkingFolder(head->bytes), hit->second.title,
                                "Bitti", "", hit->second.updated, file.string(), std::nullopt, false);
            rows["codex:" + id] = std::move(row);
        }
    }

    std::vector<ArchivedSession> result;
    result.reserve(rows.size());
    // The map hands the rows over sorted by id, not by date.
    for (auto& [id, row] : rows) result.push_back(std::move(row));
    return result;
}

}  // namespace SessionArchive

}  // namespace pindle
