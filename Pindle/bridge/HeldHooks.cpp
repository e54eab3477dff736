/*
 * Passes the store's answers on to the bridge, taking the bridge's lock anew for each change, so a
 * held request may end between two calls. A caller must not already hold that lock, because
 * std::mutex is not recursive.
 */
#include "bridge/HeldHooks.h"

#include <mutex>

#include "bridge/BridgeServer.h"

namespace pindle {

bool BridgeHeldHooks::decide(const std::string& request, const std::optional<std::string>& output) {
    std::lock_guard<std::mutex> held(bridge_.lock());
    return bridge_.decide(request, output);
}

bool BridgeHeldHooks::reply(const std::string& request, const std::string& text,
                            const std::string& claudeMode) {
    std::lock_guard<std::mutex> held(bridge_.lock());
    return bridge_.replyLocked(request, text, claudeMode);
}

void BridgeHeldHooks::withdraw(const std::string& request) {
    std::lock_guard<std::mutex> held(bridge_.lock());
    bridge_.withdrawLocked(request);
}

// Asks the bridge without taking its lock, unlike the calls above.
bool BridgeHeldHooks::realClaude() const {
    return bridge_.realClaude();
}

}  // namespace pindle
