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
// hook is told "ready". While places are free, each request takes one. Once they are full, one
// gives its place up to a newcomer (whoGivesWayLocked()):
//   1. a request of a session the user has not been shown yet, to a request of a session that
//      was: a crowd of requests no one will ever see cannot keep the user's own sessions from
//      asking;
//   2. otherwise the request of the session or process holding the most places, to one whose
//      session and process hold fewer: a session, or a process (a hook is a process with one
//      connection), keeps only its share while others ask, so a session that asks a few things
//      at a time is held whatever another one asks. A request of a session not shown takes
//      only the place of another such request.
// Of those that may give way, the one whose session or process holds the most goes, the oldest
// of them. A request that gave its place up is never shown.
//
// Thread-safe. Its lock is taken last, after any other, and nothing is called under it.
class HeldPlaces {
public:
    explicit HeldPlaces(std::size_t count = 0) : count_(count) {}

    // Empties every place and bounds them anew.
    void reset(std::size_t count);

    // Who asks for a place: the connection's process and the request's session (its key).
    struct Asker {
        pid_t peer = 0;  // 0 when unknown: counted with no other process
        std::string session;
        bool shownSession = false;  // the user has been shown the session
    };
    // A place that gave way to another request: its connection must end.
    struct GivenUp {
        int fd;
        std::string requestID;
    };
    struct Taking {
        bool taken = false;
        std::optional<GivenUp> givenUp;
    };
    // Takes a place for the connection `fd` asking `requestID`, making room by the rule above;
    // none when no request gives way to it.
    Taking take(int fd, const std::string& requestID, const Asker& asker);
    // The request is handed to the store: it keeps its place to its end, unless a request of a
    // session holding fewer places needs it. False when it gave its place up (or holds none):
    // it must then not be shown.
    bool show(const std::string& requestID);
    // Whether the connection gave its place up.
    bool gaveWay(int fd) const;
    // The connection ends: its place, or the mark that it gave it up, goes.
    void leave(int fd);

    // Places taken; connections that gave theirs up and have not ended yet.
    std::size_t taken() const;
    std::size_t givenUp() const;
    // Places the session holds.
    std::size_t heldBy(const std::string& session) const;

private:
    struct Place {
        std::string requestID;
        Asker asker;
        std::uint64_t order;
        bool shown;  // handed to the store
        // Of a session the user has seen: it was shown before, or this request was.
        bool seen() const { return shown || asker.shownSession; }
    };
    // Under lock_: the place that gives way to `asker`, if any.
    std::optional<int> whoGivesWayLocked(const Asker& asker) const;

    mutable std::mutex lock_;
    std::size_t count_;
    std::map<int, Place> places_;  // by connection
    std::set<int> givenUp_;
    std::uint64_t order_ = 0;
};

}  // namespace pindle
