#include "bridge/HeldPlaces.h"

#include <algorithm>
#include <unordered_map>

namespace pindle {

void HeldPlaces::reset(std::size_t count) {
    std::lock_guard guard(lock_);
    count_ = count;
    places_.clear();
    givenUp_.clear();
}

HeldPlaces::Taking HeldPlaces::take(int fd, const std::string& requestID, const Asker& asker) {
    std::lock_guard guard(lock_);
    Taking taking;
    if (places_.size() >= count_) {
        const std::optional<int> giving = whoGivesWayLocked(asker);
        if (!giving) return taking;
        taking.givenUp = GivenUp{*giving, places_.at(*giving).requestID};
        places_.erase(*giving);
        givenUp_.insert(*giving);
    }
    places_[fd] = Place{requestID, asker, order_++, false};
    taking.taken = true;
    return taking;
}

std::optional<int> HeldPlaces::whoGivesWayLocked(const Asker& asker) const {
    std::unordered_map<std::string, std::size_t> bySession;
    std::unordered_map<pid_t, std::size_t> byProcess;
    bool anyUnseen = false;
    for (const auto& [fd, place] : places_) {
        ++bySession[place.asker.session];
        if (place.asker.peer != 0) ++byProcess[place.asker.peer];
        anyUnseen = anyUnseen || !place.seen();
    }
    // What a session or process holds, whichever is more: many sessions of one process count
    // as one crowd, and so do many processes of one session.
    auto load = [&](const Asker& who) {
        const auto session = bySession.find(who.session);
        const auto process = who.peer != 0 ? byProcess.find(who.peer) : byProcess.end();
        return std::max(session != bySession.end() ? session->second : 0,
                        process != byProcess.end() ? process->second : 0);
    };

    // 1. A request of a shown session takes the place of one never seen, whatever they hold.
    const bool unseenOnly = anyUnseen || !asker.shownSession;
    std::optional<int> giving;
    std::size_t most = 0;
    for (const auto& [fd, place] : places_) {
        if (unseenOnly && place.seen()) continue;
        const std::size_t held = load(place.asker);
        if (!giving || held > most ||
            (held == most && place.order < places_.at(*giving).order)) {
            giving = fd;
            most = held;
        }
    }
    if (!giving) return std::nullopt;
    if (asker.shownSession && anyUnseen) return giving;
    // 2. Otherwise only to a request whose session and process, with this place, would still
    // hold fewer than the one giving way kept: the places change hands once, never back.
    if (most > load(asker) + 1) return giving;
    return std::nullopt;
}

bool HeldPlaces::show(const std::string& requestID) {
    std::lock_guard guard(lock_);
    bool found = false;
    for (auto& [fd, place] : places_)
        if (place.requestID == requestID) {
            place.shown = true;
            found = true;
        }
    return found;
}

bool HeldPlaces::gaveWay(int fd) const {
    std::lock_guard guard(lock_);
    return givenUp_.contains(fd);
}

void HeldPlaces::leave(int fd) {
    std::lock_guard guard(lock_);
    places_.erase(fd);
    givenUp_.erase(fd);
}

std::size_t HeldPlaces::taken() const {
    std::lock_guard guard(lock_);
    return places_.size();
}

std::size_t HeldPlaces::givenUp() const {
    std::lock_guard guard(lock_);
    return givenUp_.size();
}

std::size_t HeldPlaces::heldBy(const std::string& session) const {
    std::lock_guard guard(lock_);
    return static_cast<std::size_t>(std::count_if(places_.begin(), places_.end(), [&](const auto& entry) {
        return entry.second.asker.session == session;
    }));
}

}  // namespace pindle
