/*
 * Each tick first drops verdicts for rows no longer watched, then walks the list as a ring from
 * next_. A cheap stamp decides whether a transcript's tail must be read, and judged_ carries that
 * stamp between ticks. Both budgets end the walk early, and next_ keeps the place.
 */
#include "store/DeclineWatch.h"

#include <optional>
#include <unordered_set>

#include "RivirOzid/TranscriptTurn.h"

namespace pindle {

void DeclineWatch::forgetUnwatched(const std::vector<Watched>& watched) {
    if (judged_.empty()) return;
    std::unordered_set<std::string_view> keys;
    keys.reserve(watched.size());
    for (const Watched& row : watched) keys.insert(row.key);
    std::erase_if(judged_, [&](const auto& entry) { return !keys.contains(entry.first); });
}

std::vector<std::string> DeclineWatch::declined(const std::vector<Watched>& watched) {
    forgetUnwatched(watched);
    std::vector<std::string> found;
    const std::size_t count = watched.size();
    if (count == 0) {
        next_ = 0;
        return found;
    }
    const std::size_t first = next_ % count;
    std::size_t stamps = 0;
    std::size_t reads = 0;
    std::size_t seen = 0;
    for (; seen < count; ++seen) {
        const Watched& row = watched[(first + seen) % count];
        if (stamps == stampsPerTick) break;
        ++stamps;
        const std::optional<AgentFiles::Stamp> stamp = AgentFiles::stamp(row.transcript);
        if (!stamp) {
            judged_.erase(row.key);
            continue;
        }
        const auto known = judged_.find(row.key);
        if (known != judged_.end() && known->second.transcript == row.transcript &&
            known->second.stamp == *stamp)
            continue;
        // Stops before the row is judged, so a fifth changed transcript comes first at the next
        // tick.
        if (reads == readsPerTick) break;
        ++reads;
        // A file that changes after its stamp is read as it now is: the next tick sees a new
        // stamp and reads it again.
        const std::optional<std::string> tail = AgentFiles::readTail(row.transcript, tailLimit);
        if (tail && TranscriptTurn::interrupted(row.agent, *tail)) {
            found.push_back(row.key);
            // With no verdict kept, the row is read and reported again for as long as it stays
            // watched.
            judged_.erase(row.key);
            continue;
        }
        judged_.insert_or_assign(row.key, Judged{row.transcript, *stamp});
    }
    // With 1000 unchanged rows from 0, seen stops at 512; the next tick covers 512 to 999, then 0
    // to 23.
    next_ = (first + seen) % count;
    return found;
}

}  // namespace pindle
