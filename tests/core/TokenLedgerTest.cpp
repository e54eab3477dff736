/*
 * Checks how a TokenLedger turns the logs of Claude, Codex, Grok and Antigravity into token counts
 * for two windows, a session and a week. The tests write small logs into a temporary home, set
 * each file's modification time by hand and ask for totals at a stated moment, so the real clock
 * plays no part in the results. Many tests ask the same ledger several times, because what it
 * remembers between counts is the thing under test; there the order of writes, time changes and
 * counts matters. The last two tests compare the ledger with the expected counts of generated log
 * trees.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <sqlite3.h>
#include <sys/stat.h>

#include "RivirOzid/TokenLedger.h"
#include "support/LogTree.h"
#include "support/ProtoWriter.h"
#include "support/TempDir.h"

using namespace pindle;
using test::TempDir;

namespace {

// The fixed moment that counts, log lines and file times are measured from unless a test names
// another. With the real clock, the tests at the exact edge of a window could not be written.
const Date now = *parseISODate("2026-05-01T12:00:00Z");
constexpr double hour = 3600;
constexpr double day = 86400;

// Rounds instead of cutting off, since a double may hold a time such as start - 0.001 slightly too
// low, and cutting would then move it by a whole millisecond, which the window tests would notice.
std::string iso(Date date) {
    return test::isoMilliseconds(static_cast<std::int64_t>(std::llround(date.unixSeconds() * 1000)));
}

// Splits the time into whole seconds and nanoseconds: 12.5 becomes 12 s and 500,000,000 ns. Using
// floor keeps the nanosecond part from going negative for times before 1970. A failed assertion
// leaves just this helper; the calling test runs on.
void setModified(const std::filesystem::path& path, Date date) {
    const double unix = date.unixSeconds();
    const timespec time{static_cast<time_t>(std::floor(unix)), static_cast<long>((unix - std::floor(unix)) * 1e9)};
    const timespec times[2] = {time, time};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Writing stamps the file with the real time, so the wanted time has to be set afterwards. The
// default, an hour before now, lies within the eight days in which files are looked at.
void write(const std::filesystem::path& path, const std::string& bytes, Date modified = now - hour) {
    test::writeFile(path, bytes);
    setModified(path, modified);
}

// With the default time, a file made by write() keeps its old modification time after this call,
// so its greater size is the one sign of change left for the ledger.
void append(const std::filesystem::path& path, const std::string& bytes, Date modified = now - hour) {
    {
        // The inner block closes the stream before the time is set. Bytes still buffered would
        // otherwise be flushed later and give the file the real time again.
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << bytes;
    }
    setModified(path, modified);
}

// Makes one complete transcript line, newline included. The id goes in unescaped, which lets a
// test slip bytes that are not UTF-8 into it. Counts written as {a, b, c, d} throughout these
// tests mean input, cache read, cache write and output.
std::string claudeLine(const std::string& id, Date time, TokenCount count) {
    return R"({"type":"assistant","message":{"id":")" + id + R"(","model":"claude-x","usage":{"input_tokens":)" +
           std::to_string(count.input) + R"(,"cache_read_input_tokens":)" + std::to_string(count.cacheRead) +
           R"(,"cache_creation_input_tokens":)" + std::to_string(count.cacheWrite) + R"(,"output_tokens":)" +
           std::to_string(count.output) + R"(}},"timestamp":")" + iso(time) + "\"}\n";
}

// Codex writes running totals: input here includes the cached part, as in its logs.
std::string codexLine(Date time, std::int64_t input, std::int64_t cached, std::int64_t output) {
    // The ledger is expected to take the cached part out of the input: totals of 700 input, 200
    // cached and 70 output stand for {500, 200, 0, 70}.
    return R"({"timestamp":")" + iso(time) +
           R"(","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":)" +
           std::to_string(input) + R"(,"cached_input_tokens":)" + std::to_string(cached) + R"(,"output_tokens":)" +
           std::to_string(output) + "}}}}\n";
}

class TokenLedgerTest : public ::testing::Test {
protected:
    // Declared before the ledger because members are initialised in order of declaration and the
    // ledger's roots are built from this path. Every test gets a fresh folder and a ledger that
    // remembers nothing.
    TempDir home;
    TokenLedger ledger{TokenLedger::Roots::under(home.path(), home.path() / ".codex")};

    std::filesystem::path claude(const std::string& name) const { return home.path() / ".claude/projects/-p" / name; }
    std::filesystem::path codex(const std::string& name) const { return home.path() / ".codex/sessions/2026/05/01" / name; }

    // Counts with the fixture's one ledger, so what earlier calls in the same test have read
    // carries over. The moment of the count is an argument, which lets a test move time forward
    // without waiting.
    TokenTotals count(Agent agent, Date sessionStart, Date weekStart, Date at = now) {
        return ledger.totals(agent, sessionStart, weekStart, at);
    }
};

}  // namespace

// A window includes its start and has no upper end: the line dated a day ahead counts in both.
// Neither window affects the other.
TEST_F(TokenLedgerTest, ClaudeWindowsAreHalfOpenAndIndependent) {
    const Date sessionStart = now - 5 * hour, weekStart = now - 7 * day;
    // Each line spends a different amount, so the totals show which lines were counted. The
    // session gets 1 + 10000 input; the week adds the 10 and the 100, and the 1000 dated a
    // millisecond too early is in neither.
    write(claude("a.jsonl"), claudeLine("at-session-start", sessionStart, {1, 0, 0, 0}) +
                                 claudeLine("just-before-session", sessionStart - 0.001, {0, 10, 0, 0}) +
                                 claudeLine("at-week-start", weekStart, {0, 0, 100, 0}) +
                                 claudeLine("just-before-week", weekStart - 0.001, {0, 0, 0, 1000}) +
                                 claudeLine("in-the-future", now + day, {10000, 0, 0, 0}));
    const TokenTotals totals = count(Agent::claude, sessionStart, weekStart);
    EXPECT_EQ(totals.session, (TokenCount{10001, 0, 0, 0}));
    EXPECT_EQ(totals.week, (TokenCount{10001, 10, 100, 0}));
    EXPECT_EQ(totals.asOf, now);
    EXPECT_EQ(totals.files, 1);
    EXPECT_FALSE(totals.approximate);

    // Windows that start after everything: both present, all zero.
    const TokenTotals later = count(Agent::claude, now + 2 * day, now + 2 * day);
    EXPECT_EQ(later.session, TokenCount{});
    EXPECT_EQ(later.week, TokenCount{});
}

// Pins down two rules that work together: a message id counts once, whichever file it is read
// from, and it stays counted until it is eight days old, whatever happens to the file.
TEST_F(TokenLedgerTest, ClaudeRemembersEachMessageOnceForEightDays) {
    const Date longAgo = now - 30 * day;
    // Streamed updates of one message, and the same message again in a resumed transcript:
    // one message, with what the line read last says.
    write(claude("a.jsonl"), claudeLine("m1", now - hour, {1, 0, 0, 5}) + claudeLine("m1", now - hour, {1, 0, 0, 50}) +
                                 claudeLine("old", now - 8 * day - 1, {0, 7, 0, 0}) +
                                 claudeLine("nearly-old", now - 8 * day + 60, {0, 0, 3, 0}));
    // m1 now stands three times in two files. Its output must be 50, not 5 + 50 + 50, and its
    // input 1, which with the 2 of m2 gives 3. The message a second past eight days adds nothing,
    // so its 7 is absent.
    write(claude("b.jsonl"), claudeLine("m1", now - hour, {1, 0, 0, 50}) + claudeLine("m2", now - 2 * hour, {2, 0, 0, 0}));
    EXPECT_EQ(count(Agent::claude, longAgo, longAgo).week, (TokenCount{3, 0, 3, 50}));

    // A deleted transcript keeps counting: the messages are remembered, not the files...
    std::filesystem::remove(claude("b.jsonl"));
    // The number of files follows the disk and drops to one, while the tokens of the removed
    // transcript stay.
    const TokenTotals afterDelete = count(Agent::claude, longAgo, longAgo);
    EXPECT_EQ(afterDelete.week, (TokenCount{3, 0, 3, 50}));
    EXPECT_EQ(afterDelete.files, 1);
    // ...until they are eight days old at the time of a count.
    EXPECT_EQ(count(Agent::claude, longAgo, longAgo, now + 100).week, (TokenCount{3, 0, 0, 50}));
    // At this moment m1 is exactly eight days old and already gone, so the limit itself is outside
    // what is remembered. The count 100 seconds after now, just above, had dropped only the
    // message that was 60 seconds short of the limit.
    EXPECT_EQ(count(Agent::claude, longAgo, longAgo, now + 8 * day - hour).week, TokenCount{});
}

// Each file spends its own power of ten, so the digits of the total name the files that were read:
// 11011 is recent, hidden, edge and future.
TEST_F(TokenLedgerTest, DiscoveryKeepsRecentTranscriptsAnywhereUnderTheRoot) {
    const std::string line = claudeLine("m", now - hour, {1, 0, 0, 0});
    write(claude("recent.jsonl"), line);
    write(home.path() / ".claude/projects/.hidden/deep/er/x.jsonl", claudeLine("hidden", now - hour, {10, 0, 0, 0}));
    // The message inside is an hour old and would count; the file's own modification time, one
    // second past eight days, is what shuts it out. The next file, one second within the limit, is
    // read.
    write(claude("stale.jsonl"), claudeLine("stale", now - hour, {100, 0, 0, 0}), now - 8 * day - 1);
    write(claude("edge.jsonl"), claudeLine("edge", now - hour, {1000, 0, 0, 0}), now - 8 * day + 1);
    write(claude("future.jsonl"), claudeLine("future", now - hour, {10000, 0, 0, 0}), now + day);
    write(claude("notes.json"), claudeLine("json", now - hour, {100000, 0, 0, 0}));
    write(claude("upper.JSONL"), claudeLine("upper", now - hour, {1000000, 0, 0, 0}));
    write(claude(".jsonl"), claudeLine("hidden-name", now - hour, {10000000, 0, 0, 0}));  // a name, no extension
    // A folder whose name ends like a transcript must not be counted as a file.
    std::filesystem::create_directories(claude("folder.jsonl"));
    const TokenTotals totals = count(Agent::claude, now - day, now - day);
    EXPECT_EQ(totals.week, (TokenCount{11011, 0, 0, 0}));
    EXPECT_EQ(totals.files, 4);

    // Roots that do not exist give zeros, not an error.
    const TempDir empty;
    TokenLedger nothing(TokenLedger::Roots::under(empty.path() / "missing", empty.path() / "missing"));
    for (const Agent agent : allAgents) {
        const TokenTotals none = nothing.totals(agent, now - day, now - day, now);
        EXPECT_EQ(none.files, 0);
        EXPECT_EQ(none.session, TokenCount{});
        EXPECT_EQ(none.week, TokenCount{});
        // Antigravity's totals are marked approximate even with no file found, so the mark belongs
        // to the agent and not to what was read.
        EXPECT_EQ(none.approximate, agent == Agent::antigravity);
    }
}

TEST(TokenLedgerRootsTest, CodexHomeAndAMissingHome) {
    const TempDir dir;
    setenv("CODEX_HOME", dir.path().c_str(), 1);
    EXPECT_EQ(TokenLedger::codexHome(), dir.path());
    // The environment is shared by the whole process, so the variable is removed before the
    // fallback to .codex in the home folder is checked.
    unsetenv("CODEX_HOME");
    EXPECT_EQ(TokenLedger::codexHome(), test::testHome() / ".codex");

    // Without a home folder the roots are relative, and the current folder is searched for
    // nothing even when it holds transcripts.
    write(dir / ".claude/projects/-p/a.jsonl", claudeLine("m", now - hour, {1, 0, 0, 0}));
    // The current folder is also shared by the whole process. It is put back right after the
    // count, before the checks.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // With an empty home, the Claude root read as a relative path would lead to the transcript
    // just written, as the current folder is now its parent. Zero files shows that such a root is
    // not searched.
    TokenLedger homeless(TokenLedger::Roots::under({}, {}));
    const TokenTotals totals = homeless.totals(Agent::claude, now - day, now - day, now);
    std::filesystem::current_path(before);
    EXPECT_EQ(totals.files, 0);
    EXPECT_EQ(totals.week, TokenCount{});
}

// A line counts once its newline has arrived. Until then the ledger has to leave it for a later
// count, without losing its beginning and without counting the lines before it twice.
TEST_F(TokenLedgerTest, ClaudeLinesGrowAndBreakWithoutHarm) {
    const std::string second = claudeLine("m2", now - hour, {0, 20, 0, 0});
    // The file ends after the first 40 bytes of m2, with no newline. Were the broken line
    // accepted, its 300 would show up as cache write.
    write(claude("a.jsonl"), claudeLine("m1", now - hour, {1, 0, 0, 0}) +
                                 // Not UTF-8: this line is skipped, the others count.
                                 claudeLine("bad\xff\xfe", now - hour, {0, 0, 300, 0}) + second.substr(0, 40));
    EXPECT_EQ(count(Agent::claude, now - day, now - day).week, (TokenCount{1, 0, 0, 0}));
    // Ten more bytes still do not finish the line, so the totals must not move.
    append(claude("a.jsonl"), second.substr(40, 10));
    EXPECT_EQ(count(Agent::claude, now - day, now - day).week, (TokenCount{1, 0, 0, 0}));
    // The rest brings the newline. The line is now whole, though it reached the ledger in three
    // pieces, and its 20 appears beside the unchanged 1 of m1.
    append(claude("a.jsonl"), second.substr(50));
    EXPECT_EQ(count(Agent::claude, now - day, now - day).week, (TokenCount{1, 20, 0, 0}));
}

// Codex logs hold running totals, so a window's spending is the file's newest totals less the last
// ones before the window starts. A file with no earlier totals counts whole, and one whose newest
// totals lie before the window adds nothing to it.
TEST_F(TokenLedgerTest, CodexFilesSpendTheirRunningTotalsWithinEachWindow) {
    const Date sessionStart = now - 5 * hour, weekStart = now - 7 * day;
    // Before the week, before the session, inside both.
    write(codex("a.jsonl"), codexLine(weekStart - 1, 100, 40, 10) + codexLine(sessionStart - 1, 300, 100, 30) +
                                codexLine(sessionStart, 700, 200, 70) + codexLine(now - hour, 1000, 300, 100));
    // Only inside the session: its newest totals in full (written out of order: sorted by time).
    write(codex("b.jsonl"), codexLine(now - 2 * hour, 50, 0, 5) + codexLine(now - 3 * hour, 20, 0, 2));
    // Newest totals before the session: nothing in the session, its growth in the week.
    write(codex("c.jsonl"), codexLine(now - 3 * day, 10, 0, 1) + codexLine(now - 2 * day, 15, 5, 2));
    // Counters that fell back (the agent started afresh): each field on its own never below zero.
    write(codex("d.jsonl"), codexLine(sessionStart - 10, 500, 400, 50) + codexLine(now - hour, 600, 100, 20));
    // Nothing yet but the rate limits.
    write(codex("e.jsonl"), R"({"timestamp":"2026-05-01T10:00:00Z","type":"event_msg","payload":{"type":"token_count","info":null}})" "\n");

    // In file a the line dated exactly at the session start belongs to the session, so the
    // subtracted totals are those one second earlier: {200, 100, 0, 30}. Taking the line at the
    // start itself would lose the 400 input tokens spent in between.
    const TokenTotals totals = count(Agent::codex, sessionStart, weekStart);
    const auto sum = [](std::initializer_list<TokenCount> counts) {
        TokenCount total;
        for (const TokenCount& count : counts) total += count;
        return total;
    };
    // Per file, (input less cached, cached, 0, output): a's newest less its last before each
    // window; b whole; c only in the week; d's cached and output fell back, input grew.
    EXPECT_EQ(totals.session, sum({{700 - 200, 300 - 100, 0, 100 - 30}, {50, 0, 0, 5}, {500 - 100, 0, 0, 0}}));
    // File d has no totals before the week, so it counts whole here. For the session its cached
    // part would be 100 - 400 and its output 20 - 50, and both become zero while the input still
    // gives 500 - 100. The sums are {950, 200, 0, 75} for the session and {1200, 365, 0, 117} for
    // the week.
    EXPECT_EQ(totals.week, sum({{700 - 60, 300 - 40, 0, 100 - 10}, {50, 0, 0, 5}, {10, 5, 0, 2}, {500, 100, 0, 20}}));
    // File e holds no totals yet but is still one of the files.
    EXPECT_EQ(totals.files, 5);
    EXPECT_FALSE(totals.approximate);
}

// A remembered reading position is good only while the file grows. These are the two cases in
// which the ledger must drop the position and, with it, the totals already read.
TEST_F(TokenLedgerTest, CodexFileThatShrinksOrLeavesIsReadFromItsStart) {
    const Date start = now - day;
    write(codex("a.jsonl"), codexLine(now - 3 * hour, 100, 0, 10) + codexLine(now - 2 * hour, 200, 0, 20));
    EXPECT_EQ(count(Agent::codex, start, start).week, (TokenCount{200, 0, 0, 20}));

    // Rewritten shorter: the old totals go with it.
    write(codex("a.jsonl"), codexLine(now - hour, 7, 0, 1));
    // The modification time is the same as before, so the smaller size has to give the rewrite
    // away. Totals kept from the old content would leave 200 here instead of 7.
    EXPECT_EQ(count(Agent::codex, start, start).week, (TokenCount{7, 0, 0, 1}));

    // Out of the eight days the file is forgotten; when it comes back, replaced by a longer
    // one, it is read from the first byte, not from where the old one ended.
    setModified(codex("a.jsonl"), now - 9 * day);
    // This count is a needed step and not just a check: during it the ledger sees that the file
    // has dropped out and forgets it.
    EXPECT_EQ(count(Agent::codex, start, start).files, 0);
    // The new file is longer than the old one, so by its size alone it would pass for one that had
    // grown. Both lines carry the same time, and the later line wins: 3001, not 3000.
    write(codex("a.jsonl"), codexLine(now - hour, 3000, 0, 300) + codexLine(now - hour, 3001, 0, 301));
    EXPECT_EQ(count(Agent::codex, start, start).week, (TokenCount{3001, 0, 0, 301}));
}

// A Grok usage file is one JSON document, and the ledger judges by size and modification time
// whether to parse it again.
TEST_F(TokenLedgerTest, GrokUsageFilesAreParsedOnlyWhenTheyChange) {
    const std::filesystem::path file = home.path() / ".grok/sessions/s1/usage.json";
    // The input includes the cached reads, but not the cache creation: 400 gives 400 - 100 = 300,
    // with the 5 counted on its own. Three-digit inputs keep the file's size the same from one
    // call to the next.
    const auto turns = [](int input) {
        return R"({"turns":[{"endedAt":"2026-05-01T11:00:00Z","inputTokens":)" + std::to_string(input) +
               R"(,"cachedReadTokens":100,"cacheCreationTokens":5,"outputTokens":9}]})";
    };
    write(file, turns(400));
    // Other JSON files in the session folders are neither read nor counted, hence one file below.
    write(home.path() / ".grok/sessions/s2/other.json", turns(999));
    TokenTotals totals = count(Agent::grok, now - 5 * hour, now - 7 * day);
    EXPECT_EQ(totals.session, (TokenCount{300, 100, 5, 9}));
    EXPECT_EQ(totals.files, 1);
    EXPECT_FALSE(totals.approximate);

    // Same size, same time: taken for unchanged, the earlier reading stands.
    write(file, turns(500), now - hour);
    EXPECT_EQ(count(Agent::grok, now - 5 * hour, now - 7 * day).session, (TokenCount{300, 100, 5, 9}));
    // A new time: read again.
    setModified(file, now - hour + 1);
    // Only now does the rewritten content show: 500 - 100 = 400.
    EXPECT_EQ(count(Agent::grok, now - 5 * hour, now - 7 * day).session, (TokenCount{400, 100, 5, 9}));
}

// Tests both sides of the limit: one byte over is refused, and a file of exactly the limit is
// read.
TEST_F(TokenLedgerTest, GrokUsageFilesLargerThanAnyRealOneAreRefused) {
    const std::string turn = R"({"turns":[{"endedAt":"2026-05-01T11:00:00Z","inputTokens":400,)"
                             R"("cachedReadTokens":100,"cacheCreationTokens":5,"outputTokens":9}]})";
    const std::filesystem::path file = home.path() / ".grok/sessions/s1/usage.json";
    // Trailing spaces leave the JSON valid, so the size is the only ground for refusing it.
    write(file, turn + std::string(TokenLedger::usageFileLimit + 1 - turn.size(), ' '));
    testing::internal::CaptureStderr();
    const TokenTotals totals = count(Agent::grok, now - 5 * hour, now - 7 * day);
    EXPECT_EQ(totals.session, TokenCount{});
    // A refused file still counts as a file, though it adds no tokens and a message goes to
    // standard error.
    EXPECT_EQ(totals.files, 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("pindle: not read " + file.string() + ": larger than"),
              std::string::npos);
    // One byte shorter and a second newer, so the ledger looks at the file again and accepts it.
    write(file, turn + std::string(TokenLedger::usageFileLimit - turn.size(), ' '), now - hour + 1);
    EXPECT_EQ(count(Agent::grok, now - 5 * hour, now - 7 * day).session, (TokenCount{300, 100, 5, 9}));
}

// A stamp is the modification time in seconds, a slash and the size in bytes. Whole seconds keep
// one decimal, and a missing file has size -1, which sets it apart from an empty one.
TEST(FileStampTest, TimeAndSize) {
    const TempDir dir;
    test::writeFile(dir / "f", "12345");
    setModified(dir / "f", Date::fromUnixSeconds(12.5));
    EXPECT_EQ(fileStamp((dir / "f").string()), "12.5/5");
    setModified(dir / "f", Date::fromUnixSeconds(1777630830));
    EXPECT_EQ(fileStamp((dir / "f").string()), "1777630830.0/5");
    EXPECT_EQ(fileStamp((dir / "missing").string()), "0.0/-1");
}

namespace {

// An Antigravity conversation database: steps with their times, generations with their usage.
class Conversation {
public:
    // Opening the same path again keeps the rows already there, so a test can add to a database
    // later. SQLite creates the file but not its folders, which is why these are made first.
    explicit Conversation(const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
        exec("CREATE TABLE IF NOT EXISTS steps (idx INTEGER, metadata BLOB);"
             "CREATE TABLE IF NOT EXISTS gen_metadata (data BLOB);");
    }
    ~Conversation() { sqlite3_close(db_); }

    // The time sits two messages deep: field 1 of the metadata holds a message whose field 1 is
    // the seconds.
    void step(std::int64_t index, std::uint64_t unixSeconds) {
        sqlite3_stmt* statement = prepare("INSERT INTO steps VALUES (?1, ?2)");
        sqlite3_bind_int64(statement, 1, index);
        finish(statement, 2, test::ProtoWriter().message(1, test::ProtoWriter().varint(1, unixSeconds)).bytes());
    }
    // The row carries no time of its own. It names a step by its index, written as text, and that
    // step's metadata supplies the time, so a test adds the step as well. The input here excludes
    // the cached reads, unlike Codex and Grok.
    void generation(std::uint64_t input, std::uint64_t cacheRead, std::uint64_t output, const std::string& lastStep) {
        test::ProtoWriter usage;
        usage.varint(2, input).varint(5, cacheRead).varint(3, output);
        test::ProtoWriter record;
        record.message(4, usage).message(20, test::ProtoWriter().text(1, "last_step_index").text(2, lastStep));
        finish(prepare("INSERT INTO gen_metadata VALUES (?1)"), 1, test::ProtoWriter().message(1, record).bytes());
    }
    void exec(const char* sql) { EXPECT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

private:
    // The caller must pass the statement on to finish(), which runs and releases it.
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr), SQLITE_OK) << sql;
        return statement;
    }
    // Binds the blob last, runs the insert and finalizes the statement. SQLite refuses to close a
    // connection that still has open statements, so leaving one out would keep the database open.
    void finish(sqlite3_stmt* statement, int blobParameter, const std::string& blob) {
        sqlite3_bind_blob(statement, blobParameter, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_finalize(statement);
    }

    sqlite3* db_ = nullptr;
};

}  // namespace

TEST_F(TokenLedgerTest, AntigravityDatabasesAreApproximateAndFollowTheirLog) {
    const auto app = home.path() / ".gemini/antigravity/conversations/c1.db";
    const auto cli = home.path() / ".gemini/antigravity-cli/conversations/nested/c2.db";
    const std::uint64_t recent = static_cast<std::uint64_t>((now - hour).unixSeconds());
    {
        // The block ends before the file times are set, so both databases are closed and nothing
        // writes to them afterwards.
        Conversation one(app);
        one.step(1, recent);
        one.generation(100, 50, 10, "1");
        Conversation two(cli);
        two.step(3, recent);
        two.generation(7, 0, 1, "3");
    }
    setModified(app, now - hour);
    setModified(cli, now - hour);
    TokenTotals totals = count(Agent::antigravity, now - 5 * hour, now - 7 * day);
    EXPECT_TRUE(totals.approximate);
    EXPECT_EQ(totals.files, 2);
    // Both of the agent's folders add up, the nested one included: 100 + 7 input, 50 cached and 10
    // + 1 output.
    EXPECT_EQ(totals.session, (TokenCount{107, 50, 0, 11}));

    // A change that leaves the database's size and time as they were is not seen...
    const std::string stamp = fileStamp(app.string());
    // The temporary object closes the database at the end of this statement, so the time set on
    // the next line stays.
    Conversation(app).generation(1000, 0, 0, "1");
    setModified(app, now - hour);
    // The following check means something only if the stamp is unchanged. A row that needed a new
    // page would enlarge the file and be noticed at once.
    ASSERT_EQ(fileStamp(app.string()), stamp) << "the new row should fit in the table's page";
    EXPECT_EQ(count(Agent::antigravity, now - 5 * hour, now - 7 * day).session, (TokenCount{107, 50, 0, 11}));
    // ...until its write-ahead log changes.
    test::writeFile(app.string() + "-wal", "");
    // The log is empty, so its mere appearance makes the ledger read the database again and find
    // the extra 1000.
    EXPECT_EQ(count(Agent::antigravity, now - 5 * hour, now - 7 * day).session, (TokenCount{1107, 50, 0, 11}));
}

TEST(TokenLedgerTreeTest, GeneratedTreesCountAsWritten) {
    const TempDir home;
    const Date at = *parseISODate("2026-03-10T12:00:00Z");
    const test::LogTree tree(home.path(), {.seed = 42, .claudeBytes = 3 << 20, .codexBytes = 2 << 20, .now = at});
    // The third pair reaches back beyond the eight days that the ledger remembers, and the last
    // starts at the moment of the count itself.
    const std::pair<Date, Date> windows[] = {
        {at - 5 * hour, at - 7 * day}, {at - 2 * hour, at - 3 * day}, {at - 9 * day, at - 20 * day}, {at, at}};
    TokenLedger ledger(TokenLedger::Roots::under(home.path(), home.path() / ".codex"));
    bool sawSession = false;
    for (const Agent agent : {Agent::claude, Agent::codex}) {
        for (int pass = 0; pass < 2; ++pass) {  // a second count of an unchanged tree reads nothing new
            for (const auto& [sessionStart, weekStart] : windows) {
                // The expected figures come from the generated tree, not from the ledger.
                const test::ExpectedCount expected = tree.expected(agent, sessionStart, weekStart, at);
                const TokenTotals totals = ledger.totals(agent, sessionStart, weekStart, at);
                EXPECT_EQ(totals.session, expected.session) << rawValue(agent);
                EXPECT_EQ(totals.week, expected.week) << rawValue(agent);
                EXPECT_EQ(totals.files, expected.files) << rawValue(agent);
                // Guards against a test that passes by comparing zeros: at least one window must
                // have session spending that differs from the week's.
                sawSession |= expected.session.sum() > 0 && expected.week != expected.session;
            }
        }
    }
    EXPECT_TRUE(sawSession) << "the tree should have spending both inside and outside the session window";
}

TEST(TokenLedgerTreeTest, TreeWrittenInTwoPiecesCountsTheSame) {
    // Every transcript first cut anywhere (mostly mid-line), counted, then completed and
    // counted again by the same ledger: the incremental count must find the whole tree's totals.
    const TempDir source, home;
    const Date at = *parseISODate("2026-03-10T12:00:00Z");
    // Seven files, one of each agent longer than a read, are enough to cut lines everywhere.
    const test::LogTree tree(source.path(), {.seed = 51, .claudeBytes = 1 << 19, .codexBytes = 1 << 18, .now = at});
    // Filled in the order of tree.logs(), so the same index later finds both the rest of a file
    // and its modification time.
    std::vector<std::pair<std::filesystem::path, std::string>> rests;
    for (const test::GeneratedLog& log : tree.logs()) {
        const std::string bytes = test::readFile(log.path);
        // Cuts after three sevenths of the bytes, wherever that falls: 700 bytes are split into
        // 300 and 400.
        const std::size_t cut = (bytes.size() * 3) / 7;
        const auto copy = home.path() / std::filesystem::relative(log.path, source.path());
        write(copy, bytes.substr(0, cut), log.modified);
        rests.emplace_back(copy, bytes.substr(cut));
    }
    TokenLedger ledger(TokenLedger::Roots::under(home.path(), home.path() / ".codex"));
    const Date sessionStart = at - 5 * hour, weekStart = at - 7 * day;
    // The totals are ignored; this pass only makes the ledger read the first pieces and remember
    // where it stopped.
    for (const Agent agent : {Agent::claude, Agent::codex}) ledger.totals(agent, sessionStart, weekStart, at);
    // Each file gets its old modification time back, so growth in size is the only sign that there
    // is more to read.
    for (std::size_t i = 0; i < rests.size(); ++i) append(rests[i].first, rests[i].second, tree.logs()[i].modified);
    for (const Agent agent : {Agent::claude, Agent::codex}) {
        const test::ExpectedCount expected = tree.expected(agent, sessionStart, weekStart, at);
        const TokenTotals totals = ledger.totals(agent, sessionStart, weekStart, at);
        EXPECT_EQ(totals.session, expected.session) << rawValue(agent);
        EXPECT_EQ(totals.week, expected.week) << rawValue(agent);
        // Equal totals would prove nothing if both were zero.
        EXPECT_GT(expected.week.sum(), 0);
    }
}
