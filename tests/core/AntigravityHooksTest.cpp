/*
 * Tests how the pindle group gets into and out of Antigravity's hooks.json. The first tests work
 * on text alone: one call builds the group, and two others return the whole file with the group
 * put in or taken out. The apply tests run the same change on disk in a temporary home and look at
 * the returned path, the backups, the file mode and the folder's contents. Refusals are compared
 * by their message, and a refused file has to keep its bytes.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "InstallerTestSupport.h"
#include "RivirOzid/AntigravityHooks.h"

using namespace pindle;
using namespace pindle::test;
namespace fs = std::filesystem;

namespace {

// The space in the path makes quoting of the command necessary.
const std::string helper = "/home/dev/Library/Application Support/Pindle/bin/pindle-hook";

// Expected text of one hook, with its keys in alphabetical order. It ends without a comma or
// newline, so the caller adds what follows.
std::string hookObject(const std::string& event, int timeout, const std::string& indent) {
    return indent + "{\n" + indent + "  \"command\": \"'/h/pindle-hook' antigravity " + event + "\",\n" +
           indent + "  \"timeout\": " + std::to_string(timeout) + ",\n" + indent +
           "  \"type\": \"command\"\n" + indent + "}";
}

}  // namespace

TEST(AntigravityHooksTest, GroupHoldsThreeCommandHooks) {
    EXPECT_EQ(AntigravityHooks::name, "pindle");
    EXPECT_EQ(AntigravityHooks::configURL(), testHome() / ".gemini/config/hooks.json");
    // The command is a shell line, so the path is put in single quotes and the apostrophe in o'k
    // becomes '\'' (close, escaped quote, reopen); JSON then doubles the backslash. Stop is given
    // 130 where the other two events have 5.
    const auto expected = nlohmann::json::parse(R"({
        "SessionStart": [{"type": "command", "command": "'/a b/o'\\''k/pindle-hook' antigravity SessionStart", "timeout": 5}],
        "PreInvocation": [{"type": "command", "command": "'/a b/o'\\''k/pindle-hook' antigravity PreInvocation", "timeout": 5}],
        "Stop": [{"type": "command", "command": "'/a b/o'\\''k/pindle-hook' antigravity Stop", "timeout": 130}]
    })");
    EXPECT_EQ(AntigravityHooks::entry("/a b/o'k/pindle-hook"), expected);
}

TEST(AntigravityHooksTest, FileIsRewrittenIndentedWithSortedKeys) {
    const std::string group =
        "  \"pindle\": {\n    \"PreInvocation\": [\n" + hookObject("PreInvocation", 5, "      ") +
        "\n    ],\n    \"SessionStart\": [\n" + hookObject("SessionStart", 5, "      ") +
        "\n    ],\n    \"Stop\": [\n" + hookObject("Stop", 130, "      ") + "\n    ]\n  }";
    // A file of nothing but whitespace counts as an empty object, not as invalid JSON.
    EXPECT_EQ(AntigravityHooks::installing(" \n\t", "/h/pindle-hook"), "{\n" + group + "\n}\n");
    // Besides sorting keys at every level, the rewrite leaves the slash and "ü" as they are
    // instead of escaping them.
    EXPECT_EQ(AntigravityHooks::installing(R"({"zeta":{"b":1,"a":"x/y"},"alpha":[1,"ü"]})", "/h/pindle-hook"),
              "{\n  \"alpha\": [\n    1,\n    \"ü\"\n  ],\n" + group +
                  ",\n  \"zeta\": {\n    \"a\": \"x/y\",\n    \"b\": 1\n  }\n}\n");
}

TEST(AntigravityHooksTest, GroupIsReplacedOrRemovedWholeAndOthersKeepTheirValues) {
    // The old group has an "Extra" member that the new one lacks. Merging would keep it, so the
    // comparison with entry() proves that the group is replaced whole.
    const std::string file = R"({"other": {"Stop": [{"command": "say hi", "timeout": 9}]},
                                 "pindle": {"Stop": [{"command": "'/old/pindle-hook' antigravity Stop"}], "Extra": 1}})";
    const auto installed = nlohmann::json::parse(AntigravityHooks::installing(file, helper));
    EXPECT_EQ(installed["pindle"], AntigravityHooks::entry(helper));
    EXPECT_EQ(installed["other"], nlohmann::json::parse(file)["other"]);
    EXPECT_EQ(installed.size(), 2u);

    const auto removed = nlohmann::json::parse(AntigravityHooks::removing(file));
    EXPECT_EQ(removed,
              nlohmann::json::parse(R"({"other": {"Stop": [{"command": "say hi", "timeout": 9}]}})"));
    EXPECT_EQ(AntigravityHooks::removing(""), "{}\n");
}

TEST(AntigravityHooksTest, RefusesWhatIsNotAJsonObject) {
    const struct {
        const char* name;
        std::string bytes;
        // Two different messages: text that parses but is not an object gives invalidConfigText,
        // text that is not accepted as JSON gives notJsonText. The byte-order mark belongs to the
        // second kind, although nlohmann's own parser would skip it.
        std::string text;
    } cases[] = {
        {"array", "[]", invalidConfigText},
        {"number", "3", invalidConfigText},
        {"comment", installerFixture("comment.json"), notJsonText},
        {"byte-order mark", installerFixture("bom.json"), notJsonText},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureText([&] { AntigravityHooks::installing(c.bytes, helper); }), c.text) << c.name;
        EXPECT_EQ(failureText([&] { AntigravityHooks::removing(c.bytes); }), c.text) << c.name;
    }
}

TEST(AntigravityHooksApplyTest, WritesOnlyWhatChanges) {
    TempDir home;
    const fs::path file = home / ".gemini/config/hooks.json";

    // Removing from a file that does not exist changes nothing and does not even create the
    // folder.
    EXPECT_EQ(AntigravityHooks::apply(file, helper, false), std::nullopt);
    EXPECT_FALSE(fs::exists(home / ".gemini"));

    // A new file: no backup, the file itself is the answer.
    EXPECT_EQ(AntigravityHooks::apply(file, helper, true), file);
    EXPECT_EQ(nlohmann::json::parse(readFile(file)),
              nlohmann::json({{"pindle", AntigravityHooks::entry(helper)}}));
    // Only the owner may read or write the new file.
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_TRUE(AntigravityHooks::isInstalled(file));
    // The folder holds nothing else, so no temporary file stays behind after the write.
    EXPECT_EQ(namesIn(file.parent_path()), std::set<std::string>{"hooks.json"});

    // Installing the same group again is no change: no path comes back and no backup is made.
    EXPECT_EQ(AntigravityHooks::apply(file, helper, true), std::nullopt);
    EXPECT_EQ(namesIn(file.parent_path()).size(), 1u);

    // An older path is replaced, with a backup of the old bytes.
    const std::string installed = readFile(file);
    // The returned path has three meanings: none if nothing changed, the file itself if it was
    // newly created, and otherwise the backup of the previous bytes.
    const auto backup = AntigravityHooks::apply(file, "/elsewhere/pindle-hook", true);
    ASSERT_TRUE(backup);
    EXPECT_NE(*backup, file);
    EXPECT_EQ(readFile(*backup), installed);
    EXPECT_EQ(modeOf(*backup), 0600u);
    EXPECT_TRUE(backup->filename().string().starts_with("hooks.json.pindle-backup-"));

    const std::string current = readFile(file);
    const auto removal = AntigravityHooks::apply(file, helper, false);
    ASSERT_TRUE(removal);
    EXPECT_EQ(readFile(*removal), current);
    // Taking out the last group leaves an empty object; the file is not deleted.
    EXPECT_EQ(readFile(file), "{}\n");
    EXPECT_FALSE(AntigravityHooks::isInstalled(file));
    const auto names = namesIn(file.parent_path());
    EXPECT_EQ(AntigravityHooks::apply(file, helper, false), std::nullopt);
    EXPECT_EQ(namesIn(file.parent_path()), names);
}

TEST(AntigravityHooksApplyTest, EmptyFileIsBackedUpAndOtherGroupsSurvive) {
    TempDir home;
    const fs::path file = home / ".gemini/config/hooks.json";
    writeFile(file, "");
    const auto backup = AntigravityHooks::apply(file, helper, true);
    // An empty file still exists, so it gets a backup of zero bytes and is not treated as new.
    ASSERT_TRUE(backup);
    EXPECT_NE(*backup, file);
    EXPECT_EQ(readFile(*backup), "");

    const std::string others = R"({"zz": {"Stop": [{"command": "b"}]}, "aa": [1, {"k": "v/w"}]})";
    writeFile(file, others);
    // Installing and then removing gives the other groups back with equal values, but not with
    // their old bytes: "aa" now comes before "zz" and the text is indented.
    ASSERT_TRUE(AntigravityHooks::apply(file, helper, true));
    ASSERT_TRUE(AntigravityHooks::apply(file, helper, false));
    EXPECT_EQ(nlohmann::json::parse(readFile(file)), nlohmann::json::parse(others));
    EXPECT_EQ(readFile(file),
              "{\n  \"aa\": [\n    1,\n    {\n      \"k\": \"v/w\"\n    }\n  ],\n  \"zz\": {\n"
              "    \"Stop\": [\n      {\n        \"command\": \"b\"\n      }\n    ]\n  }\n}\n");
}

TEST(AntigravityHooksApplyTest, RefusedFilesStayByteIdentical) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> setUp;
        std::string text;
    } cases[] = {
        {"top-level array", [](const fs::path& f) { writeFile(f, "[{\"pindle\": {}}]"); }, invalidConfigText},
        {"invalid JSON", [](const fs::path& f) { writeFile(f, "{\"a\": }"); }, notJsonText},
        {"byte-order mark", [](const fs::path& f) { writeFile(f, "\xEF\xBB\xBF{}"); }, notJsonText},
        {"symbolic link",
         [](const fs::path& f) {
             writeFile(f.parent_path() / "real.json", "{}");
             // The link's target is relative, so it resolves to the real.json beside it.
             fs::create_symlink("real.json", f);
         },
         unsafePathText},
        {"read-only file",
         [](const fs::path& f) {
             writeFile(f, "{\"x\": 1}");
             // The folder stays writable, so replacing the file by a rename would succeed; the
             // refusal has to come from the file's own mode.
             fs::permissions(f, fs::perms(0444));
         },
         noPermissionText},
        {"folder", [](const fs::path& f) { fs::create_directories(f); },
         "Bu bir klasör, dosya değil."},
    };
    for (const auto& c : cases) {
        TempDir home;
        const fs::path file = home / ".gemini/config/hooks.json";
        fs::create_directories(file.parent_path());
        c.setUp(file);
        // Taken after setUp and before apply, so a backup or temporary file left by a refused call
        // would show up as an extra name.
        const auto names = namesIn(file.parent_path());
        // is_regular_file follows links, so the symbolic link case compares its target's bytes as
        // well; the folder case has none to compare.
        const std::string bytes = fs::is_regular_file(file) ? readFile(file) : "";
        EXPECT_EQ(failureText([&] { AntigravityHooks::apply(file, helper, true); }), c.text) << c.name;
        EXPECT_EQ(namesIn(file.parent_path()), names) << c.name;
        if (fs::is_regular_file(file)) {
            EXPECT_EQ(readFile(file), bytes) << c.name;
        }
        // The link must still be a link, not a regular file put in its place, for this check to
        // run.
        if (fs::is_symlink(file)) {
            EXPECT_EQ(readFile(file.parent_path() / "real.json"), "{}");
        }
        // For these files isInstalled answers false and does not throw, even where "pindle" occurs
        // inside a top-level array.
        EXPECT_FALSE(AntigravityHooks::isInstalled(file)) << c.name;
    }
}
