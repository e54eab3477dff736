/*
 * Checks how Claude session records, Codex index lines and transcript lines are turned into titles
 * and metadata, and when the file cache parses again. The parsing tests hand text straight to
 * TitleResolver, while the load tests build a temporary home and compare the merged map, whose
 * keys carry an agent prefix. The cache passed into load keeps its entries between calls, so file
 * size and modification time decide whether new content is seen.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "RivirOzid/SessionMetadata.h"
#include "support/TempDir.h"

using namespace pindle;
namespace fs = std::filesystem;
using nlohmann::json;
using test::TempDir;
using test::writeFile;

namespace {

const fs::path claudeFolder = ".config/Claude/claude-code-sessions";

// Drops the session id and keeps the metadata. An empty optional means that claude rejected the
// whole record, which differs from an accepted record whose fields are all at their defaults.
std::optional<SessionMetadata> claudeMetadata(const json& record) {
    auto parsed = TitleResolver::claude(record.dump());
    if (!parsed) return std::nullopt;
    return parsed->second;
}

// Has to run after writeFile, because writing gives the file a fresh time.
void setModified(const fs::path& file, fs::file_time_type time) { fs::last_write_time(file, time); }

}  // namespace

TEST(TitleResolverTest, ClaudeRecordFields) {
    const json full{{"cliSessionId", "f8362cf2"},
                    {"sessionId", "local_0a1b-2C"},
                    {"title", "Ödeme akışı"},
                    {"isArchived", true},
                    {"originCwd", "/home/ayşe/proje"},
                    {"remoteControlSpawn", {{"projectThreadChild", true}}}};
    const auto parsed = TitleResolver::claude(full.dump());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->first, "f8362cf2");
    EXPECT_EQ(parsed->second, (SessionMetadata{"Ödeme akışı", "local_0a1b-2C", true, "/home/ayşe/proje", true}));

    EXPECT_EQ(claudeMetadata({{"cliSessionId", "x"}}), (SessionMetadata{}));
    // No result at all for a missing or numeric cliSessionId, an object wrapped in an array, and
    // truncated JSON. The last must give an empty optional, not an exception.
    EXPECT_FALSE(TitleResolver::claude(json{{"sessionId", "local_a"}}.dump()));
    EXPECT_FALSE(TitleResolver::claude(json{{"cliSessionId", 5}}.dump()));
    EXPECT_FALSE(TitleResolver::claude(json::array({full}).dump()));
    EXPECT_FALSE(TitleResolver::claude("{\"cliSessionId\":"));

    struct Case {
        const char* name;
        const char* key;
        json value;
        SessionMetadata expected;
    };
    // Each case adds one key to an otherwise valid record. A value of the wrong type or form costs
    // that field alone, which stays at its default while the record is accepted. A session id
    // needs something after the prefix local_, at most 64 characters and no underscore or line
    // feed there, so the longest accepted one has 6 + 64 = 70 characters.
    const std::vector<Case> cases{
        {"64 characters after the prefix", "sessionId", "local_" + std::string(64, 'a'),
         {"", "local_" + std::string(64, 'a'), false, std::nullopt, false}},
        {"65 characters", "sessionId", "local_" + std::string(65, 'a'), {}},
        {"underscore after the prefix", "sessionId", "local_ab_c", {}},
        {"nothing after the prefix", "sessionId", "local_", {}},
        {"trailing line feed", "sessionId", "local_abc\n", {}},
        {"other prefix", "sessionId", "remote_abc", {}},
        {"id as number", "sessionId", 12, {}},
        {"relative origin", "originCwd", "proje/alt", {}},
        {"absolute origin", "originCwd", "/", {"", std::nullopt, false, "/", false}},
        {"spawn as text", "remoteControlSpawn", "projectThreadChild", {}},
        {"child as text", "remoteControlSpawn", {{"projectThreadChild", "true"}}, {}},
        {"child false", "remoteControlSpawn", {{"projectThreadChild", false}}, {}},
        {"archived as text", "isArchived", "true", {}},
        {"title as number", "title", 3, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(claudeMetadata({{"cliSessionId", "x"}, {c.key, c.value}}), c.expected) << c.name;
}

TEST(TitleResolverTest, CodexIndexTakesTheLastNamePerId) {
    // The later name for a replaces ilk. The garbage line, the blank line and the numeric id are
    // skipped without ending the scan, which still reads c from a last line without a line feed.
    const std::string index =
        json{{"id", "a"}, {"thread_name", "ilk"}}.dump() + "\n" +
        json{{"id", "b"}, {"updated_at", "2026-12-14T00:00:00Z"}}.dump() + "\n" +  // no name: no entry
        "garbage\n\n" + json{{"id", 7}, {"thread_name", "sayı"}}.dump() + "\n" +
        json{{"id", "a"}, {"thread_name", "Giriş ekranı"}}.dump() + "\n" +
        json{{"id", "c"}, {"thread_name", "son satır"}}.dump();
    const auto parsed = TitleResolver::codex(index);
    EXPECT_EQ(parsed, (std::map<std::string, SessionMetadata>{{"a", {"Giriş ekranı"}}, {"c", {"son satır"}}}));

    // Invalid bytes become U+FFFD instead of losing the line.
    const auto repaired = TitleResolver::codex("{\"id\":\"d\",\"thread_name\":\"a\xFF" "b\"}\n");
    // EF BF BD is the UTF-8 form of U+FFFD. The literals are split before b because b is a hex
    // digit and would otherwise be read as part of the escape.
    EXPECT_EQ(repaired.at("d").title, "a\xEF\xBF\xBD" "b");

    const std::string crlf = json{{"id", "a"}, {"thread_name", "x"}}.dump() + "\r\n" +
                             json{{"id", "b"}, {"thread_name", "y"}}.dump() + "\r\n";
    // A carriage return is whitespace to JSON, so a split at the line feed would have given two
    // entries. The empty result pins down that CR LF does not end a line: both records form one
    // line, which is not a single JSON value.
    EXPECT_TRUE(TitleResolver::codex(crlf).empty());
}

TEST(TitleResolverTest, CustomTitleIsTheLastCustomTitleLine) {
    auto line = [](const json& j) { return j.dump() + "\n"; };
    const json user{{"type", "user"}, {"message", {{"content", "merhaba"}}}};
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> title;
    };
    // The last line of type custom-title decides even when it carries no usable title, so a second
    // one without customTitle gives an empty optional and not ilk. A line that does not parse has
    // no such effect, which is why kalır survives the truncated line behind it.
    const std::vector<Case> cases{
        {"none", line(user), std::nullopt},
        {"one", line(user) + line({{"type", "custom-title"}, {"customTitle", "Şema göçü"}}), "Şema göçü"},
        {"second wins",
         line({{"type", "custom-title"}, {"customTitle", "ilk"}}) + line(user) +
             line({{"type", "custom-title"}, {"customTitle", "ikinci"}}),
         "ikinci"},
        {"second without title",
         line({{"type", "custom-title"}, {"customTitle", "ilk"}}) + line({{"type", "custom-title"}}), std::nullopt},
        {"title of another type", line({{"type", "custom-title"}, {"customTitle", 5}}), std::nullopt},
        {"broken lines are passed over",
         line({{"type", "custom-title"}, {"customTitle", "kalır"}}) + "{\"type\":\"custom-title\",\n", "kalır"},
        {"CR LF is one long line", json{{"type", "custom-title"}, {"customTitle", "x"}}.dump() + "\r\n" +
                                       json{{"type", "user"}}.dump() + "\r\n",
         std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(TitleResolver::customTitle(c.bytes), c.title) << c.name;
}

TEST(TitleResolverTest, LoadGathersBothAgentsAndTheNewestRecordWins) {
    TempDir home;
    MetadataFileCache cache;
    const fs::path claude = home.path() / claudeFolder;
    const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);

    writeFile(claude / "local_old.json", json{{"cliSessionId", "s-1"}, {"title", "eski"}}.dump());
    writeFile(claude / "nested/local_new.json", json{{"cliSessionId", "s-1"}, {"title", "yeni"}}.dump());
    writeFile(claude / "local_archived.json",
              json{{"cliSessionId", "s-2"}, {"title", "arşiv"}, {"isArchived", true}}.dump());
    // None of the next four files may appear in the result. The first has no cliSessionId; the
    // others are left out for their path: an upper-case extension, a name without the prefix
    // local_, and a folder starting with a dot.
    writeFile(claude / "local_noid.json", json{{"title", "kimsiz"}}.dump());
    writeFile(claude / "local_caps.JSON", json{{"cliSessionId", "s-3"}}.dump());
    writeFile(claude / "session.json", json{{"cliSessionId", "s-4"}}.dump());
    writeFile(claude / ".trash/local_gone.json", json{{"cliSessionId", "s-5"}}.dump());
    writeFile(home / ".codex/session_index.jsonl", json{{"id", "x-1"}, {"thread_name", "Codex işi"}}.dump() + "\n");
    setModified(claude / "local_old.json", base);
    setModified(claude / "nested/local_new.json", base + std::chrono::seconds(5));

    const std::map<std::string, SessionMetadata> expected{
        {"claude:s-1", {"yeni"}},
        {"claude:s-2", {"arşiv", std::nullopt, true, std::nullopt, false}},
        {"codex:x-1", {"Codex işi"}},
    };
    EXPECT_EQ(TitleResolver::load(home.path(), cache), expected);

    // Now the other record is the newer one.
    setModified(claude / "local_old.json", base + std::chrono::seconds(10));
    // Only the time of local_old.json has moved, to base + 10 against base + 5 seconds. The winner
    // is therefore chosen afresh on this load, not remembered from the first.
    EXPECT_EQ(TitleResolver::load(home.path(), cache).at("claude:s-1").title, "eski");

    TempDir empty;
    EXPECT_TRUE(TitleResolver::load(empty.path(), cache).empty());
}

TEST(MetadataFileCacheTest, ParsesAgainOnlyWhenTheFileChanges) {
    TempDir dir;
    MetadataFileCache cache;
    const fs::path file = dir / "index.jsonl";
    int parses = 0;
    const MetadataFileCache::Parser parser = [&](std::string_view bytes) {
        ++parses;
        return MetadataFileCache::Map{{"key", SessionMetadata{std::string(bytes)}}};
    };
    auto title = [&] {
        const auto map = cache.lookup(file, parser);
        return map.empty() ? std::string("<empty>") : map.at("key").title;
    };

    EXPECT_EQ(title(), "<empty>") << "missing file";
    EXPECT_EQ(parses, 0);

    writeFile(file, "AAAA");
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    setModified(file, stamp);
    EXPECT_EQ(title(), "AAAA");
    EXPECT_EQ(title(), "AAAA");
    EXPECT_EQ(parses, 1) << "an unchanged file is parsed once";

    // Same size, same time: the file is not read again, so the old answer stands.
    writeFile(file, "BBBB");
    // Undoes the time change caused by the write. Without this line the cache would see a new time
    // and parse BBBB.
    setModified(file, stamp);
    EXPECT_EQ(title(), "AAAA");
    EXPECT_EQ(parses, 1);

    // Touched: read and parsed again.
    setModified(file, stamp + std::chrono::seconds(1));
    EXPECT_EQ(title(), "BBBB");
    EXPECT_EQ(parses, 2);

    // Same time, other size: parsed again as well.
    writeFile(file, "CCCCC");
    setModified(file, stamp + std::chrono::seconds(1));
    EXPECT_EQ(title(), "CCCCC");
    EXPECT_EQ(parses, 3);

    // A file that parses to nothing is remembered as nothing.
    const fs::path bad = dir / "bad.jsonl";
    writeFile(bad, "x");
    int badParses = 0;
    const MetadataFileCache::Parser nothing = [&](std::string_view) {
        ++badParses;
        return MetadataFileCache::Map{};
    };
    // An empty map is a valid cached answer. If it were taken for a missing entry, the second
    // lookup would parse again and badParses would be 2.
    EXPECT_TRUE(cache.lookup(bad, nothing).empty());
    EXPECT_TRUE(cache.lookup(bad, nothing).empty());
    EXPECT_EQ(badParses, 1);
}

TEST(MetadataFileCacheTest, LoadUsesTheCacheForRecordsAndTheIndex) {
    TempDir home;
    MetadataFileCache cache;
    const fs::path record = home.path() / claudeFolder / "local_a.json";
    const fs::path index = home / ".codex/session_index.jsonl";
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    // The titles ilk1 and ilk2 and the names bir and iki are equally long, so the rewrites below
    // keep the file sizes, and restoring the times leaves the cache nothing to notice.
    writeFile(record, json{{"cliSessionId", "s"}, {"title", "ilk1"}}.dump());
    writeFile(index, json{{"id", "x"}, {"thread_name", "bir"}}.dump());
    setModified(record, stamp);
    setModified(index, stamp);
    const auto first = TitleResolver::load(home.path(), cache);

    // Same sizes and times: both answers come from the cache.
    writeFile(record, json{{"cliSessionId", "s"}, {"title", "ilk2"}}.dump());
    writeFile(index, json{{"id", "x"}, {"thread_name", "iki"}}.dump());
    setModified(record, stamp);
    setModified(index, stamp);
    EXPECT_EQ(TitleResolver::load(home.path(), cache), first);

    setModified(record, stamp + std::chrono::seconds(1));
    setModified(index, stamp + std::chrono::seconds(1));
    const auto changed = TitleResolver::load(home.path(), cache);
    EXPECT_EQ(changed.at("claude:s").title, "ilk2");
    EXPECT_EQ(changed.at("codex:x").title, "iki");
}
