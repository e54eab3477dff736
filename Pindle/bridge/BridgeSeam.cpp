#include "bridge/BridgeSeam.h"

namespace pindle {

BridgeSeam::BridgeSeam(BridgeServer& bridge, std::unique_ptr<HeldHooks> heldHooks, std::function<void()> wake,
                       std::function<BridgeInbox::Clock::time_point()> sliceClock)
    : bridge_(bridge),
      direct_(bridge),
      heldHooks_(heldHooks ? std::move(heldHooks) : std::make_unique<BridgeHeldHooks>(bridge)),
      inbox_(std::move(wake), sliceClock ? std::move(sliceClock) : BridgeInbox::Clock::now) {}

void BridgeSeam::wire(BridgeSettings settings) {
    bridge_.setSettings(std::move(settings));
    // Each callback only puts its work in the inbox, which the main thread empties a slice at a
    // time. The store stops its bridge before anything of it goes, so no callback outlives it.
    BridgeCallbacks callbacks;
    callbacks.receive = [this](const HookEvent& event,
                               std::optional<std::chrono::steady_clock::time_point> heldUntil) {
        inbox_.put({BridgeInbox::Item::Kind::received, event, heldUntil, {}});
    };
    callbacks.printed = [this](const std::string& requestID) {
        inbox_.put({BridgeInbox::Item::Kind::printed, {}, std::nullopt, requestID});
    };
    callbacks.expired = [this](const std::string& requestID) {
        inbox_.put({BridgeInbox::Item::Kind::expired, {}, std::nullopt, requestID});
    };
    bridge_.setCallbacks(std::move(callbacks));
}

void BridgeSeam::start() {
    if (up_) return;
    bridge_.start();
    up_ = true;
}

void BridgeSeam::letGo(const std::string& request) {
    (void)bridge_.reply(request, std::nullopt, std::nullopt);
}

void BridgeSeam::shows(const std::string& sessionKey, bool shown) {
    if (shown)
        bridge_.shown().show(sessionKey);
    else
        bridge_.shown().hide(sessionKey);
}

}  // namespace pindle
