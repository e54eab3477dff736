/*
 * Holds a set of session keys under one mutex. It does not count: showing a key twice leaves one
 * entry, and a single hide() removes it.
 */
#include "bridge/ShownSessions.h"

namespace pindle {

std::string ShownSessions::key(Agent agent, std::string_view sessionID) {
    std::string key{rawValue(agent)};
    key += ':';
    key += sessionID;
    return key;
}

void ShownSessions::show(const std::string& key) {
    std::lock_guard guard(lock_);
    keys_.insert(key);
}

void ShownSessions::hide(const std::string& key) {
    std::lock_guard guard(lock_);
    keys_.erase(key);
}

bool ShownSessions::contains(Agent agent, std::string_view sessionID) const {
    // Built before locking, so the lock covers only the lookup.
    const std::string wanted = key(agent, sessionID);
    std::lock_guard guard(lock_);
    return keys_.contains(wanted);
}

std::size_t ShownSessions::size() const {
    std::lock_guard guard(lock_);
    return keys_.size();
}

}  // namespace pindle
