#include "RivirOzid/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "RivirOzid/Files.h"

namespace pindle {

namespace {

// Opens the log for appending without following a link or waiting on a FIFO, then checks on
// the descriptor that a regular file was opened. -1 on any failure.
int openRegular(const std::filesystem::path& file, mode_t mode, struct stat& info) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                          mode);
    if (fd < 0) return -1;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Two threads of ours that both find the log full would otherwise rotate twice.
std::mutex& writing() {
    static std::mutex lock;
    return lock;
}

}  // namespace

std::filesystem::path LogFile::rotated() const {
    if (kind_.rotateAbove == 0) return {};
    std::filesystem::path older = file_;
    older += std::string(kind_.rotatedSuffix);
    return older;
}

bool LogFile::append(std::string_view text) const {
    if (kind_.makesFolder && file_.has_parent_path() && Files::makePrivateFolder(file_.parent_path())) return false;
    const std::lock_guard<std::mutex> hold(writing());
    struct stat info {};
    int fd = openRegular(file_, kind_.mode, info);
    if (fd < 0) return false;
    if (kind_.rotateAbove > 0 && static_cast<std::uintmax_t>(info.st_size) > kind_.rotateAbove) {
        // The name is moved, never followed; when the move fails the line still goes into the
        // full file.
        if (std::rename(file_.c_str(), rotated().c_str()) == 0) {
            ::close(fd);
            fd = openRegular(file_, kind_.mode, info);
            if (fd < 0) return false;
        }
    }
    const bool whole = writeAll(fd, text);
    ::close(fd);
    return whole;
}

namespace {

std::optional<struct stat> linkStatus(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return info;
}

}  // namespace

OpenLog::~OpenLog() {
    if (fd_ >= 0) ::close(fd_);
}

void OpenLog::forget() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    folder_.reset();
}

bool OpenLog::folderReady() {
    const std::filesystem::path& file = log_.path();
    if (!log_.kind().makesFolder || !file.has_parent_path()) return true;
    const std::filesystem::path folder = file.parent_path();
    const auto mark = [&]() -> std::optional<Mark> {
        const std::optional<struct stat> info = linkStatus(folder);
        if (!info) return std::nullopt;
        return Mark{info->st_dev, info->st_ino, info->st_uid, info->st_mode};
    };
    if (folder_ && mark() == folder_) return true;
    forget();
    ++judgements_;
    if (Files::makePrivateFolder(folder)) return false;
    folder_ = mark();
    return folder_.has_value();
}

bool OpenLog::fileReady() {
    if (fd_ >= 0) {
        struct stat open {};
        const std::optional<struct stat> named = linkStatus(log_.path());
        if (::fstat(fd_, &open) == 0 && named && named->st_dev == open.st_dev && named->st_ino == open.st_ino)
            return true;
        ::close(fd_);
        fd_ = -1;
    }
    struct stat info {};
    fd_ = openRegular(log_.path(), log_.kind().mode, info);
    opens_ += fd_ >= 0;
    return fd_ >= 0;
}

bool OpenLog::append(std::string_view text) {
    if (!folderReady()) return false;
    const std::lock_guard<std::mutex> hold(writing());
    if (!fileReady()) return false;
    struct stat info {};
    if (log_.kind().rotateAbove > 0 && ::fstat(fd_, &info) == 0 &&
        static_cast<std::uintmax_t>(info.st_size) > log_.kind().rotateAbove &&
        std::rename(log_.path().c_str(), log_.rotated().c_str()) == 0 && !fileReady())
        return false;
    if (writeAll(fd_, text)) return true;
    // The disk may be full, the file gone bad: everything is judged again next time.
    forget();
    return false;
}

}  // namespace pindle
