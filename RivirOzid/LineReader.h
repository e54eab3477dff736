#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "RivirOzid/TokenCount.h"

// Incremental reading of append-only JSONL logs: each visit reads only what was added since
// the last one, hands over the complete lines that hold every needle, and remembers where the
// last complete line ended.
namespace pindle::LineReader {

// Bytes of the longest line that can be handed over (a longer one is passed over unread).
inline constexpr std::size_t capacity = 4 * 1024 * 1024;
// Bytes asked of the file per read call.
inline constexpr std::size_t readSize = 256 * 1024;
// Readable bytes that follow every handed-over line in the buffer, for parsers that read a
// little past the end of their input.
inline constexpr std::size_t padding = 4096;

// What has been read of one file.
struct FileState {
    std::uint64_t offset = 0;         // just after the last complete line consumed (or 0)
    std::vector<TokenEvent> events;   // what the file's lines gave, where the caller keeps them
};

// The read buffer of one count: an anonymous mapping of `capacity` bytes (and a little more,
// so that a line that ends at the very end can still be parsed in place), unmapped when the
// buffer goes. Its pages exist only while a count runs.
class Buffer {
public:
    Buffer();
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // False when the mapping could not be made; such a buffer reads nothing.
    bool usable() const { return base_ != nullptr; }
    char* base() const { return base_; }

private:
    char* base_ = nullptr;
    std::size_t mapped_ = 0;
};

// Called with each complete line (without its newline) that is at least `minimumLength` bytes
// long and holds every needle. The bytes live in the buffer and stay valid during the call.
using LineHandler = std::function<void(std::string_view line)>;

struct Needles {
    std::span<const std::string_view> all;  // at least one: the first is searched for, the rest confirmed
    std::size_t minimumLength = 0;
};

// Reads `path` on from `state.offset`. A file that shrank is read again from its start, with
// the state's events dropped. Returns false, with `state` untouched, when the file cannot be
// opened or is not a regular file (a FIFO or a device is never read, and never waited on).
bool readNewLines(const char* path, FileState& state, const Needles& needles, Buffer& buffer,
                  const LineHandler& onLine);

}  // namespace pindle::LineReader
