/*
 * Keeps a sorted list of separate spans for one content height. Both methods find their place by
 * binary search on the bottoms, which ascend with the tops because see() merges whatever touches.
 * A call of see() with another height empties the list first.
 */
#include "ui/SeenSpans.h"

#include <algorithm>
#include <cmath>

namespace pindle {

namespace {
// Heights and offsets reached along different sums of the same numbers.
constexpr double slack = 1e-6;

bool sameExtent(double a, double b) { return std::abs(a - b) <= slack; }
}  // namespace

void SeenSpans::see(Span shown, double extent) {
    if (shown.bottom < shown.top) return;
    if (!sameExtent(extent, extent_)) {
        spans_.clear();
        extent_ = extent;
    }
    // The spans that meet `shown` become one with it.
    auto first = std::lower_bound(spans_.begin(), spans_.end(), shown.top - slack,
                                  [](const Span& s, double at) { return s.bottom < at; });
    auto last = first;
    while (last != spans_.end() && last->top <= shown.bottom + slack) {
        shown.top = std::min(shown.top, last->top);
        shown.bottom = std::max(shown.bottom, last->bottom);
        ++last;
    }
    spans_.insert(spans_.erase(first, last), shown);
}

bool SeenSpans::covers(Span span, double extent) const {
    if (!sameExtent(extent, extent_)) return false;
    const auto found = std::lower_bound(spans_.begin(), spans_.end(), span.top - slack,
                                        [](const Span& s, double at) { return s.bottom < at; });
    // One stored span has to hold the whole of `span`. Neighbours are always a gap apart after
    // merging, so two of them together could not cover it.
    return found != spans_.end() && found->top <= span.top + slack && found->bottom >= span.bottom - slack;
}

}  // namespace pindle
