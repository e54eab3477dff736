#include "RivirOzid/Accounts.h"

#include <grp.h>
#include <gshadow.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "RivirOzid/Files.h"
#include "RivirOzid/Text.h"

namespace pindle::Accounts {

namespace {

// Far above any real account or group file; a hostile one costs little.
constexpr std::size_t fileLimit = 16 * 1024 * 1024;
// Entries of one walk of the C library looked at at most: a directory service that lists
// millions of them gives no answer rather than a long wait.
constexpr std::size_t entryLimit = 1'000'000;
// The C library's room for one entry grows up to this.
constexpr std::size_t bufferLimit = 1024 * 1024;

// What the account list and the group's entries say about the user and the group.
struct Census {
    bool groupFound = false;
    std::vector<std::string> names;      // of the group's entries
    std::vector<std::string> members;    // listed by any entry of the group, administrators too
    bool password = false;               // the group may be joined with a password
    std::set<std::string> userNames;     // of the accounts with the user's id
    bool userHasGroup = false;           // as an account's primary group
    bool otherHasGroup = false;          // as the primary group of another user id's account
    bool complete = true;                // every list was read to its end

    void account(std::string_view name, uid_t accountUid, gid_t accountGid, gid_t gid, uid_t uid) {
        if (accountUid == uid) {
            userNames.emplace(name);
            userHasGroup = userHasGroup || accountGid == gid;
        } else if (accountGid == gid) {
            otherHasGroup = true;
        }
    }

