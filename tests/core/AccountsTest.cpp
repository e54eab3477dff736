/*
 * Judges who may write to a file from its mode, group and access ACL, and whether a group holds
 * one user alone. Most tests write account, group and shadow entries into temporary directories
 * and pass their paths along, so the machine's accounts have no say. The group judgement comes
 * first because the write checks rest on it: they run the same modes and ACLs against a group of
 * one and against a group with another listed member. ACL bytes are built by a local encoder and
 * parsed back. The last test alone depends on the machine, comparing the system's lookup with the
 * files in /etc.
 */
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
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
    // The third and fourth fields are the user id and the primary group id. Both files matter for
    // membership: the group file lists extra members, while a primary group shows up here alone.
    const std::string ayse = "ayse:x:1000:1000:Ayşe:/home/ayse:/bin/bash\n";
    // Neither account has 1000 as its user or primary group id, so these lines leave the group as
    // it is. Used without ayse's line, they give the row in which the user has no account.
    const std::string others = "root:x:0:0:root:/root:/bin/bash\nmehmet:x:1001:1001::/home/mehmet:/bin/sh\n";
    // Rows differ from a plain private group in one respect. In the deniz row the group file lists
    // nobody, yet the answer is false, because deniz's account has 1000 as its primary group. In
    // the ayse2 row the listed name is a different one but maps to user id 1000, so ids are
    // compared and not names.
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
    // A new directory per row keeps one row's files from being read by the next.
    for (const auto& c : cases) {
        TempDir dir;
        writeFile(dir / "passwd", c.passwd);
        writeFile(dir / "group", c.group);
        // The group id comes first and the user id second, as the calls with differing ids further
        // down show. Both are 1000 here, so these rows would not notice a swap.
        EXPECT_EQ(Accounts::groupOfOne(1000, 1000, {dir / "passwd", dir / "group"}), c.ofOne) << c.name;
    }
    // Files that cannot be read tell nothing.
    TempDir dir;
    // This group file alone would pass for a group of one, so the false below comes from the
    // missing account file.
    writeFile(dir / "group", "ayse:x:1000:\n");
    EXPECT_FALSE(Accounts::groupOfOne(1000, 1000, {dir / "missing", dir / "group"}));
    writeFile(dir / "passwd", ayse);
    EXPECT_FALSE(Accounts::groupOfOne(1000, 1000, {dir / "passwd", dir / "missing"}));
    // A directory can be opened for reading on Linux but its bytes cannot be read, so this covers
    // a failure after the open.
    EXPECT_FALSE(Accounts::groupOfOne(1000, 1000, {dir / "passwd", dir.path()}));
}

