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

    // Items handed over per turn of the event loop.
    static constexpr std::size_t slice = 32;

    // `wake` asks the main thread to call take() soon; it is called from any thread, once per
    // batch (again only after take() found the inbox empty or stopped at a slice).
    explicit BridgeInbox(std::function<void()> wake);

    // Any thread.
    void put(Item item);
    // Main thread: hands up to `slice` items to `handle`, oldest first. True when more are
    // waiting: the caller lets the event loop turn, then takes again.
    bool take(const std::function<void(Item&)>& handle);
    std::size_t size() const;

private:
    std::function<void()> wake_;
    mutable std::mutex lock_;
    std::deque<Item> items_;
    bool woken_ = false;
};

}  // namespace pindle
