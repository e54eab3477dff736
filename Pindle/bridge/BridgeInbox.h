#pragma once
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "RivirOzid/HookEvent.h"

namespace pindle {

// What the bridge's threads hand to the store, kept in the order it happened and taken on the
// main thread a slice at a time: a burst of hook events never keeps the event loop from the
// user's clicks or from quitting for longer than one slice.
class BridgeInbox {
public:
    struct Item {
        enum class Kind { received, printed, expired };
        Kind kind = Kind::received;
        HookEvent event;  // received
        // received and held: when the bridge lets the hook go
        std::optional<std::chrono::steady_clock::time_point> heldUntil;
        std::string requestID;  // printed, expired
    };
    using Clock = std::chrono::steady_clock;

    // Items handed over per turn of the event loop at most.
    static constexpr std::size_t slice = 32;
    // A slice also ends once its items have taken this long, whatever they cost each (a slow
    // machine, a busy one): the event loop turns, and a click or a signal gets through.
    static constexpr std::chrono::milliseconds sliceTime{20};

    // `wake` asks the main thread to call take() soon; it is called from any thread, once per
    // batch (again only after take() found the inbox empty). `now` is the slices' clock.
    explicit BridgeInbox(std::function<void()> wake, std::function<Clock::time_point()> now = Clock::now);

    // Any thread.
    void put(Item item);
    // Main thread: hands items to `handle`, oldest first, one at a time, until the inbox is
    // empty, `slice` items were handed over or `sliceTime` has passed (at least one item). True
    // when more are waiting: the caller lets the event loop turn, then takes again.
    bool take(const std::function<void(Item&)>& handle);
    std::size_t size() const;
    // Main thread: empties the inbox, handing back what it held, oldest first.
    std::deque<Item> takeAll();

private:
    std::function<void()> wake_;
    std::function<Clock::time_point()> now_;
    mutable std::mutex lock_;
    std::deque<Item> items_;
    bool woken_ = false;
};

}  // namespace pindle
