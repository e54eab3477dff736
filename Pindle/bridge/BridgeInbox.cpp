/*
 * Queues items under a lock and hands them out in slices, with woken_ marking a wake already asked
 * for. The flag is cleared under the same lock that finds or leaves the queue empty, so no item
 * can slip in without a wake.
 */
#include "bridge/BridgeInbox.h"

#include <optional>
#include <utility>

namespace pindle {

BridgeInbox::BridgeInbox(std::function<void()> wake, std::function<Clock::time_point()> now)
    : wake_(std::move(wake)), now_(std::move(now)) {}

void BridgeInbox::put(Item item) {
    bool wake = false;
    {
        std::lock_guard guard(lock_);
        items_.push_back(std::move(item));
        wake = !std::exchange(woken_, true);
    }
    if (wake) wake_();
}

bool BridgeInbox::take(const std::function<void(Item&)>& handle) {
    // Checked only between items: if the first takes 25 ms, the second stays queued and take()
    // returns true with woken_ still set.
    const Clock::time_point until = now_() + sliceTime;
    for (std::size_t taken = 0;; ++taken) {
        std::optional<Item> item;
        {
            std::lock_guard guard(lock_);
            if (items_.empty()) {
                // The next item wakes the main thread again.
                woken_ = false;
                return false;
            }
            // With more waiting the caller comes back, so no wake is asked for meanwhile.
            if (taken == slice || (taken > 0 && now_() >= until)) return true;
            item.emplace(std::move(items_.front()));
            items_.pop_front();
        }
        // Runs without the lock, so `handle` may itself call put().
        handle(*item);
    }
}

std::deque<BridgeInbox::Item> BridgeInbox::takeAll() {
    std::lock_guard guard(lock_);
    woken_ = false;
    return std::exchange(items_, {});
}

std::size_t BridgeInbox::size() const {
    std::lock_guard guard(lock_);
    return items_.size();
}

}  // namespace pindle
