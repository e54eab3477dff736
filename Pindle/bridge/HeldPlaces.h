#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <sys/types.h>

namespace pindle {

// The bounded places of the requests the bridge holds, each taken by a connection before its
// hook is told "ready". First come, first served, with one exception: a request of a session
// the user has already been shown may take the place of a request whose session has not been
// shown (its hook was told to wait while the session is judged): a crowd of requests no one
// will ever see cannot keep the user's own sessions from asking. The one that gives its place
// up is the oldest of the process that keeps the most such places (a hook is a process with one
// connection). A request that gave its place up is never shown.
//
// Thread-safe. Its lock is taken last, after any other, and nothing is called under it.
class HeldPlaces {
public:
    explicit HeldPlaces(std::size_t count = 0) : count_(count) {}

    // Empties every place and bounds them anew.
    void reset(std::size_t count);

    // A place that gave way to another request: its connection must end.
    struct GivenUp {
        int fd;
        std::string requestID;
    };
    struct Taking {
        bool taken = false;
        std::optional<GivenUp> givenUp;
    };
    // Takes a place for the connection `fd` of process `peer`, asking `requestID`. When every
    // place is taken and `shownSession` (its session was shown), a request not shown yet gives
    // its place up; otherwise none is taken.
    Taking take(int fd, const std::string& requestID, pid_t peer, bool shownSession);
    // The request is handed to the store: it keeps its place to its end. False when it gave its
    // place up (or holds none): it must then not be shown.
    bool show(const std::string& requestID);
    // Whether the connection gave its place up.
    bool gaveWay(int fd) const;
    // The connection ends: its place, or the mark that it gave it up, goes.
    void leave(int fd);

    // Places taken; connections that gave theirs up and have not ended yet.
    std::size_t taken() const;
    std::size_t givenUp() const;

private:
    struct Place {
        std::string requestID;
        pid_t peer;
        std::uint64_t order;
        bool shown;
    };
    // Under lock_: the place that gives way next, if any.
    std::optional<int> nextToGiveWayLocked() const;

    mutable std::mutex lock_;
    std::size_t count_;
    std::map<int, Place> places_;  // by connection
    std::set<int> givenUp_;
    std::uint64_t order_ = 0;
};

}  // namespace pindle
