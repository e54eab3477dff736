#include "RivirOzid/AntigravityConversation.h"

#include <cstdint>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include "RivirOzid/Files.h"

// The databases' bytes read and opened in memory, apart from the token reading: the hook asks
// these databases too, and links only what it calls.
namespace pindle::AntigravityConversation {

namespace {

std::uint32_t bigEndian(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t index = 0; index < 4; ++index) value = value << 8 | static_cast<unsigned char>(bytes[at + index]);
    return value;
}

std::uint32_t littleEndian(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t index = 4; index-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + index]);
    return value;
}

// The log's running checksum: pairs of 32-bit words, in the byte order its magic number names.
void addChecksum(std::string_view data, bool bigEndianWords, std::uint32_t (&sums)[2]) {
    for (std::size_t at = 0; at + 8 <= data.size(); at += 8) {
        const std::uint32_t first = bigEndianWords ? bigEndian(data, at) : littleEndian(data, at);
        const std::uint32_t second = bigEndianWords ? bigEndian(data, at + 4) : littleEndian(data, at + 4);
        sums[0] += first + sums[1];
        sums[1] += second + sums[0];
    }
}

constexpr std::uint32_t logMagic = 0x377f0682;  // the low bit names big-endian checksums
constexpr std::uint32_t logVersion = 3007000;
constexpr std::size_t logHeaderBytes = 32;
constexpr std::size_t frameHeaderBytes = 24;
constexpr std::size_t databaseHeaderBytes = 100;

}  // namespace

std::optional<std::string> withLog(std::string database, std::string_view log) {
    if (log.size() < logHeaderBytes) return database;
    const std::uint32_t magic = bigEndian(log, 0);
    const std::uint32_t pageSize = bigEndian(log, 8);
    if ((magic & ~1u) != logMagic || bigEndian(log, 4) != logVersion || pageSize < 512 || pageSize > 65536 ||
        (pageSize & (pageSize - 1)) != 0)
        return database;
    if (!database.empty()) {
        if (database.size() < databaseHeaderBytes) return database;
        const std::uint32_t stated = bigEndian(database, 14) & 0xffff;  // bytes 16 and 17
        if ((stated == 1 ? 65536 : stated) != pageSize) return database;
    }
    const bool bigEndianWords = (magic & 1) != 0;
    std::uint32_t sums[2] = {0, 0};
    addChecksum(log.substr(0, 24), bigEndianWords, sums);
    if (sums[0] != bigEndian(log, 24) || sums[1] != bigEndian(log, 28)) return database;

    // The frames of whole transactions, and the database's size in pages after the last one.
    const std::size_t frameBytes = frameHeaderBytes + pageSize;
    std::size_t committedEnd = logHeaderBytes;
    std::uint32_t pages = 0;
    for (std::size_t at = logHeaderBytes; log.size() - at >= frameBytes; at += frameBytes) {
        const std::string_view frame = log.substr(at, frameBytes);
        if (bigEndian(frame, 0) == 0 || bigEndian(frame, 8) != bigEndian(log, 16) ||
            bigEndian(frame, 12) != bigEndian(log, 20))
            break;
        addChecksum(frame.substr(0, 8), bigEndianWords, sums);
        addChecksum(frame.substr(frameHeaderBytes), bigEndianWords, sums);
        if (sums[0] != bigEndian(frame, 16) || sums[1] != bigEndian(frame, 20)) break;
        if (const std::uint32_t size = bigEndian(frame, 4)) {
            committedEnd = at + frameBytes;
            pages = size;
        }
    }
    if (committedEnd == logHeaderBytes) return database;
    if (std::uint64_t{pages} * pageSize > databaseLimit) return std::nullopt;
    database.resize(std::size_t{pages} * pageSize);
    for (std::size_t at = logHeaderBytes; at < committedEnd; at += frameBytes) {
        const std::uint32_t page = bigEndian(log, at);
        if (page > pages) continue;  // cut off by the last commit
        database.replace(std::size_t{page - 1} * pageSize, pageSize, log.substr(at + frameHeaderBytes, pageSize));
    }
    return database;
}

Snapshot::Snapshot(const std::filesystem::path& file, Log log) {
    if (log == Log::ignore) {
        openInPlace(file);
        return;
    }
    const auto refuse = [this](const std::filesystem::path& name, const Files::Contents& contents) {
        refused_ = name;
        problem_ = contents.problem;
        tooLarge_ = contents.tooLarge;
    };
    // The log before the file: a checkpoint in between leaves the file newer than the log's
    // frames, never older, and laying them over it again changes nothing.
    std::string logBytes;
    if (log == Log::apply) {
        const std::filesystem::path logFile = file.string() + "-wal";
        Files::Contents contents = Files::read(logFile, databaseLimit, Files::Links::follow);
        if (contents.status == Files::Contents::Status::unreadable) refuse(logFile, contents);
        logBytes = std::move(contents.bytes);
    }
    Files::Contents contents = Files::read(file, databaseLimit, Files::Links::follow);
    if (contents.status != Files::Contents::Status::read) {
        if (contents.status == Files::Contents::Status::unreadable) refuse(file, contents);
        return;
    }
    std::optional<std::string> bytes = withLog(std::move(contents.bytes), logBytes);
    if (!bytes) {
        refused_ = file;
        problem_ = "larger than " + std::to_string(databaseLimit) + " bytes with its log";
        tooLarge_ = true;
        return;
    }
    bytes_ = std::move(*bytes);
    if (bytes_.empty()) return;
    // The copy has no log of its own: marked as a log's database, SQLite would look for one.
    if (bytes_.size() >= databaseHeaderBytes)
        for (const std::size_t at : {18, 19})
            if (bytes_[at] == 2) bytes_[at] = 1;
    sqlite3* db = nullptr;
    const auto size = static_cast<sqlite3_int64>(bytes_.size());
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK || !db ||
        sqlite3_deserialize(db, "main", reinterpret_cast<unsigned char*>(bytes_.data()), size, size,
                            SQLITE_DESERIALIZE_READONLY) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return;
    }
    db_ = db;
}

// The file as it is on the disk needs no copy: SQLite reads only the pages a query needs, through
// the descriptor we opened and checked (its /proc name is that very file, never a path to follow
// again), and "immutable" keeps it from locking, waiting on or looking for a log.
void Snapshot::openInPlace(const std::filesystem::path& file) {
    const Files::Input input(file, Files::Links::follow);
    if (!input.isOpen()) return;
    if (input.size() > databaseLimit) {
        refused_ = file;
        problem_ = "larger than " + std::to_string(databaseLimit) + " bytes";
        tooLarge_ = true;
        return;
    }
    fd_ = ::fcntl(input.fd(), F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) return;
    const std::string uri = "file:/proc/self/fd/" + std::to_string(fd_) + "?immutable=1";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK || !db) {
        sqlite3_close_v2(db);
        return;
    }
    db_ = db;
}

Snapshot::~Snapshot() {
    sqlite3_close_v2(db_);
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace pindle::AntigravityConversation
