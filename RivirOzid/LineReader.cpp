#include "RivirOzid/LineReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "RivirOzid/ByteSearch.h"
#include "RivirOzid/Files.h"

namespace pindle::LineReader {

Buffer::Buffer() {
    const std::size_t size = capacity + padding;
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return;
    base_ = static_cast<char*>(mapped);
    mapped_ = size;
}

Buffer::~Buffer() {
    if (base_) ::munmap(base_, mapped_);
}

namespace {

void restart(FileState& state) {
    state.offset = 0;
    state.events.clear();
}

bool holdsAll(std::string_view line, std::span<const std::string_view> needles) {
    return std::all_of(needles.begin(), needles.end(),
                       [&](std::string_view needle) { return ByteSearch::find(line, needle) != std::string_view::npos; });
}

// Hands over the lines of `text` (complete lines, the last one ending with its newline) that
// pass the needle test. Only the first needle is searched for across the text; the line around
// each find is then cut out and checked for the others.
void scanLines(std::string_view text, const Needles& needles, const LineHandler& onLine) {
    const std::string_view first = needles.all.front();
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t hit = ByteSearch::find(text.substr(position), first);
        if (hit == std::string_view::npos) return;
        const std::size_t at = position + hit;
        const void* before = ::memrchr(text.data() + position, '\n', at - position);
        const std::size_t start = before ? static_cast<std::size_t>(static_cast<const char*>(before) - text.data()) + 1
                                         : position;
        const std::size_t end = text.find('\n', at);  // always found: the text ends with one
        const std::string_view line = text.substr(start, end - start);
        if (line.size() >= needles.minimumLength && holdsAll(line, needles.all.subspan(1))) onLine(line);
        position = end + 1;
    }
}

}  // namespace

bool readNewLines(const char* path, FileState& state, const Needles& needles, Buffer& buffer,
                  const LineHandler& onLine) {
    // A transcript swapped for a FIFO or a device after the listing opens as nothing.
    const Files::Input file(path, Files::Links::follow);
    if (!file.isOpen()) return false;
    const std::uint64_t size = file.size();
    if (size < state.offset) {
        // Rewritten or replaced by something shorter: what was read no longer describes it.
        restart(state);
        if (size == 0) return true;
    } else if (size == state.offset) {
        return true;
    }
    if (!buffer.usable() || ::lseek(file.fd(), static_cast<off_t>(state.offset), SEEK_SET) < 0) return true;
    ::posix_fadvise(file.fd(), static_cast<off_t>(state.offset), 0, POSIX_FADV_SEQUENTIAL);

    char* const data = buffer.base();
    std::uint64_t base = state.offset;  // the file offset of data[0]
    std::size_t fill = 0;               // bytes of an unfinished line kept at data[0]
    std::uint64_t skip = 0;             // bytes of an overlong line passed over so far
    for (;;) {
        const ssize_t got = ::read(file.fd(), data + fill, std::min(readSize, capacity - fill));
        if (got < 0 && errno == EINTR) continue;
        if (got < 1) break;
        const std::string_view fresh(data + fill, static_cast<std::size_t>(got));
        const std::size_t end = fill + fresh.size();
        const void* lastNewline = ::memrchr(fresh.data(), '\n', fresh.size());
        if (lastNewline) {
            std::size_t from = 0;
            if (skip > 0) {
                // The first line is the tail of a line too long to keep: pass over it.
                from = fill + fresh.find('\n') + 1;
                base += skip;
                skip = 0;
            }
            const std::size_t consumed = static_cast<std::size_t>(static_cast<const char*>(lastNewline) - data) + 1;
            scanLines(std::string_view(data + from, consumed - from), needles, onLine);
            std::memmove(data, data + consumed, end - consumed);
            base += consumed;
            fill = end - consumed;
        } else {
            fill = end;
        }
        state.offset = base;
        if (skip > 0 || fill == capacity) {
            skip += fill;
            fill = 0;
        }
    }
    return true;
}

}  // namespace pindle::LineReader
