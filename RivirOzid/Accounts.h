#pragma once
#include <sys/types.h>

#include <filesystem>

// Who besides the user may write through a group. Debian and Ubuntu give each user a private
// group and a umask of 002, so the folders the user's programs make are 0775: writable by a
// group that holds the user alone. Such a folder is still the user's alone to change, by the
// rule Debian's OpenSSH applies to the files it trusts.
namespace pindle::Accounts {

// Where accounts and groups are looked up. Without files: the C library, so a group or account
// from a directory service counts too. With both files: files of /etc/passwd's and
// /etc/group's form read by hand, in bounded size (what a statically linked program can do,
// and what tests give).
struct Source {
    std::filesystem::path passwdFile;
    std::filesystem::path groupFile;
    bool operator==(const Source&) const = default;
};

// Whether group `gid` holds one account, `uid`: it is the primary group of an account of that
// user id, no account of another user id has it as its primary group, and every member that
// any entry of the group lists is a name of that user id. A group that is not found, a listed
// member without an account, or an account list that cannot be read to its end is no group
// of one.
bool groupOfOne(gid_t gid, uid_t uid, const Source& source = {});

// Whether no account but `uid` may write through the permission bits of something of group
// `gid`: others may not, and its group may only when it is a group of one. Who owns it is the
// caller's to judge.
bool onlyUserMayWrite(mode_t mode, gid_t gid, uid_t uid, const Source& source = {});

}  // namespace pindle::Accounts