    bool groupOfOne() const {
        if (!complete || !groupFound || !userHasGroup || otherHasGroup || password) return false;
        for (const std::string& member : members)
            if (!userNames.contains(member)) return false;
        return true;
    }
};

// Whether a group's password field lets someone join with a password: not empty and not locked
// ("!" or "*" first), and not "x", which sends the reader to the shadow file.
bool opensToPassword(std::string_view field) {
    return !field.empty() && field != "x" && !field.starts_with('!') && !field.starts_with('*');
}

// --- Files read by hand ----------------------------------------------------------------------

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

std::optional<unsigned> number(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

enum class Walk {
    unread,    // the file could not be read whole
    partial,   // a line pulls in entries from elsewhere ("+" or "-"), which only the account
               // services can follow
    done,
};

// Calls `each` with the colon-separated fields of every line.
template <class Each>
Walk eachEntry(const std::filesystem::path& file, Each each) {
    const Files::Contents contents = Files::read(file, fileLimit, Files::Links::follow);
    if (contents.status != Files::Contents::Status::read) return Walk::unread;
    for (std::string_view line : split(contents.bytes, '\n')) {
        if (line.starts_with('+') || line.starts_with('-')) return Walk::partial;
        each(split(line, ':'));
    }
    return Walk::done;
}

void addListed(Census& census, std::string_view list) {
    for (std::string& member : Text::nonEmptyPieces(list, ',')) census.members.push_back(std::move(member));
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// An unreadable shadow file tells nothing; one that pulls in entries from elsewhere cannot be
// judged whole.
bool addShadow(Census& census, const std::filesystem::path& file) {
    if (file.empty()) return true;
    return eachEntry(file, [&](const std::vector<std::string_view>& fields) {
               if (fields.size() < 4 || !contains(census.names, fields[0])) return;
               census.password = census.password || opensToPassword(fields[1]);
               addListed(census, fields[2]);
               addListed(census, fields[3]);
           }) != Walk::partial;
}

Census fromFiles(gid_t gid, uid_t uid, const Source& source) {
    Census census;
    census.complete =
        eachEntry(source.groupFile,
                  [&](const std::vector<std::string_view>& fields) {
                      if (fields.size() < 4 || number(fields[2]) != gid) return;
                      census.groupFound = true;
                      census.names.emplace_back(fields[0]);
                      census.password = census.password || opensToPassword(fields[1]);
                      addListed(census, fields[3]);
                  }) == Walk::done &&
        eachEntry(source.passwdFile,
                  [&](const std::vector<std::string_view>& fields) {
                      if (fields.size() < 4) return;
                      const std::optional<unsigned> accountUid = number(fields[2]);
                      const std::optional<unsigned> accountGid = number(fields[3]);
                      if (accountUid && accountGid)
                          census.account(fields[0], *accountUid, *accountGid, gid, uid);
                  }) == Walk::done &&
        addShadow(census, source.gshadowFile);
    return census;
}

// --- The C library ---------------------------------------------------------------------------

void addMembers(Census& census, char** members) {
    for (char** member = members; member && *member; ++member) census.members.emplace_back(*member);
}

void addEntry(Census& census, const group& entry) {
    if (entry.gr_name) census.names.emplace_back(entry.gr_name);
    census.password = census.password || (entry.gr_passwd && opensToPassword(entry.gr_passwd));
    addMembers(census, entry.gr_mem);
}

// The group shadow entries of the group's names, where this process may read them.
void addShadow(Census& census) {
    std::vector<char> room(16 * 1024);
    for (const std::string& name : std::vector<std::string>(census.names)) {
        sgrp entry{};
        sgrp* found = nullptr;
        int error = 0;
        while ((error = ::getsgnam_r(name.c_str(), &entry, room.data(), room.size(), &found)) == ERANGE &&
               room.size() < bufferLimit)
            room.resize(room.size() * 2);
        if (error != 0 || !found) continue;
        census.password = census.password || (entry.sg_passwd && opensToPassword(entry.sg_passwd));
        addMembers(census, entry.sg_adm);
        addMembers(census, entry.sg_mem);
    }
}

// Calls `each` with every entry `next` gives (getpwent_r, getgrent_r) until the end; false
// when the walk failed or did not end within its limits.
template <class Entry, class Next, class Each>
bool walk(Next next, Each each) {
    std::vector<char> room(16 * 1024);
    Entry entry{};
    Entry* got = nullptr;
    for (std::size_t seen = 0; seen < entryLimit;) {
        const int error = next(&entry, room.data(), room.size(), &got);
        if (error == ENOENT) return true;
        if (error == ERANGE && room.size() < bufferLimit) {
            room.resize(room.size() * 2);
            continue;
        }
        if (error != 0 || !got) return false;
        each(*got);
        ++seen;
    }
    return false;
}

// The walks over all accounts and groups share one position in the C library for the whole
// process.
std::mutex& walks() {
    static std::mutex lock;
    return lock;
}

Census fromLibrary(gid_t gid, uid_t uid) {
    Census census;
    std::vector<char> room(16 * 1024);
    group entry{};
    group* found = nullptr;
    for (;;) {
        const int error = ::getgrgid_r(gid, &entry, room.data(), room.size(), &found);
        if (error == ERANGE && room.size() < bufferLimit) {
            room.resize(room.size() * 2);
            continue;
        }
        if (error != 0 || !found) return census;
        break;
    }
    census.groupFound = true;
    addEntry(census, entry);

    const std::lock_guard lock(walks());
    // Another entry with the same id makes its members members of this group too.
    ::setgrent();
    census.complete = walk<group>(::getgrent_r, [&](const group& other) {
        if (other.gr_gid == gid) addEntry(census, other);
    });
    ::endgrent();
    if (!census.complete) return census;
    addShadow(census);
    ::setpwent();
    census.complete = walk<passwd>(::getpwent_r, [&](const passwd& account) {
        if (account.pw_name) census.account(account.pw_name, account.pw_uid, account.pw_gid, gid, uid);
    });
    ::endpwent();
    return census;
}

}  // namespace

bool groupOfOne(gid_t gid, uid_t uid, const Source& source) {
    const bool byHand = !source.passwdFile.empty() || !source.groupFile.empty();
    return (byHand ? fromFiles(gid, uid, source) : fromLibrary(gid, uid)).groupOfOne();
}

bool onlyUserMayWrite(mode_t mode, gid_t gid, uid_t uid, const Source& source) {
    if ((mode & S_IWOTH) != 0) return false;
    return (mode & S_IWGRP) == 0 || groupOfOne(gid, uid, source);
}

std::optional<std::vector<AclEntry>> parseAcl(std::string_view bytes) {
    constexpr std::size_t header = 4, entrySize = 8;
    const auto little = [&](std::size_t at, std::size_t size) {
        std::uint32_t value = 0;
        for (std::size_t i = size; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    if (bytes.size() < header || (bytes.size() - header) % entrySize != 0 || little(0, 4) != 2)
        return std::nullopt;
    std::vector<AclEntry> entries;
    for (std::size_t at = header; at < bytes.size(); at += entrySize) {
        const std::uint32_t tag = little(at, 2);
        if (tag == 0 || tag > 0x20 || (tag & (tag - 1)) != 0) return std::nullopt;
        entries.push_back({static_cast<AclEntry::Tag>(tag), static_cast<std::uint16_t>(little(at + 2, 2)),
                           little(at + 4, 4)});
    }
    return entries;
}

bool onlyUserMayWrite(mode_t mode, gid_t gid, uid_t uid, const std::vector<AclEntry>& acl,
                      const Source& source) {
    if ((mode & S_IWOTH) != 0) return false;
    // Without write in the mask, no named entry and not the owning group may write.
    if ((mode & S_IWGRP) == 0) return true;
    constexpr std::uint16_t write = 2;
    for (const AclEntry& entry : acl) {
        if ((entry.permissions & write) == 0) continue;
        switch (entry.tag) {
            case AclEntry::Tag::owner:
            case AclEntry::Tag::mask:
            case AclEntry::Tag::other: break;  // the owner is the caller's to judge; others, the mode's
            case AclEntry::Tag::user:
                if (entry.id != uid && entry.id != 0) return false;
                break;
            case AclEntry::Tag::ownerGroup:
                if (!groupOfOne(gid, uid, source)) return false;
                break;
            case AclEntry::Tag::group:
                if (!groupOfOne(entry.id, uid, source)) return false;
                break;
        }
    }
    return true;
}

bool onlyUserMayWrite(const std::filesystem::path& path, const struct stat& info, uid_t uid,
                      const Source& source) {
    const mode_t mode = info.st_mode;
    if ((mode & S_IWOTH) != 0) return false;
    if ((mode & S_IWGRP) == 0) return true;
    // The kernel keeps no larger attribute.
    constexpr std::size_t attributeLimit = 64 * 1024;
    std::string bytes(attributeLimit, '\0');
    const ssize_t size = ::getxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size());
    if (size < 0) {
        // No extended ACL, or a file system without them: the mode says it all.
        if (errno == ENODATA || errno == ENOTSUP || errno == ENOSYS)
            return onlyUserMayWrite(mode, info.st_gid, uid, source);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    const std::optional<std::vector<AclEntry>> acl = parseAcl(bytes);
    return acl && onlyUserMayWrite(mode, info.st_gid, uid, *acl, source);
}

}  // namespace pindle::Accounts
