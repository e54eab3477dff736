#pragma once
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <poll.h>

namespace pindle {

// The connections of held requests whose workers wait for their sessions' judgement and so do
// not read them: the accept thread polls them with its own, so that a hook that went away ends
// its request at once, not at its deadline, and nothing of its connection outlives it.
// Thread-safe; its lock is taken last, and nothing is called under it.
class HangUps {
public:
    // The worker of `requestID` waits, not reading `fd`, until unwatch().
    void watch(int fd, std::string requestID);
    void unwatch(int fd);

    // Appends one entry per watched connection not reported yet to `polled`; the request ids in
    // the same order.
    std::vector<std::string> fill(std::vector<pollfd>& polled) const;
    // Of the entries fill() appended from `first` on, the requests whose hook went away; each is
    // reported once.
    std::vector<std::string> ended(const std::vector<pollfd>& polled, std::size_t first,
                                   const std::vector<std::string>& requestIDs);

private:
    struct Watched {
        std::string requestID;
        bool reported = false;
    };
    mutable std::mutex lock_;
    std::map<int, Watched> watched_;
};

}  // namespace pindle
