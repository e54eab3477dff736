#include "decisions/ReadGate.h"

#include <algorithm>

namespace pindle::ReadGate {

Unread unread(const Block& block, const SeenSpans& seen) {
    const auto covered = [&](const std::vector<Span>& spans) {
        return std::all_of(spans.begin(), spans.end(), [&](const Span& s) { return seen.covers(s, block.height); });
    };
    if (!seen.covers(block.end, block.height)) return Unread::end;
    if (!covered(block.start)) return Unread::start;
    if (!covered(block.middle)) return Unread::middle;
    return Unread::nothing;
}

double backTo(const Block& block, const SeenSpans& seen, Span view) {
    const double height = view.bottom - view.top;
    // The lowest bottom of the lines to read that the start's window does not show, that lie
    // above this window, unseen.
    double lowest = -1;
    for (const std::vector<Span>* spans : {&block.start, &block.middle})
        for (const Span& s : *spans)
            if (s.bottom > height && s.top < view.top && !seen.covers(s, block.height))
                lowest = std::max(lowest, s.bottom);
    if (lowest < 0) return 0;
    // Their bottom at the window's foot, no further than a window up: what lies between them and
    // this window need not be read, and what lies above them shows on the next way up.
    return std::max(0.0, std::min(view.top, lowest) - height);
}

}  // namespace pindle::ReadGate