// The group shadow file lists members and administrators the group file may not, and holds the
// password that lets anyone who knows it join.
TEST(Accounts, TheGroupShadowFileNamesMoreMembersAndAPassword) {
    const std::string passwd =
        "ayse:x:1000:1000:Ayşe:/home/ayse:/bin/bash\nmehmet:x:1001:1001::/home/mehmet:/bin/sh\n";
    // By these two files ayse is alone in group 1000, so a false from a row using this text is
    // owed to the shadow file.
    const std::string group = "ayse:x:1000:\nmehmet:x:1001:\n";
    const struct {
        const char* name;
        std::string group;
        // Fields in the shadow file are name, password, administrators and members. A leading ! or
        // * locks the password, so no typed one can match; an empty field is expected to count as
        // no password too.
        std::optional<std::string> gshadow;  // none: no such file
        bool ofOne;
    } cases[] = {
        {"locked, nobody listed", group, "ayse:!::\nmehmet:!::\n", true},
        {"locked with a star", group, "ayse:*::\n", true},
        {"locked hash", group, "ayse:!$6$salt$hash::\n", true},
        {"no password", group, "ayse:::\n", true},
        {"the user listed", group, "ayse:!:ayse:ayse\n", true},
        {"another group's members", group, "ayse:!::\nmehmet:!::ayse\n", true},
        {"a member listed only here", group, "ayse:!::mehmet\n", false},
        {"an administrator", group, "ayse:!:mehmet:\n", false},
        {"a password", group, "ayse:$6$salt$hash::\n", false},
        {"entries pulled from elsewhere", group, "ayse:!::\n+\n", false},
        {"a password in the group file", "ayse:$6$salt$hash:1000:\n", std::nullopt, false},
        {"no shadow file: the group file alone", group, std::nullopt, true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeFile(dir / "passwd", passwd);
        writeFile(dir / "group", c.group);
        // The path is passed on even when the file is not written. A missing shadow file leaves
        // the verdict to the other two files, unlike a missing account or group file, which makes
        // it false.
        if (c.gshadow) writeFile(dir / "gshadow", *c.gshadow);
        EXPECT_EQ(Accounts::groupOfOne(1000, 1000, {dir / "passwd", dir / "group", dir / "gshadow"}), c.ofOne)
            << c.name;
    }
}

// Two mode bits decide. With 0775 the group may write, so the answer follows the group: true when
// the user is alone in it, false when it is shared. With 0757 others may write, and no group can
// make up for that.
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
        // std::oct makes a failing row print its mode in octal, as the table spells it.
        EXPECT_EQ(Accounts::onlyUserMayWrite(c.mode, ::getgid(), ::getuid(), alone), c.alone) << std::oct << c.mode;
        EXPECT_EQ(Accounts::onlyUserMayWrite(c.mode, ::getgid(), ::getuid(), shared), c.shared) << std::oct << c.mode;
    }
    // Without the group's write bit the group is never looked up.
    EXPECT_TRUE(Accounts::onlyUserMayWrite(0755, ::getgid(), ::getuid(), {dir / "missing", dir / "missing"}));
}

// The kernel's form of an access ACL: a version, then (tag, permissions, id) entries, all
// little-endian.
std::string aclBytes(const std::vector<Accounts::AclEntry>& entries, std::uint32_t version = 2) {
    // Four header bytes and eight per entry: six entries give 4 + 6 * 8 = 52 bytes.
    std::string bytes;
    // Writes the low byte first whatever the host's byte order, so put(2, 4) appends 02 00 00 00.
    const auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>(value >> (8 * i) & 0xff));
    };
    put(version, 4);
    for (const Accounts::AclEntry& entry : entries) {
        // The cast keeps the tag's raw number, which lets the broken rows encode tags the enum
        // does not have.
        put(static_cast<std::uint16_t>(entry.tag), 2);
        put(entry.permissions, 2);
        put(entry.id, 4);
    }
    return bytes;
}

using Tag = Accounts::AclEntry::Tag;

TEST(Accounts, AnAccessAclIsReadFromTheKernelsForm) {
    // Entries that name nobody carry the id 0xffffffff. The group id 70000 does not fit in 16
    // bits, so a reader taking just two bytes of the id would fail here.
    const std::vector<Accounts::AclEntry> entries = {
        {Tag::owner, 7, 0xffffffff}, {Tag::user, 7, 54321},  {Tag::ownerGroup, 5, 0xffffffff},
        {Tag::group, 6, 70000},      {Tag::mask, 7, 0xffffffff}, {Tag::other, 5, 0xffffffff},
    };
    EXPECT_EQ(Accounts::parseAcl(aclBytes(entries)), entries);
    // A header with no entries is a valid empty list, distinct from the nullopt that broken bytes
    // give.
    EXPECT_EQ(Accounts::parseAcl(aclBytes({})), std::vector<Accounts::AclEntry>{});
    const std::string good = aclBytes(entries);
    // Cutting 3 of the 52 bytes leaves a last entry of 5 bytes instead of 8. The tag 0x03 combines
    // the bits 0x01 and 0x02, so tags have to be matched as whole values and not bit by bit.
    const struct {
        const char* name;
        std::string bytes;
    } broken[] = {
        {"empty", ""},
        {"a short header", good.substr(0, 3)},
        {"another version", aclBytes(entries, 1)},
        {"half an entry", good.substr(0, good.size() - 3)},
        {"an unknown tag", aclBytes({{static_cast<Tag>(0x40), 7, 0}})},
        {"no tag", aclBytes({{static_cast<Tag>(0), 7, 0}})},
        {"two tags at once", aclBytes({{static_cast<Tag>(0x03), 7, 0}})},
    };
    for (const auto& c : broken) EXPECT_EQ(Accounts::parseAcl(c.bytes), std::nullopt) << c.name;
}

