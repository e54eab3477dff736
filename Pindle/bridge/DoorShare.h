#pragma once
#include <cstddef>
#include <mutex>
#include <unordered_map>

#include <sys/types.h>

namespace pindle {

// How much of the bridge's door one process may take. A hook is a process of its own that
// makes a single connection, so a process keeping more than its share of connections in the
// door at once (accepted, and neither ended nor waiting as a held request) is no hook: its
// further connections are closed as they are accepted, before anything of them is read.
// However fast such a process connects, it then costs the door little more than the accepts,
// and the listener's queue it shares with the hooks is taken in at once. A process that waits
// for each answer before it connects again never meets the bound. Thread-safe.
class DoorShare {
public:
    explicit DoorShare(std::size_t perProcess) : perProcess_(perProcess) {}

    // A connection of `peer` comes in: false, counting nothing, when the peer already keeps its
    // share, unless `evenPastShare`. An unknown peer (0) is never refused nor counted.
    bool enter(pid_t peer, bool evenPastShare = false);
    // A connection of `peer` that entered leaves the door.
    void leave(pid_t peer);
    // Connections of `peer` in the door now.
    std::size_t inside(pid_t peer) const;

private:
    const std::size_t perProcess_;
    mutable std::mutex lock_;
    std::unordered_map<pid_t, std::size_t> inside_;
};

}  // namespace pindle
