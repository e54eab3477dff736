#include "RivirOzid/Accounts.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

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
    std::vector<std::string> members;    // listed by any entry of the group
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
        if (!complete || !groupFound || !userHasGroup || otherHasGroup) return false;
        for (const std::string& member : members)
            if (!userNames.contains(member)) return false;
        return true;
    }
};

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

// Calls `each` with the colon-separated fields of every line; false when the file could not be
// read whole, or holds a line that pulls in entries from elsewhere ("+" or "-"), which only the
// account services can follow.
template <class Each>
bool eachEntry(const std::filesystem::path& file, Each each) {
    const Files::Contents contents = Files::read(file, fileLimit, Files::Links::follow);
    if (contents.status != Files::Contents::Status::read) return false;
    for (std::string_view line : split(contents.bytes, '\n')) {
        if (line.starts_with('+') || line.starts_with('-')) return false;
        each(split(line, ':'));
    }
    return true;
}

Census fromFiles(gid_t gid, uid_t uid, const Source& source) {
    Census census;
    census.complete =
        eachEntry(source.groupFile,
                  [&](const std::vector<std::string_view>& fields) {
                      if (fields.size() < 4 || number(fields[2]) != gid) return;
                      census.groupFound = true;
                      for (std::string& member : Text::nonEmptyPieces(fields[3], ','))
                          census.members.push_back(std::move(member));
                  }) &&
        eachEntry(source.passwdFile, [&](const std::vector<std::string_view>& fields) {
            if (fields.size() < 4) return;
            const std::optional<unsigned> accountUid = number(fields[2]);
            const std::optional<unsigned> accountGid = number(fields[3]);
            if (accountUid && accountGid) census.account(fields[0], *accountUid, *accountGid, gid, uid);
        });
    return census;
}

// --- The C library ---------------------------------------------------------------------------

void addMembers(Census& census, char** members) {
    for (char** member = members; member && *member; ++member) census.members.emplace_back(*member);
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
    addMembers(census, entry.gr_mem);

    const std::lock_guard lock(walks());
    // Another entry with the same id makes its members members of this group too.
    ::setgrent();
    census.complete = walk<group>(::getgrent_r, [&](const group& other) {
        if (other.gr_gid == gid) addMembers(census, other.gr_mem);
    });
    ::endgrent();
    if (!census.complete) return census;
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

}  // namespace pindle::Accounts
