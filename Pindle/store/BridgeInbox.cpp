/*
 * Queues items under one lock and hands them over in slices, with a flag that keeps put from
 * waking the main thread again while a take is due.
 */
#include "store/BridgeInbox.h"

#include <utility>
#include <vector>

namespace pindle {

BridgeInbox::BridgeInbox(std::function<void()> wake) : wake_(std::move(wake)) {}

void BridgeInbox::put(Item item) {
    bool wake = false;
    {
        std::lock_guard guard(lock_);
        items_.push_back(std::move(item));
        wake = !std::exchange(woken_, true);
    }
    // Called after unlocking, so a callback that enters the inbox cannot deadlock.
    if (wake) wake_();
}

bool BridgeInbox::take(const std::function<void(Item&)>& handle) {
    std::vector<Item> batch;
    bool more = false;
    {
        std::lock_guard guard(lock_);
        while (!items_.empty() && batch.size() < slice) {
            batch.push_back(std::move(items_.front()));
            items_.pop_front();
        }
        // With more waiting the caller comes back; otherwise the next item wakes the main
        // thread again.
        more = !items_.empty();
        // With 40 waiting, the first take hands over 32 and leaves this set; the second takes 8
        // and clears it.
        woken_ = more;
    }
    for (Item& item : batch) handle(item);
    return more;
}

std::size_t BridgeInbox::size() const {
    std::lock_guard guard(lock_);
    return items_.size();
}

}  // namespace pindle
