/*
 * Reads files whole, from the start, from an offset or from the end, and lists, stamps and splits
 * them. The readers go through Files with links followed and turn failures into an empty optional;
 * readHead alone tells a failed read from a failed open. Each read opens the file anew, so calls
 * share no position.
 */
#include "RivirOzid/AgentFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "RivirOzid/Files.h"

namespace pindle::AgentFiles {

std::optional<std::string> readAll(const std::filesystem::path& file, std::size_t limit) {
    const Files::Contents contents = Files::read(file, limit, Files::Links::follow);
    if (contents.status != Files::Contents::Status::read) return std::nullopt;
    return contents.bytes;
}

std::optional<Head> readHead(const std::filesystem::path& file, std::size_t limit) {
    const Files::Input input(file, Files::Links::follow);
    if (!input.isOpen()) return std::nullopt;
    Head head;
    head.readError = !input.readUpTo(limit, head.bytes);
    // Bytes that arrived before the failure are dropped, so a broken read cannot pass for a short
    // file.
    if (head.readError) head.bytes.clear();
    return head;
}

std::optional<std::string> readRange(const std::filesystem::path& file, std::uint64_t offset,
                                     std::size_t limit) {
    const Files::Input input(file, Files::Links::follow);
    if (!input.isOpen()) return std::nullopt;
    // off_t is signed: a larger offset would not survive the cast, so it is refused before the
    // seek.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
        ::lseek(input.fd(), static_cast<off_t>(offset), SEEK_SET) < 0)
        return std::nullopt;
    std::string bytes;
    if (!input.readUpTo(limit, bytes)) return std::nullopt;
    return bytes;
}

std::optional<Stamp> stamp(const std::filesystem::path& file) {
    struct stat info {};
    if (file.empty() || ::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    const auto nanoseconds = [](const timespec& time) {
        return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    };
    return Stamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                 static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

std::optional<std::string> readTail(const std::filesystem::path& file, std::size_t limit) {
    const Files::Input input(file, Files::Links::follow);
    if (!input.isOpen()) return std::nullopt;
    // A file of 250 bytes with a limit of 100 is read from byte 150. A shorter one starts at 0,
    // where the unsigned subtraction would wrap.
    const std::uint64_t start = input.size() > limit ? input.size() - limit : 0;
    if (::lseek(input.fd(), static_cast<off_t>(start), SEEK_SET) < 0) return std::nullopt;
    std::string bytes;
    if (!input.readUpTo(limit, bytes)) return std::nullopt;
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
        // is_directory follows links, so the second test makes a link to a folder an ordinary
        // item: listed, not entered.
        const bool isFolder = it->is_directory(typeError) && !it->is_symlink(typeError);
        if (name.starts_with(".")) {
            // This has to come before the iterator advances, which is when it would descend.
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
        // A line feed after a carriage return stays inside the line: a, CR, LF, b, LF, c gives two
        // lines, the first being a, CR, LF, b.
        if (text[i] != '\n' || (i > 0 && text[i - 1] == '\r')) continue;
        if (i > start) result.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    if (start < text.size()) result.push_back(text.substr(start));
    return result;
}

}  // namespace pindle::AgentFiles
