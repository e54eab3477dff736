#include "RivirOzid/FolderTrust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <set>
#include <utility>
#include <system_error>

#include "RivirOzid/InstallerError.h"
#include "RivirOzid/Places.h"

namespace pindle::Files {

namespace {

namespace fs = std::filesystem;

Error failure(std::string action, const fs::path& path, int error = errno) {
    return Error{std::move(action), path, std::error_code(error, std::generic_category())};
}

bool trustedOwner(uid_t owner) { return owner == ::getuid() || owner == 0; }

// Whether someone other than this user could change what is in the folder.
bool isExposed(const fs::path& folder, const struct stat& info, const Accounts::Source& accounts) {
    if (!trustedOwner(info.st_uid)) return true;
    // Others may add to a sticky folder, but not take away or rename what is not theirs.
    if ((info.st_mode & S_ISVTX) != 0) return false;
    return !Accounts::onlyUserMayWrite(folder, info, ::getuid(), accounts);
}

// The exposed folders met so far, each once by its identity on the disk.
struct Findings {
    std::vector<fs::path> folders;
    std::set<std::pair<dev_t, ino_t>> seen;

    void add(const fs::path& path, const struct stat& info) {
        if (seen.emplace(info.st_dev, info.st_ino).second) folders.push_back(path);
    }
};

// The exposed folders and links from `top` down to `folder`, both plain absolute paths; from
// the root when `folder` is not under `top`.
void findExposed(const fs::path& top, const fs::path& folder, const Accounts::Source& accounts,
                 Findings& findings) {
    const bool under =
        std::mismatch(top.begin(), top.end(), folder.begin(), folder.end()).first == top.end();
    // The parts above `top` are not judged.
    const auto skipped = under ? std::distance(top.begin(), top.end()) - 1 : 0;
    fs::path partial;
    std::ptrdiff_t index = 0;
    for (const fs::path& part : folder) {
        partial /= part;
        if (index++ < skipped) continue;
        struct stat link {};
        if (::lstat(partial.c_str(), &link) != 0) return;
        if (S_ISLNK(link.st_mode) && !trustedOwner(link.st_uid)) {
            findings.add(partial, link);
            continue;
        }
        struct stat info {};
        if (::stat(partial.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
        if (isExposed(partial, info, accounts)) findings.add(partial, info);
    }
}

}  // namespace

std::vector<fs::path> exposedFoldersOnWay(const fs::path& top, const fs::path& folder,
                                          const Accounts::Source& accounts) {
    const fs::path start = top.is_absolute() ? plain(top) : fs::path("/");
    const fs::path written = plain(fs::absolute(folder));
    Findings findings;
    findExposed(start, written, accounts, findings);
    std::error_code error;
    const fs::path resolvedTop = fs::weakly_canonical(start, error);
    if (error) return findings.folders;
    const fs::path resolved = fs::weakly_canonical(written, error);
    if (error) return findings.folders;
    findExposed(resolvedTop, resolved, accounts, findings);
    return findings.folders;
}

std::optional<fs::path> exposedFolderOnWay(const fs::path& top, const fs::path& folder,
                                           const Accounts::Source& accounts) {
    std::vector<fs::path> exposed = exposedFoldersOnWay(top, folder, accounts);
    if (exposed.empty()) return std::nullopt;
    return std::move(exposed.front());
}

std::optional<Error> makeUserFolder(const fs::path& folder, const Accounts::Source& accounts) {
    if (folder.empty()) return failure("create", folder, ENOENT);
    const fs::path target = plain(folder);
    if (std::optional<fs::path> exposed = exposedFolderOnWay(Places::home().value_or("/"), target, accounts))
        return Error{"refuse", *exposed, make_error_code(InstallerError::exposedFolder)};
    return makeFolders(target, 0700);
}

}  // namespace pindle::Files
