#pragma once
#include <chrono>
#include <cstddef>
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
// Accept thread only.
class Arrivals {
public:
    using Clock = std::chrono::steady_clock;

    struct Arrival {
        int fd;
        Clock::time_point accepted;
        pid_t peer;  // the process that connected (0 when unknown)
        std::string line;  // what has come of the first line, without its line feed
        bool complete = false;
    };

    // Up to `capacity` connections; each has `lineTime` from its acceptance to send its line
    // and may give its place up after `grace` (giveWay()).
    Arrivals(std::size_t capacity, int lineLimit, Clock::duration lineTime, Clock::duration grace);
    // Closes every connection still here.
    ~Arrivals();
    Arrivals(const Arrivals&) = delete;
    Arrivals& operator=(const Arrivals&) = delete;

    std::size_t size() const { return waiting_.size(); }
    bool full() const { return waiting_.size() >= capacity_; }

    // Takes a connection that `peer` made, accepted at `now`, with what it has already sent.
    void add(int fd, Clock::time_point now, pid_t peer);
    // Takes what each connection that `polled` (from `first` on, as watch() appended them and
    // as poll() marked them) reports has sent. One that hung up, failed or reached the line
    // limit without a line feed is closed.
    void read(const std::vector<pollfd>& polled, std::size_t first);
    // Closes each connection whose line has not come by its deadline.
    void expire(Clock::time_point now);
    // Appends a poll entry (POLLIN) for each connection whose line is not in yet.
    void watch(std::vector<pollfd>& polled) const;

    bool anyComplete() const;
    // The connection that has waited longest of those whose line is in; it leaves the pool.
    std::optional<Arrival> takeComplete();

    // Whether a connection here may give its place up now.
    bool mayGiveWay(Clock::time_point now) const;
    // Closes the connection that gives its place up to a hook waiting to be let in, once it
    // has had `grace` to send its line and has not. It is one of the process that keeps the
    // most connections here without their line: a hook is a process of its own with a single
    // connection, so a crowd of one process gives way before a hook slow to send, however long
    // that hook has waited. Of those, the longest waiting of the ones that sent part of a line,
    // and only while there are none of those, the longest waiting silent one: a hook writes its
    // line at once, so a part that stays a part is no hook's, whereas a hook kept off the
    // processor has sent nothing yet. False when none may yet.
    bool giveWay(Clock::time_point now);

    // When something here next changes without a read: a deadline passes or, while the pool is
    // full and none may give way yet, the first one may. `later` when nothing does before it.
    Clock::time_point nextChange(Clock::time_point now, Clock::time_point later) const;

private:
    Clock::time_point deadline(const Arrival& arrival) const { return arrival.accepted + lineTime_; }
    Clock::time_point givesWayAt(const Arrival& arrival) const { return arrival.accepted + grace_; }
    // The connection that gives way next, whatever the time (giveWay()).
    std::optional<std::size_t> nextToGiveWay() const;
    // Reads what the connection at `index` has sent; false when it was closed.
    bool take(std::size_t index);
    void close(std::size_t index);
    // `arrival` no longer waits for its line (it came, or it is closed).
    void settle(const Arrival& arrival);

    std::size_t capacity_;
    int lineLimit_;
    Clock::duration lineTime_;
    Clock::duration grace_;
    std::vector<Arrival> waiting_;  // in the order they were accepted
    std::unordered_map<pid_t, std::size_t> unfinished_;  // per process, those without their line
};

}  // namespace pindle
