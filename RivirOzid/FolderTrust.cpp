#include "RivirOzid/FolderTrust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <system_error>

#include "RivirOzid/InstallerError.h"
#include "RivirOzid/Places.h"

namespace pindle::Files {

namespace {

namespace fs = std::filesystem;

Error failure(std::string action, const fs::path& path, int error = errno) {
    return Error{std::move(action), path, std::error_code(error, std::generic_category())};
}

// Whether someone other than this user could change what is in the folder.
bool isExposed(const struct stat& info, const Accounts::Source& accounts) {
    if (info.st_uid != ::getuid() && info.st_uid != 0) return true;
    // Others may add to a sticky folder, but not take away or rename what is not theirs.
    if ((info.st_mode & S_ISVTX) != 0) return false;
    return !Accounts::onlyUserMayWrite(info.st_mode, info.st_gid, ::getuid(), accounts);
}

// The first exposed folder from `top` down to `folder`, both plain absolute paths; the root
// when `folder` is not under `top`.
std::optional<fs::path> firstExposed(const fs::path& top, const fs::path& folder,
                                     const Accounts::Source& accounts) {
    const bool under =
        std::mismatch(top.begin(), top.end(), folder.begin(), folder.end()).first == top.end();
    // The parts above `top` are not judged.
    const auto skipped = under ? std::distance(top.begin(), top.end()) - 1 : 0;
    fs::path partial;
    std::ptrdiff_t index = 0;
    for (const fs::path& part : folder) {
        partial /= part;
        if (index++ < skipped) continue;
        struct stat info {};
        if (::stat(partial.c_str(), &info) != 0) return std::nullopt;
        if (!S_ISDIR(info.st_mode)) return std::nullopt;
        if (isExposed(info, accounts)) return partial;
    }
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> exposedFolderOnWay(const fs::path& top, const fs::path& folder,
                                           const Accounts::Source& accounts) {
    const fs::path start = top.is_absolute() ? plain(top) : fs::path("/");
    const fs::path written = plain(fs::absolute(folder));
    if (auto exposed = firstExposed(start, written, accounts)) return exposed;
    std::error_code error;
    const fs::path resolvedTop = fs::weakly_canonical(start, error);
    if (error) return std::nullopt;
    const fs::path resolved = fs::weakly_canonical(written, error);
    if (error) return std::nullopt;
    return firstExposed(resolvedTop, resolved, accounts);
}

std::optional<Error> makeUserFolder(const fs::path& folder, const Accounts::Source& accounts) {
    if (folder.empty()) return failure("create", folder, ENOENT);
    const fs::path target = plain(folder);
    if (std::optional<fs::path> exposed = exposedFolderOnWay(Places::home().value_or("/"), target, accounts))
        return Error{"refuse", *exposed, make_error_code(InstallerError::exposedFolder)};
    fs::path partial;
    for (const fs::path& part : target) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) == 0) {
            // The umask may have taken bits away.
            if (::chmod(partial.c_str(), 0700) != 0) return failure("set the mode of", partial);
        } else if (errno != EEXIST) {
            return failure("create", folder);
        }
    }
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) return failure("create", folder);
    if (!S_ISDIR(info.st_mode)) return failure("refuse", target, ENOTDIR);
    return std::nullopt;
}

}  // namespace pindle::Files
