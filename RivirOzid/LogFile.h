#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string_view>

// Our logs: plain files only ever appended to, each described by one row of data (its name,
// the mode it is created with, and when and where it rotates), all written the same way.
namespace pindle {

struct LogKind {
    std::string_view name;  // the file's name in its folder
    mode_t mode;            // for a new file (the umask still applies)
    // Past this size the file becomes `name` + `rotatedSuffix` (replacing the previous
    // generation) before the next line is added; 0 keeps it growing.
    std::uintmax_t rotateAbove;
    std::string_view rotatedSuffix;
    // Whether a write first makes the file's folder (Files::makePrivateFolder) and writes
    // nothing when that folder is refused.
    bool makesFolder;
};

namespace Logs {
// decisions.jsonl lies beside the session archive, whose folder the archive makes.
inline constexpr LogKind decisions{"decisions.jsonl", 0600, 0, "", false};
inline constexpr LogKind autoOpen{"autoopen.log", 0600, 262144, ".1", true};
inline constexpr LogKind limits{"limits.log", 0600, 512000, ".old", true};
inline constexpr LogKind wave{"wave.log", 0600, 0, "", true};
inline constexpr LogKind realMessage{"real-message.log", 0600, 0, "", true};
}  // namespace Logs

// One log at one path. Any thread: writes of this process are serialised, and each line goes
// out in one append, so lines of other processes never interleave with ours.
class LogFile {
public:
    LogFile(std::filesystem::path file, const LogKind& kind) : file_(std::move(file)), kind_(kind) {}

    const std::filesystem::path& path() const { return file_; }
    const LogKind& kind() const { return kind_; }
    // Where the previous generation goes; empty for a log that never rotates.
    std::filesystem::path rotated() const;

    // Appends `text` as it is. Only a regular file is written: a link, FIFO or anything else
    // in the file's place is refused (never followed, never waited on). False when the text
    // did not reach the file whole; nothing else is changed then.
    bool append(std::string_view text) const;

private:
    std::filesystem::path file_;
    LogKind kind_;
};

}  // namespace pindle
