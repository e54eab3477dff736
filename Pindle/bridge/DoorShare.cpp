/*
 * Counts connections per process in one mutex-guarded map; each enter() that returns true needs
 * one matching leave().
 */
#include "bridge/DoorShare.h"

namespace pindle {

bool DoorShare::enter(pid_t peer, bool evenPastShare) {
    if (peer == 0) return true;
    std::lock_guard guard(lock_);
    std::size_t& mine = inside_[peer];
    // With a share of 2, a third connection is refused, or counted as 3 under evenPastShare.
    if (mine >= perProcess_ && !evenPastShare) return false;
    ++mine;
    return true;
}

void DoorShare::leave(pid_t peer) {
    if (peer == 0) return;
    std::lock_guard guard(lock_);
    auto found = inside_.find(peer);
    if (found == inside_.end()) return;
    // Dropping zero counts keeps departed processes from piling up in the map.
    if (--found->second == 0) inside_.erase(found);
}

std::size_t DoorShare::inside(pid_t peer) const {
    std::lock_guard guard(lock_);
    auto found = inside_.find(peer);
    return found == inside_.end() ? 0 : found->second;
}

}  // namespace pindle
