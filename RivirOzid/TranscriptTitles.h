#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>

// The custom titles of Claude Code transcripts, as TitleResolver::customTitle finds them in the
// last `tailBytes` of each file, kept per transcript so that a file is read again only where it
// changed: an unchanged one (same file, size and modification time) costs one fstat, one that grew
// costs the bytes it grew by and a check of the few bytes before them. Transcripts of live sessions only grow, and hundreds of them are
// looked at after every turn of every session. Safe from any thread; nothing is read under
// the lock.
namespace pindle {

class TranscriptTitles {
public:
    static constexpr std::uint64_t tailBytes = 262144;
    // Bytes kept from just before where the last read reached: a file that grew must still hold
    // them there, or it was rewritten (the same file, truncated and written again) and is read
    // anew.
    static constexpr std::size_t checkBytes = 64;

    // The title now, reading what changed since the last look; nothing when the file cannot be
    // read or holds no title.
    std::optional<std::string> read(const std::string& transcript);
    // The title of the last read, without touching the file.
    std::optional<std::string> known(const std::string& transcript) const;
    // Bytes read from transcripts so far.
    std::uint64_t bytesRead() const;

private:
    // The last "custom-title" line seen, by where it starts in the file.
    struct TitleLine {
        std::uint64_t start = 0;
        std::optional<std::string> title;
    };
    struct State {
        dev_t device = 0;
        ino_t inode = 0;
        std::uint64_t size = 0;
        struct timespec modified {};
        // Whole lines were read up to here; a last line without its line feed is read again.
        std::uint64_t linesEnd = 0;
        std::string beforeEnd;  // the last checkBytes (or fewer) bytes before linesEnd
        std::optional<TitleLine> whole;  // among the whole lines
        std::optional<std::string> title;  // what the last read gave
    };

    mutable std::mutex lock_;
    std::map<std::string, State> files_;
    std::uint64_t bytesRead_ = 0;
};

}  // namespace pindle
