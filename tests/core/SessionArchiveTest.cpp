/*
 * Checks how a list of sessions is saved to a JSON file and read back, and how a first list is
 * seeded from the records the agents keep themselves. Many tests build rows with fullRow or
 * plainRow, write them with save, and compare what load or read returns, or damage the file's text
 * in between. read also reports a status, a problem text and the path of a kept copy, which
 * together tell a caller whether the file's name may be written again. The bootstrap tests lay out
 * a home folder in a TempDir and check which records become rows, given a cut-off time.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "RivirOzid/BoundedJson.h"
#include "RivirOzid/SessionArchive.h"
#include "support/TempDir.h"

using namespace pindle;
namespace fs = std::filesystem;
using nlohmann::json;
using test::readFile;
using test::TempDir;
using test::writeFile;

namespace {

// Parses with the same SessionArchive::date that the archive uses;
// DateReadsEveryFormTheAgentsWrite checks that parser against fixed Unix seconds. A mistyped time
// throws here, so a test fails at once instead of comparing two empty values.
Date at(const std::string& iso) {
    const auto parsed = SessionArchive::date(json(iso));
    if (!parsed) throw std::runtime_error("bad time in test: " + iso);
    return *parsed;
}

// The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type. A
// path that cannot be examined gives 0, which none of the expected modes equals.
unsigned mode(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// Fills the optional fields except ended, with non-ASCII text where a path or title allows it. The
// start value 18446744073709551 is above 2^53 and odd, so a detour through a double would change
// it; the pid is the largest signed 32-bit number.
ArchivedSession fullRow() {
    ArchivedSession row(Agent::claude, "f8362cf2-ef13-40b8-95f1-a6028b1026ad", "/home/ayşe/Projeler/Çalışma Alanı",
                        "Giriş ekranını düzelt", "Seni bekliyor", "Şu dosyayı değiştireyim mi?",
                        Date{787000000.123456789}, "/home/ayşe/.claude/projects/x.jsonl", "local_0a1b-2c", false,
                        "Ödeme", AgentLauncher{Agent::codex, "01a272e2"}, true);
    row.agentProcess = ProcessIdentity{2'147'483'647, 18'446'744'073'709'551ULL};
    return row;
}

// The opposite of fullRow: the optional fields stay absent, so a saved row has just the nine
// required keys. hidden is true here and false there, so both values pass through a save.
ArchivedSession plainRow(Agent agent, std::string id) {
    return ArchivedSession(agent, std::move(id), "", "", "Bitti", "", Date{1.5}, "", std::nullopt, true);
}

// Writes the file and gives it a modification time, so tests control which record is newer.
void writeRecord(const fs::path& file, const json& record) {
    // The record's own lastActivityAt decides its age, so writing the JSON text is enough.
    writeFile(file, record.dump());
}

// Makes the line a Codex transcript opens with; the working folder sits inside payload. A source
// of "exec" instead of "cli" gets the session left out by bootstrap, and padding makes the line
// long enough to test how far the file is read.
std::string sessionMeta(const std::string& id, const std::string& cwd, const std::string& source = "cli",
                        const std::string& padding = "") {
    json payload{{"id", id}, {"cwd", cwd}, {"originator", "codex_cli_rs"}, {"source", source},
                 {"cli_version", "0.171.0"}};
    if (!padding.empty()) payload["instructions"] = padding;
    return json{{"timestamp", "2026-12-14T04:49:30.123Z"}, {"type", "session_meta"}, {"payload", payload}}.dump() +
           "\n";
}

// dump() escapes line breaks inside strings, so one object stays on one line.
std::string indexLine(const json& line) { return line.dump() + "\n"; }

// Both paths are relative on purpose: joining an absolute path to the TempDir with / would replace
// the folder and point at the real root.
const fs::path claudeFolder = ".config/Claude/claude-code-sessions";
const fs::path codexDay = ".codex/sessions/2026/12/14";

// The id is part of the file name, which is how an index entry finds its transcript. The time in
// the name is the same for all ids and plays no part in the tests.
std::string rollout(const std::string& id) { return "rollout-2026-12-14T04-49-30-" + id + ".jsonl"; }

// The map sorts by id, so a list of expected ids can be compared whatever order bootstrap returns.
// Its at() throws for a missing row, which fails the test. For two rows with one id, emplace keeps
// the first.
std::map<std::string, ArchivedSession> byID(const std::vector<ArchivedSession>& rows) {
    std::map<std::string, ArchivedSession> map;
    for (const ArchivedSession& row : rows) map.emplace(row.id(), row);
    return map;
}

}  // namespace

TEST(ArchivedSessionTest, IdAndMessageCut) {
    EXPECT_EQ(plainRow(Agent::codex, "01a2").id(), "codex:01a2");
    EXPECT_EQ(plainRow(Agent::antigravity, "x").id(), "antigravity:x");

    // The constructor itself makes the cut, so a row is within the limit before it is ever saved:
    // 700 characters become 500.
    const std::string long700(700, 'a');
    ArchivedSession row(Agent::grok, "g", "", "", "Bitti", long700, Date{0}, "", std::nullopt, false);
    EXPECT_EQ(row.message, std::string(500, 'a'));

    // A family emoji of several code points is one character: it is kept whole as the 500th.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    // 499 letters and the emoji make 500 characters, and "bc" falls off. The emoji is five code
    // points in 18 bytes; counting either of those would tear it apart at the limit.
    ArchivedSession emoji(Agent::grok, "g", "", "", "Bitti", std::string(499, 'a') + family + "bc", Date{0}, "",
                          std::nullopt, false);
    EXPECT_EQ(emoji.message, std::string(499, 'a') + family);
    // Seven letters are far below the limit, so the text must come back untouched, with no change
    // to the dotted and dotless i.
    ArchivedSession turkish(Agent::grok, "g", "", "", "Bitti", "çğıİöşü", Date{0}, "", std::nullopt, false);
    EXPECT_EQ(turkish.message, "çğıİöşü");
}

TEST(SessionArchiveTest, SaveAndLoadRoundTripExactly) {
    TempDir dir;
    // None of these folders exists yet; save has to create them, and a space in a folder name must
    // do no harm.
    const fs::path file = dir / "Library/Application Support/Pindle/sessions.json";
    ArchivedSession launched = plainRow(Agent::grok, "g-1");
    // Here the launcher is known but its session is not, so the inner optional has to survive as
    // absent. run = false must likewise come back as false and not as absent.
    launched.launcher = AgentLauncher{Agent::claude, std::nullopt};
    launched.run = false;
    ArchivedSession ended = plainRow(Agent::codex, "c-2");
    ended.ended = true;
    const std::vector<ArchivedSession> rows{fullRow(), plainRow(Agent::codex, "c-1"), launched, ended};

    SessionArchive::save(rows, file);
    // Compares whole rows in their order, so a field that save or load forgot would show here.
    EXPECT_EQ(SessionArchive::load(file), rows);

    // A longer message in the file comes back as a row keeps it.
    const json stored = json::parse(readFile(file));
    ASSERT_TRUE(stored.is_array());
    json edited = stored;
    // Neither the constructor nor save would write 700 characters, so the text is changed in the
    // file itself. This shows that load applies the limit by its own means.
    edited[0]["message"] = std::string(700, 'm');
    writeFile(file, edited.dump());
    EXPECT_EQ(SessionArchive::load(file).at(0).message, std::string(ArchivedSession::messageLimit, 'm'));
}

TEST(SessionArchiveTest, SavedFileHasTheDocumentedShape) {
    TempDir dir;
    const fs::path file = dir / "sessions.json";
    ArchivedSession ended = plainRow(Agent::codex, "c-2");
    ended.ended = true;
    SessionArchive::save({fullRow(), plainRow(Agent::codex, "c-1"), ended}, file);
    const json stored = json::parse(readFile(file));
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0]["agent"], "claude");
    // An exact comparison of doubles is right here: the JSON library writes enough digits for the
    // same value to be read back.
    EXPECT_EQ(stored[0]["updated"].get<double>(), 787000000.123456789);
    EXPECT_EQ(stored[0]["launcher"], (json{{"agent", "codex"}, {"sessionID", "01a272e2"}}));
    EXPECT_EQ(stored[0]["run"], true);
    EXPECT_EQ(stored[0]["desktopID"], "local_0a1b-2c");
    // Compared as integers: the start value has more digits than a double holds exactly.
    EXPECT_EQ(stored[0]["agentProcess"], (json{{"pid", 2'147'483'647}, {"started", 18'446'744'073'709'551ULL}}));
    // Absent optionals are left out, not written as null.
    for (const char* key : {"desktopID", "desktopProject", "launcher", "run", "agentProcess", "ended"})
        EXPECT_FALSE(stored[1].contains(key)) << key;
    // The nine are agent, sessionID, cwd, title, state, message, updated, transcript and hidden.
    // Counting them catches a new key that the list above does not name.
    EXPECT_EQ(stored[1].size(), 9u);
    // The row of a session its agent ended says so.
    EXPECT_EQ(stored[2]["ended"], true);
    // The nine required keys plus ended, which is written because it is true.
    EXPECT_EQ(stored[2].size(), 10u);
    EXPECT_EQ(readFile(file).find('\n'), std::string::npos) << "compact";

    // An empty list must still be written as a list: a default JSON value would be saved as null,
    // which is no archive.
    SessionArchive::save({}, file);
    EXPECT_EQ(readFile(file), "[]");
}

TEST(SessionArchiveTest, SaveMakesPrivateFilesAndFoldersWhateverTheUmask) {
    TempDir dir;
    fs::create_directory(dir / "existing");
    // Sets the mode explicitly, since create_directory alone is subject to the umask of whoever
    // runs the tests.
    fs::permissions(dir / "existing", fs::perms(0755));
    // With a umask of 0 the system removes no permission bits, so files and folders come out
    // private only if save asks for that itself. The mask belongs to the whole process, so it is
    // put back before the checks.
    const mode_t old = ::umask(0);
    const fs::path file = dir / "existing/new/deeper/sessions.json";
    SessionArchive::save({plainRow(Agent::codex, "c")}, file);
    // The second save replaces an existing file, and the mode checked below must hold for the
    // replacement as well as for a first write.
    SessionArchive::save({plainRow(Agent::codex, "d")}, file);
    ::umask(old);

    EXPECT_EQ(mode(file), 0600u);
    EXPECT_EQ(mode(dir / "existing/new"), 0700u);
    EXPECT_EQ(mode(dir / "existing/new/deeper"), 0700u);
    EXPECT_EQ(mode(dir / "existing"), 0755u) << "an existing folder stays as it is";
    // Nothing but the file itself is left in the folder.
    std::vector<std::string> names;
    // Lists the folder after two saves, so a temporary file left behind by either of them would be
    // found.
    for (const auto& entry : fs::directory_iterator(dir / "existing/new/deeper"))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"sessions.json"});
    EXPECT_EQ(SessionArchive::load(file), std::vector<ArchivedSession>{plainRow(Agent::codex, "d")});
}

TEST(SessionArchiveTest, SaveFailuresThrowAndKeepTheOldFile) {
    TempDir dir;
    writeFile(dir / "blocker", "a file where a folder should be");
    // The parent is a regular file, so no folder can be made there and the system's error must
    // reach the caller.
    EXPECT_THROW(SessionArchive::save({}, dir / "blocker/sessions.json"), std::system_error);
    EXPECT_FALSE(fs::exists(dir / "blocker/sessions.json"));

    const fs::path file = dir / "sessions.json";
    SessionArchive::save({plainRow(Agent::codex, "kept")}, file);
    const std::string before = readFile(file);
    ArchivedSession bad = plainRow(Agent::codex, "nan");
    // JSON has no NaN, and the library would write null in its place, leaving a row without a
    // usable time. save refuses instead.
    bad.updated = Date{std::numeric_limits<double>::quiet_NaN()};
    // One bad row refuses the whole list, even though the first row is fine, and the file on disk
    // keeps its earlier bytes.
    EXPECT_THROW(SessionArchive::save({plainRow(Agent::codex, "x"), bad}, file), std::invalid_argument);
    EXPECT_EQ(readFile(file), before);
}

// Two ways to be absent must read alike: desktopID and launcher are missing from the text, while
// run, desktopProject, ended and agentProcess are null.
TEST(SessionArchiveTest, NullAndMissingOptionalsLoadAsNothing) {
    TempDir dir;
    const fs::path file = dir / "sessions.json";
    writeFile(file, R"([{"agent":"codex","sessionID":"s","cwd":"/w","title":"t","state":"Bitti","message":"m",
        "updated":12,"transcript":"","hidden":false,"run":null,"desktopProject":null,"ended":null,"agentProcess":null,
        "extra":[1,2]}])");
    const auto rows = SessionArchive::load(file);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].desktopID, std::nullopt);
    EXPECT_EQ(rows[0].desktopProject, std::nullopt);
    EXPECT_EQ(rows[0].launcher, std::nullopt);
    EXPECT_EQ(rows[0].run, std::nullopt);
    EXPECT_FALSE(rows[0].ended);
    EXPECT_EQ(rows[0].agentProcess, std::nullopt);
    // The file holds the integer 12, not 12.0; a whole number is accepted as a time.
    EXPECT_EQ(rows[0].updated, Date{12});

    SessionArchive::save(rows, file);
    const json stored = json::parse(readFile(file));
    // A save writes the known fields again from the row, so the nulls disappear and so does extra:
    // an unknown key is tolerated on reading but not carried over.
    for (const char* key : {"desktopID", "desktopProject", "launcher", "run", "ended", "extra"})
        EXPECT_FALSE(stored[0].contains(key)) << key;
}

// A row that breaks a rule (as a newer version might write it) is left out alone: the good rows
// around it come back, and the file is kept aside before the next save replaces it.
TEST(SessionArchiveTest, ABadRowIsSkippedAndTheOthersLoad) {
    // Holds just the nine required keys, so a case below breaks one rule and no other.
    const json good = json::parse(R"({"agent":"claude","sessionID":"s","cwd":"","title":"","state":"Bitti",
        "message":"","updated":1.5,"transcript":"","hidden":true})");
    // Works on a copy, so good stays valid for the next case. The key may be one that good has, to
    // give it a wrong value, or a new one such as run or launcher.
    auto with = [&](const char* key, const json& value) {
        json element = good;
        element[key] = value;
        return element;
    };
    auto without = [&](const char* key) {
        json element = good;
        element.erase(key);
        return element;
    };
    // key is the word that read puts in parentheses to name the reason: the field at fault, or
    // "object" when the element is no object at all.
    struct Case {
        std::string name;
        json bad;
        std::string key;
    };
    // A fault inside launcher or agentProcess is reported under the outer key, not the inner one.
    // An optional field of the wrong type spoils its row; being optional excuses absence and null
    // alone.
    const std::vector<Case> cases{
        {"element not an object", 3, "object"},
        {"no hidden", without("hidden"), "hidden"},
        {"no updated", without("updated"), "updated"},
        {"no cwd", without("cwd"), "cwd"},
        {"no title", without("title"), "title"},
        {"unknown agent", with("agent", "Claude"), "agent"},
        {"agent of a newer version", with("agent", "copilot"), "agent"},
        {"agent as number", with("agent", 1), "agent"},
        {"updated as text", with("updated", "2026-12-14T00:00:00Z"), "updated"},
        {"hidden as number", with("hidden", 1), "hidden"},
        {"title null", with("title", nullptr), "title"},
        {"empty session id", with("sessionID", ""), "sessionID"},
        {"run as text", with("run", "true"), "run"},
        {"ended as number", with("ended", 1), "ended"},
        {"desktopID as number", with("desktopID", 5), "desktopID"},
        {"launcher without agent", with("launcher", json{{"sessionID", "x"}}), "launcher"},
        {"launcher as text", with("launcher", "claude"), "launcher"},
        {"agent process without its start", with("agentProcess", json{{"pid", 7}}), "agentProcess"},
        {"agent process as number", with("agentProcess", 7), "agentProcess"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path file = dir / "sessions.json";
        json second = good;
        second["sessionID"] = "t";
        // The bad element stands between two good ones, so the test fails if reading stops at the
        // first fault. Rows are counted from 1 in the report: index 1 is "row 2".
        const std::string bytes = json::array({good, c.bad, second}).dump();
        writeFile(file, bytes);
        const SessionArchive::Loaded loaded = SessionArchive::read(file);
        ASSERT_EQ(loaded.rows.size(), 2u) << c.name;
        EXPECT_EQ(loaded.rows[0].sessionID, "s") << c.name;
        EXPECT_EQ(loaded.rows[1].sessionID, "t") << c.name;
        EXPECT_EQ(loaded.skipped, std::vector<std::string>{"row 2 (" + c.key + ")"}) << c.name;
        EXPECT_EQ(loaded.status, SessionArchive::Loaded::Status::keptAside) << c.name;
        // The name may be written again because the copy checked below holds the file's bytes
        // exactly, bad row included.
        EXPECT_TRUE(loaded.mayBeReplaced()) << c.name;
        EXPECT_EQ(loaded.copy, dir / "sessions.json.unreadable") << c.name;
        EXPECT_EQ(readFile(dir / "sessions.json.unreadable"), bytes) << c.name;
    }
    TempDir dir;
    // The same row twice, with the same session id, loads as two rows: reading does not merge
    // duplicates.
    writeFile(dir / "sessions.json", json::array({good, good}).dump());
    const SessionArchive::Loaded clean = SessionArchive::read(dir / "sessions.json");
    EXPECT_EQ(clean.rows.size(), 2u);
    EXPECT_EQ(clean.status, SessionArchive::Loaded::Status::read);
    EXPECT_FALSE(fs::exists(dir / "sessions.json.unreadable")) << "a clean file is not copied";
}

// What does not decode as a list gives no rows; the bytes are kept aside.
TEST(SessionArchiveTest, AFileThatIsNoListLoadsNothing) {
    // The nested cases are well-formed JSON and are refused for their depth alone. The last one
    // has a list, a row object and ten more lists, twelve levels in all, and costs the whole file
    // instead of one row.
    const std::pair<const char*, std::string> cases[] = {
        {"malformed", "[{"},
        {"object at top", "{}"},
        {"string at top", "\"[]\""},
        {"nested beyond the archive's shape", std::string(1000, '[') + std::string(1000, ']')},
        {"a row nested beyond it", "[{\"launcher\":" + std::string(10, '[') + std::string(10, ']') + "}]"},
    };
    for (const auto& [name, bytes] : cases) {
        TempDir dir;
        writeFile(dir / "sessions.json", bytes);
        const SessionArchive::Loaded loaded = SessionArchive::read(dir / "sessions.json");
        EXPECT_TRUE(loaded.rows.empty()) << name;
        EXPECT_EQ(loaded.status, SessionArchive::Loaded::Status::keptAside) << name;
        // The copy must match byte for byte, since text that does not parse could not be written
        // out again from rows.
        EXPECT_EQ(readFile(dir / "sessions.json.unreadable"), bytes) << name;
    }
}

// The shape check admits a full list, every row with all its fields, and refuses a longer one
// from its text alone: none of its rows is decoded, so none is told apart. The check grows with
// the rows a list may hold; a list of 300 shows it for the app's 30,000 at a hundredth of the work.
TEST(SessionArchiveTest, AFullListReadsAndALongerOneIsRefusedBeforeItsRows) {
    using Status = SessionArchive::Loaded::Status;
    // Sets the row limit alone; the bounds for the shape check come from limits.shape() and shrink
    // with it.
    const SessionArchive::Limits limits{.rows = 300};
    std::vector<ArchivedSession> rows(limits.rows, fullRow());
    // Distinct ids let the comparison of the last row show that the list was read to its end in
    // order.
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].sessionID = "s" + std::to_string(i);
    std::string full;
    {
        // The inner scope ends this TempDir's life once the text is copied to full; the refusals
        // below use folders of their own.
        TempDir dir;
        SessionArchive::save(rows, dir / "sessions.json");
        const SessionArchive::Loaded loaded = SessionArchive::read(dir / "sessions.json", limits);
        EXPECT_EQ(loaded.status, Status::read) << loaded.problem;
        ASSERT_EQ(loaded.rows.size(), limits.rows);
        EXPECT_EQ(loaded.rows.back(), rows.back());
        full = readFile(dir / "sessions.json");
    }
    // find gives the index p of the first row's closing brace, and p characters from index 1 on
    // end exactly there. This relies on the library sorting keys, which puts agent first in a row;
    // the next line confirms the slice.
    const std::string firstRow = full.substr(1, full.find(R"(},{"agent")"));
    ASSERT_EQ(json::parse(firstRow)["sessionID"], "s0");
    // The app's full list of such rows is within its bytes too.
    EXPECT_LE(SessionArchive::rowLimit * (firstRow.size() + 1) + 1, SessionArchive::fileLimit);
    // More values than the shape allows for the whole list, each of them tiny.
    std::string emptyStrings = "[\"\"";
    // One string is already there, so the loop brings the total to elements + 10. The strings are
    // tiny, so the count is what refuses them, not the size of the file.
    for (std::size_t i = 1; i < limits.shape().elements + 10; ++i) emptyStrings += ",\"\"";
    // The first text swaps the closing bracket for a comma, one more row and a new bracket, which
    // gives 301 rows where 300 are allowed.
    const std::pair<const char*, std::string> cases[] = {
        {"one full row more", full.substr(0, full.size() - 1) + "," + firstRow + "]"},
        {"thousands of empty strings", emptyStrings + "]"},
    };
    for (const auto& [name, bytes] : cases) {
        TempDir dir;
        writeFile(dir / "sessions.json", bytes);
        const SessionArchive::Loaded loaded = SessionArchive::read(dir / "sessions.json", limits);
        EXPECT_EQ(loaded.status, Status::keptAside) << name;
        EXPECT_TRUE(loaded.rows.empty()) << name;
        // A count of 0 separates this from a list whose rows were tried and failed one by one, as
        // in RowsThatAllFailAreNamedAFewAndCounted.
        EXPECT_EQ(loaded.skippedCount, 0u) << name;
        EXPECT_EQ(loaded.problem, "did not decode (more than " + std::to_string(limits.rows) +
                                      " top-level values); kept as sessions.json.unreadable")
            << name;
    }
}

// Rows that fail one by one are told in one line: the first few by name, the others counted.
TEST(SessionArchiveTest, RowsThatAllFailAreNamedAFewAndCounted) {
    TempDir dir;
    std::string bytes = "[\"\"";
    // Starts at 1 because the text already holds one string. The total is exactly rowLimit, so the
    // shape check lets the list through and the rows are judged singly.
    for (std::size_t i = 1; i < SessionArchive::rowLimit; ++i) bytes += ",\"\"";
    writeFile(dir / "sessions.json", bytes + "]");
    const SessionArchive::Loaded loaded = SessionArchive::read(dir / "sessions.json");
    EXPECT_TRUE(loaded.rows.empty());
    // skippedCount counts every failed row, while skipped keeps the names of the first five, so
    // the report stays short however long the list is.
    EXPECT_EQ(loaded.skippedCount, SessionArchive::rowLimit);
    EXPECT_EQ(loaded.skipped, (std::vector<std::string>{"row 1 (object)", "row 2 (object)", "row 3 (object)",
                                                        "row 4 (object)", "row 5 (object)"}));
    // 30000 failed rows less the 5 that are named leaves 29995 for the end of the line.
    EXPECT_EQ(loaded.problem, "30000 rows skipped: row 1 (object), row 2 (object), row 3 (object), "
                              "row 4 (object), row 5 (object) and 29995 more; kept as sessions.json.unreadable");
    EXPECT_EQ(loaded.status, SessionArchive::Loaded::Status::keptAside);
}

// A file past the limit is never read: it is moved aside whole, unread, so that it is kept and
// the next save is free to write. A second one keeps the first.
TEST(SessionArchiveTest, AnArchiveBeyondTheSizeLimitIsMovedAsideUnread) {
    TempDir dir;
    const fs::path file = dir / "sessions.json";
    // Two rounds in the same folder: the first leaves the name free, so the second can write a new
    // oversized file and must find another name for its copy.
    for (const char* copy : {"sessions.json.unreadable", "sessions.json.unreadable-2"}) {
        SCOPED_TRACE(copy);
        writeFile(file, "[");
        // Growing the file with truncate gives it the size without writing 16 MB of data. One byte
        // over the limit is the smallest size that must be refused.
        ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(SessionArchive::fileLimit + 1)), 0);
        const SessionArchive::Loaded loaded = SessionArchive::read(file);
        EXPECT_EQ(loaded.status, SessionArchive::Loaded::Status::keptAside);
        EXPECT_TRUE(loaded.mayBeReplaced());
        EXPECT_TRUE(loaded.rows.empty());
        EXPECT_EQ(loaded.copy, dir / copy);
        EXPECT_EQ(loaded.problem, "larger than 16777216 bytes; moved to " + std::string(copy));
        // A move and not a copy: the name is empty afterwards, and the size below shows that the
        // whole file went along.
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(fs::file_size(dir / copy), SessionArchive::fileLimit + 1);
    }
    EXPECT_EQ(fs::file_size(dir / "sessions.json.unreadable"), SessionArchive::fileLimit + 1) << "never overwritten";
}

// Every field comes back no larger than the hook sends it, whatever the file holds: a restored
// title of megabytes would hold up the panel at every event. A save writes the same bounds.
TEST(SessionArchiveTest, FieldsReadBackAreBoundedAsTheHookBoundsThem) {
    TempDir dir;
    const fs::path file = dir / "sessions.json";
    const std::string longName(5000, 'a');
    // Two-byte letters: a cut falls between two of them.
    std::string turkish;
    // 3000 letters of two bytes make 6000 bytes. The bound of 4096 is even, so the cut leaves 2048
    // whole letters.
    for (int i = 0; i < 3000; ++i) turkish += "ş";
    std::string message;
    for (int i = 0; i < 600; ++i) message += "é";
    // Built as JSON and not as an ArchivedSession, because save bounds the fields and the
    // oversized texts would not reach the file.
    json row = {{"agent", "claude"}, {"sessionID", longName}, {"cwd", turkish},
                {"title", std::string(1'500'000, 'T')}, {"state", longName}, {"message", message},
                {"updated", 787000000.5}, {"transcript", longName}, {"desktopID", longName},
                {"hidden", false}, {"desktopProject", turkish},
                {"launcher", {{"agent", "codex"}, {"sessionID", longName}}}};
    writeFile(file, json::array({row}).dump());

    // Used for the row as first read and again after a save and a load, so both directions are
    // held to the same bounds.
    const auto check = [&](const ArchivedSession& back) {
        EXPECT_EQ(back.sessionID, std::string(4096, 'a'));
        EXPECT_EQ(back.cwd.size(), 4096u);
        EXPECT_EQ(back.cwd.substr(0, 2), "ş");
        EXPECT_EQ(back.title, std::string(80, 'T'));
        EXPECT_EQ(back.state.size(), 4096u);
        // The message is limited in characters, not bytes: 600 two-byte letters are cut to 500,
        // which is 1000 bytes.
        EXPECT_EQ(back.message.size(), 500u * 2);
        EXPECT_EQ(back.transcript.size(), 4096u);
        EXPECT_EQ(back.desktopID->size(), 4096u);
        EXPECT_EQ(back.desktopProject->size(), 4096u);
        EXPECT_EQ(back.launcher->sessionID->size(), 4096u);
    };
    const SessionArchive::Loaded loaded = SessionArchive::read(file);
    // Texts that are too long are shortened and do not count as damage, so the status is read and
    // no row is skipped.
    ASSERT_EQ(loaded.status, SessionArchive::Loaded::Status::read);
    ASSERT_EQ(loaded.rows.size(), 1u);
    check(loaded.rows[0]);

    ArchivedSession whole = loaded.rows[0];
    // Sets the fields directly to go past the bounds in memory; what lands in the file must be cut
    // by save.
    whole.title = std::string(300, 'T');
    whole.cwd = turkish;
    SessionArchive::save({whole}, file);
    const json written = json::parse(readFile(file))[0];
    EXPECT_EQ(written["title"], std::string(80, 'T'));
    EXPECT_EQ(written["cwd"].get<std::string>().size(), 4096u);
    const std::vector<ArchivedSession> again = SessionArchive::load(file);
    ASSERT_EQ(again.size(), 1u);
    check(again[0]);
    // A list of one row is the row and two brackets, so taking off 1 leaves the row and one
    // separator. Summed over a list and increased by 1, that is the exact file size. whole still
    // holds its long texts, so encodedSize has to measure them as save would cut them.
    EXPECT_EQ(SessionArchive::encodedSize(whole), json::array({json::parse(readFile(file))[0]}).dump().size() - 1);
}

// A list saved before texts were bounded in bytes and marks may hold a letter with 31,000
// marks as its title and message: it comes back as the hook sends it now, with thirty, and a
// message of long characters within four bytes a character.
TEST(SessionArchiveTest, TextsReadBackAreBoundedInBytesAndMarks) {
    TempDir dir;
    const fs::path file = dir / "sessions.json";
    std::string stacked = "a";
    // The letter with its 31,000 marks counts as one character but takes 62,001 bytes, so a limit
    // in characters would let it through whole.
    for (int i = 0; i < 31'000; ++i) stacked += "\u0301";
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";  // 25 bytes
    std::string families;
    // Exactly 500 characters, so the limit in characters does not cut them, yet they take 12,500
    // bytes.
    for (int i = 0; i < 500; ++i) families += family;
    const json row = {{"agent", "claude"}, {"sessionID", "s"}, {"cwd", "/w"}, {"title", stacked},
                      {"state", "Bitti"}, {"updated", 787000000.5}, {"transcript", ""}, {"hidden", false}};
    json other = row;
    other["sessionID"] = "t";
    json rows = json::array({row, other});
    rows[0]["message"] = stacked;
    rows[1]["message"] = families;
    writeFile(file, rows.dump());
    const std::vector<ArchivedSession> back = SessionArchive::load(file);
    ASSERT_EQ(back.size(), 2u);
    // One byte for the letter and two for each of the thirty marks kept: 61 bytes, in the title
    // and the message alike.
    const std::string kept = stacked.substr(0, 1 + 30 * 2);
    // Compares inside EXPECT_TRUE so that a failure prints a size and not tens of thousands of
    // bytes of marks.
    EXPECT_TRUE(back[0].title == kept) << back[0].title.size() << " bytes";
    EXPECT_TRUE(back[0].message == kept) << back[0].message.size() << " bytes";
    // 500 characters at four bytes allow 2000 bytes, and 2000 / 25 is 80 whole emojis. None may be
    // cut in the middle.
    EXPECT_TRUE(back[1].message == families.substr(0, 80 * family.size())) << back[1].message.size() << " bytes";
}

TEST(SessionArchiveTest, MissingAndEmptyFilesLoadEmptyWithoutACopy) {
    TempDir dir;
    const fs::path file = dir / "sessions.json";
    EXPECT_TRUE(SessionArchive::load(file).empty());
    EXPECT_FALSE(fs::exists(SessionArchive::unreadableCopy(file)));
    // An empty file is not valid JSON, yet it is taken as an empty list and not as damage: there
    // is nothing in it to keep.
    writeFile(file, "");
    EXPECT_TRUE(SessionArchive::load(file).empty());
    EXPECT_FALSE(fs::exists(SessionArchive::unreadableCopy(file)));
    EXPECT_TRUE(SessionArchive::load(dir.path()).empty()) << "a folder is no archive";
}

TEST(SessionArchiveTest, AnUndecodableArchiveIsKeptBeforeTheNextSave) {
    TempDir dir;
    const fs::path file = dir / "sessions.json";
    SessionArchive::save({fullRow(), plainRow(Agent::codex, "hidden-one")}, file);
    // One element goes bad (as after an older or newer writer): that row would be lost.
    json stored = json::parse(readFile(file));
    // hidden is a required key, so removing it spoils this row while the text as a whole still
    // parses.
    stored[1].erase("hidden");
    const std::string damaged = stored.dump();
    writeFile(file, damaged);

    EXPECT_EQ(SessionArchive::load(file), std::vector<ArchivedSession>{fullRow()}) << "the good row loads";
    const fs::path copy = SessionArchive::unreadableCopy(file);
    EXPECT_EQ(copy, dir / "sessions.json.unreadable");
    ASSERT_TRUE(fs::exists(copy));
    EXPECT_EQ(readFile(copy), damaged);
    // The copy holds the same private texts as the archive, so it must be closed to other users
    // too.
    EXPECT_EQ(mode(copy), 0600u);

    // The store saves its list without the bad row; the copy still holds every old row.
    SessionArchive::save({fullRow()}, file);
    EXPECT_EQ(readFile(copy), damaged);
    json repaired = json::parse(readFile(copy));
    // Shows that the copy can be used for recovery: with the lost key put back and the text
    // written to the archive's name, both rows load again.
    repaired[1]["hidden"] = true;
    writeFile(file, repaired.dump());
    EXPECT_EQ(SessionArchive::load(file).size(), 2u);
}

TEST(SessionArchiveTest, ReadingTellsWhetherTheFileMayBeReplaced) {
    using Status = SessionArchive::Loaded::Status;
    const struct {
        const char* name;
        // Prepares the path before it is read. It returns void because the ASSERT_EQ in the fifo
        // case leaves its function with a bare return.
        std::function<void(const fs::path&)> make;
        Status status;
        std::size_t rows;
    } cases[] = {
        {"missing", [](const fs::path&) {}, Status::missing, 0},
        {"empty", [](const fs::path& p) { writeFile(p, ""); }, Status::read, 0},
        {"archive", [](const fs::path& p) { SessionArchive::save({fullRow()}, p); }, Status::read, 1},
        {"undecodable", [](const fs::path& p) { writeFile(p, "[{"); }, Status::keptAside, 0},
        // What cannot be read is moved aside unread, and the name is free for the next save.
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, Status::keptAside, 0},
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, Status::keptAside, 0},
        {"link to an archive",
         [](const fs::path& p) {
             // The target is a valid archive with one row, so the expected count of 0 shows that
             // the link is not followed.
             SessionArchive::save({fullRow()}, p.parent_path() / "elsewhere.json");
             fs::create_symlink(p.parent_path() / "elsewhere.json", p);
         },
         Status::keptAside, 0},
        {"others may write it",
         [](const fs::path& p) {
             SessionArchive::save({fullRow()}, p);
             // save leaves the file at 0600, so it has to be opened to others afterwards. The
             // content is still valid; the mode alone gets it refused.
             fs::permissions(p, fs::perms(0666));
         },
         Status::keptAside, 0},
        // Not where a save would write: nothing there is read, moved or written over.
        {"in a folder others may enter",
         [](const fs::path& p) {
             SessionArchive::save({fullRow()}, p);
             // Opens the folder, not the file. Others can then reach what lies in it, so the
             // status is unreadable and the one answer in this table for which a save must not go
             // ahead.
             fs::permissions(p.parent_path(), fs::perms(0755));
         },
         Status::unreadable, 0},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path file = dir / "sessions.json";
        c.make(file);
        const SessionArchive::Loaded loaded = SessionArchive::read(file);
        EXPECT_EQ(loaded.status, c.status) << c.name;
        EXPECT_EQ(loaded.rows.size(), c.rows) << c.name;
        EXPECT_EQ(loaded.mayBeReplaced(), c.status != Status::unreadable) << c.name;
        // The problem text is empty exactly when nothing went wrong, and a missing file counts as
        // nothing wrong.
        EXPECT_EQ(loaded.problem.empty(), c.status == Status::missing || c.status == Status::read)
            << c.name;
        // Whatever was there is still there, at its name or at the copy's.
        EXPECT_EQ(fs::exists(fs::symlink_status(loaded.copy.value_or(file))), c.status != Status::missing)
            << c.name;
    }
}

TEST(SessionArchiveTest, AnArchiveThisUserMayNotOpenIsUnreadableNotMissing) {
    TempDir dir;
    const fs::path file = dir / "sessions.json";
    SessionArchive::save({fullRow()}, file);
    // Takes away all permissions, the owner's included, so opening fails although the file exists.
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    // Root opens any file: the reading runs in a child as an ordinary user, to whom the folder
    // and the file are another user's.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: after setuid the process is no longer root and could not change
        // it. Code 2 tells a failed change of user apart from a wrong result, which is 1.
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        // A failed gtest check in the child would not reach the parent, so the result is gathered
        // into one bool and sent back as the exit code. The child leaves through _exit, which runs
        // no destructors, so it does not clean up the TempDir it shares with the parent.
        const SessionArchive::Loaded loaded = SessionArchive::read(file);
        const bool refused = loaded.status == SessionArchive::Loaded::Status::unreadable &&
                             !loaded.mayBeReplaced() && loaded.rows.empty() &&
                             !loaded.problem.empty() && !loaded.copy;
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this is checked before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "read as missing, or not refused";
    // Untouched.
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    // With the permissions back, the row loads, so the refused reading neither moved nor changed
    // the file.
    EXPECT_EQ(SessionArchive::load(file).size(), 1u);
    EXPECT_FALSE(fs::exists(dir / "sessions.json.unreadable"));
}

// Here the two files are small and read before they are refused, unlike the oversized ones, but
// the rule for names is the same: the first copy stays and the next gets the suffix -2.
TEST(SessionArchiveTest, ASecondUndecodableFileKeepsTheFirstCopy) {
    TempDir dir;
    const fs::path file = dir / "sessions.json";
    writeFile(file, "first damage");
    EXPECT_EQ(SessionArchive::read(file).copy, dir / "sessions.json.unreadable");
    writeFile(file, "second damage");
    const SessionArchive::Loaded again = SessionArchive::read(file);
    EXPECT_EQ(again.status, SessionArchive::Loaded::Status::keptAside);
    EXPECT_EQ(again.copy, dir / "sessions.json.unreadable-2");
    EXPECT_EQ(readFile(dir / "sessions.json.unreadable"), "first damage");
    EXPECT_EQ(readFile(dir / "sessions.json.unreadable-2"), "second damage");
}

TEST(SessionArchiveTest, DateReadsEveryFormTheAgentsWrite) {
    // The same moment as 2023-11-14T22:13:20Z, fixed as a plain number so the expected values do
    // not depend on the parser under test.
    const Date reference = Date::fromUnixSeconds(1700000000);
    // Numbers up to ten billion are read as seconds and larger ones as milliseconds: 1700000000000
    // is above that and is divided by 1000.
    EXPECT_EQ(SessionArchive::date(json(1700000000)), reference);
    EXPECT_EQ(SessionArchive::date(json(1700000000000LL)), reference);
    EXPECT_EQ(SessionArchive::date(json(1700000000.0)), reference);
    EXPECT_EQ(SessionArchive::date(json(10000000000LL)), Date::fromUnixSeconds(10000000000.0))
        << "exactly ten billion is still seconds";
    // The first whole number past the border is already milliseconds: 10000000001 / 1000 is
    // 10000000.001 seconds.
    EXPECT_EQ(SessionArchive::date(json(10000000001LL)), Date::fromUnixSeconds(10000000.001));
    EXPECT_EQ(SessionArchive::date(json("2023-11-14T22:13:20Z")), reference);
    EXPECT_EQ(SessionArchive::date(json("2023-11-14T22:13:20.000Z")), reference);
    // The offset is subtracted to reach UTC: 01:13:20 less three hours is 22:13:20 on the day
    // before. With -01:00 the hour is added.
    EXPECT_EQ(SessionArchive::date(json("2023-11-15T01:13:20+03:00")), reference);
    EXPECT_EQ(SessionArchive::date(json("2023-11-14T21:13:20.5-01:00")), reference + 0.5);
    // Date counts from the start of 2001 and not from 1970, so Unix times must go through
    // fromUnixSeconds.
    EXPECT_EQ(SessionArchive::date(json("2001-01-01T00:00:00Z")), Date{0});
    EXPECT_EQ(SessionArchive::date(json("2024-02-29T00:00:00Z")), Date::fromUnixSeconds(1709164800));

    // The refused texts include a time without a zone, a day or hour that does not exist, a point
    // without digits and characters after the Z. Booleans, null, lists and objects give nothing
    // too, without an exception.
    for (const json& bad : {json("yesterday"), json("2023-11-14"), json("2023-11-14 22:13:20Z"),
                            json("2023-11-14T22:13:20"), json("2023-02-30T00:00:00Z"), json("2023-11-14T24:00:00Z"),
                            json("2023-11-14T22:13:20.Z"), json("2023-11-14T22:13:20Zjunk"), json(""),
                            json::object(), json::array({1700000000}), json(true), json(nullptr)})
        EXPECT_EQ(SessionArchive::date(bad), std::nullopt) << bad.dump();
}

TEST(SessionArchiveTest, ClaudeRecordBecomesAFinishedRow) {
    const Date since = at("2026-12-14T00:00:00Z");
    // The record has two ids: cliSessionId becomes the row's sessionID, and sessionId its
    // desktopID. cwd wins over workingDirectory when both are texts.
    const json record{{"cliSessionId", "c-1"}, {"sessionId", "local_0a1b"}, {"title", "Fatura düzeltmesi"},
                      {"cwd", "/home/ayşe/fatura"}, {"workingDirectory", "/ignored"},
                      {"lastActivityAt", "2026-12-14T03:00:00Z"}, {"isArchived", false}};
    const auto row = SessionArchive::claude(record.dump(), since);
    ASSERT_TRUE(row);
    EXPECT_EQ(*row, ArchivedSession(Agent::claude, "c-1", "/home/ayşe/fatura", "Fatura düzeltmesi", "Bitti", "",
                                    at("2026-12-14T03:00:00Z"), "", "local_0a1b", false));

    // Changes one key of the valid record. An absent value erases the key, which is not the same
    // as setting it to null; remove below is that absent value.
    auto variant = [&](const char* key, const std::optional<json>& value) {
        json changed = record;
        if (value)
            changed[key] = *value;
        else
            changed.erase(key);
        return SessionArchive::claude(changed.dump(), since);
    };
    const std::optional<json> remove;
    EXPECT_FALSE(variant("isArchived", true));
    EXPECT_FALSE(variant("cliSessionId", remove));
    EXPECT_FALSE(variant("lastActivityAt", remove));
    EXPECT_FALSE(variant("lastActivityAt", "not a time"));
    // The cut-off is inclusive: one second before since is refused, and the same moment is kept.
    // The values are milliseconds, about 1.8 trillion, well past the border at which date stops
    // reading seconds.
    EXPECT_FALSE(variant("lastActivityAt", (since - 1).unixSeconds() * 1000));
    const auto onTheDot = variant("lastActivityAt", since.unixSeconds() * 1000);
    ASSERT_TRUE(onTheDot);
    EXPECT_EQ(onTheDot->updated, since);

    json noCwd = record;
    noCwd.erase("cwd");
    EXPECT_EQ(SessionArchive::claude(noCwd.dump(), since)->cwd, "/ignored");
    noCwd.erase("workingDirectory");
    EXPECT_EQ(SessionArchive::claude(noCwd.dump(), since)->cwd, "");
    // A cwd of the wrong type is passed over as if it were missing, so the fallback is used and
    // the row is not lost.
    noCwd["cwd"] = 7;
    noCwd["workingDirectory"] = "/fallback";
    EXPECT_EQ(SessionArchive::claude(noCwd.dump(), since)->cwd, "/fallback");

    // An id with a second underscore is not accepted as a desktopID, but the session itself still
    // becomes a row.
    EXPECT_EQ(variant("sessionId", "local_bad_id")->desktopID, std::nullopt);
    EXPECT_FALSE(SessionArchive::claude("[]", since));
    EXPECT_FALSE(SessionArchive::claude("{not json", since));
}

TEST(SessionArchiveTest, BootstrapSeedsFromClaudeRecordsAndTheCodexIndex) {
    TempDir home;
    // Stays empty, so no Grok sessions can mix into the expected rows.
    TempDir grok;
    const Date since = at("2026-12-14T00:00:00Z");
    const double recentMs = at("2026-12-14T03:00:00Z").unixSeconds() * 1000;
    const fs::path claude = home.path() / claudeFolder;
    // The extra keys are merged last, so a record can override a default such as lastActivityAt as
    // well as add a key.
    auto record = [&](const std::string& id, json extra = json::object()) {
        json r{{"cliSessionId", id}, {"title", "başlık " + id}, {"cwd", "/home/u/" + id},
               {"lastActivityAt", recentMs}};
        r.update(extra);
        return r;
    };
    // Of these eight files the first two become rows; the second shows that subfolders are
    // searched. The others are left out for an upper-case extension, a name without local_, a
    // folder starting with a dot, an archived flag, a time one second too early, and broken JSON.
    writeRecord(claude / "local_aaa.json", record("c-1", {{"sessionId", "local_aaa"}}));
    writeRecord(claude / "team/local_bbb.json", record("c-2", {{"lastActivityAt", "2026-12-14T05:00:00.500Z"}}));
    writeRecord(claude / "local_ccc.JSON", record("c-3"));
    writeRecord(claude / "other.json", record("c-4"));
    writeRecord(claude / ".cache/local_ddd.json", record("c-5"));
    writeRecord(claude / "local_eee.json", record("c-6", {{"isArchived", true}}));
    writeRecord(claude / "local_fff.json", record("c-7", {{"lastActivityAt", "2026-12-13T23:59:59Z"}}));
    writeFile(claude / "local_ggg.json", "{broken");

    const std::string recent = "2026-12-14T04:50:00Z";
    // id-1 is listed twice, and the later line gives the title. id-2 has no thread_name and gets
    // an empty one. id-3 is too old and id-5 has no time; lines that are not JSON are skipped
    // without ending the reading.
    writeFile(home / ".codex/session_index.jsonl",
              indexLine({{"id", "id-1"}, {"thread_name", "Giriş ekranı"}, {"updated_at", recent}}) +
                  indexLine({{"id", "id-2"}, {"updated_at", "2026-12-14T06:00:00.250Z"}}) +
                  indexLine({{"id", "id-3"}, {"thread_name", "eski"}, {"updated_at", "2026-12-01T00:00:00Z"}}) +
                  // Ids that every file name would contain must match nothing.
                  indexLine({{"id", ""}, {"thread_name", "boş"}, {"updated_at", recent}}) +
                  indexLine({{"id", "."}, {"thread_name", "nokta"}, {"updated_at", recent}}) +
                  indexLine({{"id", 42}, {"thread_name", "sayı"}, {"updated_at", recent}}) +
                  indexLine({{"id", "id-5"}, {"thread_name", "tarihsiz"}}) + "not json\n\n" +
                  indexLine({{"id", "id-6"}, {"thread_name", "betik"}, {"updated_at", recent}}) +
                  indexLine({{"id", "id-1"}, {"thread_name", "Giriş ekranı v2"}, {"updated_at", recent}}));
    const fs::path day = home.path() / codexDay;
    writeFile(day / rollout("id-1"), sessionMeta("id-1", "/home/u/giriş ekranı") + "{\"type\":\"x\"}\n");
    // The transcript opens with another line, so the session_meta in second place must not supply
    // the folder. The row is kept all the same, with an empty cwd.
    writeFile(day / rollout("id-2"), "{\"type\":\"note\"}\n" + sessionMeta("id-2", "/not/the/first/line"));
    // id-3, id-5 and id-6 have proper transcripts, so it is the old time, the missing time and the
    // source "exec" that keep them out.
    writeFile(day / rollout("id-3"), sessionMeta("id-3", "/old"));
    writeFile(day / rollout("id-5"), sessionMeta("id-5", "/undated"));
    writeFile(day / rollout("id-6"), sessionMeta("id-6", "/scripted", "exec"));
    writeFile(day / "unrelated.jsonl", sessionMeta("zzz", "/z"));

    const auto rows = byID(SessionArchive::bootstrap(home.path(), since, grok.path()));
    std::vector<std::string> ids;
    for (const auto& [id, row] : rows) ids.push_back(id);
    // The ids come from a std::map, so they are already sorted.
    EXPECT_EQ(ids, (std::vector<std::string>{"claude:c-1", "claude:c-2", "codex:id-1", "codex:id-2"}));

    EXPECT_EQ(rows.at("claude:c-1"),
              ArchivedSession(Agent::claude, "c-1", "/home/u/c-1", "başlık c-1", "Bitti", "",
                              Date::fromUnixSeconds(recentMs / 1000), "", "local_aaa", false));
    EXPECT_EQ(rows.at("claude:c-2").updated, at("2026-12-14T05:00:00.5Z"));
    EXPECT_EQ(rows.at("codex:id-1"),
              ArchivedSession(Agent::codex, "id-1", "/home/u/giriş ekranı", "Giriş ekranı v2", "Bitti", "", at(recent),
                              (day / rollout("id-1")).string(), std::nullopt, false));
    EXPECT_EQ(rows.at("codex:id-2").title, "");
    EXPECT_EQ(rows.at("codex:id-2").cwd, "") << "only the first line gives the working folder";
    EXPECT_EQ(rows.at("codex:id-2").updated, at("2026-12-14T06:00:00.250Z"));
}

TEST(SessionArchiveTest, BootstrapWithoutUsableCodexIndexGivesNoCodexRows) {
    const Date since = at("2026-12-14T00:00:00Z");
    const std::string recent = "2026-12-14T04:50:00Z";
    struct Case {
        // nullopt means that the index file is not created at all, as opposed to an empty one.
        std::string name;
        std::optional<std::string> index;
    };
    const std::vector<Case> cases{
        {"missing index", std::nullopt},
        {"empty index", ""},
        {"only old sessions", indexLine({{"id", "id-1"}, {"updated_at", "2026-12-13T00:00:00Z"}})},
        // CR LF is one character: the whole file reads as one line that does not parse.
        {"CR LF line ends",
         json{{"id", "id-1"}, {"updated_at", recent}}.dump() + "\r\n" +
             json{{"id", "id-1"}, {"updated_at", recent}}.dump() + "\r\n"},
    };
    for (const Case& c : cases) {
        TempDir home;
        if (c.index) writeFile(home / ".codex/session_index.jsonl", *c.index);
        // The transcript is valid and recent in each case, so an empty result shows that
        // transcripts without a usable index entry give no rows.
        writeFile(home.path() / codexDay / rollout("id-1"), sessionMeta("id-1", "/w"));
        EXPECT_TRUE(SessionArchive::bootstrap(home.path(), since, home / "grok").empty()) << c.name;
    }
}

TEST(SessionArchiveTest, BootstrapReadsOnlyTheHeadOfACodexTranscript) {
    TempDir home;
    const Date since = at("2026-12-14T00:00:00Z");
    const std::string recent = "2026-12-14T04:50:00Z";
    writeFile(home / ".codex/session_index.jsonl",
              indexLine({{"id", "fits"}, {"updated_at", recent}}) + indexLine({{"id", "long"}, {"updated_at", recent}}) +
                  indexLine({{"id", "huge"}, {"updated_at", recent}}));
    const fs::path day = home.path() / codexDay;
    // First lines just under and just over the bytes read for the working folder. Codex's own
    // first line carries its whole instructions, over 20 KB, well inside them.
    const std::size_t head = SessionArchive::codexHeadBytes;
    // The other fields of the line take less than 300 bytes, so with head - 300 bytes of padding
    // it ends, line break included, just inside the part that is read. The checks below fail if
    // the line outgrows that.
    std::string fits = sessionMeta("fits", "/w/fits", "cli", std::string(head - 300, 'x'));
    ASSERT_LT(fits.size(), head);
    ASSERT_GT(fits.size(), 21'000u);
    writeFile(day / rollout("fits"), fits);
    // The padding alone is longer than the head, so the line is cut off before its end and does
    // not parse.
    std::string longLine = sessionMeta("long", "/w/long", "cli", std::string(head + 100, 'x'));
    ASSERT_GT(longLine.size(), head);
    writeFile(day / rollout("long"), longLine);
    // A 50 MB transcript (mostly a hole) works from its head alone.
    const fs::path huge = day / rollout("huge");
    writeFile(huge, sessionMeta("huge", "/w/huge"));
    // Growing the file adds zeros after the first line without writing them. The line itself is
    // still at the start, so the size must make no difference.
    fs::resize_file(huge, 50u * 1024 * 1024);

    const auto rows = byID(SessionArchive::bootstrap(home.path(), since, home / "grok"));
    EXPECT_EQ(rows.at("codex:fits").cwd, "/w/fits");
    EXPECT_EQ(rows.at("codex:huge").cwd, "/w/huge");
    // Past the head, the desktop-session filter reading the same bytes finds no session either.
    EXPECT_EQ(rows.count("codex:long"), 0u);
    EXPECT_EQ(rows.size(), 2u);
}

// An agent's file is outside input: a line nested past the input bound is no evidence, however
// well-formed, and leaves what it would have given out; one level less still reads.
TEST(SessionArchiveTest, BootstrapSkipsLinesNestedPastTheInputBound) {
    const Date since = at("2026-12-14T00:00:00Z");
    const std::string recent = "2026-12-14T04:50:00Z";
    // A member value that brings its line to `depth` levels, the line's own object included.
    auto nestedTo = [](int depth) {
        // The line's own object is the first level, so the value adds depth - 1 lists: for a depth
        // of 3 it is [[]].
        return json::parse(std::string(depth - 1, '[') + std::string(depth - 1, ']'));
    };
    struct Case {
        int depth;
        bool read;
    };
    // The same files are built right at the bound and one level past it, so the depth is the one
    // thing that differs between the two rounds.
    for (const Case c : {Case{BoundedJson::inputDepth, true}, Case{BoundedJson::inputDepth + 1, false}}) {
        SCOPED_TRACE(c.depth);
        TempDir home;
        writeRecord(home.path() / claudeFolder / "local_aaa.json",
                    {{"cliSessionId", "c-1"}, {"lastActivityAt", recent}, {"extra", nestedTo(c.depth)}});
        // The deep value stands in the first entry alone. deep-head gets a flat entry, so what
        // happens to it depends on its transcript and not on the index.
        writeFile(home / ".codex/session_index.jsonl",
                  indexLine({{"id", "deep-index"}, {"updated_at", recent}, {"extra", nestedTo(c.depth)}}) +
                      indexLine({{"id", "deep-head"}, {"updated_at", recent}}));
        const fs::path day = home.path() / codexDay;
        // A flat transcript: if this session is missing, its index line is the cause.
        writeFile(day / rollout("deep-index"), sessionMeta("deep-index", "/w/index"));
        // The depth sits in the payload beside the working folder; the line after it lets the
        // session through the desktop-session filter either way.
        json head = json::parse(sessionMeta("deep-head", "/w/head"));
        // payload is itself the second level of the line, so the value may bring one level less
        // for the same total.
        head["payload"]["extra"] = nestedTo(c.depth - 1);
        writeFile(day / rollout("deep-head"), head.dump() + "\n" + sessionMeta("deep-head", "/w/second"));

        const auto rows = byID(SessionArchive::bootstrap(home.path(), since, home / "grok"));
        EXPECT_EQ(rows.count("claude:c-1"), c.read ? 1u : 0u);
        EXPECT_EQ(rows.count("codex:deep-index"), c.read ? 1u : 0u);
        ASSERT_EQ(rows.count("codex:deep-head"), 1u);
        // Past the bound the first line is ignored and the folder stays empty. It does not become
        // /w/second, because later lines are not used for the folder.
        EXPECT_EQ(rows.at("codex:deep-head").cwd, c.read ? "/w/head" : "");
    }
}
