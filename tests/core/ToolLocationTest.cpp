/*
 * Checks where command-line tools are looked for and which copy wins when there are several. The
 * tests put small scripts into a temporary home and hand that home and a PATH value to the search
 * functions as arguments. Searching rests on two pieces tested first: an order that reads digits
 * in version names as numbers, and a folder list that puts fixed folders before Node version
 * folders and PATH entries last. The lookups for Claude, Codex and Grok are then tested on top of
 * these.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "RivirOzid/AppIdentity.h"
#include "RivirOzid/ToolLocation.h"
#include "support/TempDir.h"

using namespace pindle;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// The permissions are replaced, not added to, so a file made with false has no execute bit for
// anyone.
void makeFile(const fs::path& path, bool executable) {
    test::writeFile(path, "#!/bin/sh\n");
    fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

// The order is part of what is tested, since an earlier folder wins. Three entries are system-wide
// and do not depend on the home passed in.
Strings fixed(const std::string& home) {
    return {home + "/.local/bin", "/opt/homebrew/bin",  "/usr/local/bin",
            home + "/.grok/bin",  home + "/.antigravity/bin", home + "/bin",
            home + "/.npm-global/bin", home + "/.bun/bin", home + "/.volta/bin",
            "/opt/local/bin"};
}

Strings concat(Strings a, const Strings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The fixed system-wide folders come before some of the home folders, so a tool installed
// there on this machine would win; those cases cannot be shown here then.
bool installedSystemWide(const char* name) {
    // Looks only in the folders of the fixed list that lie outside the temporary home and so may
    // hold real tools.
    for (const char* folder : {"/opt/homebrew/bin", "/usr/local/bin", "/opt/local/bin"})
        if (ToolLocation::isExecutable(std::string(folder) + "/" + name)) return true;
    return false;
}

}  // namespace

// Text order would put 1.10.2 before 1.9.0, because the character 1 comes before 9; read as
// numbers, 10 is greater than 9. Letter case matters, a name that is the beginning of another
// comes first, and leading zeros make no difference.
TEST(ToolLocationTest, NumericOrderReadsDigitRunsAsNumbers) {
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"22.3.0", "20.11.1", 1}, {"10.0.0", "9.9.9", 1}, {"grok-1.10.2", "grok-1.9.0", 1},
        {"1.0.9", "1.0.10", -1},  {"v2", "v10", -1},       {"a", "b", -1},
        {"A1", "a1", -1},         {"1.0", "1.0.0", -1},    {"007", "7", 0},
        {"same", "same", 0},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(ToolLocation::numericCompare(row.a, row.b), row.order) << row.a << " vs " << row.b;
        // Swapping the names must turn the sign round, or sorting by this comparison would have no
        // defined result.
        EXPECT_EQ(ToolLocation::numericCompare(row.b, row.a), -row.order) << row.b << " vs " << row.a;
    }
    // 7 and 007 compare as equal, and they come out in the order in which they went in.
    Strings names{"18.20.4", "7", "22.3.0", "007", "20.11.1"};
    ToolLocation::sortNumericDescending(names);
    EXPECT_EQ(names, (Strings{"22.3.0", "20.11.1", "18.20.4", "7", "007"}));
}

TEST(ToolLocationTest, SearchDirectories) {
    test::TempDir dir;
    const std::string home = dir.path().string();
    for (const char* version : {"18.20.4", "22.3.0", "20.11.1"})
        fs::create_directories(dir.path() / ".nvm/versions/node" / version);
    // Newest version first. Only the version folders were created, not the bin folders in them, so
    // the list names places to try without checking that they exist.
    const Strings node{home + "/.nvm/versions/node/22.3.0/bin", home + "/.nvm/versions/node/20.11.1/bin",
                       home + "/.nvm/versions/node/18.20.4/bin"};
    // The last column is what PATH adds after the fixed and Node folders. A folder already listed
    // keeps its earlier place, and so its priority, and is not added again.
    const struct {
        const char* name;
        std::optional<std::string> path;
        Strings extra;
    } cases[] = {
        {"no PATH", std::nullopt, {}},
        {"empty pieces dropped", "::/usr/bin::/bin:", {"/usr/bin", "/bin"}},
        {"fixed folder not repeated", "/usr/local/bin:/usr/bin:/usr/local/bin", {"/usr/bin"}},
        {"node folder not repeated", home + "/.nvm/versions/node/18.20.4/bin:/sbin", {"/sbin"}},
        {"relative and ~ entries kept as they are", "~/x:bin:/usr/bin/", {"~/x", "bin", "/usr/bin/"}},
    };
    for (const auto& row : cases)
        EXPECT_EQ(ToolLocation::searchDirectories(home, row.path), concat(concat(fixed(home), node), row.extra))
            << row.name;
    // A home without Node versions leaves just the fixed folders.
    EXPECT_EQ(ToolLocation::searchDirectories("/nowhere", std::nullopt), fixed("/nowhere"));
}

// The order of names outweighs the order of folders: "first" is found in the last folder of all
// although "second" lies in the very first one.
TEST(ToolLocationTest, FindExecutableTriesEveryFolderForTheFirstNameFirst) {
    test::TempDir dir;
    const std::string home = (dir.path() / "home").string();
    const fs::path last = dir.path() / "last";
    makeFile(home + "/.local/bin/second", true);
    makeFile(last / "first", true);
    makeFile(home + "/bin/third", false);
    // Folders usually carry execute bits too, so a check of permissions alone would take this one
    // for a program.
    fs::create_directories(home + "/.bun/bin/fourth");
    const std::string path = last.string();
    EXPECT_EQ(ToolLocation::findExecutable({"first", "second"}, home, path), (last / "first").string());
    EXPECT_EQ(ToolLocation::findExecutable({"second", "first"}, home, path), home + "/.local/bin/second");
    // Not executable, a folder, or missing: not found.
    EXPECT_EQ(ToolLocation::findExecutable({"third", "fourth", "fifth"}, home, path), std::nullopt);
    // The file exists, but its folder is reached only through PATH.
    EXPECT_EQ(ToolLocation::findExecutable({"first"}, home, std::nullopt), std::nullopt);
}

// Goes from the weakest place to the strongest: PATH, the copies of the desktop app,
// .claude/local, then .local/bin. Each new file must take over from the one found before, so the
// steps cannot be reordered.
TEST(ToolLocationTest, ClaudeExecutableOrder) {
    if (installedSystemWide("claude")) GTEST_SKIP() << "a system-wide claude is installed here";
    test::TempDir dir;
    const std::string home = dir.path().string();
    const fs::path onPath = dir.path() / "path";
    const std::string path = onPath.string();
    EXPECT_EQ(ToolLocation::claudeExecutable(home, path), std::nullopt);

    makeFile(onPath / "claude", true);
    EXPECT_EQ(ToolLocation::claudeExecutable(home, path), (onPath / "claude").string());

    const std::string copies = ToolLocation::claudeDesktopCopies(home);
    for (const char* version : {"1.0.9", "1.0.10"})
        makeFile(copies + "/" + version + "/build/claude", true);
    // The highest version cannot be run, so 1.0.10 is expected. It also beats 1.0.9, which text
    // order would prefer.
    makeFile(copies + "/1.0.11/build/claude", false);
    EXPECT_EQ(ToolLocation::claudeExecutable(home, path), copies + "/1.0.10/build/claude");

    makeFile(home + "/.claude/local/claude", true);
    EXPECT_EQ(ToolLocation::claudeExecutable(home, path), home + "/.claude/local/claude");

    // A file that cannot be run is passed over.
    makeFile(home + "/.local/bin/claude", false);
    EXPECT_EQ(ToolLocation::claudeExecutable(home, path), home + "/.claude/local/claude");
    // Only the execute bit is added. The same file that was passed over a moment ago now wins.
    fs::permissions(home + "/.local/bin/claude", fs::perms::owner_exec, fs::perm_options::add);
    EXPECT_EQ(ToolLocation::claudeExecutable(home, path), home + "/.local/bin/claude");
}

// A copy in .local/bin comes before one on PATH, so the second file created takes over from the
// first.
TEST(ToolLocationTest, CodexExecutableOrder) {
    if (installedSystemWide("codex")) GTEST_SKIP() << "a system-wide codex is installed here";
    test::TempDir dir;
    const std::string home = dir.path().string();
    const fs::path onPath = dir.path() / "path";
    EXPECT_EQ(ToolLocation::codexExecutable(home, onPath.string()), std::nullopt);
    makeFile(onPath / "codex", true);
    EXPECT_EQ(ToolLocation::codexExecutable(home, onPath.string()), (onPath / "codex").string());
    makeFile(home + "/.local/bin/codex", true);
    EXPECT_EQ(ToolLocation::codexExecutable(home, onPath.string()), home + "/.local/bin/codex");
}

// An app in the table without carried tools and an id that is not expected to have any both give
// an empty list.
TEST(ToolLocationTest, TheDesktopAppsCarryTheirToolsInTheirLinuxInstallFolders) {
    EXPECT_EQ(AppIdentity::carriedTools("com.openai.chat"),
              (std::vector<std::string>{"/opt/ChatGPT/resources/codex-cli/bin/codex",
                                        "/usr/lib/chatgpt/resources/codex-cli/bin/codex"}));
    EXPECT_EQ(AppIdentity::carriedTools("com.openai.codex"),
              (std::vector<std::string>{"/opt/Codex/resources/codex", "/usr/lib/codex-desktop/resources/codex"}));
    EXPECT_TRUE(AppIdentity::carriedTools("com.anthropic.claudefordesktop").empty());
    EXPECT_TRUE(AppIdentity::carriedTools("com.example.none").empty());
    // No app of the table is looked for in another system's places.
    for (const AppIdentity::App& app : AppIdentity::table())
        for (std::string_view folder : app.installFolders) {
            EXPECT_TRUE(folder.starts_with("/opt/") || folder.starts_with("/usr/")) << folder;
            EXPECT_EQ(folder.find(".app"), std::string_view::npos) << folder;
        }
}

// The results are full paths, newest version first, with 1.11.0.tmp ahead of 1.10.2. Of the names
// written here, those that begin with "grok-1." in small letters are taken, so grok-2.0.0, grok-1
// and Grok-1.2.0 are left out.
TEST(ToolLocationTest, GrokDownloadsNewestRunnableFirst) {
    test::TempDir dir;
    const fs::path downloads = dir.path() / "downloads";
    for (const char* name : {"grok-2.0.0", "grok-1", "Grok-1.2.0", "grok-1.9.0", "grok-1.10.2", "grok-1.11.0.tmp"})
        makeFile(downloads / name, true);
    // This file and the folder made next have fitting names, but one cannot be run and the other
    // is no file, so neither is listed.
    makeFile(downloads / "grok-1.3.0", false);
    fs::create_directories(downloads / "grok-1.12.0");
    const std::string folder = downloads.string();
    EXPECT_EQ(ToolLocation::grokDownloads(folder),
              (Strings{folder + "/grok-1.11.0.tmp", folder + "/grok-1.10.2", folder + "/grok-1.9.0"}));
    // A slash at the end of the folder must not turn into a double slash in the results.
    EXPECT_EQ(ToolLocation::grokDownloads(folder + "/"), ToolLocation::grokDownloads(folder));
    EXPECT_TRUE(ToolLocation::grokDownloads((dir.path() / "missing").string()).empty());
}
