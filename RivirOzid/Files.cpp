#include "RivirOzid/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

std::optional<Error> refuseUnlessPrivate(const fs::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return failure("read", folder);
    if (!S_ISDIR(info.st_mode)) return failure("refuse", folder, ENOTDIR);
    if (info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        return failure("refuse", folder, EACCES);
    return std::nullopt;
}

}  // namespace

std::string Error::message() const {
    if (action == "refuse")
        return "not a private folder of this user: " + path.string() + " (" + code.message() + ")";
    return "cannot " + action + " " + path.string() + ": " + code.message();
}

void raise(const Error& error) {
    throw fs::filesystem_error(error.message(), error.path, error.code);
}

void check(const std::optional<Error>& error) {
    if (error) raise(*error);
}

std::optional<Error> makePrivateFolder(const fs::path& folder) {
    if (folder.empty()) return failure("create", folder, ENOENT);
    fs::path partial;
    for (const fs::path& component : folder) {
        partial /= component;
        if (::mkdir(partial.c_str(), 0700) == 0) {
            if (::chmod(partial.c_str(), 0700) != 0) return failure("set the mode of", partial);
        } else if (errno != EEXIST) {
            return failure("create", partial);
        }
    }
    return refuseUnlessPrivate(folder);
}

std::optional<Error> writeAtomically(const fs::path& file, std::string_view bytes, mode_t mode) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::string name = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    Descriptor fd(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.get() < 0) return failure("create a temporary file for", file);
    const fs::path temporary = name;
    std::optional<Error> error = fill(fd, bytes, mode, file);
    if (!error && ::rename(temporary.c_str(), file.c_str()) != 0) error = failure("replace", file);
    if (error) {
        ::unlink(temporary.c_str());
        return error;
    }
    syncFolder(folder);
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
        error_ = EINVAL;
        return;
    }
    fd_ = fd;
    size_ = info.st_size < 0 ? 0 : static_cast<std::uint64_t>(info.st_size);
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

Contents read(const fs::path& file, std::size_t limit, Links links) {
    Contents result;
    const Input input(file, links);
    if (!input.isOpen()) {
        const int error = input.error();
        // Nothing at the name, or a file where a folder on the way should be.
        if (error == ENOENT || error == ENOTDIR) return result;
        result.status = Contents::Status::unreadable;
        result.problem = error == ELOOP   ? "a link, not a file"
                         : error == EINVAL ? "not a regular file"
                                           : std::strerror(error);
        return result;
    }
    const auto refuseAsTooLarge = [&] {
        result.status = Contents::Status::unreadable;
        result.tooLarge = true;
        result.problem = "larger than " + std::to_string(limit) + " bytes";
        result.bytes.clear();
        return result;
    };
    if (input.size() > limit) return refuseAsTooLarge();
    result.bytes.reserve(static_cast<std::size_t>(input.size()));
    // One byte more than allowed tells a file that grew past the limit since it was opened.
    if (!input.readUpTo(limit == std::string::npos ? limit : limit + 1, result.bytes)) {
        result.status = Contents::Status::unreadable;
        result.problem = std::strerror(errno);
        result.bytes.clear();
        return result;
    }
    if (result.bytes.size() > limit) return refuseAsTooLarge();
    result.status = Contents::Status::read;
    return result;
}

void logRefusal(const fs::path& file, std::string_view problem) {
    // The path may come from an agent's folder: no control character of it reaches a terminal.
    std::string line = Text::withoutControls("pindle: not read " + file.string() + ": " + std::string(problem));
    line += '\n';
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

std::optional<fs::path> keepAside(const fs::path& file, std::string_view bytes) {
    constexpr int names = 100;
    for (int n = 1; n <= names; ++n) {
        fs::path copy = file;
        copy += ".unreadable";
        if (n > 1) copy += "-" + std::to_string(n);
        const std::optional<Error> error = createExclusive(copy, bytes, 0600);
        if (!error) return copy;
        if (error->code.value() != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

std::size_t removeStaleTemporaries(const fs::path& file, fs::file_time_type before) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const std::string prefix = "." + file.filename().string() + ".";
    constexpr std::size_t suffixLength = 6;  // what mkostemp puts in place of "XXXXXX"
    std::size_t removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + suffixLength || !name.starts_with(prefix)) continue;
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
