#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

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

// One log appended to again and again by one writer, as LogFile appends, without judging its
// folder and opening the file for every text: the folder is made and judged once, the file kept
// open, and both are done again only when they may have changed. That is when the folder on disk
// is no longer the one judged (another folder or a link stands at its path, or its owner or mode
// changed), when the file at the path is no longer the one open (it was rotated, removed or
// replaced), and after a write failed. A batch is checked for its size before it is written, as
// LogFile checks each text. Not for several threads at once.
class OpenLog {
public:
    explicit OpenLog(LogFile log) : log_(std::move(log)) {}
    ~OpenLog();
    OpenLog(const OpenLog&) = delete;
    OpenLog& operator=(const OpenLog&) = delete;

    const LogFile& log() const { return log_; }
    // As LogFile::append.
    bool append(std::string_view text);
    // How many times the folder was judged, and the file opened, so far.
    std::size_t judgements() const { return judgements_; }
    std::size_t opens() const { return opens_; }

private:
    // Judges the folder again when it may have changed; false when it is refused.
    bool folderReady();
    // The file open at the path, opened again when the path no longer names it.
    bool fileReady();
    void forget();

    LogFile log_;
    int fd_ = -1;
    // What the judged folder was on disk: device, inode, owner and mode.
    struct Mark {
        dev_t device = 0;
        ino_t inode = 0;
        uid_t owner = 0;
        mode_t mode = 0;
        bool operator==(const Mark&) const = default;
    };
    std::optional<Mark> folder_;
    std::size_t judgements_ = 0;
    std::size_t opens_ = 0;
};

}  // namespace pindle
