#pragma once
#include <functional>
#include <memory>
#include <string>

#include "bridge/BridgeInbox.h"
#include "bridge/BridgeServer.h"
#include "bridge/HeldHooks.h"

namespace pindle {

// The store's side of the bridge: the inbox through which the bridge's threads hand over
// events, whether the bridge is up, and the hook connections the bridge holds. The held hooks
// behind the card actions are a seam (tests hand in fakes); the store's own upkeep ends held
// connections on the bridge itself.
class BridgeSeam {
public:
    // `heldHooks` null: the bridge's own. `wake` asks the main thread to take() soon; it is
    // called from the bridge's threads. `sliceClock` ends the inbox's slices (unset: the
    // steady clock).
    BridgeSeam(BridgeServer& bridge, std::unique_ptr<HeldHooks> heldHooks, std::function<void()> wake,
               std::function<BridgeInbox::Clock::time_point()> sliceClock = {});

    // Gives the bridge its settings, and callbacks that only fill the inbox.
    void wire(BridgeSettings settings);
    // Starts the bridge unless it is up; throws what the bridge's start throws.
    void start();
    bool up() const { return up_; }
    // Main thread: hands a slice of the inbox to `handle`; true when more are waiting.
    bool take(const std::function<void(BridgeInbox::Item&)>& handle) { return inbox_.take(handle); }
    // Any thread: items in the inbox.
    std::size_t waiting() const { return inbox_.size(); }
    // Main thread: everything the inbox holds, which it no longer does.
    std::deque<BridgeInbox::Item> takeAll() { return inbox_.takeAll(); }

    // The answers of decision cards, the replies and the card actions go here.
    HeldHooks& heldHooks() { return *heldHooks_; }
    // The held stop of an earlier turn is let go ("close"): the agent goes on.
    void letGo(const std::string& request);
    // A decision the agent no longer waits for: "close" on its held connection.
    void closeDecision(const std::string& request) { (void)direct_.decide(request, std::nullopt); }
    // A held request ends without an answer.
    void withdraw(const std::string& request) { direct_.withdraw(request); }
    // The store shows the session (it has a row), or no longer does.
    void shows(const std::string& sessionKey, bool shown);

private:
    BridgeServer& bridge_;
    BridgeHeldHooks direct_;
    std::unique_ptr<HeldHooks> heldHooks_;
    BridgeInbox inbox_;
    bool up_ = false;
};

}  // namespace pindle