// With an extended ACL the group bits are its mask: every entry the mask lets write is judged.
TEST(Accounts, AnAclLetsOnlyTheUserAndGroupsOfOneWrite) {
    TempDir dir;
    const Accounts::Source alone = test::accountFiles(dir / "alone", test::Sharing::alone);
    const Accounts::Source shared = test::accountFiles(dir / "shared", test::Sharing::listedMember);
    // Varies one named entry and the owning group's permissions: 5 is read and execute, 7 adds
    // write. The mask stays at 7 in the list, whatever mode a row uses.
    const auto acl = [](Accounts::AclEntry named, std::uint16_t group = 5) {
        return std::vector<Accounts::AclEntry>{
            {Tag::owner, 7, 0}, named, {Tag::ownerGroup, group, 0}, {Tag::mask, 7, 0}, {Tag::other, 5, 0}};
    };
    // Has to differ from the user running the test, or the rows about another user would describe
    // the user themselves.
    const unsigned other = ::getuid() == 54321 ? 54322 : 54321;
    // In the row without a write mask the list still says mask 7, but the mode's group bits are 5,
    // and these decide: the other user's 7 is cut down to no write. Root by name is accepted since
    // root may write anyway.
    const struct {
        const char* name;
        mode_t mode;
        std::vector<Accounts::AclEntry> acl;
        bool alone;
        bool shared;
    } cases[] = {
        {"another user may write", 0775, acl({Tag::user, 7, other}), false, false},
        // The owning group may only read: the shared group's other member may not write.
        {"another user may only read", 0775, acl({Tag::user, 5, other}), true, true},
        {"the user by name", 0775, acl({Tag::user, 7, ::getuid()}), true, true},
        {"root by name", 0775, acl({Tag::user, 7, 0}), true, true},
        {"the user's group by name", 0775, acl({Tag::group, 7, ::getgid()}, 5), true, false},
        {"a group nobody knows", 0775, acl({Tag::group, 7, ::getgid() + 7}), false, false},
        {"the owning group may write", 0775, acl({Tag::user, 5, other}, 7), true, false},
        {"a mask without write", 0755, acl({Tag::user, 7, other}), true, true},
        {"others may write", 0757, acl({Tag::user, 5, other}), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Accounts::onlyUserMayWrite(c.mode, ::getgid(), ::getuid(), c.acl, alone), c.alone) << c.name;
        EXPECT_EQ(Accounts::onlyUserMayWrite(c.mode, ::getgid(), ::getuid(), c.acl, shared), c.shared) << c.name;
    }
}

// The C library answers as the files do wherever the system's accounts are those files.
TEST(Accounts, TheSystemsAccountServicesAgreeWithItsFiles) {
    // Without a shadow path the verdict rests on two files. It is added below just where this
    // process can read it, so that both sides judge from the same knowledge.
    Accounts::Source files{"/etc/passwd", "/etc/group"};
    // Where this process may read it, the group shadow file counts too.
    if (::access("/etc/gshadow", R_OK) == 0) files.gshadowFile = "/etc/gshadow";
    // getgrent keeps one position for the whole process and may reuse its result, so the ids are
    // copied and the walk is closed before groups are looked up again.
    std::vector<gid_t> groups;
    setgrent();
    while (const group* entry = getgrent()) groups.push_back(entry->gr_gid);
    endgrent();
    if (groups.empty()) GTEST_SKIP() << "no groups listed";
    // Besides the current user, the user whose id equals the group's is asked, since private
    // groups commonly share their user's number.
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
