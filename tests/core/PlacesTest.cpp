/*
 * Checks how the program's files and folders are found from environment variables, and how the
 * home folder is found when HOME is no help. The tests set variables through scoped guards, call
 * Places while those guards are alive, and compare whole paths. The base folders come first, then
 * the files inside them, the form shown to the user, the socket override and the two ways to read
 * the password database. The variables belong to the whole process, so a test has to pin each one
 * its result depends on, or the machine's own settings would leak in.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "RivirOzid/Places.h"
#include "support/TempDir.h"

namespace pindle {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

// Null stands for an unset variable, which is a different case from an empty string; both must
// lead to the default folder.
struct Environment {
    const char* data = nullptr;
    const char* state = nullptr;
    const char* config = nullptr;
};

struct Folders {
    fs::path support;
    fs::path log;
    fs::path config;
    fs::path autostartFolder;
};

// The paths are computed in the return statement while all four guards are still alive. HOME is
// fixed so that the defaults do not depend on who runs the test. An absent path makes value()
// throw, which fails the test instead of comparing an empty path.
Folders foldersWith(const Environment& env) {
    ScopedEnv home("HOME", "/home/ayse");
    ScopedEnv data("XDG_DATA_HOME", env.data);
    ScopedEnv state("XDG_STATE_HOME", env.state);
    ScopedEnv config("XDG_CONFIG_HOME", env.config);
    // The autostart folder has no getter used here, so it is taken as the parent of the entry
    // file. It sits beside the program's own config folder, not inside it: /c/autostart next to
    // /c/Pindle.
    return {Places::supportFolder().value(), Places::logFolder().value(),
            Places::configFolder().value(), Places::autostartEntry().value().parent_path()};
}

TEST(Places, BaseFoldersFollowAbsoluteXdgVariablesOnly) {
    const struct {
        const char* name;
        Environment env;
        Folders expected;
    } cases[] = {
        {"unset",
         {},
         {"/home/ayse/.local/share/Pindle", "/home/ayse/.local/state/Pindle",
          "/home/ayse/.config/Pindle", "/home/ayse/.config/autostart"}},
        {"absolute",
         {"/d", "/s", "/c"},
         {"/d/Pindle", "/s/Pindle", "/c/Pindle", "/c/autostart"}},
        {"relative",
         {"d", "./s", "c/x"},
         {"/home/ayse/.local/share/Pindle", "/home/ayse/.local/state/Pindle",
          "/home/ayse/.config/Pindle", "/home/ayse/.config/autostart"}},
        {"empty",
         {"", "", ""},
         {"/home/ayse/.local/share/Pindle", "/home/ayse/.local/state/Pindle",
          "/home/ayse/.config/Pindle", "/home/ayse/.config/autostart"}},
    };
    for (const auto& c : cases) {
        const Folders got = foldersWith(c.env);
        EXPECT_EQ(got.support, c.expected.support) << c.name;
        EXPECT_EQ(got.log, c.expected.log) << c.name;
        EXPECT_EQ(got.config, c.expected.config) << c.name;
        EXPECT_EQ(got.autostartFolder, c.expected.autostartFolder) << c.name;
    }
}

TEST(Places, EveryFileHasItsFolderAndName) {
    ScopedEnv data("XDG_DATA_HOME", "/d");
    ScopedEnv state("XDG_STATE_HOME", "/s");
    ScopedEnv config("XDG_CONFIG_HOME", "/c");
    // Must be unset, since a value from the surrounding session would replace the default socket
    // path in the first row.
    ScopedEnv socket("PINDLE_SOCKET", nullptr);
    const struct {
        // Filled while the table is built, so the guards above must come before it. An empty
        // optional compares unequal to a path and fails its row.
        std::optional<fs::path> got;
        const char* expected;
    } cases[] = {
        {Places::socketPath(), "/d/Pindle/bridge.sock"},
        {Places::sessionsFile(), "/d/Pindle/sessions.json"},
        {Places::decisionsFile(), "/d/Pindle/decisions.jsonl"},
        {Places::limitsFile(), "/d/Pindle/limits.json"},
        {Places::installedHook(), "/d/Pindle/bin/pindle-hook"},
        {Places::usageProbeFolder(), "/d/Pindle/usage-probe"},
        {Places::terminalFolder(), "/d/Pindle/terminal"},
        {Places::settingsFile(), "/c/Pindle/settings.json"},
        {Places::autoOpenLog(), "/s/Pindle/autoopen.log"},
        {Places::limitsLog(), "/s/Pindle/limits.log"},
        {Places::claudeUsageDump(), "/s/Pindle/claude-usage.txt"},
        {Places::waveLog(), "/s/Pindle/wave.log"},
        {Places::realMessageLog(), "/s/Pindle/real-message.log"},
        {Places::autostartEntry(), "/c/autostart/Pindle.desktop"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, fs::path(c.expected)) << c.expected;
}

TEST(Places, PathsAreShownWithTheHomeFolderAsTilde) {
    // The trailing slash is deliberate: the prefix must still match, and the slash after the tilde
    // must not be lost or doubled.
    ScopedEnv home("HOME", "/home/ayse/");
    ScopedEnv state("XDG_STATE_HOME", nullptr);
    EXPECT_EQ(Places::shown(Places::limitsLog(), "limits.log"), "~/.local/state/Pindle/limits.log");
    {
        // The log moves with the state folder, and so does what the user is told.
        ScopedEnv moved("XDG_STATE_HOME", "/var/tmp/durum");
        EXPECT_EQ(Places::shown(Places::limitsLog(), "limits.log"), "/var/tmp/durum/Pindle/limits.log");
        // The fallback text differs from the file's name, so printing it by mistake would show up
        // here.
        EXPECT_EQ(Places::shown(Places::claudeUsageDump(), "x"), "/var/tmp/durum/Pindle/claude-usage.txt");
    }
    // A folder that only begins like the home folder is not under it.
    EXPECT_EQ(Places::shown(fs::path("/home/ayse2/a.log"), "a.log"), "/home/ayse2/a.log");
    // The home folder itself is printed in full; the tilde appears for paths below it.
    EXPECT_EQ(Places::shown(fs::path("/home/ayse"), "x"), "/home/ayse");
    // The second argument is used when there is no path to show.
    EXPECT_EQ(Places::shown(std::nullopt, "limits.log"), "limits.log");
}

TEST(Places, TheSocketVariableWinsEvenWhenEmpty) {
    // Gives the default location a known value, so the override below is seen to win over a usable
    // folder.
    ScopedEnv data("XDG_DATA_HOME", "/d");
    {
        ScopedEnv socket("PINDLE_SOCKET", "/tmp/x/bridge.sock");
        EXPECT_EQ(Places::socketPath(), fs::path("/tmp/x/bridge.sock"));
    }
    {
        // Nothing can be reached there, so the hook stays silent.
        ScopedEnv socket("PINDLE_SOCKET", "");
        // The result is a present but empty path, which differs from no result and from the
        // default under /d.
        EXPECT_EQ(Places::socketPath(), fs::path());
    }
}

TEST(Places, TheHomeFolderComesFromHomeElseThePasswordDatabase) {
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    // Copied into a path at once, because getpwuid may reuse its static storage on a later call,
    // and Places may call it too.
    const fs::path database = entry->pw_dir;
    // If the account's real home were the same folder, the rows could not tell which source the
    // answer came from.
    ASSERT_NE(database, fs::path("/home/ayse"));
    const struct {
        const char* home;
        fs::path expected;
    } cases[] = {
        {"/home/ayse", "/home/ayse"},
        {nullptr, database},
        {"", database},
        // A relative HOME would put our files under whatever the current folder is.
        {"ayse", database},
    };
    for (const auto& c : cases) {
        ScopedEnv home("HOME", c.home);
        // Unset so that the support folder is built from the home folder, which shows that both
        // functions resolve it alike.
        ScopedEnv data("XDG_DATA_HOME", nullptr);
        EXPECT_EQ(Places::home(), c.expected) << (c.home ? c.home : "(unset)");
        EXPECT_EQ(Places::supportFolder(), c.expected / ".local/share/Pindle");
    }
}

// What the static hook reads in place of the account services: the entry of exactly this uid.
TEST(Places, TheHomeFolderInThePasswordFile) {
    test::TempDir dir;
    const fs::path file = dir / "passwd";
    // Fields are split by colons, with the uid third and the home folder sixth. The entry for
    // 543210 stands before the one for 54321, so matching by prefix would return the wrong home.
    // The line for 5432 stops after the uid, the line of bare colons has no number at all, and the
    // last line has no line feed.
    test::writeFile(file,
                    "root:x:0:0:root:/root:/bin/bash\n"
                    "+::::::\n"
                    "broken line without fields\n"
                    "kisa:x:5432\n"
                    "eski:x:543210:100::/home/eski:/bin/sh\n"
                    "goreli:x:777:100::home/goreli:/bin/sh\n"
                    "ayse:x:54321:100:Ayşe,,,:/home/ayşe:/bin/bash\n"
                    "ikinci:x:54321:100::/home/ikinci:/bin/sh\n"
                    "son:x:1001:100::/srv/son:/bin/sh");
    const struct {
        unsigned uid;
        std::optional<fs::path> expected;
    } cases[] = {
        {0, fs::path("/root")},
        // The first entry for the uid; a longer or shorter number is another uid.
        {54321, fs::path("/home/ayşe")},
        {5432, std::nullopt},
        {543210, fs::path("/home/eski")},
        {54, std::nullopt},
        // A relative folder is no home folder.
        {777, std::nullopt},
        // The last line needs no line feed.
        {1001, fs::path("/srv/son")},
    };
    for (const auto& c : cases) EXPECT_EQ(Places::homeInPasswordFile(c.uid, file), c.expected) << c.uid;

    EXPECT_EQ(Places::homeInPasswordFile(0, dir / "missing"), std::nullopt);
    // A folder or a FIFO in the file's place is not read (a FIFO would block the reader).
    EXPECT_EQ(Places::homeInPasswordFile(0, dir.path()), std::nullopt);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(Places::homeInPasswordFile(0, dir / "fifo"), std::nullopt);
}

TEST(Places, WithoutAccountServicesHomeStillComesFirst) {
    test::ScopedEnv home("HOME", "/home/ayse");
    EXPECT_EQ(Places::homeWithoutAccountServices(), fs::path("/home/ayse"));
    // This user's own entry when HOME is unusable; the test machine's user is in /etc/passwd
    // whenever the account services find it there.
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    // The account may come from a directory service that the file does not list. Then the two
    // sources cannot agree, and the rest is skipped rather than failed.
    if (Places::homeInPasswordFile(::getuid(), "/etc/passwd") != fs::path(entry->pw_dir))
        GTEST_SKIP() << "this user's entry is not in /etc/passwd";
    // The cast gives all list elements the type const char*; a bare nullptr would keep the loop's
    // list type from being deduced.
    for (const char* unusable : {static_cast<const char*>(nullptr), "", "relative/home"}) {
        test::ScopedEnv other("HOME", unusable);
        EXPECT_EQ(Places::homeWithoutAccountServices(), fs::path(entry->pw_dir))
            << (unusable ? unusable : "(unset)");
    }
}

}  // namespace
}  // namespace pindle
