/*
 * Checks a scanner that picks named top-level members out of a JSON object as raw text, without
 * building a tree. Text goes in through feed in pieces of any size, and finish then gives the
 * members found, or nothing when the text was not one complete object. The same scan over a file
 * reads block by block and also reports how much it read and held. The names wanted and the size
 * limit for a member are fixed before the first piece arrives.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "RivirOzid/JsonMembers.h"
#include "support/TempDir.h"

using namespace pindle;
using Members = std::map<std::string, std::string>;

namespace {

// Feeds the document in slices of the given size. The piece must not be 0, or the loop would never
// advance. substr shortens the last slice by itself, and an empty document reaches finish without
// a single feed.
std::optional<Members> scan(const std::string& document, std::size_t piece, std::size_t limit = 100) {
    JsonMembers::Scanner scanner({"want", "also"}, limit);
    for (std::size_t at = 0; at < document.size(); at += piece) scanner.feed(std::string_view(document).substr(at, piece));
    return scanner.finish();
}

}  // namespace

TEST(JsonMembersTest, KeepsOnlyTheWantedTopLevelMembers) {
    const struct {
        const char* name;
        std::string document;
        std::optional<Members> members;
    } cases[] = {
        {"objects, arrays and scalars", R"({"a":1,"want":{"x":[1,{"want":2}]},"also":"t\"}x", "b":[]})",
         Members{{"want", R"({"x":[1,{"want":2}]})"}, {"also", R"("t\"}x")"}}},
        {"a wanted name deeper down or as a value", R"({"a":{"want":1},"b":"want","c":["want",{"also":2}]})",
         Members{}},
        {"blanks around", " \xEF\xBB\xBF{ \"want\" :\n [ 1 , 2 ] ,\"also\": true }\n", Members{{"want", "\n [ 1 , 2 ] "}, {"also", " true "}}},
        {"the last of two", R"({"want":1,"want":2})", Members{{"want", "2"}}},
        {"a name spelt with an escape", R"({"w\u0061nt":1})", Members{}},
        {"a longer name", R"({"wanted":1,"wan":2})", Members{}},
        {"a member over the limit", R"({"want":")" + std::string(200, 'x') + R"(","also":1})", Members{{"also", "1"}}},
        {"an earlier one dropped by a later one over the limit", R"({"want":1,"want":")" + std::string(200, 'x') + R"("})",
         Members{}},
        {"cut off inside", R"({"want":1,"b":{)", std::nullopt},
        {"cut off inside a string", R"({"want":1,"b":"})", std::nullopt},
        {"an array", R"([{"want":1}])", std::nullopt},
        {"something after the object", R"({"want":1} x)", std::nullopt},
        {"empty", "", std::nullopt},
        {"empty object", "{}", Members{}},
    };
    // Pieces of one byte split each escape, name and byte order mark, so the scanner must carry
    // its state between feeds. The size plus one hands over the whole text at once and keeps the
    // step above 0 for the empty document.
    for (const auto& row : cases)
        for (std::size_t piece : {std::size_t{1}, std::size_t{3}, row.document.size() + 1})
            EXPECT_EQ(scan(row.document, piece), row.members) << row.name << ", pieces of " << piece;
}

// However big the file, it is read once a block at a time and only the wanted text is held.
TEST(JsonMembersTest, AFileIsReadInBlocks) {
    test::TempDir dir;
    const std::filesystem::path file = dir / "state.json";
    {
        // The inner scope closes the stream, so the text is flushed before the file is scanned and
        // measured.
        std::ofstream out(file);
        out << R"({"history":[)";
        // Each element takes 39 bytes, which makes about 3.9 million in all, well over the member
        // limit of 1 << 20. Since history is not wanted, its size must not matter. The escaped
        // quote and the word want inside a string must not mislead the scanner.
        for (int i = 0; i < 100000; ++i) out << R"({"display":"want \" also","n":[1,2,3]},)";
        out << R"(0],"want":{"n":5}})";
    }
    const std::optional<JsonMembers::FileScan> scan = JsonMembers::scanFile(file, {"want"}, 1 << 20);
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->members, (Members{{"want", R"({"n":5})"}}));
    EXPECT_EQ(scan->bytesRead, std::filesystem::file_size(file));
    // The 7 is the length of {"n":5}: at most one block and the wanted value are held at a time.
    EXPECT_LE(scan->mostHeld, JsonMembers::blockSize + 7);

    EXPECT_FALSE(JsonMembers::scanFile(dir / "missing.json", {"want"}, 1 << 20));
    EXPECT_FALSE(JsonMembers::scanFile(dir.path(), {"want"}, 1 << 20)) << "a folder";
}
