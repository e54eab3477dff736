#include "bridge/HangUps.h"

#include <utility>

namespace pindle {

void HangUps::watch(int fd, std::string requestID) {
    std::lock_guard guard(lock_);
    watched_[fd] = Watched{std::move(requestID)};
}

void HangUps::unwatch(int fd) {
    std::lock_guard guard(lock_);
    watched_.erase(fd);
}

std::vector<std::string> HangUps::fill(std::vector<pollfd>& polled) const {
    std::lock_guard guard(lock_);
    std::vector<std::string> requestIDs;
    for (const auto& [fd, watched] : watched_) {
        if (watched.reported) continue;
        // The hook sends nothing while it waits for its answer: only its going away counts.
        polled.push_back({fd, POLLRDHUP, 0});
        requestIDs.push_back(watched.requestID);
    }
    return requestIDs;
}

std::vector<std::string> HangUps::ended(const std::vector<pollfd>& polled, std::size_t first,
                                        const std::vector<std::string>& requestIDs) {
    std::vector<std::string> gone;
    std::lock_guard guard(lock_);
    for (std::size_t i = 0; i < requestIDs.size() && first + i < polled.size(); ++i) {
        const pollfd& entry = polled[first + i];
        if ((entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) continue;
        // The worker may have stopped watching it meanwhile, and its number gone to another.
        auto found = watched_.find(entry.fd);
        if (found == watched_.end() || found->second.requestID != requestIDs[i]) continue;
        found->second.reported = true;
        gone.push_back(requestIDs[i]);
    }
    return gone;
}

}  // namespace pindle
