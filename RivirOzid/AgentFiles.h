#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RivirOzid/Files.h"

// Read-only access to the agents' own files. Nothing here writes, and only regular files are
// read (a FIFO or device in an agent's folder can neither block nor feed a reader), each
// through Files::Input.
namespace pindle::AgentFiles {

// The whole file, or nothing when it cannot be opened or read or holds more than `limit` bytes.
std::optional<std::string> readAll(const std::filesystem::path& file,
                                   std::size_t limit = Files::wholeFileLimit);

struct Head {
    std::string bytes;
    bool readError = false;  // the read failed; `bytes` is then empty
};
// At most the first `limit` bytes; nothing when the file cannot be opened. Never reads past
// the limit, however large the file.
std::optional<Head> readHead(const std::filesystem::path& file, std::size_t limit);
// At most `limit` bytes from `offset` on (past the end: none); nothing when the file cannot be
// opened. A read error, or an offset the file cannot be placed at, gives no bytes.
std::optional<std::string> readRange(const std::filesystem::path& file, std::uint64_t offset,
                                     std::size_t limit);

// What the file system says of a file without reading it: while its stamp stays the same, so do
// its bytes (a write changes the size or the change time, a replacement the inode).
struct Stamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds since the epoch
    std::int64_t changed = 0;   // of the inode, which no program can set back
    bool operator==(const Stamp&) const = default;
};
// The stamp of the regular file at `file`, links followed; nothing for anything else or when it
// cannot be asked.
std::optional<Stamp> stamp(const std::filesystem::path& file);

// The last `limit` bytes as the file was when opened (all of a shorter one); nothing when it
// cannot be opened or read.
std::optional<std::string> readTail(const std::filesystem::path& file, std::size_t limit);

// Every item below `root` except folders, recursively, skipping hidden items (a name that
// begins with ".") and not descending into hidden folders. A missing or unreadable folder
// gives nothing; symbolic links to folders are not followed.
std::vector<std::filesystem::path> files(const std::filesystem::path& root);

// The text's lines, split at line-feed characters and empty ones left out. A carriage return
// directly before a line feed forms one character with it, which does not end a line.
std::vector<std::string_view> lines(std::string_view text);

}  // namespace pindle::AgentFiles
