#pragma once
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

namespace pindle::HookProbe {

// The session ids of the setup probe's events that reached the bridge. The link probe starts
// the hook with a fresh "pindle-probe-…" session id and polls for it. Any program of the user
// can send probe events, so the box keeps only a few recent, short ids.
class Box {
public:
    static constexpr std::size_t capacity = 64;
    static constexpr std::size_t idLimit = 128;

    // Remembers an id (the oldest one goes when the box is full); a longer id than idLimit
    // bytes is no probe's and is dropped.
    void note(std::string_view id);
    // Whether the id was heard; it is forgotten either way.
    bool take(const std::string& id);
    bool contains(const std::string& id) const;
    std::size_t size() const;

    // The one instance, created on first use.
    static Box& shared();

private:
    mutable std::mutex lock_;
    std::deque<std::string> ids_;
};

}  // namespace pindle::HookProbe
