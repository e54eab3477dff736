#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "RivirOzid/Accounts.h"
#include "support/TempDir.h"

namespace pindle::test {

// Sets the process's umask for one scope: a user of a private group has 002.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

// Who shares the group of this process's id (the group of every folder a test makes).
enum class Sharing {
    alone,          // the user's private group: nobody else in it
    listedMember,   // the group lists another account as a member
    otherPrimary,   // another account has it as its primary group
    noSuchGroup,    // the group file does not know it
};

// Files of /etc/passwd's and /etc/group's form around this test's own user and group ids, in
// `folder`, for the judgement of who may write through a folder's group.
inline Accounts::Source accountFiles(const std::filesystem::path& folder, Sharing sharing) {
    const unsigned uid = ::getuid();
    const unsigned gid = ::getgid();
    const unsigned otherUid = uid == 54321 ? 54322 : 54321;
    const unsigned otherGid = gid + 1;
    const std::string id = std::to_string(gid);
    std::string passwd = "me:x:" + std::to_string(uid) + ":" + id + ":Me:/home/me:/bin/sh\n";
    passwd += "ali:x:" + std::to_string(otherUid) + ":" +
              (sharing == Sharing::otherPrimary ? id : std::to_string(otherGid)) + ":Ali:/home/ali:/bin/sh\n";
    std::string group = "ali:x:" + std::to_string(otherGid) + ":\n";
    if (sharing != Sharing::noSuchGroup)
        group += "me:x:" + id + ":" + (sharing == Sharing::listedMember ? "ali" : "") + "\n";
    writeFile(folder / "passwd", passwd);
    writeFile(folder / "group", group);
    return {folder / "passwd", folder / "group"};
}

// Adds an ACL entry ("u:54321:rwx") with the acl package's own tool; false where the tool or
// the file system's ACLs are missing.
inline bool setAcl(const std::filesystem::path& path, const std::string& entry) {
    return std::system(("setfacl -m " + entry + " '" + path.string() + "' 2>/dev/null").c_str()) == 0;
}

}  // namespace pindle::test
