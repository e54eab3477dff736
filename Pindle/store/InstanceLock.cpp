/*
 * Holds an exclusive advisory lock on a file next to a socket, for as long as the object that took
 * it lives. The path is derived from the socket's, the file is opened and checked, and then locked
 * without waiting. An empty result means another holder has the lock, while other failures throw.
 * Ownership is the descriptor itself: moving passes it on, and closing it releases the lock.
 */
#include "store/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace pindle {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& file, int error) {
    throw std::filesystem::filesystem_error(what, file,
                                            std::error_code(error, std::generic_category()));
}

}  // namespace

std::filesystem::path InstanceLock::beside(const std::filesystem::path& socket) {
    std::filesystem::path file = socket;
    file += ".lock";
    return file;
}

std::optional<InstanceLock> InstanceLock::take(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) fail("cannot open the lock file", file, errno);
    // Owns the descriptor from here on, so each throw or early return below closes it.
    InstanceLock lock(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail("cannot read the lock file", file, errno);
    if (!S_ISREG(info.st_mode) || info.st_uid != ::getuid())
        fail("not a lock file of this user", file, EACCES);
    // A signal may interrupt the call, so EINTR tries again.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return std::nullopt;
        if (errno != EINTR) fail("cannot lock", file, errno);
    }
    return lock;
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace pindle
