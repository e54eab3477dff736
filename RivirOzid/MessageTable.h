#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "RivirOzid/TokenCount.h"

namespace pindle {

// The Claude messages a ledger remembers, by message key. The events sit side by side in one
// array and a small open-addressing index (linear probing, at most half full) finds them, so a
// count's hundred thousand lookups allocate nothing and its sums read memory in order.
class MessageTable {
public:
    struct Entry {
        std::uint64_t key;
        TokenEvent event;
    };

    // Stores the event under the key, replacing what was there.
    void put(std::uint64_t key, const TokenEvent& event) {
        if ((entries_.size() + 1) * 2 > slots_.size()) reindex(std::max<std::size_t>(64, slots_.size() * 2));
        std::uint32_t& slot = slots_[find(key)];
        if (slot != 0) {
            entries_[slot - 1].event = event;
            return;
        }
        entries_.push_back({key, event});
        slot = static_cast<std::uint32_t>(entries_.size());
    }

    const TokenEvent* get(std::uint64_t key) const {
        if (slots_.empty()) return nullptr;
        const std::uint32_t slot = slots_[find(key)];
        return slot == 0 ? nullptr : &entries_[slot - 1].event;
    }

    // Every stored entry, in the order they were first stored (less the removed ones).
    const std::vector<Entry>& entries() const { return entries_; }

    template <typename Predicate>
    void removeIf(Predicate drop) {
        const std::size_t before = entries_.size();
        std::erase_if(entries_, [&](const Entry& entry) { return drop(entry.event); });
        if (entries_.size() != before) reindex(slots_.size());
    }

private:
    // The slot that holds the key, or the empty slot where it would go.
    std::size_t find(std::uint64_t key) const {
        const std::size_t mask = slots_.size() - 1;
        // Fibonacci hashing spreads keys whose low bits agree.
        std::size_t index = static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ULL) >> 32) & mask;
        while (slots_[index] != 0 && entries_[slots_[index] - 1].key != key) index = (index + 1) & mask;
        return index;
    }

    void reindex(std::size_t capacity) {
        slots_.assign(capacity, 0);
        for (std::size_t i = 0; i < entries_.size(); ++i) slots_[find(entries_[i].key)] = static_cast<std::uint32_t>(i + 1);
    }

    std::vector<Entry> entries_;
    std::vector<std::uint32_t> slots_;  // 1 + index into entries_, 0 for empty
};

}  // namespace pindle
