#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

// Who besides the user may write through a group. Debian and Ubuntu give each user a private
// group and a umask of 002, so the folders the user's programs make are 0775: writable by a
// group that holds the user alone. Such a folder is still the user's alone to change, by the
// rule Debian's OpenSSH applies to the files it trusts.
namespace pindle::Accounts {

// Where accounts and groups are looked up. Without files: the C library, so a group or account
// from a directory service counts too. With both files: files of /etc/passwd's and
// /etc/group's form read by hand, in bounded size (what a statically linked program can do,
// and what tests give), and a file of /etc/gshadow's form when given one.
struct Source {
    std::filesystem::path passwdFile;
    std::filesystem::path groupFile;
    std::filesystem::path gshadowFile = {};
    bool operator==(const Source&) const = default;
};

// Whether group `gid` holds one account, `uid`: it is the primary group of an account of that
// user id, no account of another user id has it as its primary group, every member and
// administrator that any entry of the group lists is a name of that user id, and no group
// password lets anyone else join it (newgrp, sg). A group that is not found, a listed member
// without an account, or an account list that cannot be read to its end is no group of one.
// The group shadow file names members, administrators and a password the group file may not
// show; only root and the shadow group may read it, and where it cannot be read the group file
// alone is judged (useradd, usermod and gpasswd keep the two lists of members the same).
bool groupOfOne(gid_t gid, uid_t uid, const Source& source = {});

// Whether no account but `uid` may write through the permission bits of something of group
// `gid`: others may not, and its group may only when it is a group of one. Who owns it is the
// caller's to judge.
bool onlyUserMayWrite(mode_t mode, gid_t gid, uid_t uid, const Source& source = {});

// One entry of a POSIX access ACL.
struct AclEntry {
    enum class Tag : std::uint16_t {
        owner = 0x01,       // the owning user
        user = 0x02,        // a named user
        ownerGroup = 0x04,  // the owning group
        group = 0x08,       // a named group
        mask = 0x10,        // the most any named entry and the owning group get
        other = 0x20,
    };
    Tag tag = Tag::other;
    std::uint16_t permissions = 0;  // 4 read, 2 write, 1 execute
    std::uint32_t id = 0;           // of a named user or group
    bool operator==(const AclEntry&) const = default;
};

// The entries of an ACL in the kernel's form of the "system.posix_acl_access" attribute: a
// version of 2, then entries of a tag, permissions and an id, all little-endian. Nothing when
// the bytes are not of that form.
std::optional<std::vector<AclEntry>> parseAcl(std::string_view bytes);

// The same judgement for something with an extended ACL, whose group bits are the ACL's mask:
// no entry but the owner, this user by name, and groups of one (the owning group included) may
// write through it.
bool onlyUserMayWrite(mode_t mode, gid_t gid, uid_t uid, const std::vector<AclEntry>& acl,
                      const Source& source = {});

// The same for what `path` leads to, `info` its stat: its ACL is read when the group bits (or
// the ACL's mask) let anyone write. An ACL that cannot be read or understood is not trusted.
bool onlyUserMayWrite(const std::filesystem::path& path, const struct stat& info, uid_t uid,
                      const Source& source = {});

}  // namespace pindle::Accounts
