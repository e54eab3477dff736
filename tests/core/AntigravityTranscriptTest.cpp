/*
 * Checks how AntigravityTranscript tells a conversation's last answer and whether a sub-agent ran
 * it, from two kinds of file. The transcript tests write JSON lines into a TempDir with line() and
 * answer(), then ask lastReply about the end of the file and typedInput and isSubagent about its
 * start. The database tests build SQLite files named after a conversation id with makeDatabase, in
 * an ordered list of roots where the first usable file gives the verdict. Input that cannot be
 * read must come back as nullopt or false. The tests share no files: each one makes its own
 * TempDir.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sys/stat.h>

#include "RivirOzid/AntigravityConversation.h"
#include "RivirOzid/AntigravityTranscript.h"
#include "support/HostileFiles.h"
#include "support/TempDir.h"

using namespace pindle;
using pindle::test::TempDir;
using pindle::test::writeFile;
namespace fs = std::filesystem;

namespace {

// dump() without an indent writes no line break and escapes those inside strings, so each call
// yields exactly one transcript line. It throws on invalid UTF-8, which is why the table below
// spells that case out by hand.
std::string line(const nlohmann::json& object) { return object.dump() + "\n"; }

std::string answer(const std::string& content) {
    return line({{"type", "PLANNER_RESPONSE"}, {"content", content}});
}

// The unit goes in whole, so `times` counts letters even where one letter takes several bytes.
std::string repeat(const std::string& unit, std::size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// A conversation database with a gen_metadata table holding the given blobs.
void makeDatabase(const fs::path& path, const std::vector<std::string>& blobs,
                  const char* table = "gen_metadata") {
    // sqlite3_open creates a missing file but not its folder. The path must not hold the table
    // yet, since CREATE TABLE fails on an existing one and the helper then throws.
    fs::create_directories(path.parent_path());
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open");
    // SQL parameters stand for values, not for table names, so the name is joined into the text.
    // An empty blob list leaves a table without rows.
    std::string create = std::string("CREATE TABLE ") + table + " (id INTEGER, data BLOB)";
    if (sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error("create");
    std::string insert = std::string("INSERT INTO ") + table + " (id, data) VALUES (1, ?)";
    for (const auto& blob : blobs) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, insert.c_str(), -1, &stmt, nullptr);
        // The length is passed along, so a blob may hold NUL bytes.
        sqlite3_bind_blob(stmt, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        // This also catches a failed prepare: the statement is then null and stepping it does not
        // return SQLITE_DONE.
        if (sqlite3_step(stmt) != SQLITE_DONE) throw std::runtime_error("insert");
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
}

// The explicit length of 27 keeps the NUL near the end, where a plain C string would stop. The
// name that marks a sub-agent sits among other bytes, so finding it takes a search within the
// blob.
const std::string subagentBlob = std::string("\x0a\x04meta\x12\x11parent_cascade_id\x00\x01", 27);

}  // namespace

// Each row overwrites the same file. An answer counts when its type matches exactly, its content
// is a non-empty string and it has no filled tool_calls array; otherwise the reader goes on to the
// answer before it. So "kept" followed by an empty, a missing and a numeric content still gives
// "kept".
TEST(AntigravityTranscriptTest, LastReplyTakesTheLatestPlainAnswer) {
    TempDir dir;
    const struct {
        const char* name;
        std::string transcript;
        std::optional<std::string> reply;
    } cases[] = {
        {"latest answer", answer("first") + answer("second"), "second"},
        {"an answer with tool calls is passed over",
         answer("plain") +
             line({{"type", "PLANNER_RESPONSE"}, {"content", "calls"}, {"tool_calls", {{{"n", 1}}}}}),
         "plain"},
        {"empty tool calls still count",
         answer("old") + line({{"type", "PLANNER_RESPONSE"}, {"content", "new"}, {"tool_calls", nlohmann::json::array()}}),
         "new"},
        {"tool calls that are no array still count",
         answer("old") + line({{"type", "PLANNER_RESPONSE"}, {"content", "new"}, {"tool_calls", "x"}}),
         "new"},
        {"empty, missing or non-string content is passed over",
         answer("kept") + answer("") + line({{"type", "PLANNER_RESPONSE"}}) +
             line({{"type", "PLANNER_RESPONSE"}, {"content", 5}}),
         "kept"},
        {"other types and broken lines are skipped",
         answer("kept") + "{not json\n\n[1,2]\n" + line({{"type", "USER_INPUT"}, {"content", "typed"}}) +
             line({{"type", "planner_response"}, {"content", "case"}}) + "\"PLANNER_RESPONSE\"\n",
         "kept"},
        {"last line without a line break", answer("a") + R"({"type":"PLANNER_RESPONSE","content":"b"})",
         "b"},
        {"invalid UTF-8 is repaired", answer("x") + "{\"type\":\"PLANNER_RESPONSE\",\"content\":\"a\xff\"}\n",
         "a\xEF\xBF\xBD"},
        {"no answer at all", line({{"type", "USER_INPUT"}}), std::nullopt},
    };
    for (const auto& c : cases) {
        writeFile(dir / "t.jsonl", c.transcript);
        EXPECT_EQ(AntigravityTranscript::lastReply((dir / "t.jsonl").string()), c.reply) << c.name;
    }
}

TEST(AntigravityTranscriptTest, LastReplyReadsOnlyTheFinalMillionBytes) {
    TempDir dir;
    // One padding line is 1,035 bytes: 1,000 letters and 35 bytes of JSON around them, line break
    // included.
    std::string padding = line({{"type", "USER_INPUT"}, {"content", repeat("p", 1000)}});

    // Shorter than the window: read whole, so the answer at the very start is found.
    std::string shortFile = answer("early");
    while (shortFile.size() + padding.size() < 999'000) shortFile += padding;
    writeFile(dir / "short.jsonl", shortFile);
    EXPECT_EQ(AntigravityTranscript::lastReply((dir / "short.jsonl").string()), "early");

    // An answer that begins before the final 1,000,000 bytes is not seen, even as the only one.
    std::string longFile = answer(repeat("x", 5000));
    while (longFile.size() < 1'000'000 - 100) longFile += padding;
    longFile += padding;  // the answer's first bytes now lie before the window
    // The answer line has 5,041 bytes. With 963 padding lines the file reaches 1,001,746, so the
    // window opens 1,746 bytes into the answer and holds only its tail, which is no JSON object by
    // itself.
    ASSERT_GT(longFile.size(), 1'000'000u);
    writeFile(dir / "long.jsonl", longFile);
    EXPECT_EQ(AntigravityTranscript::lastReply((dir / "long.jsonl").string()), std::nullopt);

    // The same cut line at the front must not keep a whole answer further on from being found.
    writeFile(dir / "long.jsonl", longFile + answer("late"));
    EXPECT_EQ(AntigravityTranscript::lastReply((dir / "long.jsonl").string()), "late");
}

// The limit counts letters as a reader sees them, not bytes or code points: an e with its
// combining accent is two code points and three bytes but one letter, so 8,000 of them come back
// as 24,000 bytes.
TEST(AntigravityTranscriptTest, LastReplyCutsAtEightThousandCharacters) {
    TempDir dir;
    const struct {
        const char* name;
        std::string unit;
    } cases[] = {{"ASCII", "a"}, {"two-byte letters", "\u011F"}, {"letter with combining accent", "e\u0301"},
                 {"emoji", "\U0001F600"}};
    for (const auto& c : cases) {
        writeFile(dir / "t.jsonl", answer(repeat(c.unit, 9000)));
        EXPECT_EQ(AntigravityTranscript::lastReply((dir / "t.jsonl").string()), repeat(c.unit, 8000))
            << c.name;
        // An answer of exactly 8,000 letters comes back unchanged, and the longer one above gets
        // no ellipsis or other sign of the cut.
        writeFile(dir / "t.jsonl", answer(repeat(c.unit, 8000)));
        EXPECT_EQ(AntigravityTranscript::lastReply((dir / "t.jsonl").string()), repeat(c.unit, 8000))
            << c.name;
    }
}

TEST(AntigravityTranscriptTest, UnreadableTranscripts) {
    TempDir dir;
    writeFile(dir / "empty.jsonl", "");
    // A device that never ends is no transcript: nothing of it is read.
    for (const fs::path& path :
         {dir / "missing.jsonl", dir / "empty.jsonl", dir.path(), fs::path(), fs::path("/dev/zero")}) {
        // typedInput has three outcomes: true, false and nullopt for a transcript that gives
        // nothing to judge, an empty file included.
        EXPECT_EQ(AntigravityTranscript::lastReply(path.string()), std::nullopt) << path;
        EXPECT_EQ(AntigravityTranscript::typedInput(path.string()), std::nullopt) << path;
        // Without a typed line a transcript counts as a sub-agent's, so an unreadable one must not
        // be mistaken for one that was searched in vain.
        EXPECT_FALSE(AntigravityTranscript::isSubagent(path.string())) << path;
    }
}

TEST(AntigravityTranscriptTest, TypedInputSearchesTheFirstTwoMillionBytes) {
    TempDir dir;
    // The search is for these 12 bytes, both quotes included. Ending at the limit means 1,999,988
    // spaces before them; one space more pushes the closing quote to byte 2,000,001, out of reach.
    const std::string quoted = "\"USER_INPUT\"";
    const struct {
        const char* name;
        std::string transcript;
        bool typed;
    } cases[] = {
        {"a typed line", answer("a") + line({{"type", "USER_INPUT"}}), true},
        {"the quoted word inside another string does not need parsing",
         "{\"x\":[" + quoted + "]}\n", true},
        {"the word without quotes", "{\"type\":\"X\",\"note\":\"USER_INPUT here\"}\n", false},
        {"only answers", answer("a"), false},
        {"ends exactly at the limit", repeat(" ", 2'000'000 - quoted.size()) + quoted, true},
        {"straddles the limit", repeat(" ", 2'000'000 - quoted.size() + 1) + quoted, false},
        {"only after the limit", repeat(" ", 2'000'000) + quoted, false},
    };
    for (const auto& c : cases) {
        writeFile(dir / "t.jsonl", c.transcript);
        auto path = (dir / "t.jsonl").string();
        EXPECT_EQ(AntigravityTranscript::typedInput(path), c.typed) << c.name;
        // For a readable transcript the two answers are exact opposites.
        EXPECT_EQ(AntigravityTranscript::isSubagent(path), !c.typed) << c.name;
    }
}

TEST(AntigravityTranscriptTest, ConversationRootsUnderTheHomeFolder) {
    std::string home = std::getenv("HOME");
    // The vectors are compared in order, and the order matters: isSubagentConversation lets an
    // earlier root decide before a later one.
    EXPECT_EQ(AntigravityTranscript::conversationRoots(),
              (std::vector<fs::path>{home + "/.gemini/antigravity/conversations",
                                     home + "/.gemini/antigravity-cli/conversations"}));
}

TEST(AntigravityTranscriptTest, TheFirstUsableDatabaseDecides) {
    // Neither blob holds a mark. The second has a NUL inside, so its length is given.
    const std::vector<std::string> plainBlobs{"\x0a\x05title", std::string("a\0b", 3)};
    const struct {
        const char* name;
        // What the first root holds for the id: "db" with blobs, "text" a file that is no
        // database, "notable" a database without gen_metadata, "" nothing.
        std::string first;
        std::vector<std::string> firstBlobs;
        std::vector<std::string> secondBlobs;
        // The verdict expected from both roots together.
        bool subagent;
    } cases[] = {
        {"parent id in the first root", "db", {subagentBlob}, {}, true},
        {"sub-agent type in the first root", "db", {std::string("\x01subagent_type\x02", 15)}, {}, true},
        {"no match in the first root shadows a match in the second", "db", plainBlobs, {subagentBlob}, false},
        {"an empty table decides too", "db", {}, {subagentBlob}, false},
        {"not a database: the second decides", "text", {}, {subagentBlob}, true},
        {"no gen_metadata: the second decides", "notable", {}, {subagentBlob}, true},
        {"missing in the first: the second decides", "", {}, {subagentBlob}, true},
        {"missing in the first, no match in the second", "", {}, plainBlobs, false},
    };
    for (const auto& c : cases) {
        // A fresh folder for each row, or a database left by the row before would still answer in
        // the first root.
        TempDir dir;
        std::vector<fs::path> roots{dir / "app", dir / "cli"};
        const std::string id = "3f2c9a1e-conv";
        if (c.first == "db") makeDatabase(roots[0] / (id + ".db"), c.firstBlobs);
        if (c.first == "notable") makeDatabase(roots[0] / (id + ".db"), {subagentBlob}, "other");
        if (c.first == "text") {
            fs::create_directories(roots[0]);
            writeFile(roots[0] / (id + ".db"), "parent_cascade_id is not SQLite\n");
        }
        // The second root has a database in every row. Where the first should say true this one is
        // without rows, so the true cannot come from here.
        makeDatabase(roots[1] / (id + ".db"), c.secondBlobs);
        EXPECT_EQ(AntigravityTranscript::isSubagentConversation(id, roots), c.subagent) << c.name;
        // Read-only and immutable: the databases are left exactly as they were.
        EXPECT_EQ(std::distance(fs::directory_iterator(roots[1]), fs::directory_iterator()), 1) << c.name;
    }
}

TEST(AntigravityTranscriptTest, IdsThatNameNoFileInTheRoot) {
    TempDir dir;
    std::vector<fs::path> roots{dir.path()};
    // All three files carry the mark, so a false below comes from the id being refused and not
    // from a database without a match. Joined blindly, "a/b" would reach into a subfolder and the
    // empty id would name ".db".
    makeDatabase(dir / "a" / "b.db", {subagentBlob});
    makeDatabase(dir / ".db", {subagentBlob});
    makeDatabase(dir / "x.db", {subagentBlob});
    using namespace std::string_literals;
    EXPECT_FALSE(AntigravityTranscript::isSubagentConversation("a/b", roots));
    EXPECT_FALSE(AntigravityTranscript::isSubagentConversation("", roots));
    // The s suffix keeps the NUL, making an id of two characters. Passed on as a C string, the
    // path would end at that NUL.
    EXPECT_FALSE(AntigravityTranscript::isSubagentConversation("x\0"s, roots));
    // The counterpart: a plain id finds its marked file in the same root.
    EXPECT_TRUE(AntigravityTranscript::isSubagentConversation("x", roots));
    EXPECT_FALSE(AntigravityTranscript::isSubagentConversation("x", {}));
}

TEST(AntigravityTranscriptTest, FolderNamesDoNotChangeWhichDatabaseIsRead) {
    // Each folder name would cut the path or change it if it reached SQLite as a URI.
    for (std::string folder : {"what?mode=rwc", "hash#tag", "percent%2Fslash", "sp ace \u00f6"}) {
        TempDir dir;
        std::vector<fs::path> roots{dir / folder};
        // In a URI, ? starts the query, # the fragment, and %2F stands for a slash, so
        // "hash#tag/conv.db" would name just "hash".
        makeDatabase(roots[0] / "conv.db", {subagentBlob});
        EXPECT_TRUE(AntigravityTranscript::isSubagentConversation("conv", roots)) << folder;
        // Only the folder itself may be there; another entry would be a file created under a cut
        // name.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
            << folder;
    }
}

TEST(AntigravityTranscriptTest, OnlyARegularDatabaseFileWithinTheLimitDecides) {
    TempDir dir;
    // This file outlives the rows: one links to it and two copy it, so none may change it in
    // place.
    const fs::path marked = dir / "marked.db";
    makeDatabase(marked, {subagentBlob});
    const std::string id = "conv";
    const struct {
        const char* name;
        // Puts the row's file at the given path. An ASSERT inside leaves only the lambda, and the
        // test then goes on with the row.
        std::function<void(const fs::path&)> make;
        bool subagent;
    } cases[] = {
        {"a FIFO", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, false},
        // Followed to its regular file, as with the agents' other files.
        {"a link to a marked database", [&](const fs::path& path) { fs::create_symlink(marked, path); }, true},
        {"a marked database grown past the limit",
         [&](const fs::path& path) {
             fs::copy_file(marked, path);
             // Growing the file adds zeros at its end, so the mark is still inside and the size
             // alone, one byte over, rules it out.
             fs::resize_file(path, AntigravityConversation::databaseLimit + 1);
         },
         false},
        // Read as it is on the disk: the mark in the file counts, the log beside it does not.
        {"a marked database in write-ahead mode",
         [&](const fs::path& path) {
             fs::copy_file(marked, path);
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
             EXPECT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), SQLITE_OK);
             // Closing the last connection folds the log into the database and removes it, but the
             // header keeps the mode.
             sqlite3_close(db);
             std::ifstream in(path, std::ios::binary);
             // Twenty bytes are just enough to reach byte 18, the header's write version, where 2
             // stands for write-ahead logging.
             char header[20] = {};
             in.read(header, sizeof header);
             ASSERT_EQ(header[18], 2) << "the file should say that it keeps a log";
         },
         true},
    };
    for (const auto& row : cases) {
        TempDir roots;
        const std::vector<fs::path> folders{roots / "app", roots / "cli"};
        fs::create_directories(folders[0]);
        const fs::path path = folders[0] / (id + ".db");
        row.make(path);
        // The second root is usable but unmarked: when the first file is refused the verdict is
        // false, and a true can only come from the first.
        makeDatabase(folders[1] / (id + ".db"), {"\x0a\x05title"});
        // A refused file must be passed over silently. The capture ends below before the next row
        // starts its own, as GoogleTest allows one at a time.
        testing::internal::CaptureStderr();
        // Opening a FIFO to read normally waits for a writer, and here none comes. The helper
        // returns the verdict and a flag that has to stay false, for the FIFO too.
        const auto [subagent, released] = test::runReleasingFifo(
            path, [&] { return AntigravityTranscript::isSubagentConversation(id, folders); });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << row.name;
        EXPECT_FALSE(released) << row.name;
        EXPECT_EQ(subagent, row.subagent) << row.name;
    }
}
