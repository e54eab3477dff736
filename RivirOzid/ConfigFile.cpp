/*
 * Reads and checks JSON configuration text, and swaps in new contents after checking that the file
 * is still what the caller read. A caller keeps the bytes it read and hands them to the
 * replacement as what it expects to find; passing none means that no file was there. New contents
 * go to a temporary file first and then take the real name. Failures come out as exceptions, while
 * a missing file is an empty optional.
 */
#include "RivirOzid/ConfigFile.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "RivirOzid/Files.h"
#include "RivirOzid/InstallerError.h"
#include "RivirOzid/BoundedJson.h"

namespace pindle::ConfigFile {

namespace {

// Deeper nesting than this is refused before anything walks the tree recursively.
constexpr int maxNesting = 512;

// The error is passed by value, so later calls that change errno cannot alter it. filesystem_error
// is a system_error, so the handler in replace sees these too.
[[noreturn]] void throwErrno(int error, const std::filesystem::path& path, const char* what) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Owns one descriptor and closes it on every way out of a scope, exceptions included. A negative
// value from a failed open is held but not closed. Copying is off because two owners would close
// the same number twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Puts `from` at `to` only when nothing is at `to`.
bool moveIfAbsent(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The check and the move are one step, so a file created at `to` at the last moment is not
    // overwritten; it shows up as EEXIST.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) throwErrno(errno, to, "rename");
    // File systems without the no-replace rename: link() fails on an existing name too.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return false;
        throwErrno(errno, to, "link");
    }
    ::unlink(from.c_str());
    return true;
}

}  // namespace

nlohmann::json parseStrict(std::string_view text) {
    // The library would skip a byte-order mark silently, so it has to be caught before parsing.
    if (text.starts_with("\xEF\xBB\xBF")) throw InvalidJson("byte-order mark before the JSON text");
    // The parser takes NUL for the end of its input and would ignore whatever follows.
    if (text.find('\0') != std::string_view::npos) throw InvalidJson("NUL byte in the JSON text");
    if (!BoundedJson::nestingWithin(text, maxNesting)) throw InvalidJson("JSON nested too deeply");
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::out_of_range& error) {
        // Raised for a number that no double can hold, such as 1e999. A syntax error is not caught
        // here and leaves as the library's own parse_error.
        throw InvalidJson(error.what());
    }
}

nlohmann::json parseObject(std::string_view text) {
    auto value = parseStrict(text);
    if (!value.is_object()) throw std::system_error(InstallerError::invalidConfig);
    return value;
}

// An empty or blank file counts as a configuration without settings. Only JSON's four whitespace
// characters qualify.
nlohmann::json parseObjectOrEmpty(std::string_view text) {
    if (text.find_first_not_of(" \t\n\r") == std::string_view::npos) return nlohmann::json::object();
    return parseObject(text);
}

// The lead byte gives the length and the top bits, and each following byte adds six more: E2 82 AC
// goes 0x2, 0x82, 0x20AC. Empty input is valid.
bool isValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        std::size_t length;
        char32_t cp;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            length = 2;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (i + length > bytes.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(bytes[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Indexed by sequence length, this refuses characters written longer than needed: C0 AF
        // would decode to 0x2F, below the 0x80 that two bytes must reach. Surrogates and values
        // above 0x10FFFF are refused as well.
        static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

bool isSymlink(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::optional<std::string> read(const std::filesystem::path& path, bool followLinks) {
    // Non-blocking, so that a FIFO in the file's place cannot hang the caller.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW);
    Fd fd(::open(path.c_str(), flags));
    if (fd.get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        // ELOOP can also come from a loop of links among the parent folders, so the name itself is
        // looked at before it is called unsafe.
        if (errno == ELOOP && !followLinks && isSymlink(path))
            throw std::system_error(InstallerError::unsafePath);
        throwErrno(errno, path, "open");
    }
    struct stat st {};
    // Asked of the open descriptor and not of the path, so the checks apply to the very file that
    // is read below.
    if (::fstat(fd.get(), &st) != 0) throwErrno(errno, path, "stat");
    if (S_ISDIR(st.st_mode)) throwErrno(EISDIR, path, "read");
    if (!S_ISREG(st.st_mode)) throwErrno(EINVAL, path, "read");
    // An agent's configuration takes kilobytes; one of absurd size is refused, not read.
    if (static_cast<std::uint64_t>(st.st_size) > Files::wholeFileLimit) throwErrno(EFBIG, path, "read");
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno, path, "read");
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        // Checked again while reading, because the file can grow after its size was taken.
        if (bytes.size() > Files::wholeFileLimit) throwErrno(EFBIG, path, "read");
    }
    return bytes;
}

void requireWritable(const std::filesystem::path& path) {
    if (::access(path.c_str(), W_OK) != 0) throwErrno(errno, path, "access");
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throwErrno(errno, path, "stat");
    // access() lets root write even a read-only file. Requiring at least one write bit respects
    // the read-only mark for root too.
    if ((st.st_mode & 0222) == 0) throwErrno(EACCES, path, "access");
}

std::string uuidText() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        got += static_cast<std::size_t>(n);
    }
    // Sets the version digit to 4 and, on the next line, the variant bits to 10: 0x3A becomes
    // 0x4A, and 0xFF becomes 0xBF. The other 122 bits stay random.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

void createExclusive(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    Files::check(Files::createExclusive(path, bytes, mode));
}

// The name is the file's own with a suffix, so the backup lies beside it. The random digits keep
// two backups made in the same millisecond apart, and the mode is private whatever the original's
// was.
std::filesystem::path writeBackup(const std::filesystem::path& file, std::string_view bytes) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    std::filesystem::path backup = file;
    backup += ".pindle-backup-" + std::to_string(ms) + "-" + uuidText().substr(0, 8);
    createExclusive(backup, bytes, 0600);
    return backup;
}

void replace(const std::filesystem::path& file, std::string_view bytes,
             const std::optional<std::string>& expected) {
    // The user's file keeps the mode the user gave it; a new one is private.
    mode_t mode = 0600;
    struct stat st {};
    // lstat and the regular-file test keep a link's mode bits from being copied.
    if (expected && ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 0777;
    std::filesystem::path temporary;
    Files::check(Files::writeTemporary(file, bytes, mode, temporary));
    try {
        if (!expected) {
            if (!moveIfAbsent(temporary, file)) throw std::system_error(InstallerError::concurrentChange);
        } else {
            // The last look before the switch: whatever another program wrote since our read
            // must not be overwritten.
            std::optional<std::string> now;
            try {
                now = read(file);
            } catch (const std::system_error& error) {
                if (error.code() != InstallerError::unsafePath) throw;
                throw std::system_error(InstallerError::concurrentChange);
            }
            // A file deleted in the meantime reads as an empty optional, which differs from
            // `expected` too and counts as a change.
            if (now != expected) throw std::system_error(InstallerError::concurrentChange);
            if (::rename(temporary.c_str(), file.c_str()) != 0) throwErrno(errno, file, "rename");
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // Done after the handler above, since by now the temporary name is no longer the one to clean
    // up.
    Files::syncFolder(file.parent_path());
}

}  // namespace pindle::ConfigFile
