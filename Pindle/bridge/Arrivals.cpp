/*
 * Keeps accepted sockets in one queue, oldest first, until their first line is in, and closes
 * those that fail, run out of time or must make room. Bytes are read only in take(), which
 * admit(), read() and expire() share. A connection goes from unfinished to complete once, through
 * settle(), which keeps the per-process counts, their tally and the part-line count in step with
 * the queue. An index into the queue holds only until the next erase, so loops here do not advance
 * after a close.
 */
#include "bridge/Arrivals.h"

#include <algorithm>
#include <utility>

#include <unistd.h>

#include "RivirOzid/Wire.h"

namespace pindle {

Arrivals::Arrivals(std::size_t capacity, int lineLimit, Clock::duration lineTime,
                   Clock::duration grace, std::size_t perProcess, std::function<void(pid_t)> closed)
    : capacity_(capacity), lineLimit_(lineLimit), lineTime_(lineTime), grace_(grace),
      perProcess_(perProcess), closed_(std::move(closed)) {
}

Arrivals::~Arrivals() {
    for (const Arrival& arrival : waiting_) {
        ::close(arrival.fd);
        if (closed_) closed_(arrival.peer);
    }
}

void Arrivals::admit(int fd, Clock::time_point now, pid_t peer) {
    waiting_.push_back({fd, now, peer, {}, false, false});
    count(peer, +1);
    const std::size_t index = waiting_.size() - 1;
    // A hook has usually written its line before it is accepted.
    if (!take(index)) return;
    if (waiting_[index].complete) {
        // A whole line only waits for a worker; beyond as many places again, the newest goes.
        if (complete_ > capacity_) close(index);
        return;
    }
    // Room is made as the crowd comes, so each look must cost little: where the newcomer's own
    // process is the one to give way, the newcomer goes.
    const std::size_t own = unfinished_.at(peer);
    if (peer != 0 && own > perProcess_) return close(index);
    if (unfinished() <= capacity_) return;
    // With a capacity of 4, a process going from 3 to 4 beside another's 1 makes five; its 4 is
    // the most, so the newcomer goes without a scan of the queue.
    if (own > 1 && own == most()) return close(index);
    const std::optional<std::size_t> giving = nextToGiveWay(now);
    close(giving ? *giving : index);
}

void Arrivals::count(pid_t peer, int change) {
    std::size_t& mine = unfinished_[peer];
    // A process going from 2 to 3 leaves tally_[2] and joins tally_[3]. Entries that reach zero
    // are erased, because most() takes the last key as the highest count in use.
    if (mine > 0 && --tally_[mine] == 0) tally_.erase(mine);
    mine = change > 0 ? mine + 1 : mine - 1;
    if (mine > 0)
        ++tally_[mine];
    else
        unfinished_.erase(peer);
}

std::size_t Arrivals::most() const {
    return tally_.empty() ? 0 : tally_.rbegin()->first;
}

bool Arrivals::take(std::size_t index) {
    Arrival& arrival = waiting_[index];
    switch (Wire::takeLine(arrival.fd, arrival.line, lineLimit_)) {
        case Wire::LineProgress::complete:
            // This must come before the flag is set: settle() returns at once for a complete
            // arrival, and its process would stay counted.
            settle(arrival);
            arrival.complete = true;
            ++complete_;
            return true;
        case Wire::LineProgress::partial:
            // Counted once per connection, however many pieces follow; one that has sent no bytes
            // stays silent.
            if (!arrival.partial && !arrival.line.empty()) {
                arrival.partial = true;
                ++partials_;
            }
            return true;
        case Wire::LineProgress::failed: break;
    }
    close(index);
    return false;
}

void Arrivals::settle(Arrival& arrival) {
    if (arrival.complete) return;
    count(arrival.peer, -1);
    if (arrival.partial) {
        arrival.partial = false;
        --partials_;
    }
}

void Arrivals::close(std::size_t index) {
    Arrival& arrival = waiting_[index];
    settle(arrival);
    if (arrival.complete) --complete_;
    ::close(arrival.fd);
    // Copied first, since the erase ends the life of what `arrival` refers to.
    const pid_t peer = arrival.peer;
    waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(index));
    if (closed_) closed_(peer);
}

void Arrivals::read(const std::vector<pollfd>& polled, std::size_t first) {
    std::size_t next = first;
    // Entries are matched by order, not by descriptor, so the queue must not change between
    // watch() and this call. With A complete and B and C waiting, the entries are B, C; if B is
    // closed, C slides into its index and meets the second entry.
    for (std::size_t i = 0; i < waiting_.size() && next < polled.size();) {
        if (waiting_[i].complete) {
            ++i;
            continue;
        }
        const pollfd& entry = polled[next++];
        if (entry.revents == 0 || take(i)) ++i;
    }
}

void Arrivals::expire(Clock::time_point now) {
    for (std::size_t i = 0; i < waiting_.size();) {
        if (waiting_[i].complete || deadline(waiting_[i]) > now) {
            ++i;
            continue;
        }
        // The rest of a line that came while this thread was kept from reading it still counts.
        if (!take(i)) continue;
        if (waiting_[i].complete)
            ++i;
        else
            close(i);
    }
}

void Arrivals::watch(std::vector<pollfd>& polled) const {
    for (const Arrival& arrival : waiting_)
        if (!arrival.complete) polled.push_back({arrival.fd, POLLIN, 0});
}

bool Arrivals::anyComplete() const {
    return complete_ > 0;
}

std::optional<Arrivals::Arrival> Arrivals::takeComplete() {
    auto found = std::find_if(waiting_.begin(), waiting_.end(),
                              [](const Arrival& arrival) { return arrival.complete; });
    if (found == waiting_.end()) return std::nullopt;
    // The descriptor now belongs to the caller, and closed_ is not called. settle() lowered the
    // process's count when the line came, so only complete_ changes here.
    Arrival arrival = std::move(*found);
    waiting_.erase(found);
    --complete_;
    return arrival;
}

template <class Eligible>
std::optional<std::size_t> Arrivals::firstToGiveWay(Eligible eligible) const {
    std::optional<std::size_t> silent;
    for (std::size_t i = 0; i < waiting_.size(); ++i) {
        const Arrival& arrival = waiting_[i];
        if (arrival.complete || !eligible(arrival)) continue;
        // The queue is in order of acceptance, so the first part line found is the longest
        // waiting.
        if (arrival.partial) return i;
        if (!silent) {
            silent = i;
            // With no part line here, the first silent one is the answer.
            if (partials_ == 0) return silent;
        }
    }
    return silent;
}

std::optional<std::size_t> Arrivals::nextToGiveWay(Clock::time_point now) const {
    const std::size_t most = this->most();
    // A process with more than one connection here is no hook: it gives way at once.
    if (most > 1)
        return firstToGiveWay([&](const Arrival& arrival) { return unfinished_.at(arrival.peer) == most; });
    // When none has used up its grace this is empty, and admit() closes the newcomer instead.
    return firstToGiveWay([&](const Arrival& arrival) { return arrival.accepted + grace_ <= now; });
}

Arrivals::Clock::time_point Arrivals::nextChange(Clock::time_point, Clock::time_point later) const {
    Clock::time_point next = later;
    for (const Arrival& arrival : waiting_)
        if (!arrival.complete) next = std::min(next, deadline(arrival));
    return next;
}

}  // namespace pindle
