/*
 * Runs the Files functions on real folders, links, pipes and devices below a temporary folder, and
 * compares both the returned value and what then stands on disk. Most tests walk a table of cases:
 * each row sets up one state, the same call is made on it, and the row says what must come back.
 * The functions that make or write return an empty optional on success, otherwise an error with an
 * action, a path and a code. Umask, environment variables and file owners are real process or
 * system state, so the order in which a test sets them matters. Rows that give a file to another
 * account need the right to do so, as root has.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "InstallerTestSupport.h"
#include "RivirOzid/Files.h"
#include "RivirOzid/FolderTrust.h"
#include "support/AccountFiles.h"
#include "support/HostileFiles.h"
#include "support/TempDir.h"

namespace pindle {
namespace {

namespace fs = std::filesystem;
using test::modeOf;
using test::namesIn;
using test::readFile;
using test::ScopedUmask;
using test::TempDir;
using test::writeFile;

// Comparing two error codes compares category as well as number, so the expected codes must be in
// the generic category: the same number in another category would not be equal.
std::error_code errno_(int value) { return {value, std::generic_category()}; }

// The mode has to be set after the folder is made, as mkdir takes the umask's bits away. With 0277
// a request for 0700 gives 0700 & ~0277 = 0500, a folder its owner cannot write, and making "b"
// inside "a" would then fail for anyone but root. So each parent must get its final mode before
// the next level is made.
TEST(FilesPrivateFolder, NewFoldersAre0700WhateverTheUmask) {
    for (const mode_t mask : {mode_t(0), mode_t(022), mode_t(0277)}) {
        TempDir dir;
        // Set after the temporary folder exists, so that folder is not itself made under the odd
        // umask. Being declared later, it is also destroyed first.
        ScopedUmask umask(mask);
        const fs::path folder = dir / "a/b/c";
        EXPECT_EQ(Files::makePrivateFolder(folder), std::nullopt) << mask;
        for (const fs::path& made : {dir / "a", dir / "a/b", folder})
            EXPECT_EQ(modeOf(made), 0700u) << made << " umask " << mask;
    }
}

TEST(FilesPrivateFolder, AnExistingPrivateFolderIsKeptAsItIs) {
    TempDir dir;
    writeFile(dir / "mine/file", "kept");
    fs::permissions(dir / "mine", fs::perms(0700));
    EXPECT_EQ(Files::makePrivateFolder(dir / "mine"), std::nullopt);
    EXPECT_EQ(readFile(dir / "mine/file"), "kept");
}

// Two kinds of refusal are told apart by code: EACCES for a real folder whose mode or owner is
// wrong, ENOTDIR for anything that is not a folder in its own right. A link counts as the second
// even when the folder behind it would pass, so the check must look at the name without following
// it.
TEST(FilesPrivateFolder, WhatIsNotAPrivateFolderOfOursIsRefusedAndLeftAlone) {
    TempDir dir;
    fs::create_directory(dir / "private");
    fs::permissions(dir / "private", fs::perms(0700));
    // Each mode breaks the rule by one class of user: 0750 gives the group read and search, 0703
    // gives others write and search. The third row keeps 0700, so only the owner can be the
    // reason.
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        int code;
    } cases[] = {
        {"group may read", [](const fs::path& p) { fs::create_directory(p); fs::permissions(p, fs::perms(0750)); }, EACCES},
        {"others may write", [](const fs::path& p) { fs::create_directory(p); fs::permissions(p, fs::perms(0703)); }, EACCES},
        {"another owner", [](const fs::path& p) { fs::create_directory(p); fs::permissions(p, fs::perms(0700)); ASSERT_EQ(::chown(p.c_str(), 4321, 4321), 0); }, EACCES},
        {"a link to a private folder", [&](const fs::path& p) { fs::create_directory_symlink(dir / "private", p); }, ENOTDIR},
        {"a file", [](const fs::path& p) { writeFile(p, "x"); }, ENOTDIR},
    };
    for (const auto& c : cases) {
        const fs::path target = dir / c.name;
        c.make(target);
        // Taken without following links, before and after the call, so a refusal that quietly
        // tightened the mode of the thing it refused would show up here.
        const fs::file_status before = fs::symlink_status(target);
        const auto error = Files::makePrivateFolder(target);
        ASSERT_TRUE(error.has_value()) << c.name;
        EXPECT_EQ(error->action, "refuse") << c.name;
        EXPECT_EQ(error->code.value(), c.code) << c.name;
        EXPECT_EQ(error->path, target) << c.name;
        EXPECT_NE(error->message().find(target.string()), std::string::npos) << c.name;
        EXPECT_EQ(fs::symlink_status(target).permissions(), before.permissions()) << c.name;
    }
}

// The folders from ours down are checked one by one before anything is made inside them: a
// wide or foreign folder, or a link, anywhere on the way stops the walk there.
TEST(FilesPrivateFolder, EveryFolderOfOursOnTheWayIsCheckedBeforeAnythingIsMadeInIt) {
    // All rows ask for the same folder, user/Pindle/a/bin, with user/Pindle as the top of what is
    // ours. They differ in which level is bad, and the error must name that level, not the folder
    // asked for.
    const struct {
        const char* name;
        std::function<void(const fs::path& ours, const fs::path& elsewhere)> make;
        const char* refused;  // relative to the test folder
        int code;
    } cases[] = {
        {"ours open to all", [](const fs::path& ours, const fs::path&) { fs::create_directories(ours); fs::permissions(ours, fs::perms(0777)); }, "user/Pindle", EACCES},
        {"ours readable by the group", [](const fs::path& ours, const fs::path&) { fs::create_directories(ours); fs::permissions(ours, fs::perms(0750)); }, "user/Pindle", EACCES},
        {"ours of another owner", [](const fs::path& ours, const fs::path&) { fs::create_directories(ours); fs::permissions(ours, fs::perms(0700)); ASSERT_EQ(::chown(ours.c_str(), 4321, 4321), 0); }, "user/Pindle", EACCES},
        {"ours a link to a private folder", [](const fs::path& ours, const fs::path& elsewhere) { fs::create_directories(ours.parent_path()); fs::create_directory_symlink(elsewhere, ours); }, "user/Pindle", ENOTDIR},
        {"a wide folder between", [](const fs::path& ours, const fs::path&) { fs::create_directories(ours / "a"); fs::permissions(ours, fs::perms(0700)); fs::permissions(ours / "a", fs::perms(0777)); }, "user/Pindle/a", EACCES},
        {"a link between", [](const fs::path& ours, const fs::path& elsewhere) { fs::create_directories(ours); fs::permissions(ours, fs::perms(0700)); fs::create_directory_symlink(elsewhere, ours / "a"); }, "user/Pindle/a", ENOTDIR},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path ours = dir / "user/Pindle", elsewhere = dir / "elsewhere";
        fs::create_directory(elsewhere);
        // The link target is itself private and owned by the caller, so in the link rows nothing
        // but the link can cause the refusal.
        fs::permissions(elsewhere, fs::perms(0700));
        c.make(ours, elsewhere);
        // The second argument says where our own folders begin: from there down every level must
        // be private, while levels above it are only passed through.
        const auto error = Files::makePrivateFolder(ours / "a/bin", ours);
        ASSERT_TRUE(error.has_value()) << c.name;
        EXPECT_EQ(error->action, "refuse") << c.name;
        EXPECT_EQ(error->path, dir / c.refused) << c.name;
        EXPECT_EQ(error->code.value(), c.code) << c.name;
        // Nothing was made through the link or in the refused folder.
        EXPECT_TRUE(fs::is_empty(elsewhere)) << c.name;
        // Looks for the next level below the refused one. When user/Pindle is refused that is "a";
        // when user/Pindle/a is refused it is "bin". The first test of this pair, on `elsewhere`,
        // covers the same for a link's target.
        EXPECT_FALSE(fs::exists(dir / c.refused / (std::string(c.refused).ends_with("/a") ? "bin" : "a")))
            << c.name;
    }
}

TEST(FilesPrivateFolder, TheFoldersAboveOursAreTheUsersToLinkAndOpen) {
    TempDir dir;
    // The user keeps ~/.local elsewhere and lets others read it.
    fs::create_directories(dir / "disk/local");
    fs::permissions(dir / "disk/local", fs::perms(0755));
    fs::create_directory_symlink(dir / "disk/local", dir / "local");
    const fs::path ours = dir / "local/share/Pindle";
    // The way passes a link and a 0755 folder, both above `ours`, so neither is refused. "share",
    // "Pindle" and "bin" are still missing here and are made through the link.
    EXPECT_EQ(Files::makePrivateFolder(ours / "bin", ours), std::nullopt);
    EXPECT_EQ(modeOf(dir / "disk/local/share/Pindle/bin"), 0700u);
    EXPECT_EQ(modeOf(dir / "disk/local"), 0755u);
    // `ours` not above the folder: the folder alone is ours.
    fs::permissions(ours, fs::perms(0755));
    // With a top that does not contain the folder only bin is checked, and bin is 0700, so the
    // 0755 just given to its parent goes unnoticed. The next call names the parent as the top and
    // is refused for that same mode.
    EXPECT_EQ(Files::makePrivateFolder(ours / "bin", dir / "unrelated"), std::nullopt);
    EXPECT_TRUE(Files::makePrivateFolder(ours / "bin", ours).has_value());
}

// Without `ours`, our own folders (Places) are checked from their top, whatever writes in them.
TEST(FilesPrivateFolder, InsideOurFoldersTheCheckStartsAtTheirTop) {
    TempDir dir;
    // The tops of our folders follow these three variables, so they have to point into the test
    // folder before the first call; otherwise the calls below would be judged as lying outside our
    // folders.
    const test::ScopedEnv data("XDG_DATA_HOME", (dir / "data").c_str());
    const test::ScopedEnv state("XDG_STATE_HOME", (dir / "state").c_str());
    const test::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
    for (const char* top : {"data/Pindle", "state/Pindle", "config/Pindle"}) {
        fs::create_directories(dir / top);
        fs::permissions(dir / top, fs::perms(0777));
        // No top is passed, so it must be worked out from the path. The slash at the end gives the
        // path an empty last part, which must not hide that it lies in one of our folders.
        const auto error = Files::makePrivateFolder(dir / top / "bin/");
        ASSERT_TRUE(error.has_value()) << top;
        EXPECT_EQ(error->path, dir / top) << top;
        EXPECT_FALSE(fs::exists(dir / top / "bin")) << top;
    }
    // The base folders themselves are the user's, as is anything outside ours.
    fs::permissions(dir / "data", fs::perms(0755));
    // Only the base folder stays at 0755 now. The "." in the next path checks that the folder is
    // still recognised as ours when the path is not in its shortest form.
    fs::permissions(dir / "data/Pindle", fs::perms(0700));
    EXPECT_EQ(Files::makePrivateFolder(dir / "data/Pindle/./bin"), std::nullopt);
    fs::create_directories(dir / "open");
    // The parent is open to all, yet the call succeeds, because outside our folders only the last
    // folder has to be private.
    fs::permissions(dir / "open", fs::perms(0777));
    EXPECT_EQ(Files::makePrivateFolder(dir / "open/mine"), std::nullopt);
}

// The error names the folder that was asked for, not the file that blocks it, unlike the refusals
// above, which name the level at fault.
TEST(FilesPrivateFolder, AFileInTheWayOfAParentIsAnError) {
    TempDir dir;
    writeFile(dir / "blocker", "x");
    const auto error = Files::makePrivateFolder(dir / "blocker/inner");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->path, dir / "blocker/inner");
    EXPECT_EQ(error->code.value(), ENOTDIR);
    EXPECT_EQ(readFile(dir / "blocker"), "x");
}

// Where the way is judged from: `top` down when the folder is under it, the root down when not;
// folders still to be made are not judged.
TEST(FilesExposedWay, FromTheTopOrElseFromTheRoot) {
    TempDir root;
    const fs::path home = root / "home";
    test::makeFolders(home / "a");
    test::makeFolders(root / "open/inside");
    // Set after "inside" is made. The same open folder is then either above the top and ignored,
    // or on the way from the root and reported, so each row's answer depends on the top alone.
    fs::permissions(root / "open", fs::perms(0777));
    // The row with "op" guards against comparing paths as text: root/op is a prefix of
    // root/open/inside as a string but not by whole path parts, so the folder is not under it and
    // the walk starts at the root. Rows that start at the root also pass the folders that hold the
    // test folder, which therefore must not be exposed themselves.
    const struct {
        const char* name;
        fs::path top;
        fs::path folder;
        std::optional<fs::path> exposed;
    } cases[] = {
        {"under the top, all private", home, home / "a/not/made/yet", std::nullopt},
        // The open folder lies above the top: not the way's to judge.
        {"under an open folder above the top", root / "open/inside", root / "open/inside/x", std::nullopt},
        {"not under the top: from the root", home, root / "open/inside/x", root / "open"},
        {"a top that only begins like the folder", root / "op", root / "open/inside", root / "open"},
        {"a relative top counts as the root", "relative", root / "open/inside", root / "open"},
    };
    for (const auto& c : cases) EXPECT_EQ(Files::exposedFolderOnWay(c.top, c.folder), c.exposed) << c.name;
}

// A folder its group may write is the user's alone when that group holds the user alone: the
// private group of Debian's and Ubuntu's users, whose programs make folders 0775.
TEST(FilesExposedWay, AFolderItsGroupMayWriteIsSafeOnlyWhenTheGroupHoldsTheUserAlone) {
    using test::Sharing;
    // The group's members matter only when the group has the write bit: 0755 passes even with a
    // group that cannot be found, while 0775 with such a group counts as exposed, since nobody can
    // tell who is in it. Write for others exposes the folder whatever the group. The sticky bit
    // lifts this, because in such a folder users cannot rename or remove entries that belong to
    // someone else.
    const struct {
        const char* name;
        mode_t mode;
        Sharing sharing;
        bool exposed;
    } cases[] = {
        {"a group of one", 0775, Sharing::alone, false},
        {"a group listing another member", 0775, Sharing::listedMember, true},
        {"another account's primary group", 0775, Sharing::otherPrimary, true},
        {"a group that does not exist", 0775, Sharing::noSuchGroup, true},
        {"others may write, the group of one too", 0777, Sharing::alone, true},
        {"others may write, the group not", 0757, Sharing::alone, true},
        {"open to all with the sticky bit", 01777, Sharing::listedMember, false},
        {"closed to the group", 0755, Sharing::noSuchGroup, false},
    };
    for (const auto& c : cases) {
        TempDir root;
        const fs::path home = root / "home";
        test::makeFolders(home / "a/b");
        fs::permissions(home / "a", fs::perms(c.mode));
        // The accounts come from files written for the test, so the result does not depend on
        // which users and groups the machine has.
        const Accounts::Source accounts = test::accountFiles(root.path(), c.sharing);
        const std::optional<fs::path> expected = c.exposed ? std::optional(home / "a") : std::nullopt;
        EXPECT_EQ(Files::exposedFolderOnWay(home, home / "a/b", accounts), expected) << c.name;
        // The same rule for the top itself, and for a link on the way to such a folder.
        fs::permissions(home / "a", fs::perms(0700));
        // "a" was closed just before, so only the top can be at fault now: the top is judged along
        // with what lies below it.
        fs::permissions(home, fs::perms(c.mode));
        EXPECT_EQ(Files::exposedFolderOnWay(home, home / "a/b", accounts), c.exposed ? std::optional(home) : std::nullopt)
            << c.name;
        // The top is closed again, and the mode under test moves to the folder that holds the
        // link's target. That folder lies outside the top, so a link takes the walk out of the
        // top's subtree and the folder is reported by its real path.
        fs::permissions(home, fs::perms(0700));
        fs::create_directories(root / "elsewhere/target");
        fs::permissions(root / "elsewhere", fs::perms(c.mode));
        fs::create_directory_symlink(root / "elsewhere/target", home / "link");
        EXPECT_EQ(Files::exposedFolderOnWay(home, home / "link", accounts),
                  c.exposed ? std::optional(root / "elsewhere") : std::nullopt)
            << c.name;
    }
}

// With an extended ACL the group bits are its mask, which says nothing of who the named entries
// are: a folder at 0755 given another user's write reads as 0775 with the user's own group.
TEST(FilesExposedWay, AnAclThatLetsAnotherWriteExposesTheFolder) {
    // Picks a user id that cannot be the one running the test, as an entry for the caller's own id
    // would give nobody else any access.
    const std::string other = ::getuid() == 54321 ? "54322" : "54321";
    // The entry alone decides the row, as the mode is 0755 each time. Write for the user's own
    // group is harmless because the account files give it no other member; the next group number
    // up is a different group, so its write access counts.
    const struct {
        const char* name;
        std::string entry;
        bool exposed;
    } cases[] = {
        {"another user may write", "u:" + other + ":rwx", true},
        {"another user may read", "u:" + other + ":rx", false},
        {"a group nobody else is in may write", "g:" + std::to_string(::getgid()) + ":rwx", false},
        {"a group of another may write", "g:" + std::to_string(::getgid() + 1) + ":rwx", true},
    };
    for (const auto& c : cases) {
        TempDir root;
        const fs::path home = root / "home";
        test::makeFolders(home / "a/b");
        fs::permissions(home / "a", fs::perms(0755));
        // Must come after the mode is set: setting the mode of a folder that has an ACL rewrites
        // its mask, and the entry could lose the write right the row is about.
        if (!test::setAcl(home / "a", c.entry)) GTEST_SKIP() << "no setfacl, or no ACLs on this file system";
        const Accounts::Source accounts = test::accountFiles(root.path(), test::Sharing::alone);
        EXPECT_EQ(Files::exposedFolderOnWay(home, home / "a/b", accounts),
                  c.exposed ? std::optional(home / "a") : std::nullopt)
            << c.name;
        // Taking the write bit from the group takes it from the mask, and so from every entry.
        fs::permissions(home / "a", fs::perms::group_write, fs::perm_options::remove);
        EXPECT_EQ(Files::exposedFolderOnWay(home, home / "a/b", accounts), std::nullopt) << c.name;
    }
}

// A link on the way is as good as its owner: another user may point it anywhere, also in a
// sticky folder open to all.
TEST(FilesExposedWay, ALinkOfAnotherUserOnTheWayExposesIt) {
    TempDir root;
    const fs::path home = root / "home";
    test::makeFolders(home / ".local");
    test::makeFolders(root / "theirs/share");
    // The sticky bit keeps this folder itself from counting as exposed, although it is open to
    // all, so the checks below turn on the owner of the link alone.
    fs::permissions(home / ".local", fs::perms(01777));
    fs::create_directory_symlink(root / "theirs/share", home / ".local/share");
    const Accounts::Source accounts = test::accountFiles(root.path(), test::Sharing::alone);
    // The user's own link, to the user's own folder.
    EXPECT_EQ(Files::exposedFolderOnWay(home, home / ".local/share/Pindle/bin", accounts), std::nullopt);
    // Changes the owner of the link and not of the folder it leads to. The check above needs no
    // special rights, so it has already run when the test is skipped here.
    if (::lchown((home / ".local/share").c_str(), 4321, 4321) != 0)
        GTEST_SKIP() << "giving a link to another user needs root";
    EXPECT_EQ(Files::exposedFolderOnWay(home, home / ".local/share/Pindle/bin", accounts), home / ".local/share");
    // Root's link is as safe as root's folder.
    ASSERT_EQ(::lchown((home / ".local/share").c_str(), 0, 0), 0);
    EXPECT_EQ(Files::exposedFolderOnWay(home, home / ".local/share/Pindle/bin", accounts),
              std::nullopt);
}

// A link is judged wherever it leads, link after link: the user's own link that points at a link
// in another account's folder is as good as that folder and that link, whose owner may point
// them elsewhere at any time, though the way ends in the user's own folder.
TEST(FilesExposedWay, EveryLinkAChainLeadsThroughIsJudgedWithTheFolderHoldingIt) {
    // Unlike the test before, no part of this one works without root, as each row gives the folder
    // or the link an owner by number.
    if (::geteuid() != 0) GTEST_SKIP() << "giving folders and links to another account needs root";
    const uid_t other = ::getuid() == 54321 ? 54322 : 54321;
    // The folder and the link inside it are judged apart. An owner of the folder could replace the
    // link, and an owner of the link has made it point where it does, so either one is enough to
    // expose the way, and when both are foreign both are listed, folder first.
    const struct {
        const char* name;
        uid_t folderOwner;  // of "theirs", which holds the second link
        uid_t linkOwner;    // of the second link
        std::vector<std::string> exposed;
    } cases[] = {
        {"another account's link in its own folder", other, other, {"theirs", "theirs/link"}},
        {"another account's link in root's folder", 0, other, {"theirs/link"}},
        {"the user's link in another account's folder", other, ::getuid(), {"theirs"}},
        {"links and folders of the user and root alone", 0, ::getuid(), {}},
    };
    // The chain is home/.local/share, then theirs/link, then home/real. Both ends belong to the
    // user, so a walk that looked only at the written path and the final folder would find nothing
    // wrong.
    for (const auto& c : cases)
        for (const bool relative : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (relative ? ", the first link relative" : ""));
            TempDir root;
            const fs::path home = root / "home";
            test::makeFolders(home / ".local");
            test::makeFolders(home / "real/Pindle/bin");
            test::makeFolders(root / "theirs");
            fs::permissions(root / "theirs", fs::perms(0755));
            fs::create_directory_symlink(home / "real", root / "theirs/link");
            // A relative link is read from the folder that holds it: from home/.local, "../.." is
            // the test root, so this names the same theirs/link as the absolute form and must give
            // the same answer.
            fs::create_directory_symlink(relative ? fs::path("../../theirs/link") : root / "theirs/link",
                                         home / ".local/share");
            // Owners are changed only when the links stand. The link goes first, then the folder
            // holding it, and the link's own owner is set without touching what it points at.
            ASSERT_EQ(::lchown((root / "theirs/link").c_str(), c.linkOwner, c.linkOwner), 0);
            ASSERT_EQ(::chown((root / "theirs").c_str(), c.folderOwner, c.folderOwner), 0);
            const Accounts::Source accounts = test::accountFiles(root.path(), test::Sharing::alone);
            std::vector<fs::path> expected;
            for (const std::string& name : c.exposed) expected.push_back(root / name);
            EXPECT_EQ(Files::exposedFoldersOnWay(home, home / ".local/share/Pindle/bin", accounts), expected);
            // Made through the same walk: nothing is made on such a way.
            const test::ScopedEnv homeVariable("HOME", home.c_str());
            const std::optional<Files::Error> refused = Files::makeUserFolder(home / ".local/share/new", accounts);
            EXPECT_EQ(refused.has_value(), !expected.empty());
            // Looks at the end of the chain: "new" asked for below .local/share would appear in
            // home/real. It must be there exactly when no folder or link on the way was exposed.
            EXPECT_EQ(fs::exists(home / "real/new"), expected.empty());
        }
}

// Every folder at fault is named at once, from the top down, each once, also when met both as
// written and resolved.
TEST(FilesExposedWay, EveryExposedFolderOnTheWayIsNamed) {
    TempDir root;
    const fs::path home = root / "home";
    test::makeFolders(home / ".local/share/Pindle/bin");
    test::makeFolders(root / "open");
    fs::permissions(home / ".local", fs::perms(0777));
    // 0757 gives write to others but not to the group, so this folder is exposed even though the
    // user's group has no other member.
    fs::permissions(home / ".local/share", fs::perms(0757));
    fs::permissions(root / "open", fs::perms(0777));
    fs::create_directory_symlink(root / "open", home / ".local/share/link");
    const Accounts::Source accounts = test::accountFiles(root.path(), test::Sharing::alone);
    EXPECT_EQ(Files::exposedFoldersOnWay(home, home / ".local/share/Pindle/bin", accounts),
              (std::vector<fs::path>{home / ".local", home / ".local/share"}));
    // The open folder behind the link is listed once, under the link's written path and not also
    // as root/open. "x" does not exist and adds nothing.
    EXPECT_EQ(Files::exposedFoldersOnWay(home, home / ".local/share/link/x", accounts),
              (std::vector<fs::path>{home / ".local", home / ".local/share", home / ".local/share/link"}));
    // Closing the upper folder takes just that entry off the list. With a single folder left, the
    // call that returns one folder must agree with the call that returns all.
    fs::permissions(home / ".local", fs::perms(0755));
    EXPECT_EQ(Files::exposedFoldersOnWay(home, home / ".local/share/Pindle/bin", accounts),
              std::vector<fs::path>{home / ".local/share"});
    EXPECT_EQ(Files::exposedFolderOnWay(home, home / ".local/share/Pindle/bin", accounts), home / ".local/share");
}

// Folders the app makes outside its own private ones are never open to the group, whatever the
// umask; what stands there already is the user's business.
TEST(FilesMakeFolders, NewFoldersHaveTheModeAskedForWhateverTheUmask) {
    // Both directions matter: umask 077 would cut 0755 down to 0700, so the mode must be set
    // outright, while "kept" has a wider mode than the one asked for and must not be narrowed to
    // it.
    for (const mode_t mode : {mode_t(0700), mode_t(0755)})
        for (const mode_t mask : {mode_t(0), mode_t(002), mode_t(077)}) {
            TempDir dir;
            fs::create_directory(dir / "kept");
            fs::permissions(dir / "kept", fs::perms(0775));
            const ScopedUmask umask(mask);
            EXPECT_EQ(Files::makeFolders(dir / "kept/a/b", mode), std::nullopt);
            EXPECT_EQ(modeOf(dir / "kept/a"), mode) << std::oct << mode << " umask " << mask;
            EXPECT_EQ(modeOf(dir / "kept/a/b"), mode) << std::oct << mode << " umask " << mask;
            EXPECT_EQ(modeOf(dir / "kept"), 0775u);
        }
    TempDir dir;
    writeFile(dir / "file", "x");
    // The file is first the folder asked for, then a parent of it. Both give the same code, though
    // the first is a refusal of something that stands there.
    const std::optional<Files::Error> error = Files::makeFolders(dir / "file", 0755);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->action, "refuse");
    EXPECT_EQ(error->code, std::errc::not_a_directory);
    EXPECT_EQ(Files::makeFolders(dir / "file/below", 0755)->code, std::errc::not_a_directory);
}

// A folder for what is not secret (the settings): the user's, open to read or reached through a
// link, is used as it is; missing folders are made 0700.
TEST(FilesUserFolder, WhatTheUserKeepsIsUsedAsItIs) {
    // The group in the account files cannot be found unless a row says otherwise, so 0775 would be
    // refused by default. The row for a user with a private group therefore names Sharing::alone.
    const struct {
        const char* name;
        std::function<void(const fs::path& folder, const fs::path& dotfiles)> make;
        unsigned mode;  // the folder's mode afterwards
        test::Sharing sharing = test::Sharing::noSuchGroup;
    } cases[] = {
        {"missing, its parents too", [](const fs::path&, const fs::path&) {}, 0700},
        {"made beforehand at 0755",
         [](const fs::path& folder, const fs::path&) {
             fs::create_directories(folder);
             fs::permissions(folder, fs::perms(0755));
         },
         0755},
        {"made at 0775 by a user of a private group",
         [](const fs::path& folder, const fs::path&) {
             // Gets 0775 the way such a user's programs do: mkdir asks for 0777, and the umask
             // takes away 002.
             ScopedUmask umask(002);
             ASSERT_EQ(::mkdir(folder.parent_path().c_str(), 0777), 0);
             ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
         },
         0775, test::Sharing::alone},
        {"a link to a folder among the user's dotfiles",
         [](const fs::path& folder, const fs::path& dotfiles) {
             fs::create_directories(dotfiles / "pindle");
             fs::permissions(dotfiles / "pindle", fs::perms(0755));
             fs::create_directories(folder.parent_path());
             fs::create_directory_symlink(dotfiles / "pindle", folder);
         },
         0755},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path folder = dir / "config/Pindle";
        c.make(folder, dir / "dotfiles");
        // Noted before the call, so that a link replaced by a real folder would be caught
        // afterwards.
        const bool link = fs::is_symlink(folder);
        const Accounts::Source accounts = test::accountFiles(dir.path(), c.sharing);
        // Under this umask a plain mkdir asking for 0777 would give 0775, so the 0700 expected of
        // the missing folder has to come from makeUserFolder.
        ScopedUmask umask(002);
        EXPECT_EQ(Files::makeUserFolder(folder, accounts), std::nullopt) << c.name;
        EXPECT_TRUE(fs::is_directory(folder)) << c.name;
        EXPECT_EQ(fs::is_symlink(folder), link) << c.name;
        // This status follows links, so in the dotfiles row it is the target's 0755 that is
        // compared and must be unchanged.
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms(c.mode)) << c.name;
    }
}

// Whoever else could change the folder or the way to it could change what we keep there:
// refused before anything is made, naming the folder at fault.
TEST(FilesUserFolder, AFolderSomeoneElseCouldChangeIsRefusedBeforeAnythingIsMade) {
    // In the two link rows the path refused is the link as the caller wrote it, config/Pindle,
    // although the fault lies in the folder behind it.
    const struct {
        const char* name;
        std::function<void(const fs::path& folder, const fs::path& elsewhere)> make;
        const char* refused;  // relative to the test folder
    } cases[] = {
        {"others may write it",
         [](const fs::path& folder, const fs::path&) {
             fs::create_directories(folder);
             fs::permissions(folder, fs::perms(0777));
         },
         "config/Pindle"},
        {"a group with another member may write it",
         [](const fs::path& folder, const fs::path&) {
             fs::create_directories(folder);
             fs::permissions(folder, fs::perms(0775));
         },
         "config/Pindle"},
        {"others may write the folder above",
         [](const fs::path& folder, const fs::path&) {
             fs::create_directories(folder.parent_path());
             fs::permissions(folder.parent_path(), fs::perms(0777));
         },
         "config"},
        {"a link to a folder others may write",
         [](const fs::path& folder, const fs::path& elsewhere) {
             fs::permissions(elsewhere, fs::perms(0777));
             fs::create_directories(folder.parent_path());
             fs::create_directory_symlink(elsewhere, folder);
         },
         "config/Pindle"},
        {"a link to another user's folder",
         [](const fs::path& folder, const fs::path& elsewhere) {
             ASSERT_EQ(::chown(elsewhere.c_str(), 4321, 4321), 0);
             fs::create_directories(folder.parent_path());
             fs::create_directory_symlink(elsewhere, folder);
         },
         "config/Pindle"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path folder = dir / "config/Pindle", elsewhere = dir / "elsewhere";
        test::makeFolders(elsewhere);
        c.make(folder, elsewhere);
        // The folder asked for lies one level below the one at fault, so a check of the last level
        // alone would miss it. The account files give the group a second member, which is what
        // turns 0775 into a refusal.
        const auto error = Files::makeUserFolder(folder / "inner", test::accountFiles(dir.path(), test::Sharing::listedMember));
        ASSERT_TRUE(error.has_value()) << c.name;
        EXPECT_EQ(error->action, "refuse") << c.name;
        EXPECT_EQ(error->path, dir / c.refused) << c.name;
        EXPECT_EQ(error->code, InstallerError::exposedFolder) << c.name;
        EXPECT_FALSE(fs::exists(folder / "inner")) << c.name;
        EXPECT_TRUE(fs::is_empty(elsewhere)) << c.name;
    }
}

TEST(FilesWriteAtomically, WritesTheBytesWithTheModeAndLeavesNoTemporary) {
    // Each umask would spoil the result if the mode were left to the open call: 0755 under 077
    // would come out as 0700. A umask of 0 shows that the file is not left wider than asked
    // either.
    const struct {
        mode_t mode;
        mode_t umask;
    } cases[] = {{0600, 022}, {0600, 0}, {0755, 077}, {0644, 0}};
    for (const auto& c : cases) {
        TempDir dir;
        ScopedUmask umask(c.umask);
        writeFile(dir / "f.json", "old");
        EXPECT_EQ(Files::writeAtomically(dir / "f.json", "new bytes", c.mode), std::nullopt);
        EXPECT_EQ(readFile(dir / "f.json"), "new bytes");
        EXPECT_EQ(modeOf(dir / "f.json"), c.mode);
        // The folder holds nothing but the file, so the temporary was renamed into place and not
        // copied from.
        EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"f.json"}));
    }
}

// A rename acts on the name itself, so the link goes and its target is not opened. Writing through
// the name would have changed the other file.
TEST(FilesWriteAtomically, ALinkAtTheNameIsReplacedNotFollowed) {
    TempDir dir;
    writeFile(dir / "target", "someone else's");
    fs::create_symlink(dir / "target", dir / "f.json");
    EXPECT_EQ(Files::writeAtomically(dir / "f.json", "ours"), std::nullopt);
    EXPECT_FALSE(fs::is_symlink(dir / "f.json"));
    EXPECT_EQ(readFile(dir / "f.json"), "ours");
    EXPECT_EQ(readFile(dir / "target"), "someone else's");
}

// Two failures at different stages: with a folder at the name the temporary is written but cannot
// take its place, so it must be removed again; with no parent folder the write cannot even start,
// as missing parents are not made here.
TEST(FilesWriteAtomically, AFailedReplacementKeepsTheOldFileAndLeavesNoTemporary) {
    TempDir dir;
    // A folder at the name: the rename cannot put a file there.
    fs::create_directory(dir / "f.json");
    writeFile(dir / "f.json/inside", "kept");
    const auto error = Files::writeAtomically(dir / "f.json", "new");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->action, "replace");
    EXPECT_EQ(error->path, dir / "f.json");
    EXPECT_EQ(readFile(dir / "f.json/inside"), "kept");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"f.json"}));

    const auto missing = Files::writeAtomically(dir / "no/such/f.json", "new");
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->code.value(), ENOENT);
}

// Listing the folder opens a descriptor too, and that one is in both lists. A new descriptor takes
// the lowest free number, so with 0, 1 and 2 open both lists end at 3; a leaked one would take 3,
// push the listing to 4, and make the lists differ.
TEST(FilesWriteAtomically, NoDescriptorStaysOpen) {
    TempDir dir;
    const auto before = namesIn("/proc/self/fd");
    EXPECT_EQ(Files::writeAtomically(dir / "a", "x"), std::nullopt);
    EXPECT_EQ(Files::createExclusive(dir / "b", "y", 0600), std::nullopt);
    EXPECT_EQ(namesIn("/proc/self/fd"), before);
}

// What a write killed before its rename leaves beside `file`.
fs::path leftoverOf(const fs::path& file) {
    fs::path temporary;
    // Runs the first half of an atomic write and stops before the rename; the path chosen for the
    // temporary comes back through the last argument.
    EXPECT_EQ(Files::writeTemporary(file, "partial", 0600, temporary), std::nullopt);
    EXPECT_EQ(modeOf(temporary), 0600u);
    return temporary;
}

// A leftover goes only if everything holds at once: it belongs to the file asked about, has our
// mark and exactly six letters or digits, is a regular file of the user, and was last changed
// before the given start. Each row or extra file below breaks one of these.
TEST(FilesStaleTemporaries, OnlyOurOwnOldOnesGoNeverAFileThePersonNamed) {
    TempDir dir;
    const fs::path ours[] = {dir / "sessions.json", dir / "settings.json", dir / "pindle-hook"};
    for (const fs::path& file : ours) writeFile(file, "[]");
    const auto startedAt = fs::file_time_type::clock::now();
    // The times are set by hand, as everything the test makes is really newer than `startedAt`.
    // One that is an hour older counts as left by an earlier run; one five seconds newer may
    // belong to a write still going on in another process.
    const auto old = startedAt - std::chrono::hours(1);
    const auto fresh = startedAt + std::chrono::seconds(5);
    const auto made = [&](const std::string& name) {
        writeFile(dir / name, "the user's");
        return dir / name;
    };
    // The pattern with something other than six letters or digits in place of "XXXXXX".
    const auto near = [&](const fs::path& file, const std::string& unique) {
        return made(Files::temporaryName(file, unique).filename().string());
    };
    const struct {
        const char* name;
        fs::path path;
        fs::file_time_type changed;
        bool removed;
    } cases[] = {
        {"our leftover", leftoverOf(ours[0]), old, true},
        {"our leftover of the hook", leftoverOf(ours[2]), old, true},
        {"a write under way elsewhere", leftoverOf(ours[1]), fresh, false},
        {"a backup the user made", made(".settings.json.backup"), old, false},
        {"a note beside the hook", made(".pindle-hook.mynote"), old, false},
        {"six characters after the dot", made(".sessions.json.Ab3dE9"), old, false},
        {"seven after our mark", near(ours[0], "Ab3dE9x"), old, false},
        {"five after our mark", near(ours[0], "Ab3dE"), old, false},
        {"not letters or digits", near(ours[0], "Ab3-E9"), old, false},
        {"another file's leftover", leftoverOf(dir / "limits.json"), old, false},
    };
    // Must follow the making of all the files, since writing one sets its time to now.
    for (const auto& c : cases) fs::last_write_time(c.path, c.changed);
    // Another user's, and a folder with our name.
    const fs::path foreign = leftoverOf(ours[0]);
    fs::last_write_time(foreign, old);
    ASSERT_EQ(::chown(foreign.c_str(), 4321, 4321), 0);
    // "Folder" has six letters, so the name fits the pattern fully, and the time is old as well.
    // Only its being a folder keeps it.
    const fs::path folder = Files::temporaryName(ours[0], "Folder");
    fs::create_directory(folder);
    fs::last_write_time(folder, old);

    std::size_t removed = 0;
    for (const fs::path& file : ours) removed += Files::removeStaleTemporaries(file, startedAt);
    // Two and not three: of the leftovers beside the three files, the one for settings.json is
    // newer than the start. The one for limits.json is old but belongs to a file that was not
    // asked about.
    EXPECT_EQ(removed, 2u);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(c.path), !c.removed) << c.name;
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_TRUE(fs::exists(folder));
    for (const fs::path& file : ours) EXPECT_EQ(readFile(file), "[]");
}

// The umask 077 would turn 0755 into 0700, so the mode is set outright here as well. A link at the
// name counts as taken even though it leads to an ordinary file, and that file must not be written
// through it.
TEST(FilesCreateExclusive, NeverReplacesAnythingAndGivesTheMode) {
    TempDir dir;
    ScopedUmask umask(077);
    EXPECT_EQ(Files::createExclusive(dir / "new", "bytes", 0755), std::nullopt);
    EXPECT_EQ(modeOf(dir / "new"), 0755u);
    EXPECT_EQ(readFile(dir / "new"), "bytes");

    writeFile(dir / "target", "kept");
    fs::create_symlink(dir / "target", dir / "link");
    for (const char* taken : {"new", "link"}) {
        const auto error = Files::createExclusive(dir / taken, "other", 0600);
        ASSERT_TRUE(error.has_value()) << taken;
        EXPECT_EQ(error->code.value(), EEXIST) << taken;
    }
    EXPECT_EQ(readFile(dir / "new"), "bytes");
    EXPECT_EQ(readFile(dir / "target"), "kept");
}

// Opening a pipe for reading normally waits for a writer, and /dev/zero never ends, so the kind of
// file has to be settled without waiting and before any bytes are read. This holds for links that
// are followed too, as the target's kind decides.
TEST(FilesRead, OnlyRegularFilesWithinTheLimitAndNeverAWait) {
    TempDir dir;
    writeFile(dir / "plain", "12345");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "plain", dir / "link");
    fs::create_symlink("/dev/zero", dir / "zero");
    fs::create_symlink(dir / "fifo", dir / "fifo-link");
    test::FifoReleaser releaser(dir / "fifo");
    using Status = Files::Contents::Status;
    using Links = Files::Links;
    // The limit is inclusive: five bytes pass at 5 and are refused at 4, and then no part of them
    // is returned. A missing file has a status of its own, with neither problem text nor error. A
    // folder shares its text with pipes and devices but has its own code, EISDIR.
    const struct {
        const char* name;
        std::size_t limit;
        Links links;
        Status status;
        const char* bytes;
        const char* problem;
        bool tooLarge;
        std::error_code error;  // what the user's text is made from
    } cases[] = {
        {"plain", 5, Links::refuse, Status::read, "12345", "", false, {}},
        {"plain", 4, Links::refuse, Status::unreadable, "", "larger than 4 bytes", true, errno_(EFBIG)},
        {"missing", 5, Links::refuse, Status::missing, "", "", false, {}},
        {"fifo", 5, Links::refuse, Status::unreadable, "", "not a regular file", false, errno_(EINVAL)},
        {"fifo", 5, Links::follow, Status::unreadable, "", "not a regular file", false, errno_(EINVAL)},
        {"fifo-link", 5, Links::follow, Status::unreadable, "", "not a regular file", false, errno_(EINVAL)},
        {"link", 5, Links::refuse, Status::unreadable, "", "a link, not a file", false,
         InstallerError::unsafePath},
        {"link", 5, Links::follow, Status::read, "12345", "", false, {}},
        {"zero", 5, Links::follow, Status::unreadable, "", "not a regular file", false, errno_(EINVAL)},
        {".", 5, Links::follow, Status::unreadable, "", "not a regular file", false, errno_(EISDIR)},
    };
    for (const auto& c : cases) {
        const Files::Contents contents = Files::read(dir / c.name, c.limit, c.links);
        EXPECT_EQ(contents.status, c.status) << c.name << " " << c.limit;
        EXPECT_EQ(contents.bytes, c.bytes) << c.name << " " << c.limit;
        EXPECT_EQ(contents.problem, c.problem) << c.name << " " << c.limit;
        EXPECT_EQ(contents.tooLarge, c.tooLarge) << c.name << " " << c.limit;
        EXPECT_EQ(contents.error, c.error) << c.name << " " << c.limit;
    }
}

TEST(FilesRead, AHugeFileIsRefusedFromItsSizeAndTheRefusalLogged) {
    TempDir dir;
    // The line break in the name is there for the log check at the end: it must come out as "?",
    // so that a file name cannot start a new line in the log.
    const fs::path huge = dir / "huge\nname.json";
    // Sparse: eight gigabytes that take no room and would take long to read.
    writeFile(huge, "{}");
    // 8 << 30 is 8589934592 bytes. The refusal has to come from the size the file system reports,
    // since reading up to that point would be slow.
    fs::resize_file(huge, std::uintmax_t{8} << 30);
    const Files::Contents contents = Files::read(huge);
    EXPECT_TRUE(contents.tooLarge);
    EXPECT_EQ(contents.status, Files::Contents::Status::unreadable);
    EXPECT_TRUE(contents.bytes.empty());
    // Capturing starts after the read, so only the text of logRefusal is compared. No limit was
    // passed to the read, and the number in the message shows that wholeFileLimit applied.
    testing::internal::CaptureStderr();
    Files::logRefusal(huge, contents.problem);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "pindle: not read " + (dir / "huge?name.json").string() + ": larger than " +
                  std::to_string(Files::wholeFileLimit) + " bytes\n");
}

// Copies set aside go after every earlier one, and the pile keeps the newest few, the new one
// among them: older copies of ours go, never what else took such a name.
TEST(FilesAside, ThePileKeepsTheNewestCopiesAndRemovesOnlyOurOwnOlderOnes) {
    TempDir dir;
    const fs::path file = dir / "f";
    // The first copy carries no number, and the numbered ones start at 2. With 4 to 7 below, the
    // pile holds five copies; the link at 2 and the folder at 3 have fitting names but are not
    // regular files, so they do not count.
    writeFile(dir / "f.unreadable", "1");
    writeFile(dir / "target", "kept");
    fs::create_symlink(dir / "target", dir / "f.unreadable-2");
    fs::create_directory(dir / "f.unreadable-3");
    for (int n = 4; n <= 7; ++n) writeFile(dir / ("f.unreadable-" + std::to_string(n)), std::to_string(n));
    // None of these is a name the pile would give: 08 has a leading zero, x is no number, and the
    // first copy is never called 1. They are neither counted nor removed.
    for (const char* other : {"f.unreadable-08", "f.unreadable-x", "f.unreadable-1"}) writeFile(dir / other, "not a copy");

    // The new copy takes 8, one past the highest, and does not fill a gap. That makes six copies,
    // one more than are kept, so the oldest, the one without a number, goes.
    EXPECT_EQ(Files::keepAside(file, "new"), dir / "f.unreadable-8");
    EXPECT_EQ(readFile(dir / "f.unreadable-8"), "new");
    EXPECT_EQ(namesIn(dir.path()),
              (std::set<std::string>{"f.unreadable-08", "f.unreadable-1", "f.unreadable-2", "f.unreadable-3",
                                        "f.unreadable-4", "f.unreadable-5", "f.unreadable-6", "f.unreadable-7",
                                        "f.unreadable-8", "f.unreadable-x", "target"}));
    EXPECT_EQ(readFile(dir / "target"), "kept");

    writeFile(file, "moved whole");
    // moveAside takes the file itself away instead of writing a copy of given bytes, but shares
    // the numbering and the limit: 9 comes in and 4, now the oldest, goes.
    EXPECT_EQ(Files::moveAside(file), dir / "f.unreadable-9");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(readFile(dir / "f.unreadable-9"), "moved whole");
    EXPECT_FALSE(fs::exists(dir / "f.unreadable-4"));
    EXPECT_TRUE(fs::exists(dir / "f.unreadable-5"));
    static_assert(Files::asideKept == 5);
}

// Whatever number the pile's copies carry, each new copy is made, counted and kept among the
// newest few, and the pile never grows past them: a copy numbered at nine digits or past them,
// or past what 64 bits hold, or as long as a name may be.
TEST(FilesAside, ThePileStaysAtItsSizeWhateverNumbersItHolds) {
    // A file name may have 255 bytes. "f.unreadable-" takes 13, which leaves 242 nines. Adding one
    // to that number would need 243 digits and so a name too long to create.
    const std::string longest(255 - std::string("f.unreadable-").size(), '9');
    struct Case {
        const char* what;
        std::string start;
        int made;  // copies made after it: past the hundred names a copy tries, for the first
    };
    const Case cases[] = {
        {"nine digits", "f.unreadable-999999999", 105},
        {"past nine digits", "f.unreadable-1000000041", 12},
        {"past 64 bits", "f.unreadable-123456789012345678901234567890", 12},
        {"the longest name", "f.unreadable-" + longest, 12},
    };
    for (const auto& [what, start, made] : cases) {
        SCOPED_TRACE(what);
        TempDir dir;
        const fs::path file = dir / "f";
        writeFile(dir / start, "old");
        fs::create_directory(dir / "f.unreadable-3");  // not ours: in the way, never counted
        for (int n = 0; n < made; ++n) {
            std::optional<fs::path> copy;
            // Both ways of making a copy take turns on the same pile, so each has to cope with the
            // numbers the other has left.
            if (n % 2) {
                writeFile(file, "copy " + std::to_string(n));
                copy = Files::moveAside(file);
            } else {
                copy = Files::keepAside(file, "copy " + std::to_string(n));
            }
            ASSERT_TRUE(copy) << "copy " << n;
            ASSERT_EQ(readFile(*copy), "copy " + std::to_string(n));
            // Allows for the kept copies and the folder at 3. The file itself adds nothing:
            // moveAside has taken it away, and keepAside was given its bytes without the file
            // being there.
            ASSERT_LE(namesIn(dir.path()).size(), Files::asideKept + 1) << "after copy " << n;
        }
        // Contents are compared and not names, since the test leaves open which numbers the copies
        // carry; the text tells which copy is which. The folder is left out because it has no
        // bytes to read.
        std::set<std::string> kept, newest;
        for (const std::string& name : namesIn(dir.path()))
            if (name != "f.unreadable-3") kept.insert(readFile(dir / name));
        // With 12 copies made and five kept these are copies 7 to 11; with 105 they are 100 to
        // 104. The starting file, whose text is "old", must be gone too, however high its number
        // was.
        for (int n = made - static_cast<int>(Files::asideKept); n < made; ++n) newest.insert("copy " + std::to_string(n));
        EXPECT_EQ(kept, newest);
        EXPECT_TRUE(fs::is_directory(dir / "f.unreadable-3"));
    }
}

// The action becomes part of the sentence: "write" gives "cannot write", then the path and the
// system's text for the code. Callers that prefer exceptions get the same code and path in a
// filesystem_error.
TEST(FilesErrors, RaiseCarriesCodeAndPath) {
    const Files::Error error{"write", "/x/y", std::error_code(ENOSPC, std::generic_category())};
    EXPECT_EQ(error.message(), "cannot write /x/y: " + std::error_code(ENOSPC, std::generic_category()).message());
    try {
        Files::raise(error);
        // Reached only if raise returns, which would otherwise let the test pass without checking
        // anything.
        ADD_FAILURE() << "no throw";
    } catch (const fs::filesystem_error& thrown) {
        EXPECT_EQ(thrown.code().value(), ENOSPC);
        EXPECT_EQ(thrown.path1(), fs::path("/x/y"));
    }
}

}  // namespace
}  // namespace pindle
