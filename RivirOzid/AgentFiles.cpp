#include "RivirOzid/AgentFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace pindle::AgentFiles {

namespace {

// Opens a regular file for reading, or gives -1.
int openRegular(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads up to `limit` bytes (all when limit is npos); false on a read error.
bool readUpTo(int fd, std::size_t limit, std::string& out) {
    char buffer[65536];
    while (out.size() < limit) {
        const std::size_t want = std::min(sizeof buffer, limit - out.size());
        const ssize_t got = ::read(fd, buffer, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

}  // namespace

std::optional<std::string> readAll(const std::filesystem::path& file) {
    const int fd = openRegular(file);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    const bool ok = readUpTo(fd, std::string::npos, bytes);
    ::close(fd);
    if (!ok) return std::nullopt;
    return bytes;
}

std::optional<Head> readHead(const std::filesystem::path& file, std::size_t limit) {
    const int fd = openRegular(file);
    if (fd < 0) return std::nullopt;
    Head head;
    head.readError = !readUpTo(fd, limit, head.bytes);
    if (head.readError) head.bytes.clear();
    ::close(fd);
    return head;
}

std::optional<std::string> readRange(const std::filesystem::path& file, std::uint64_t offset,
                                     std::size_t limit) {
    const int fd = openRegular(file);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    // A failed seek leaves the position at the start, which would read the wrong bytes.
    const bool placed =
        ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
    if (placed && !readUpTo(fd, limit, bytes)) bytes.clear();
    ::close(fd);
    return bytes;
}

std::vector<std::filesystem::path> files(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::vector<fs::path> result;
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    if (error) return result;
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        const bool isFolder = it->is_directory(typeError) && !it->is_symlink(typeError);
        if (name.starts_with(".")) {
            if (isFolder) it.disable_recursion_pending();
            continue;
        }
        if (!isFolder) result.push_back(it->path());
    }
    return result;
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' || (i > 0 && text[i - 1] == '\r')) continue;
        if (i > start) result.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    if (start < text.size()) result.push_back(text.substr(start));
    return result;
}

}  // namespace pindle::AgentFiles
