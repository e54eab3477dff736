#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "RivirOzid/Accounts.h"
#include "support/AccountFiles.h"
#include "support/TempDir.h"

namespace pindle {
namespace {

using test::TempDir;
using test::writeFile;

// Who is in group 1000 for the user 1000 ("ayse"), by the account and group files.
TEST(Accounts, AGroupOfOneHoldsTheUserAlone) {
    const std::string ayse = "ayse:x:1000:1000:Ayşe:/home/ayse:/bin/bash\n";
    const std::string others = "root:x:0:0:root:/root:/bin/bash\nmehmet:x:1001:1001::/home/mehmet:/bin/sh\n";
    const struct {
        const char* name;
        std::string passwd;
        std::string group;
        bool ofOne;
    } cases[] = {
        {"the user's private group", others + ayse, "root:x:0:\nayse:x:1000:\nmehmet:x:1001:\n", true},
        {"the user listed in it too", others + ayse, "ayse:x:1000:ayse\n", true},
        {"a second name of the same user id", others + ayse + "ayse2:x:1000:1000::/home/ayse:/bin/sh\n",
         "ayse:x:1000:ayse2\n", true},
        {"another member listed", others + ayse, "ayse:x:1000:ayse,mehmet\n", false},
        {"a member without an account", others + ayse, "ayse:x:1000:ghost\n", false},
        {"another account's primary group too", others + ayse + "deniz:x:1002:1000::/home/deniz:/bin/sh\n",
         "ayse:x:1000:\n", false},
        {"a second entry of the id lists another", others + ayse, "ayse:x:1000:\nstaff:x:1000:mehmet\n", false},
        {"no such group", others + ayse, "root:x:0:\nmehmet:x:1001:\n", false},
        {"not the user's primary group", others + "ayse:x:1000:100::/home/ayse:/bin/bash\n",
         "users:x:100:\nayse:x:1000:ayse\n", false},
        {"no account of the user", others, "ayse:x:1000:\n", false},
        {"entries pulled from elsewhere", others + ayse + "+@netusers\n", "ayse:x:1000:\n", false},
        {"broken lines are no accounts", others + ayse + "garbage\nx:x:y:1000:\n\n", "ayse:x:1000:\n", true},
        {"an account without a name", others + ayse + ":x:1003:1000::/:/bin/sh\n", "ayse:x:1000:\n", false},
        {"no newline at the end", ayse, "ayse:x:1000:", true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeFile(dir / "passwd", c.passwd);
        writeFile(dir / "group", c.group);
        EXPECT_EQ(Accounts::groupOfOne(1000, 1000, {dir / "passwd", dir / "group"}), c.ofOne) << c.name;
    }
    // Files that cannot be read tell nothing.
    TempDir dir;
    writeFile(dir / "group", "ayse:x:1000:\n");
    EXPECT_FALSE(Accounts::groupOfOne(1000, 1000, {dir / "missing", dir / "group"}));
    writeFile(dir / "passwd", ayse);
    EXPECT_FALSE(Accounts::groupOfOne(1000, 1000, {dir / "passwd", dir / "missing"}));
    EXPECT_FALSE(Accounts::groupOfOne(1000, 1000, {dir / "passwd", dir.path()}));
}

TEST(Accounts, OnlyTheUserMayWriteThroughOthersOrAGroupOfOne) {
    TempDir dir;
    const Accounts::Source alone = test::accountFiles(dir / "alone", test::Sharing::alone);
    const Accounts::Source shared = test::accountFiles(dir / "shared", test::Sharing::listedMember);
    const struct {
        mode_t mode;
        bool alone;
        bool shared;
    } cases[] = {
        {0700, true, true},  {0755, true, true},   {0775, true, false}, {0770, true, false},
        {0757, false, false}, {0777, false, false}, {0722, false, false}, {0620, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Accounts::onlyUserMayWrite(c.mode, ::getgid(), ::getuid(), alone), c.alone) << std::oct << c.mode;
        EXPECT_EQ(Accounts::onlyUserMayWrite(c.mode, ::getgid(), ::getuid(), shared), c.shared) << std::oct << c.mode;
    }
    // Without the group's write bit the group is never looked up.
    EXPECT_TRUE(Accounts::onlyUserMayWrite(0755, ::getgid(), ::getuid(), {dir / "missing", dir / "missing"}));
}

// The C library answers as the files do wherever the system's accounts are those files.
TEST(Accounts, TheSystemsAccountServicesAgreeWithItsFiles) {
    const Accounts::Source files{"/etc/passwd", "/etc/group"};
    std::vector<gid_t> groups;
    setgrent();
    while (const group* entry = getgrent()) groups.push_back(entry->gr_gid);
    endgrent();
    if (groups.empty()) GTEST_SKIP() << "no groups listed";
    for (const gid_t gid : groups)
        for (const uid_t uid : {::getuid(), uid_t(gid)})
            EXPECT_EQ(Accounts::groupOfOne(gid, uid), Accounts::groupOfOne(gid, uid, files))
                << "group " << gid << " user " << uid;
    // At least one of them is judged a group of one the same way, so the walk is not empty.
    bool anyOfOne = false;
    for (const gid_t gid : groups) anyOfOne = anyOfOne || Accounts::groupOfOne(gid, uid_t(gid));
    EXPECT_TRUE(anyOfOne) << "no group of one on this machine, where each user of a private group has one";
}

}  // namespace
}  // namespace pindle
