#pragma once
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <poll.h>
#include <sys/types.h>

namespace pindle {

// Accepted connections that wait, on the bridge's accept thread, for their whole first line.
// Each costs a descriptor and the part of its line that has come (less than the line limit),
// but no thread: a connection is handed to a worker only once its line is in, so connections
// that send nothing, or send their line a byte at a time, cannot take the workers' places.
//
// Every connection is taken in as soon as it comes, and room is made at once, by its peer: a
// hook is a process of its own with a single connection, so a process that keeps more than
// `perProcess` connections here without their line gives one up, and while more wait here than
// there are places, the process that keeps the most gives one up; only among processes that
// keep one each does the longest waiting go, once it has had `grace` to send its line. Of one
// process, the longest waiting of those that sent part of a line goes first, and only while
// there are none of those, the longest waiting silent one: a hook writes its line at once, so
// a part that stays a part is no hook's, whereas a hook kept off the processor has sent nothing
// yet. A whole line never gives way. Accept thread only.
class Arrivals {
public:
    using Clock = std::chrono::steady_clock;

    struct Arrival {
        int fd;
        Clock::time_point accepted;
        pid_t peer;  // the process that connected (0 when unknown)
        std::string line;  // what has come of the first line, without its line feed
        bool complete = false;
        bool partial = false;  // part of the line has come, not all of it
    };

    // Up to `capacity` connections without their line, and as many whose line waits for a
    // worker; each has `lineTime` from its acceptance to send its line. `closed`, when given,
    // hears the peer of each connection closed here.
    Arrivals(std::size_t capacity, int lineLimit, Clock::duration lineTime, Clock::duration grace,
             std::size_t perProcess, std::function<void(pid_t peer)> closed = {});
    // Closes every connection still here.
    ~Arrivals();
    Arrivals(const Arrivals&) = delete;
    Arrivals& operator=(const Arrivals&) = delete;

    std::size_t size() const { return waiting_.size(); }

    // Takes a connection that `peer` made (0 when unknown: never capped), accepted at `now`,
    // with what it has already sent, and makes room as above: the connection that gives way is
    // closed, which may be this one.
    void admit(int fd, Clock::time_point now, pid_t peer);
    // Takes what each connection that `polled` (from `first` on, as watch() appended them and
    // as poll() marked them) reports has sent. One that hung up, failed or reached the line
    // limit without a line feed is closed.
    void read(const std::vector<pollfd>& polled, std::size_t first);
    // Closes each connection whose line has not come by its deadline; a line that has come,
    // read or not, is kept.
    void expire(Clock::time_point now);
    // Appends a poll entry (POLLIN) for each connection whose line is not in yet.
    void watch(std::vector<pollfd>& polled) const;

    bool anyComplete() const;
    // The connection that has waited longest of those whose line is in; it leaves the pool.
    std::optional<Arrival> takeComplete();

    // When something here next changes without a read: a deadline passes. `later` when none
    // does before it.
    Clock::time_point nextChange(Clock::time_point now, Clock::time_point later) const;

private:
    Clock::time_point deadline(const Arrival& arrival) const { return arrival.accepted + lineTime_; }
    // Of those without their line that `eligible` allows, the one that gives way first: part
    // lines before silent ones, the longest waiting first.
    template <class Eligible>
    std::optional<std::size_t> firstToGiveWay(Eligible eligible) const;
    // The one that gives way when more wait without their line than there are places.
    std::optional<std::size_t> nextToGiveWay(Clock::time_point now) const;
    // Reads what the connection at `index` has sent; false when it was closed.
    bool take(std::size_t index);
    void close(std::size_t index);
    // `arrival` no longer waits for its line (it came, or it is closed).
    void settle(Arrival& arrival);
    // One more or one fewer connection of `peer` without its line.
    void count(pid_t peer, int change);
    // The most connections without their line that one process keeps here.
    std::size_t most() const;
    std::size_t unfinished() const { return waiting_.size() - complete_; }

    std::size_t capacity_;
    int lineLimit_;
    Clock::duration lineTime_;
    Clock::duration grace_;
    std::size_t perProcess_;
    std::function<void(pid_t)> closed_;
    std::deque<Arrival> waiting_;  // in the order they were accepted
    std::size_t complete_ = 0;
    std::size_t partials_ = 0;  // those that sent part of their line
    std::unordered_map<pid_t, std::size_t> unfinished_;  // per process, those without their line
    std::map<std::size_t, std::size_t> tally_;  // processes by how many they keep without a line
};

}  // namespace pindle
