#pragma once
#include <mutex>
#include <set>
#include <string>

namespace pindle::HookProbe {

// The session ids of the setup probe's events that reached the bridge. The link probe starts
// the hook with a fresh "pindle-probe-…" session id and polls `seen` for it under `lock`.
struct Box {
    std::mutex lock;
    std::set<std::string> seen;

    // The one instance, created on first use.
    static Box& shared();
};

}  // namespace pindle::HookProbe
