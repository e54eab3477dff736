#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "RivirOzid/ProjectName.h"

// The desktop project of each Claude Code transcript, found the way ProjectName::scan finds it
// in the first ProjectName::scanLimit bytes, but read a piece at a time as the file grows: each
// whole line is looked at once, a decided file is never read again, and a read of a grown file
// costs the bytes it grew by (and the last line, while it has no line feed yet). A file
// rewritten in place is read anew. Safe from any thread; nothing is read under the lock.
namespace pindle {

class TranscriptProjects {
public:
    // Bytes kept from just before where the whole lines end: a file that grew must still hold
    // them there, or it was rewritten.
    static constexpr std::size_t checkBytes = 64;

    struct Result {
        ProjectName::Scan scan;
        std::uint64_t size = 0;  // of the file when it was read; 0 when it could not be
    };

    // The scan now, reading only what the file gained since the last look.
    Result read(const std::string& transcript);
    // Bytes read from transcripts so far.
    std::uint64_t bytesRead() const;

private:
    struct State {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        std::uint64_t linesEnd = 0;  // whole lines were looked at up to here
        std::string beforeEnd;       // the last checkBytes (or fewer) bytes before linesEnd
        bool snapshotSeen = false;
        ProjectName::Scan scan;
    };

    mutable std::mutex lock_;
    std::map<std::string, State> files_;
    std::uint64_t bytesRead_ = 0;
};

}  // namespace pindle
