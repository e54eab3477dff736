#include "RivirOzid/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
