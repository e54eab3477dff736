/*
 * Holds accepted connections until their first line is complete. The accept loop's cycle is
 * watch(), poll, then read(), which relies on both methods walking the pool in the same order;
 * finished connections leave through takeComplete(), and the others can be closed on failure, at
 * their deadline or to make room. A count of unfinished connections per process is kept in step
 * with the pool and decides whose connection gives way first.
 */
#include "store/Arrivals.h"

#include <algorithm>

#include <unistd.h>

#include "RivirOzid/Wire.h"

namespace pindle {

Arrivals::Arrivals(std::size_t capacity, int lineLimit, Clock::duration lineTime,
                   Clock::duration grace)
    : capacity_(capacity), lineLimit_(lineLimit), lineTime_(lineTime), grace_(grace) {
    waiting_.reserve(capacity);
}

Arrivals::~Arrivals() {
    for (const Arrival& arrival : waiting_) ::close(arrival.fd);
}

void Arrivals::add(int fd, Clock::time_point now, pid_t peer) {
    waiting_.push_back({fd, now, peer, {}, false});
    ++unfinished_[peer];
    // A hook has usually written its line before it is accepted.
    take(waiting_.size() - 1);
}

bool Arrivals::take(std::size_t index) {
    Arrival& arrival = waiting_[index];
    switch (Wire::takeLine(arrival.fd, arrival.line, lineLimit_)) {
        case Wire::LineProgress::complete:
            // Must come before the flag is set, since settle() ignores an arrival already marked
            // complete and the process's count would stay too high.
            settle(arrival);
            arrival.complete = true;
            return true;
        case Wire::LineProgress::partial: return true;
        case Wire::LineProgress::failed: break;
    }
    close(index);
    return false;
}

void Arrivals::settle(const Arrival& arrival) {
    if (arrival.complete) return;
    const auto found = unfinished_.find(arrival.peer);
    if (found != unfinished_.end() && --found->second == 0) unfinished_.erase(found);
}

void Arrivals::close(std::size_t index) {
    // Settled while the entry still exists, because the count is found by its peer.
    settle(waiting_[index]);
    ::close(waiting_[index].fd);
    waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(index));
}

// Pairs entries with unfinished connections by position: if A is complete and B and C are not, B
// takes the first entry and C the second. Nothing may leave the pool between watch() and this
// call, or entries would be matched to the wrong connections.
void Arrivals::read(const std::vector<pollfd>& polled, std::size_t first) {
    std::size_t next = first;
    for (std::size_t i = 0; i < waiting_.size() && next < polled.size();) {
        if (waiting_[i].complete) {
            ++i;
            continue;
        }
        const pollfd& entry = polled[next++];
        // When take() closes the connection, the next one moves into index i, so i must not
        // advance.
        if (entry.revents == 0 || take(i)) ++i;
    }
}

void Arrivals::expire(Clock::time_point now) {
    for (std::size_t i = 0; i < waiting_.size();) {
        if (!waiting_[i].complete && deadline(waiting_[i]) <= now)
            close(i);
        else
            ++i;
    }
}

void Arrivals::watch(std::vector<pollfd>& polled) const {
    for (const Arrival& arrival : waiting_)
        if (!arrival.complete) polled.push_back({arrival.fd, POLLIN, 0});
}

bool Arrivals::anyComplete() const {
    return std::any_of(waiting_.begin(), waiting_.end(),
                       [](const Arrival& arrival) { return arrival.complete; });
}

std::optional<Arrivals::Arrival> Arrivals::takeComplete() {
    auto found = std::find_if(waiting_.begin(), waiting_.end(),
                              [](const Arrival& arrival) { return arrival.complete; });
    if (found == waiting_.end()) return std::nullopt;
    // The descriptor now belongs to the caller. The count needs no change, as take() settled it
    // when the line came in.
    Arrival arrival = std::move(*found);
    waiting_.erase(found);
    return arrival;
}

// If process 7 has three unfinished connections and process 9 has one, only those of process 7
// qualify. The pool is in order of acceptance, so the first match is the oldest. With nothing
// unfinished, the result is empty.
std::optional<std::size_t> Arrivals::nextToGiveWay() const {
    std::size_t most = 0;
    for (const auto& [peer, count] : unfinished_) most = std::max(most, count);
    std::optional<std::size_t> silent;
    for (std::size_t i = 0; i < waiting_.size(); ++i) {
        const Arrival& arrival = waiting_[i];
        if (arrival.complete || unfinished_.at(arrival.peer) < most) continue;
        if (!arrival.line.empty()) return i;
        if (!silent) silent = i;
    }
    return silent;
}

bool Arrivals::mayGiveWay(Clock::time_point now) const {
    const std::optional<std::size_t> next = nextToGiveWay();
    return next && givesWayAt(waiting_[*next]) <= now;
}

bool Arrivals::giveWay(Clock::time_point now) {
    if (!mayGiveWay(now)) return false;
    close(*nextToGiveWay());
    return true;
}

Arrivals::Clock::time_point Arrivals::nextChange(Clock::time_point now,
                                                 Clock::time_point later) const {
    Clock::time_point next = later;
    // Complete connections have no deadline here; they wait to be taken.
    for (const Arrival& arrival : waiting_)
        if (!arrival.complete) next = std::min(next, deadline(arrival));
    if (full())
        if (const std::optional<std::size_t> giving = nextToGiveWay();
            giving && givesWayAt(waiting_[*giving]) > now)
            next = std::min(next, givesWayAt(waiting_[*giving]));
    return next;
}

}  // namespace pindle
