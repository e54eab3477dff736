#include "RivirOzid/Files.h"

#include "RivirOzid/Places.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "RivirOzid/Text.h"

namespace pindle::Files {

namespace {

namespace fs = std::filesystem;

Error failure(std::string action, const fs::path& path, int error = errno) {
    return Error{std::move(action), path, std::error_code(error, std::generic_category())};
}

// Closes on every way out; close() reports the result of a close the caller wants to see.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes the descriptor held and holds the other one's instead.
    void take(Descriptor& other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Writes, gives the mode, flushes and closes; the error names `path`.
std::optional<Error> fill(Descriptor& fd, std::string_view bytes, mode_t mode,
                          const fs::path& path) {
    if (!writeAll(fd.get(), bytes)) return failure("write", path);
    // The umask may only have taken bits away; this gives back exactly the mode asked for.
    if (::fchmod(fd.get(), mode) != 0) return failure("set the mode of", path);
    if (::fsync(fd.get()) != 0) return failure("flush", path);
    if (!fd.close()) return failure("write", path);
    return std::nullopt;
}

// Refuses a folder of ours that is not a real folder of this user closed to everyone else.
std::optional<Error> refuseUnlessPrivate(int fd, const fs::path& folder) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return failure("read", folder);
    if (!S_ISDIR(info.st_mode)) return failure("refuse", folder, ENOTDIR);
    if (info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        return failure("refuse", folder, EACCES);
    return std::nullopt;
}

// How many leading parts of `folder` lie above `ours`; every part after them is ours.
std::size_t partsAbove(const fs::path& folder, const fs::path& ours) {
    const std::size_t all = static_cast<std::size_t>(std::distance(folder.begin(), folder.end()));
    const fs::path top = plain(ours);
    auto part = folder.begin();
    std::size_t depth = 0;
    for (const fs::path& name : top) {
        if (part == folder.end() || *part != name) return all - 1;
        ++part;
        ++depth;
    }
    return depth == 0 ? all - 1 : depth - 1;
}

}  // namespace

fs::path plain(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
    return normal;
}

std::string Error::message() const {
    if (code == InstallerError::exposedFolder) return "someone else could change " + path.string();
    if (action == "refuse" && code == std::errc::not_a_directory) return "not a real folder: " + path.string();
    if (action == "refuse")
        return "not a private folder of this user: " + path.string() + " (" + code.message() + ")";
    return "cannot " + action + " " + path.string() + ": " + code.message();
}

std::error_code Error::reason() const {
    // A refused folder is either not private (another owner, a wider mode), not a folder at all
    // (a file, a link in its place), or on a way others could change.
    if (action != "refuse" || code == InstallerError::exposedFolder) return code;
    return code == std::errc::not_a_directory ? std::make_error_code(std::errc::file_exists)
                                              : make_error_code(InstallerError::unsafePath);
}

void raise(const Error& error) {
    throw fs::filesystem_error(error.message(), error.path, error.code);
}

void check(const std::optional<Error>& error) {
    if (error) raise(*error);
}

void check(const std::optional<Error>& error, FaultObject object) {
    if (error) throw ObjectFault(object, error->code, error->path, error->reason());
}

namespace {

// makePrivateFolder()'s walk; with `make` false nothing is made and a missing part ends it.
std::optional<Error> walkPrivateFolder(const fs::path& folder, const fs::path& ours, bool make) {
    if (folder.empty()) return failure("create", folder, ENOENT);
    const fs::path target = plain(folder);
    const std::size_t above = partsAbove(target, ours);
    // Each step goes from the descriptor of the folder checked before, so no link swapped in
    // on the way can send the next folder somewhere else.
    Descriptor at(::open(target.is_absolute() ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (at.get() < 0) return failure("create", folder);
    fs::path partial;
    std::size_t index = 0;
    for (const fs::path& part : target) {
        partial /= part;
        const std::size_t here = index++;
        const std::string name = part.string();
        if (name.empty() || part == target.root_path()) continue;
        const bool own = here >= above;
        bool made = false;
        if (make && ::mkdirat(at.get(), name.c_str(), 0700) == 0)
            made = true;
        else if (make && errno != EEXIST)
            return failure("create", folder);
        Descriptor next(::openat(at.get(), name.c_str(),
                                 O_PATH | O_DIRECTORY | O_CLOEXEC | (own ? O_NOFOLLOW : 0)));
        if (next.get() < 0) {
            const int error = errno;
            if (!make && error == ENOENT) return std::nullopt;
            if (own && (error == ENOTDIR || error == ELOOP))
                return failure("refuse", partial, ENOTDIR);
            return failure("create", folder, error);
        }
        if (made && ::fchmodat(at.get(), name.c_str(), 0700, 0) != 0)
            return failure("set the mode of", partial);
        if (own)
            if (std::optional<Error> refused = refuseUnlessPrivate(next.get(), partial))
                return refused;
        at.take(next);
    }
    return std::nullopt;
}

// The topmost of our own folders that holds `folder`, else `folder` itself.
fs::path ourTop(const fs::path& folder) {
    const fs::path target = plain(folder);
    std::optional<fs::path> top;
    for (const std::optional<fs::path>& own :
         {Places::supportFolder(), Places::logFolder(), Places::configFolder()}) {
        if (!own || own->empty()) continue;
        const fs::path normal = plain(*own);
        const fs::path rest = target.lexically_relative(normal);
        if (rest.empty() || *rest.begin() == "..") continue;
        if (!top || std::distance(normal.begin(), normal.end()) <
                        std::distance(top->begin(), top->end()))
            top = normal;
    }
    return top.value_or(target);
}

}  // namespace

std::optional<Error> makePrivateFolder(const fs::path& folder, const fs::path& ours) {
    return walkPrivateFolder(folder, ours, true);
}

std::optional<Error> privateFolderRefusal(const fs::path& folder) {
    return walkPrivateFolder(folder, ourTop(folder), false);
}

std::optional<Error> makePrivateFolder(const fs::path& folder) {
    return makePrivateFolder(folder, ourTop(folder));
}

std::optional<Error> makeFolders(const fs::path& folder, mode_t mode) {
    if (folder.empty()) return failure("create", folder, ENOENT);
    fs::path partial;
    for (const fs::path& part : plain(folder)) {
        partial /= part;
        if (::mkdir(partial.c_str(), mode) == 0) {
            // The umask may have taken bits away, or left the group's.
            if (::chmod(partial.c_str(), mode) != 0) return failure("set the mode of", partial);
        } else if (errno != EEXIST) {
            return failure("create", folder);
        }
    }
    struct stat info {};
    if (::stat(partial.c_str(), &info) != 0) return failure("create", folder);
    if (!S_ISDIR(info.st_mode)) return failure("refuse", partial, ENOTDIR);
    return std::nullopt;
}

namespace {

// No file a person names ends in this by chance.
constexpr std::string_view temporaryMark = ".pindle-tmp-";
constexpr std::size_t uniqueLength = 6;  // mkostemp's "XXXXXX"

fs::path folderOf(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

std::string temporaryPrefix(const fs::path& file) {
    return "." + file.filename().string() + std::string(temporaryMark);
}

bool isLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

fs::path temporaryName(const fs::path& file, std::string_view unique) {
    return folderOf(file) / (temporaryPrefix(file) + std::string(unique));
}

bool isTemporaryOf(const fs::path& file, std::string_view name) {
    const std::string prefix = temporaryPrefix(file);
    return name.size() == prefix.size() + uniqueLength && name.starts_with(prefix) &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       isLetterOrDigit);
}

std::optional<Error> writeTemporary(const fs::path& file, std::string_view bytes, mode_t mode,
                                    fs::path& temporary) {
    std::string name = temporaryName(file, "XXXXXX").string();
    Descriptor fd(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.get() < 0) return failure("create a temporary file for", file);
    std::optional<Error> error = fill(fd, bytes, mode, file);
    if (error) {
        ::unlink(name.c_str());
        return error;
    }
    temporary = name;
    return std::nullopt;
}

std::optional<Error> writeAtomically(const fs::path& file, std::string_view bytes, mode_t mode) {
    fs::path temporary;
    if (std::optional<Error> error = writeTemporary(file, bytes, mode, temporary)) return error;
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const Error error = failure("replace", file);
        ::unlink(temporary.c_str());
        return error;
    }
    syncFolder(folderOf(file));
    return std::nullopt;
}

Input::Input(const fs::path& file, Links links) {
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (links == Links::refuse ? O_NOFOLLOW : 0);
    const int fd = ::open(file.c_str(), flags);
    if (fd < 0) {
        error_ = errno;
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error_ = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return;
    }
    fd_ = fd;
    size_ = info.st_size < 0 ? 0 : static_cast<std::uint64_t>(info.st_size);
    owner_ = info.st_uid;
    mode_ = info.st_mode;
    group_ = info.st_gid;
}

Input::~Input() {
    if (fd_ >= 0) ::close(fd_);
}

bool Input::readUpTo(std::size_t limit, std::string& out) const {
    char buffer[65536];
    while (out.size() < limit) {
        const ssize_t got = ::read(fd_, buffer, std::min(sizeof buffer, limit - out.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

bool Input::holdsAt(std::uint64_t offset, std::string_view expected) const {
    std::string bytes(expected.size(), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd_, bytes.data() + got, bytes.size() - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return bytes == expected;
}

Contents read(const fs::path& file, std::size_t limit, Links links) {
    Contents result;
    const Input input(file, links);
    if (!input.isOpen()) {
        const int error = input.error();
        // Nothing at the name, or a file where a folder on the way should be.
        if (error == ENOENT || error == ENOTDIR) return result;
        result.status = Contents::Status::unreadable;
        // A link where links are refused is unsafe rather than a loop of links.
        result.error = error == ELOOP && links == Links::refuse
                           ? make_error_code(InstallerError::unsafePath)
                           : std::error_code(error, std::generic_category());
        result.problem = error == ELOOP                     ? "a link, not a file"
                         : error == EINVAL || error == EISDIR ? "not a regular file"
                                                              : std::strerror(error);
        return result;
    }
    const auto refuseAsTooLarge = [&] {
        result.status = Contents::Status::unreadable;
        result.tooLarge = true;
        result.error = std::error_code(EFBIG, std::generic_category());
        result.problem = "larger than " + std::to_string(limit) + " bytes";
        result.bytes.clear();
        return result;
    };
    if (input.size() > limit) return refuseAsTooLarge();
    result.bytes.reserve(static_cast<std::size_t>(input.size()));
    // One byte more than allowed tells a file that grew past the limit since it was opened.
    if (!input.readUpTo(limit == std::string::npos ? limit : limit + 1, result.bytes)) {
        result.status = Contents::Status::unreadable;
        result.error = std::error_code(errno, std::generic_category());
        result.problem = result.error.message();
        result.bytes.clear();
        return result;
    }
    if (result.bytes.size() > limit) return refuseAsTooLarge();
    result.status = Contents::Status::read;
    result.owner = input.owner();
    result.mode = input.mode();
    result.group = input.group();
    return result;
}

void logRefusal(const fs::path& file, std::string_view problem) {
    // The path may come from an agent's folder: no control character of it reaches a terminal.
    std::string line = Text::withoutControls("pindle: not read " + file.string() + ": " + std::string(problem));
    line += '\n';
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

namespace {

constexpr std::string_view asideMark = ".unreadable";
// Copies are counted up to here. A pile whose newest copy of ours has a larger number (a name
// made by hand, or left by a count gone astray) is renumbered from 1 first, in its order: the
// count stays a plain integer, and no name of ours falls out of it.
constexpr std::uint64_t asideNumberLimit = 999'999'999;

// A copy's number as its name spells it, of any length: ordered by length, then digit by digit.
struct AsideNumber {
    std::string digits;

    bool operator<(const AsideNumber& other) const {
        if (digits.size() != other.digits.size()) return digits.size() < other.digits.size();
        return digits < other.digits;
    }
    // Nothing past asideNumberLimit.
    std::optional<std::uint64_t> value() const {
        if (digits.size() > 9) return std::nullopt;
        const std::uint64_t number = std::stoull(digits);
        return number <= asideNumberLimit ? std::optional(number) : std::nullopt;
    }
};

// The number of a copy's name beside `file`: 1 for "<file>.unreadable", N for
// "<file>.unreadable-N" (N from 2, in plain decimal, of any length); nothing for any other name.
std::optional<AsideNumber> asideNumber(const fs::path& file, std::string_view name) {
    const std::string stem = file.filename().string() + std::string(asideMark);
    if (!name.starts_with(stem)) return std::nullopt;
    name.remove_prefix(stem.size());
    if (name.empty()) return AsideNumber{"1"};
    if (!name.starts_with('-')) return std::nullopt;
    name.remove_prefix(1);
    if (name.empty() || name.front() == '0' || name == "1" ||
        !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return AsideNumber{std::string(name)};
}

fs::path asideName(const fs::path& file, std::uint64_t number) {
    fs::path copy = file;
    copy += std::string(asideMark);
    if (number > 1) copy += "-" + std::to_string(number);
    return copy;
}

struct AsideCopy {
    fs::path path;
    // A regular file of this user: one of our copies, which count and may go. Anything else
    // that took such a name is only in the way.
    bool ours = false;
};
using AsideCopies = std::map<AsideNumber, AsideCopy>;

// Everything beside `file` with a copy's name, by number.
AsideCopies asideCopies(const fs::path& file) {
    AsideCopies copies;
    std::error_code error;
    for (fs::directory_iterator it(folderOf(file), error), end; !error && it != end; it.increment(error))
        if (auto number = asideNumber(file, it->path().filename().string())) {
            struct stat info {};
            const bool ours = ::lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                              info.st_uid == ::getuid();
            copies.emplace(std::move(*number), AsideCopy{it->path(), ours});
        }
    return copies;
}

// Removes our copies older than the newest asideKept, `made` (the one just made) always among
// those kept.
void pruneAside(const fs::path& file, const fs::path& made) {
    const AsideCopies copies = asideCopies(file);
    std::size_t kept = 1;
    for (auto it = copies.rbegin(); it != copies.rend(); ++it) {
        if (!it->second.ours || it->second.path == made) continue;
        if (kept < asideKept) {
            ++kept;
            continue;
        }
        ::unlink(it->second.path.c_str());
    }
}

int renameNoReplace(const fs::path& from, const fs::path& to);

// Gives our copies the lowest free numbers, keeping their order.
void renumberAside(const fs::path& file, const AsideCopies& copies) {
    std::uint64_t next = 1;
    for (const auto& [number, copy] : copies) {
        if (!copy.ours) continue;
        for (;; ++next) {
            if (!(AsideNumber{std::to_string(next)} < number)) {
                // Already as low as it goes.
                next = *number.value() + 1;
                break;
            }
            const int error = renameNoReplace(copy.path, asideName(file, next));
            if (error == EEXIST) continue;
            // The rest keep their numbers, after those renumbered: the order still holds.
            if (error != 0) return;
            ++next;
            break;
        }
    }
}

// The number after our newest copy's that no name beside `file` takes.
std::uint64_t nextAsideNumber(const fs::path& file) {
    AsideCopies copies = asideCopies(file);
    const auto newest = [&]() -> std::optional<AsideNumber> {
        for (auto it = copies.rbegin(); it != copies.rend(); ++it)
            if (it->second.ours) return it->first;
        return std::nullopt;
    };
    std::optional<AsideNumber> last = newest();
    if (last && !last->value()) {
        renumberAside(file, copies);
        copies = asideCopies(file);
        last = newest();
    }
    std::uint64_t number = 1;
    if (last && last->value()) {
        number = *last->value() + 1;
    } else if (last) {
        // Renaming failed: counting goes on after the largest number it can hold.
        for (const auto& [taken, copy] : copies)
            if (copy.ours && taken.value()) number = *taken.value() + 1;
    }
    while (copies.count(AsideNumber{std::to_string(number)})) ++number;
    return number;
}

// Tries `put` on the name after our newest copy's, and on the next while the name is taken
// (EEXIST), then keeps the pile to its size; the name it succeeded with.
template <class Put>
std::optional<fs::path> putAside(const fs::path& file, Put put) {
    std::uint64_t number = nextAsideNumber(file);
    // Names taken meanwhile by another writer; past these something else is wrong.
    constexpr int tries = 100;
    for (int n = 0; n < tries; ++n, ++number) {
        const fs::path copy = asideName(file, number);
        const int error = put(copy);
        if (error == EEXIST) continue;
        if (error != 0) return std::nullopt;
        pruneAside(file, copy);
        return copy;
    }
    return std::nullopt;
}

// Renames without replacing what is at `to`: 0 or an errno value.
int renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without it: a second name, then the first one goes.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    return ::unlink(from.c_str()) == 0 ? 0 : errno;
}

}  // namespace

std::optional<fs::path> keepAside(const fs::path& file, std::string_view bytes) {
    return putAside(file, [&](const fs::path& copy) {
        const std::optional<Error> error = createExclusive(copy, bytes, 0600);
        return error ? error->code.value() : 0;
    });
}

std::optional<fs::path> moveAside(const fs::path& file) {
    std::optional<fs::path> moved = putAside(file, [&](const fs::path& copy) { return renameNoReplace(file, copy); });
    if (moved) syncFolder(folderOf(file));
    return moved;
}

std::size_t removeStaleTemporaries(const fs::path& file, fs::file_time_type before) {
    std::size_t removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(folderOf(file), error), end; !error && it != end;
         it.increment(error)) {
        if (!isTemporaryOf(file, it->path().filename().string())) continue;
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::getuid())
            continue;
        std::error_code timeError;
        const fs::file_time_type changed = fs::last_write_time(it->path(), timeError);
        if (timeError || changed >= before) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

std::optional<Error> createExclusive(const fs::path& file, std::string_view bytes, mode_t mode) {
    Descriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         mode & 0600));
    if (fd.get() < 0) return failure("create", file);
    std::optional<Error> error = fill(fd, bytes, mode, file);
    if (error) ::unlink(file.c_str());
    return error;
}

void syncFolder(const fs::path& folder) {
    Descriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace pindle::Files
