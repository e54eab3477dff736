/*
 * Lets one holder at a time own a lock file: take() opens the file, checks it and locks it with
 * flock(), and the returned object owns the descriptor whose closing releases the lock. The file
 * is not deleted on release, so its presence alone does not mean that the lock is held.
 */
#include "bridge/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "RivirOzid/InstallerError.h"

namespace pindle {

namespace {

[[noreturn]] void fail(const std::filesystem::path& file, int error) {
    throw ObjectFault(FaultObject::lock, std::error_code(error, std::generic_category()), file);
}

// Something at the name that is not ours to lock: a link, a FIFO, another user's file.
[[noreturn]] void refuse(const std::filesystem::path& file) {
    throw ObjectFault(FaultObject::lock, std::error_code(EACCES, std::generic_category()), file,
                      InstallerError::unsafePath);
}

}  // namespace

std::filesystem::path InstanceLock::beside(const std::filesystem::path& socket) {
    std::filesystem::path file = socket;
    file += ".lock";
    return file;
}

std::optional<InstanceLock> InstanceLock::take(const std::filesystem::path& file) {
    // O_NOFOLLOW makes a link as the last path component fail with ELOOP, and O_CLOEXEC keeps an
    // exec'd program from inheriting the descriptor and with it the lock.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) {
        if (errno == ELOOP) refuse(file);
        fail(file, errno);
    }
    // Owns the descriptor from here on, so every throw or empty return below closes it.
    InstanceLock lock(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail(file, errno);
    if (!S_ISREG(info.st_mode) || info.st_uid != ::getuid()) refuse(file);
    // LOCK_NB reports a lock held elsewhere at once as EWOULDBLOCK; a call interrupted by a signal
    // is tried again.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return std::nullopt;
        if (errno != EINTR) fail(file, errno);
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
