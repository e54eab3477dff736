#include "bridge/HeldPlaces.h"

#include <unordered_map>

namespace pindle {

void HeldPlaces::reset(std::size_t count) {
    std::lock_guard guard(lock_);
    count_ = count;
    places_.clear();
    givenUp_.clear();
}

HeldPlaces::Taking HeldPlaces::take(int fd, const std::string& requestID, pid_t peer,
                                    bool shownSession) {
    std::lock_guard guard(lock_);
    Taking taking;
    if (places_.size() >= count_) {
        if (!shownSession) return taking;
        const std::optional<int> giving = nextToGiveWayLocked();
        if (!giving) return taking;
        taking.givenUp = GivenUp{*giving, places_.at(*giving).requestID};
        places_.erase(*giving);
        givenUp_.insert(*giving);
    }
    places_[fd] = Place{requestID, peer, order_++, false};
    taking.taken = true;
    return taking;
}

std::optional<int> HeldPlaces::nextToGiveWayLocked() const {
    std::unordered_map<pid_t, std::size_t> unshown;
    std::size_t most = 0;
    for (const auto& [fd, place] : places_)
        if (!place.shown) most = std::max(most, ++unshown[place.peer]);
    std::optional<int> oldest;
    for (const auto& [fd, place] : places_) {
        if (place.shown || unshown[place.peer] < most) continue;
        if (!oldest || place.order < places_.at(*oldest).order) oldest = fd;
    }
    return oldest;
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

}  // namespace pindle
