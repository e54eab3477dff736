/*
 * Sorts row positions, not the rows themselves, by a tuple key compared field by field; full ties
 * keep their input order.
 */
#include "store/GiveWay.h"

#include <algorithm>
#include <numeric>
#include <tuple>

namespace pindle {

std::vector<std::size_t> giveWayOrder(const std::vector<Standing>& rows) {
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Smaller goes first.
    const auto key = [&](std::size_t i) {
        const Standing& row = rows[i];
        const bool ended = row.kind == GiveWay::ended;
        if (ended) return std::tuple(false, false, 0.0, row.kind, row.updated);
        // Negating since puts newer rows first: 300 and 100 become -300 and -100, so 300 gives way
        // first.
        return std::tuple(true, row.acted, -row.since, row.kind, row.updated);
    };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    return order;
}

}  // namespace pindle
