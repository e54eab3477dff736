#pragma once
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "RivirOzid/Agent.h"

namespace pindle {

// The sessions the store shows the user (each with a row in its list), by session key: the
// agent's raw value, ":" and the session id. The store keeps it current, adding a session when
// its first row appears and taking it out when its last row goes, so it is as large as the
// store's own list, whatever strangers send; the bridge's threads ask it who was shown.
// Thread-safe; its lock is taken last, and nothing is called under it.
class ShownSessions {
public:
    static std::string key(Agent agent, std::string_view sessionID);

    void show(const std::string& key);
    void hide(const std::string& key);
    bool contains(Agent agent, std::string_view sessionID) const;
    std::size_t size() const;

private:
    mutable std::mutex lock_;
    std::unordered_set<std::string> keys_;
};

}  // namespace pindle
