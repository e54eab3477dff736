/*
 * Keeps a short queue of distinct ids under one mutex, where note() adds at the back and a
 * successful take() uses an id up.
 */
#include "bridge/HookProbeBox.h"

#include <algorithm>

namespace pindle::HookProbe {

void Box::note(std::string_view id) {
    if (id.size() > idLimit) return;
    std::lock_guard guard(lock_);
    // A repeated id keeps its old position, so hearing it again does not postpone its removal.
    if (std::find(ids_.begin(), ids_.end(), id) != ids_.end()) return;
    // With 64 ids held, a new one pushes out the front.
    if (ids_.size() == capacity) ids_.pop_front();
    ids_.emplace_back(id);
}

bool Box::take(const std::string& id) {
    std::lock_guard guard(lock_);
    auto found = std::find(ids_.begin(), ids_.end(), id);
    if (found == ids_.end()) return false;
    ids_.erase(found);
    return true;
}

bool Box::contains(const std::string& id) const {
    std::lock_guard guard(lock_);
    return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
}

std::size_t Box::size() const {
    std::lock_guard guard(lock_);
    return ids_.size();
}

Box& Box::shared() {
    static Box box;
    return box;
}

}  // namespace pindle::HookProbe
