#include "RivirOzid/FolderTrust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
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

// Whether `path` lies strictly above `top`: such folders are not judged.
bool above(const fs::path& path, const fs::path& top) {
    if (std::distance(path.begin(), path.end()) >= std::distance(top.begin(), top.end())) return false;
    return std::mismatch(path.begin(), path.end(), top.begin(), top.end()).first == path.end();
}

// One name still to be walked. Names of a link's target carry no place of their own as the user
// wrote it; the last of them stands for the link, and is named by what stood for the link.
struct Step {
    fs::path name;
    bool written = true;
    std::optional<fs::path> standsFor;
};

// The kernel follows at most this many links in one path, then fails.
constexpr int linkBudget = 40;

// The exposed folders and links on the way to `folder` (a plain absolute path), walked as the
// kernel resolves it, one name at a time: every folder entered is judged, unless it lies above
// `tops`; every link met is judged by its owner, and what it points at is walked in turn from
// the folder that holds it, so a link that leads to another link, in a folder of anyone's, is
// judged as the first one is. A folder is named as the user wrote it where it stands on the way
// as written (a link's target by the link's name), elsewhere by where it is.
void findExposed(const std::vector<fs::path>& tops, const fs::path& folder, const Accounts::Source& accounts,
                 Findings& findings) {
    std::deque<Step> steps;
    for (const fs::path& part : folder.relative_path())
        if (!part.empty()) steps.push_back(Step{part, true, std::nullopt});
    fs::path current = "/";
    fs::path shown = "/";
    int links = 0;
    while (!steps.empty()) {
        Step step = std::move(steps.front());
        steps.pop_front();
        if (step.name == "." || step.name == "..") {
            if (step.name == "..") current = current.parent_path();
            if (step.written) shown = shown.parent_path();
            if (step.standsFor) shown = *step.standsFor;
            continue;
        }
        const fs::path next = current / step.name;
        const fs::path named = step.written ? shown / step.name : step.standsFor.value_or(next);
        struct stat link {};
        if (::lstat(next.c_str(), &link) != 0) return;
        if (S_ISLNK(link.st_mode)) {
            if (!trustedOwner(link.st_uid)) findings.add(step.written ? named : next, link);
            std::error_code error;
            const fs::path target = fs::read_symlink(next, error);
            if (error || ++links > linkBudget) return;
            std::vector<Step> expansion;
            for (const fs::path& part : target.relative_path())
                if (!part.empty()) expansion.push_back(Step{part, false, std::nullopt});
            if (expansion.empty()) expansion.push_back(Step{".", false, std::nullopt});
            expansion.back().standsFor = named;
            steps.insert(steps.begin(), expansion.begin(), expansion.end());
            if (target.is_absolute()) current = "/";
            continue;
        }
        if (!S_ISDIR(link.st_mode)) return;
        const bool judged =
            std::none_of(tops.begin(), tops.end(), [&](const fs::path& top) { return above(next, top); });
        if (judged && isExposed(next, link, accounts)) findings.add(named, link);
        current = next;
        shown = named;
    }
}

}  // namespace

std::vector<fs::path> exposedFoldersOnWay(const fs::path& top, const fs::path& folder,
                                          const Accounts::Source& accounts) {
    // Outside `top` every folder is judged, from the root.
    const fs::path start = top.is_absolute() ? plain(top) : fs::path("/");
    const fs::path written = plain(fs::absolute(folder));
    std::vector<fs::path> tops{start};
    std::error_code error;
    if (fs::path resolved = fs::weakly_canonical(start, error); !error) tops.push_back(std::move(resolved));
    Findings findings;
    findExposed(tops, written, accounts, findings);
    return findings.folders;
}

std::optional<fs::path> exposedFolderOnWay(const fs::path& top, const fs::path& folder,
                                           const Accounts::Source& accounts) {
    std::vector<fs::path> exposed = exposedFoldersOnWay(top, folder, accounts);
    if (exposed.empty()) return std::nullopt;
    return std::move(exposed.front());
}

bool onlyUserMayChange(const fs::path& file, const Contents& contents, const Accounts::Source& accounts) {
    if (contents.owner != ::getuid()) return false;
    struct stat info {};
    info.st_mode = contents.mode;
    info.st_gid = contents.group;
    return Accounts::onlyUserMayWrite(file, info, ::getuid(), accounts);
}

std::optional<Error> makeUserFolder(const fs::path& folder, const Accounts::Source& accounts) {
    if (folder.empty()) return failure("create", folder, ENOENT);
    const fs::path target = plain(folder);
    if (std::optional<fs::path> exposed = exposedFolderOnWay(Places::home().value_or("/"), target, accounts))
        return Error{"refuse", *exposed, make_error_code(InstallerError::exposedFolder)};
    return makeFolders(target, 0700);
}

}  // namespace pindle::Files
