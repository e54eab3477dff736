/*
 * Tests the protobuf decoder on raw bytes, then the reader that turns an Antigravity conversation
 * database into token events. The database tests build real SQLite files: step rows carry times,
 * generation rows carry token counts and name the step they belong to, and the reader joins the
 * two, using the file's modification time where no step gives a usable one. Later tests put the
 * same data behind a lock, in a write-ahead log, in damaged copies and behind special files. There
 * the reader has to return what is committed and intact, without blocking or changing the database
 * file.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "RivirOzid/AntigravityConversation.h"
#include "support/HostileFiles.h"
#include "support/ProtoWriter.h"
#include "support/TempDir.h"

using namespace pindle;
using test::ProtoWriter;
using test::TempDir;

namespace {

// A comparable copy of one decoded field. A varint sets value and a length-delimited field sets
// bytes; the other one stays empty, so a mix-up of the two kinds fails the comparison.
struct Seen {
    std::int64_t number;
    std::optional<std::uint64_t> value;
    std::optional<std::string> bytes;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> decoded(const std::string& bytes) {
    std::vector<Seen> seen;
    // The loop's range refers to a member of the temporary Proto, which keeps that whole temporary
    // alive until the loop ends.
    for (const Proto::Field& field : Proto(bytes).fields) seen.push_back({field.number, field.value, field.bytes});
    return seen;
}

}  // namespace

TEST(ProtoTest, DecodesUntilTheFirstDamage) {
    const ProtoWriter good = ProtoWriter().varint(1, 150).text(2, "hi");
    const struct {
        const char* name;
        // Some literals are split, as in "\x22\x05" "abc", because a hex escape would otherwise
        // swallow the letters a, b and c as further digits. The field number 0 row gives a length,
        // since a plain C string would end at its zero byte.
        std::string bytes;
        // Fields before the damage stay and nothing after it is read: the "\x08\x01" behind a
        // group tag is a sound field 1, yet it must not appear. Fixed-width fields are not damage;
        // they are skipped by their size and decoding goes on. In the row with a length of 2^63,
        // the value would be negative as a signed 64-bit number, so it has to be compared with the
        // remaining bytes before any such conversion.
        std::vector<Seen> fields;
    } cases[] = {
        {"varint and bytes", good.bytes(), {{1, 150, {}}, {2, {}, "hi"}}},
        {"fixed-width fields are passed over", ProtoWriter().fixed64(3).varint(1, 5).fixed32(4).text(2, "x").bytes(),
         {{1, 5, {}}, {2, {}, "x"}}},
        {"ends inside a varint", good.bytes() + "\x18\x96", {{1, 150, {}}, {2, {}, "hi"}}},
        {"length runs past the end", good.bytes() + "\x22\x05" "abc", {{1, 150, {}}, {2, {}, "hi"}}},
        {"field number 0", good.bytes() + std::string("\x00\x01", 2) + "\x08\x01", {{1, 150, {}}, {2, {}, "hi"}}},
        {"group start", good.bytes() + "\x0b\x08\x01", {{1, 150, {}}, {2, {}, "hi"}}},
        {"group end", good.bytes() + "\x0c\x08\x01", {{1, 150, {}}, {2, {}, "hi"}}},
        {"fixed64 cut short", ProtoWriter().varint(1, 1).raw("\x19" "abc").bytes(), {{1, 1, {}}}},
        {"largest varint", ProtoWriter().varint(7, ~std::uint64_t{0}).bytes(), {{7, ~std::uint64_t{0}, {}}}},
        {"ten-byte varint with more to come", ProtoWriter().varint(1, 1).raw("\x10" + std::string(9, '\xff') + "\x81\x01").bytes(),
         {{1, 1, {}}}},
        {"eleven-byte varint", ProtoWriter().raw("\x08" + std::string(10, '\x80') + "\x00").bytes(), {}},
        {"huge field number", ProtoWriter().varint(std::uint64_t{1} << 40, 3).bytes(), {{std::int64_t{1} << 40, 3, {}}}},
        {"length of 2^63", ProtoWriter().varint(1, 1).raw("\x12" + std::string(8, '\x80') + "\x80\x01").bytes(), {{1, 1, {}}}},
        {"empty", "", {}},
    };
    for (const auto& row : cases) EXPECT_EQ(decoded(row.bytes), row.fields) << row.name;
}

TEST(ProtoTest, LaterOccurrencesWin) {
    const Proto proto(ProtoWriter()
                          .message(1, ProtoWriter().varint(1, 10))
                          .varint(2, 1)
                          .message(1, ProtoWriter().varint(1, 20).varint(1, 30))
                          .varint(2, 2)
                          .text(3, "first")
                          .text(3, "\xff\xfe")
                          .varint(4, 9)
                          .text(4, "bytes, not a varint")
                          .bytes());
    ASSERT_TRUE(proto.message(1));
    EXPECT_EQ(proto.message(1)->varint(1), 30u);
    // messages() keeps every occurrence in file order, whereas message() gives the last one.
    EXPECT_EQ(proto.messages(1).size(), 2u);
    EXPECT_EQ(proto.messages(1).front().varint(1), 10u);
    EXPECT_EQ(proto.varint(2), 2u);
    // There is no falling back to the earlier "first" when the last occurrence is unusable.
    EXPECT_EQ(proto.text(3), std::nullopt);  // the last one is not UTF-8
    // Field 4 occurs as a varint and then as bytes. Each lookup considers only its own kind, so
    // both values can be had.
    EXPECT_EQ(proto.varint(4), 9u);
    EXPECT_EQ(proto.text(4), "bytes, not a varint");
    EXPECT_EQ(proto.message(2), std::nullopt);
    EXPECT_EQ(proto.varint(5), std::nullopt);
}

namespace {

// Writes a conversation database for the tests and owns its SQLite connection, which the
// destructor closes. Tests that need a finished file put the object in a block of its own; those
// about locks and logs keep it open during the read. It must not be copied, as two objects would
// then close one handle.
class Database {
public:
    explicit Database(const std::filesystem::path& path, bool withSteps = true) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
        exec(withSteps ? "CREATE TABLE steps (idx INTEGER, metadata BLOB); CREATE TABLE gen_metadata (data BLOB);"
                       : "CREATE TABLE gen_metadata (data BLOB);");
    }
    ~Database() { sqlite3_close(db_); }
    sqlite3* handle() const { return db_; }

    void exec(const std::string& sql) { EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
    void step(std::int64_t index, const std::string& metadata) { insert("INSERT INTO steps VALUES (" + std::to_string(index) + ", ?1)", metadata); }
    // The time sits two levels deep: field 1 of the metadata is a message whose field 1 holds the
    // seconds.
    void stepAt(std::int64_t index, std::uint64_t unixSeconds) {
        step(index, ProtoWriter().message(1, ProtoWriter().varint(1, unixSeconds)).bytes());
    }
    void generation(const std::string& data) { insert("INSERT INTO gen_metadata VALUES (?1)", data); }

private:
    void insert(const std::string& sql, const std::string& blob) {
        sqlite3_stmt* statement = nullptr;
        // ASSERT leaves the function here, so a statement that failed to prepare is never bound or
        // stepped.
        ASSERT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
        // Binding as a blob with an explicit size keeps zero bytes inside the protobuf data;
        // SQLITE_TRANSIENT makes SQLite take its own copy.
        sqlite3_bind_blob(statement, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_finalize(statement);
    }
    sqlite3* db_ = nullptr;
};

// A generation record: usage (input 2, cache read 5, output 3) and its "last_step_index".
std::string generation(std::uint64_t input, std::uint64_t cacheRead, std::uint64_t output,
                       std::optional<std::string> lastStep = std::nullopt) {
    ProtoWriter usage;
    // A count of 0 is left out altogether, so the reader meets a missing field and has to take it
    // as zero.
    if (input) usage.varint(2, input);
    if (cacheRead) usage.varint(5, cacheRead);
    if (output) usage.varint(3, output);
    ProtoWriter record;
    // The "other" entry is a decoy that also holds "1": a reader that took the first entry instead
    // of matching the key would date every record by step 1.
    record.message(4, usage).message(20, ProtoWriter().text(1, "other").text(2, "1"));
    if (lastStep) record.message(20, ProtoWriter().text(1, "last_step_index").text(2, *lastStep));
    return ProtoWriter().message(1, record).bytes();
}

const std::uint64_t stepTime = 1'777'630'830;
Date at(std::uint64_t unix) { return Date::fromUnixSeconds(static_cast<double>(unix)); }

}  // namespace

TEST(AntigravityConversationTest, GenerationsDatedByTheirStep) {
    const TempDir dir;
    const auto path = dir / "c.db";
    {
        Database db(path);
        db.stepAt(1, stepTime);
        db.stepAt(2, stepTime + 60);
        db.stepAt(2, stepTime + 120);             // a later row of the same step wins
        // Together with the next row this fixes the bound: 1,500,000,000 is refused and one second
        // more is accepted.
        db.stepAt(3, 1'500'000'000);              // not a real time
        db.stepAt(4, 1'500'000'001);
        // Announces a field 1 of five bytes and then ends.
        db.step(5, "\x0a\x05");                    // damaged metadata
        db.exec("INSERT INTO steps VALUES (6, NULL)");
        db.generation(generation(100, 50, 10, "1"));
        db.generation(generation(0, 0, 0, "1"));   // spent nothing
        db.generation(generation(0, 70, 0, "2"));  // only cache reads
        db.generation(generation(1, 0, 0, "3"));
        db.generation(generation(2, 0, 0, "4"));
        // The index has to be a number as a whole; reading just the leading 12 is not the point
        // here, as no step 12 exists either way.
        db.generation(generation(3, 0, 0, "12a"));
        db.generation(generation(4, 0, 0, ""));
        // A leading plus is accepted, so this record gets the time of step 2.
        db.generation(generation(5, 0, 0, "+2"));
        db.generation(generation(6, 0, 0, "-0"));
        // Too large for 64 bits, so it must end in the fallback and not wrap round to some other
        // index.
        db.generation(generation(7, 0, 0, "99999999999999999999"));
        db.generation(generation(8, 0, 0));
        db.generation(ProtoWriter().message(1, ProtoWriter().varint(2, 5)).bytes());  // no usage
        db.exec("INSERT INTO gen_metadata VALUES (NULL)");
    }
    // The modification time is set only after the block above has closed the database, because
    // later writes would move it again.
    const Date fallback = Date::fromUnixSeconds(1'700'000'000);
    const timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

    // The counts stand in the order input, cache read, a slot that stays 0 here, and output. Of
    // the thirteen generation rows ten give an event: the one that spent nothing, the one without
    // usage and the NULL one are left out.
    const std::vector<TokenEvent> expected{
        {at(stepTime), {100, 50, 0, 10}},
        {at(stepTime + 120), {0, 70, 0, 0}},
        {fallback, {1, 0, 0, 0}},
        {at(1'500'000'001), {2, 0, 0, 0}},
        {fallback, {3, 0, 0, 0}},
        {fallback, {4, 0, 0, 0}},
        {at(stepTime + 120), {5, 0, 0, 0}},
        {fallback, {6, 0, 0, 0}},
        {fallback, {7, 0, 0, 0}},
        {fallback, {8, 0, 0, 0}},
    };
    EXPECT_EQ(AntigravityConversation::read(path.string()), expected);
}

TEST(AntigravityConversationTest, UnreadableDatabasesGiveNothing) {
    const TempDir dir;
    // The generation itself is sound; the missing steps table alone makes the result empty. The
    // temporary closes its file at the end of this statement.
    Database(dir / "no-steps.db", false).generation(generation(1, 1, 1));
    test::writeFile(dir / "text.db", "not a database at all, just text that is long enough to look like one");
    for (const char* name : {"no-steps.db", "text.db", "missing.db"})
        EXPECT_TRUE(AntigravityConversation::read((dir / name).string()).empty()) << name;
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.db"));  // read-only: nothing created
}

TEST(AntigravityConversationTest, BusyDatabaseIsReadAsItIsOnDisk) {
    // A writer holds its lock: what it has not committed is not read. The name would need
    // escaping in a URI.
    const TempDir dir;
    // In a URI "%20" would turn into a space, "?" would start the parameters and "#" the fragment,
    // so an unescaped name would point to another file.
    const auto path = dir / "a b%20c?d#e.db";
    Database writer(path);
    writer.stepAt(1, stepTime);
    writer.generation(generation(9, 0, 1, "1"));
    // An exclusive lock in the default journal mode keeps ordinary SQLite readers out, so the
    // events below cannot come from waiting for a shared lock.
    writer.exec("BEGIN EXCLUSIVE");
    writer.generation(generation(500, 0, 0, "1"));  // not committed

    EXPECT_EQ(AntigravityConversation::read(path.string()), (std::vector<TokenEvent>{{at(stepTime), {9, 0, 0, 1}}}));
    writer.exec("COMMIT");
}

namespace {

// Reads the raw bytes without SQLite, so looking at a live database does not disturb it. A file
// that cannot be opened gives an empty string.
std::string bytesOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(AntigravityConversationTest, TransactionsCommittedToTheWriteAheadLogAreRead) {
    const TempDir dir;
    const auto live = dir / "live.db";
    Database writer(live);
    writer.exec("PRAGMA journal_mode=WAL");
    // Automatic checkpoints are off, so later commits stay in the log until the test moves them.
    writer.exec("PRAGMA wal_autocheckpoint=0");
    writer.stepAt(1, stepTime);
    writer.generation(generation(1, 0, 0, "1"));
    // Moves the step and the first generation into the main file and empties the log. From here on
    // the file alone yields event 1, and events 2 and 3 depend on the log.
    writer.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    // Two more transactions, each one frame (its table's page), in the log alone.
    writer.generation(generation(2, 0, 0, "1"));
    writer.generation(generation(3, 0, 0, "1"));
    const std::string file = bytesOf(live);
    const std::string log = bytesOf(live.string() + "-wal");
    // 32 + 2 * (24 + 4096) = 8272 bytes. The damage below is placed by offsets from the end, so
    // this layout must hold first.
    ASSERT_EQ(log.size(), 32 + 2 * (24 + 4096u)) << "a header and two frames";
    const auto event = [](std::int64_t input) { return TokenEvent{at(stepTime), {input, 0, 0, 0}}; };
    const std::vector<TokenEvent> all{event(1), event(2), event(3)};
    const std::vector<TokenEvent> firstTwo{event(1), event(2)};
    const std::vector<TokenEvent> fileAlone{event(1)};
    EXPECT_EQ(AntigravityConversation::read(live.string()), all) << "beside its writer";

    std::string damagedPage = log;
    // Ten bytes before the end lies inside the second frame's page. Its checksum then fails, which
    // drops event 3 and leaves the frame before it valid.
    damagedPage[log.size() - 10] ^= 1;
    std::string damagedHeader = log;
    // Byte 17 belongs to the salt, which the header's checksum covers; with the header refused,
    // both frames are lost.
    damagedHeader[17] ^= 1;
    const struct {
        const char* name;
        std::optional<std::string> log;  // none: a FIFO in its place
        std::vector<TokenEvent> events;
    } cases[] = {
        {"the whole log", log, all},
        {"the last frame torn", log.substr(0, log.size() - 100), firstTwo},
        {"the last page damaged", damagedPage, firstTwo},
        {"a header that fails its checksum", damagedHeader, fileAlone},
        {"an empty log", "", fileAlone},
        {"a FIFO in the log's place", std::nullopt, fileAlone},
    };
    for (const auto& row : cases) {
        const TempDir folder;
        const auto path = folder / "c.db";
        test::writeFile(path, file);
        const auto logPath = path.string() + "-wal";
        if (row.log) test::writeFile(logPath, *row.log);
        else ASSERT_EQ(::mkfifo(logPath.c_str(), 0600), 0);
        // Opening a FIFO to read normally blocks until a writer appears, so the read runs under a
        // helper that can release it; released must stay false.
        const auto [events, released] =
            test::runReleasingFifo(logPath, [&] { return AntigravityConversation::read(path.string()); });
        EXPECT_FALSE(released) << row.name;
        EXPECT_EQ(events, row.events) << row.name;
        // Reading must not checkpoint: the log's pages may be used for the result but not written
        // into the database file.
        EXPECT_EQ(bytesOf(path), file) << row.name;
    }
}

TEST(AntigravityConversationTest, OnlyARegularFileWithinTheLimitIsRead) {
    const TempDir dir;
    const auto real = dir / "real.db";
    {
        Database db(real);
        db.stepAt(1, stepTime);
        db.generation(generation(9, 0, 1, "1"));
    }
    const std::vector<TokenEvent> events{{at(stepTime), {9, 0, 0, 1}}};
    // Shows that the source database does yield events, so an empty result for its enlarged copy
    // can only come from the limit.
    ASSERT_EQ(AntigravityConversation::read(real.string()), events);
    // A link is followed to its regular file, as with the agents' other files.
    std::filesystem::create_symlink(real, dir / "link.db");
    EXPECT_EQ(AntigravityConversation::read((dir / "link.db").string()), events);

    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        bool logged;
    } cases[] = {
        {"a FIFO", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, false},
        {"a folder", [](const auto& path) { std::filesystem::create_directory(path); }, false},
        // SQLite itself would read the database at its start.
        {"a database grown past the limit",
         [&](const auto& path) {
             std::filesystem::copy_file(real, path);
             // Growing the file leaves the copied pages intact at the front, so only the size
             // check can refuse it.
             std::filesystem::resize_file(path, AntigravityConversation::databaseLimit + 1);
         },
         true},
    };
    for (const auto& row : cases) {
        const auto path = dir / (std::string(row.name) + ".db");
        row.make(path);
        testing::internal::CaptureStderr();
        const auto [read, released] =
            test::runReleasingFifo(path, [&] { return AntigravityConversation::read(path.string()); });
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(released) << row.name;
        EXPECT_TRUE(read.empty()) << row.name;
        // Only the oversized file is reported on stderr; a FIFO or a folder is passed over
        // silently.
        EXPECT_EQ(logged, row.logged ? "pindle: not read " + path.string() + ": larger than " +
                                           std::to_string(AntigravityConversation::databaseLimit) + " bytes\n"
                                     : "")
            << row.name;
    }
}
