#pragma once
#include <filesystem>
#include <optional>

namespace pindle {

// One app per user and socket: an exclusive lock on a file beside the socket, held until the
// owner lets it go (the process's end lets it go too, however it ends). Whoever holds it may
// treat a socket file left at the path as stale; whoever cannot take it must leave every file
// of the holder alone.
class InstanceLock {
public:
    // "<socket>.lock".
    static std::filesystem::path beside(const std::filesystem::path& socket);

    // Takes the lock on `file`, creating it (0600) when missing; nothing when another holder
    // has it. A file that is not a regular file of this user is refused, as is any other
    // failure: an ObjectFault about the lock (a std::filesystem::filesystem_error).
    static std::optional<InstanceLock> take(const std::filesystem::path& file);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace pindle
